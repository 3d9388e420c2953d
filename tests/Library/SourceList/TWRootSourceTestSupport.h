#pragma once

#include "OpenLibraryDocumentFixture.h"

#include "LibraryDocument.h"
#include "Predicate.h"
#include "TWEditingPopoverViewController.h"
#include "TWFriendsHeaderSource.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPublishHeaderSource.h"
#include "TWRootSource.h"
#include "TWShelfSourceViewController.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"

#include <QtTest/QTest>

#include <memory>

// A stand-in child with a view (selectable outside editing mode) that may also be editable, a ghost entry shown
// only while editing, or switched off (never shown).
class FakeSource : public TWSourceViewController {
public:
    enum class Kind { Plain, Editable, Ghost, Hidden };

    FakeSource(TWSourceViewController *parent, const QString &title, Kind kind = Kind::Plain)
        : TWSourceViewController(parent, parent->rootShelfManagedObject()), m_kind(kind)
    {
        setTitle(title);
    }
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override
    {
        return QStringLiteral("Fake/") + title();
    }
    QString editingPopoverViewControllerClass() const override
    {
        return m_kind == Kind::Editable || m_kind == Kind::Ghost ? QStringLiteral("FakeEditingPopover") : QString();
    }
    bool isGhostSource() const override { return m_kind == Kind::Ghost; }
    bool wantsVisibilityWhenStatic() const override { return m_kind == Kind::Plain || m_kind == Kind::Editable; }
    bool wantsVisibilityWhenEditing() const override { return m_kind != Kind::Hidden; }

private:
    Kind m_kind;
};

// The document's root with an outline view of its own on screen, and stand-in children under the third header
// (which has none of its own yet), so every selection and row rule can be driven directly.

// A shelf of the user's library that a test names; it shows no items.
class NamedShelfSource : public TWShelfSourceViewController {
public:
    NamedShelfSource(TWSourceViewController *parent, std::shared_ptr<TWManagedRootShelf> rootShelf, QString title)
        : TWShelfSourceViewController(parent, std::move(rootShelf)), m_identifier(QStringLiteral("FakeShelf/") + title)
    {
        setTitle(title);
    }
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override { return m_identifier; }

private:
    QString m_identifier;
};

struct RootSourceFixture : OpenLibraryDocumentFixture {
    TWRootSource *root = nullptr;
    std::unique_ptr<TWSourceListOutlineView> outlineView;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        if (HasFatalFailure())
            return;
        static const bool registered = [] {
            TWEditingPopoverViewController::registerPopoverClass(
                QStringLiteral("FakeEditingPopover"),
                [](TWSourceViewController *source) { return std::make_shared<TWEditingPopoverViewController>(source); },
                [] { return QStringLiteral("New Fake"); });
            return true;
        }();
        Q_UNUSED(registered);
        root = document->rootSource();
        outlineView = std::make_unique<TWSourceListOutlineView>();
        outlineView->resize(240, 600);
        outlineView->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(outlineView.get()));
        root->setSourceListOutlineView(outlineView.get());
    }

    void TearDown() override
    {
        if (root)
            root->setEditing(false);
        outlineView.reset();
        OpenLibraryDocumentFixture::TearDown();
    }

    TWSourceViewController *header() const { return root->publishHeaderSource(); }

    std::shared_ptr<TWSourceViewController> fake(const QString &title, FakeSource::Kind kind = FakeSource::Kind::Plain)
    {
        return std::make_shared<FakeSource>(header(), title, kind);
    }
    std::shared_ptr<TWSourceViewController> shelf(const QString &title)
    {
        return std::make_shared<NamedShelfSource>(header(), document->library(), title);
    }

    // Shelves s0 … s(n−1) as the header's children.
    TWSourceList shelves(int count)
    {
        TWSourceList list;
        for (int i = 0; i < count; ++i)
            list.append(shelf(QStringLiteral("s%1").arg(i)));
        header()->setChildSources(list);
        return list;
    }

    TWSourceListOutlineModel *model() const { return root->outlineModel(); }
    QModelIndex indexOf(const TWSourceViewController *source) const { return root->itemForSource(source); }

    // Clicks a row as the user would (with modifiers), so the view's own selection handling runs.
    void click(const TWSourceViewController *source, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QRect rect = outlineView->visualRect(indexOf(source));
        QTest::mouseClick(outlineView->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    static void settle(int milliseconds = 0)
    {
        QCoreApplication::processEvents();
        if (milliseconds > 0)
            QTest::qWait(milliseconds);
        QCoreApplication::processEvents();
    }
};
