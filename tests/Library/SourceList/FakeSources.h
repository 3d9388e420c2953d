#pragma once

// Small sources for tests of the source list: a header, a shelf whose answers a test sets, a ghost "add" entry and
// a source that can be switched on and off. Each is made with its parent and added to it with addTo / addChild.

#include "ObservationToken.h"
#include "TWLibraryHeaderSource.h"
#include "TWRootSource.h"
#include "TWSourceViewController.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QWidget>

#include <memory>

namespace fake_sources {

// Appends the child to its parent's children.
template <class Source> std::shared_ptr<Source> addChild(TWSourceViewController *parent, std::shared_ptr<Source> child)
{
    TWSourceList children = parent->childSources();
    children.append(child);
    parent->setChildSources(children);
    return child;
}

// A root of its own, without a document; its built-in headers are replaced by the test's children.
inline std::shared_ptr<TWRootSource> makeEmptyRoot()
{
    auto root = std::make_shared<TWRootSource>(nullptr);
    root->setChildSources({});
    return root;
}

// Runs the work sources scheduled for the next main-queue turn.
inline void runMainQueue()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

class FakeHeaderSource : public TWSourceViewController {
public:
    FakeHeaderSource(TWSourceViewController *parent, const QString &title, QString identifier = {})
        : TWSourceViewController(parent, parent ? parent->rootShelfManagedObject() : nullptr),
          m_identifier(std::move(identifier))
    {
        setTitle(title);
    }
    bool drawAsHeader() const override { return true; }
    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override { return m_identifier; }

private:
    QString m_identifier;
};

// A shelf whose count, progress, media, identifier and command answers the test sets. Its view has a media-type
// filter matrix.
class FakeShelfSource : public TWSourceViewController {
public:
    FakeShelfSource(TWSourceViewController *parent, const QString &title, QString identifier = {},
                    std::shared_ptr<TWManagedRootShelf> rootShelf = nullptr, double progress = 1.0)
        : TWSourceViewController(parent, rootShelf ? rootShelf : (parent ? parent->rootShelfManagedObject() : nullptr)),
          m_identifier(std::move(identifier)), m_progress(progress)
    {
        setTitle(title);
    }

    TWSourcePersistentIdentifier sourcePersistentIdentifier() const override { return m_identifier; }
    quint64 count() const override { return m_count; }
    void setCount(quint64 count)
    {
        changeValueForKey(QStringLiteral("count"), [&] { m_count = count; });
    }
    double normalizedProgress() const override { return m_progress; }
    void setProgress(double progress)
    {
        changeValueForKey(QStringLiteral("normalizedProgress"), [&] { m_progress = progress; });
    }
    TWMediaList media() const override { return m_media; }
    void setMedia(TWMediaList media)
    {
        changeValueForKey(QStringLiteral("media"), [&] { m_media = std::move(media); });
    }
    bool isDeletableByUser() const override { return m_deletable; }
    void setDeletable(bool deletable) { m_deletable = deletable; }
    QString editingPopoverViewControllerClass() const override { return m_editingClass; }
    void setEditingPopoverViewControllerClass(const QString &className) { m_editingClass = className; }
    // Takes every proxy with the given operations.
    TWDragOperationMask
    dragOperationMaskForMediumPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy) const override
    {
        return m_acceptProxy && m_acceptProxy(proxy) ? m_dropMask : TWDragOperationNone;
    }
    void acceptDrops(TWDragOperationMask mask, std::function<bool(const TWMediumAttributesPasteboardProxy &)> accept)
    {
        m_dropMask = mask;
        m_acceptProxy = std::move(accept);
    }

    QButtonGroup *matrix() const { return mediaTypeFilterButtonMatrix(); }
    QWidget *matrixView() const { return m_matrixView; }

protected:
    QWidget *loadView() override
    {
        auto *view = new QWidget;
        m_matrixView = new QWidget(view);
        new QHBoxLayout(m_matrixView);
        setMediaTypeFilterButtonMatrix(new QButtonGroup(m_matrixView));
        return view;
    }

private:
    QString m_identifier;
    quint64 m_count = 0;
    double m_progress;
    TWMediaList m_media;
    bool m_deletable = false;
    QString m_editingClass;
    TWDragOperationMask m_dropMask = TWDragOperationNone;
    std::function<bool(const TWMediumAttributesPasteboardProxy &)> m_acceptProxy;
    QWidget *m_matrixView = nullptr;
};

// An "add" entry: shown only in editing mode.
class FakeGhostSource : public TWSourceViewController {
public:
    FakeGhostSource(TWSourceViewController *parent, const QString &title)
        : TWSourceViewController(parent, parent ? parent->rootShelfManagedObject() : nullptr)
    {
        setTitle(title);
    }
    bool isGhostSource() const override { return true; }
};

// A source the user switches on and off in editing mode.
class FakeToggleSource : public TWSourceViewController {
public:
    FakeToggleSource(TWSourceViewController *parent, const QString &title)
        : TWSourceViewController(parent, parent ? parent->rootShelfManagedObject() : nullptr)
    {
        setTitle(title);
    }
    bool canBeToggled() const override { return true; }
};

} // namespace fake_sources
