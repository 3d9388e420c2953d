/*
 * Opens a test library whose shelves come up as a list, and gives tests ways to read the table's
 * columns and to switch them on and off. Setup wipes the stored row sizes, lets the base fixture
 * open the document, then stores the list style; teardown runs the other way round. The remaining
 * helpers are static and work on the shelf a test passes in, reaching its header through its
 * table.
 */
#pragma once

#include "ShelfStylesTestSupport.h"

#include "BKMultiSortTableHeaderView.h"
#include "TWManagedShelf.h"
#include "TWMediaTableView.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

// The library shelf shown as a list, with the row size defaults cleared before and after each test.
struct ShelfListFixture : ShelfStylesFixture {
    using Shelf = TWShelfSourceViewController;

    static void clearRowSizeDefaults()
    {
        defaults().removeObjectForKey(Shelf::TWShelfSourceMediaTableViewRowSizeStyleDefaultsKey);
        defaults().removeObjectForKey(QStringLiteral("NSTableViewDefaultSizeMode"));
    }

    void SetUp() override
    {
        clearRowSizeDefaults();
        ShelfStylesFixture::SetUp();
        // Must follow the base setup, which removes this very key; set earlier, the style would be
        // lost.
        defaults().setObjectForKey(int(Shelf::ListViewStyle), styleKey());
    }

    void TearDown() override
    {
        ShelfStylesFixture::TearDown();
        clearRowSizeDefaults();
    }

    static TWMediaTableView *tableOf(Shelf *shelf) { return static_cast<TWMediaTableView *>(shelf->mediaTableView()); }
    static QHeaderView *headerOf(Shelf *shelf) { return tableOf(shelf)->horizontalHeader(); }

    // The column widths in the order the columns show.
    static QList<int> widthsOf(Shelf *shelf)
    {
        QList<int> widths;
        QHeaderView *header = headerOf(shelf);
        // Walks positions, not sections: if section 2 was dragged to the front, logicalIndex(0) is
        // 2 and its width comes first. Hidden sections count too and give 0.
        for (int visual = 0; visual < header->count(); ++visual)
            widths.append(header->sectionSize(header->logicalIndex(visual)));
        return widths;
    }

    static QAction *chooserItem(QMenu &menu, const QString &keyPath)
    {
        for (QAction *action : menu.actions())
            if (action->data().toString() == keyPath)
                return action;
        return nullptr;
    }

    // Chooses a column in the chooser as the user would.
    static void toggle(Shelf *shelf, const QString &keyPath)
    {
        // The menu is owned here, so its actions die when this returns.
        std::unique_ptr<QMenu> menu(shelf->popUpMenuForConfiguringTableColumns());
        QAction *item = chooserItem(*menu, keyPath);
        ASSERT_NE(item, nullptr) << qPrintable(keyPath);
        ASSERT_TRUE(item->isEnabled()) << qPrintable(keyPath);
        item->trigger();
    }

    static QStringList storedKeys(Shelf *shelf)
    {
        QStringList keys;
        for (const QVariant &entry : shelf->mediaTableColumns())
            keys.append(entry.toMap().value(QStringLiteral("key")).toString());
        return keys;
    }
};
