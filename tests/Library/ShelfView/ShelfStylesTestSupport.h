#pragma once

#include "OpenLibraryDocumentFixture.h"
#include "SceneView.h"

#include "TWAllMediaOfATypeShelfSourceViewController.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "UserDefaults.h"
#include "VirtualDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QWidget>

#include <functional>

// A library document with its Library shelf and a per-type shelf, items made as the user makes them, and the
// style defaults cleared before and after each test.
// The covers are a 3-D view, made only where OpenGL works (not on Qt's off-screen platform); tests of it are in
// suites named Covers*, which run on a private X server (see CMakeLists.txt), and skip elsewhere.
inline bool bookshelfViewAvailable()
{
    return scenegraph::SceneView::canRender();
}
inline constexpr const char *noBookshelfView = "No OpenGL here: the shelf has no bookshelf view";

struct ShelfStylesFixture : OpenLibraryDocumentFixture {
    static QString styleKey() { return TWShelfSourceViewController::TWShelfSourceViewStyleDefaultsKey; }
    static QString nonChartsStyleKey()
    {
        return TWShelfSourceViewController::TWNonChartsShelfSourceViewStyleDefaultsKey;
    }
    static foundation::UserDefaults &defaults() { return foundation::UserDefaults::standard(); }

    static void clearStyleDefaults()
    {
        defaults().removeObjectForKey(styleKey());
        defaults().removeObjectForKey(nonChartsStyleKey());
        // The list's row size is one setting for every shelf: each test starts from medium rows.
        defaults().removeObjectForKey(TWShelfSourceViewController::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey);
    }

    void SetUp() override
    {
        clearStyleDefaults();
        OpenLibraryDocumentFixture::SetUp();
    }

    void TearDown() override
    {
        if (document)
            document->setDisplayedSource(nullptr);
        OpenLibraryDocumentFixture::TearDown();
        clearStyleDefaults();
    }

    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }
    TWLibraryHeaderSource *header() const { return document->rootSource()->libraryHeaderSource(); }
    TWAllOwnedItemsShelfSourceViewController *libraryShelf() const { return header()->allOwnedItemsSource(); }

    TWAllMediaOfATypeShelfSourceViewController *typeShelf() const
    {
        for (const auto &child : header()->childSources())
            if (auto *shelf = dynamic_cast<TWAllMediaOfATypeShelfSourceViewController *>(child.get()))
                return shelf;
        return nullptr;
    }

    std::shared_ptr<TWManagedPhysicalMedium> ownedItem(const QString &title,
                                                       const QString &type = QStringLiteral("Book"))
    {
        auto medium = document->createPhysicalMediumWithAttributeDictionary(
            {{"title", title}, {"type", type}}, {},
            TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, {}, context()));
        context().processPendingChanges();
        return medium;
    }

    void display(TWSourceViewController *source) { document->setDisplayedSource(source->shared_from_this()); }

    static QStringList titles(const TWMediaList &media)
    {
        QStringList titles;
        for (const auto &medium : media)
            titles.append(medium->valueForKey(QStringLiteral("title")).toString());
        return titles;
    }

    // Runs the event loop until the condition holds, for at most two seconds.
    static bool processEventsUntil(const std::function<bool()> &condition)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (!condition() && elapsed.elapsed() < 2000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }
};

// A window of its own holding a shelf's view, so that sizes, scrolling and the keyboard focus are real.
struct ShelfWindow {
    QWidget window;
    QVBoxLayout *layout = new QVBoxLayout(&window);

    explicit ShelfWindow(QWidget *shelfView, QSize size = {640, 480})
    {
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(shelfView);
        window.resize(size);
    }
    bool showAndActivate()
    {
        window.show();
        QApplication::setActiveWindow(&window);
        return ShelfStylesFixture::processEventsUntil([this] { return window.isActiveWindow(); });
    }
};
