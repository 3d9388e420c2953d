#pragma once

#include "OpenLibraryDocumentFixture.h"

#include "MenuValidation.h"
#include "ResponderChain.h"
#include "TWAbstractRightPaneViewController.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWEditShieldView.h"
#include "TWWhyNoMediaView.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryWindow.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPrimarySplitView.h"
#include "TWRootSource.h"
#include "TWStoreVersionGate.h"
#include "TWTitlebarAccessoryViewController.h"
#include "UndoManager.h"

#include <QtCore/QSettings>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

inline QSettings savedWindowState()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Brambly Kestrane"),
                     QStringLiteral("Brambly Library 3 Window State"));
}

// The library window of a fresh library, shown at a known size with no saved window state.
struct LibraryWindow : OpenLibraryDocumentFixture {
    void SetUp() override
    {
        forgetSavedWindowState();
        OpenLibraryDocumentFixture::SetUp();
        showWindow();
    }

    // Not a first start: the window was last left showing every owned item.
    static void forgetSavedWindowState()
    {
        QSettings settings = savedWindowState();
        settings.clear();
        settings.setValue(QStringLiteral("LibraryDocument/primarySplitView/selectedSourcePersistentIdentifiers"),
                          QStringList{QStringLiteral("Library/OwnedItems")});
    }

    void showWindow()
    {
        document->makeWindowControllers();
        window()->resize(1200, 700);
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        // The user's window has the keyboard, as on a desktop.
        window()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
        // The first source is shown on the next turn of the event loop.
        QCoreApplication::processEvents();
    }

    TWLibraryWindow *window() const { return document->windowController()->window(); }
    const TWLibraryWindowOutlets &outlets() const { return document->windowController()->outlets(); }
    TWLibraryHeaderSource *library() const { return document->rootSource()->libraryHeaderSource(); }
    int rightPaneWidth() const { return outlets().primarySplitView->sizes().value(2); }

    QAction *menuItem(const QByteArray &action) const
    {
        for (QAction *item : window()->menuBar()->findChildren<QAction *>())
            if (appkit::MenuValidation::action(item) == action)
                return item;
        return nullptr;
    }

    // Validates the item as the menu would and answers its title, empty when disabled.
    QString validatedTitle(const QByteArray &action) const
    {
        QAction *item = menuItem(action);
        appkit::UserInterfaceItem validated{appkit::ResponderChain::methodName(action), 0, item->text()};
        validated.sender = item;
        return document->validateUserInterfaceItem(validated) ? validated.title : QString();
    }

    QMenu *viewMenu() const
    {
        for (QAction *item : window()->menuBar()->actions())
            if (appkit::MenuValidation::tag(item) == 65)
                return item->menu();
        return nullptr;
    }
};
