/*
 * Sets up a media table over an array controller in a window that is created but not shown. The
 * data runs from the titles to owned items, from there into the controller as wrapped objects, and
 * on to the table, which uses the controller both as its model and for its selection. Call
 * showItems before indexOf, which asks the controller for the index.
 */
#pragma once

#include "ArrayController.h"
#include "BKMultiSortTableHeaderView.h"
#include "KeyValueCoding.h"
#include "OpenLibraryDocumentFixture.h"
#include "TWManagedFriend.h"
#include "TWManagedLoan.h"
#include "TWMediaListTableCellView.h"
#include "TWMediaTableView.h"
#include "Uuid.h"

#include <QtWidgets/QApplication>

// A media table over an array controller of owned items, in a window of its own, with one cell per column as the
// shelf sets it up.
struct MediaTableFixture : OpenLibraryDocumentFixture {
    std::unique_ptr<QWidget> window;
    // Null until showItems runs. The table and the controller are created with the window as their
    // parent, so the fixture holds plain pointers and frees neither itself.
    TWMediaTableView *table = nullptr;
    appkit::ArrayController *controller = nullptr;
    QList<std::shared_ptr<TWManagedPhysicalMedium>> items;

    void showItems(const QStringList &titles, const QStringList &keyPaths)
    {
        QVariantList content;
        for (const QString &title : titles) {
            items.append(ownedItem(title, QStringLiteral("Book")));
            content.append(foundation::objectValue(items.constLast()));
        }
        window = std::make_unique<QWidget>();
        window->resize(600, 400);
        table = new TWMediaTableView(window.get());
        table->setGeometry(0, 0, 600, 400);
        controller = new appkit::ArrayController(window.get());
        controller->setColumnKeyPaths(keyPaths);
        controller->setContent(content);
        table->setModel(controller);
        // Comes after setModel, because a Qt item view makes itself a fresh selection model
        // whenever its model is set.
        table->setSelectionModel(controller->selectionModel());
        for (int column = 0; column < keyPaths.size(); ++column) {
            TWMediaListTableCellView *cell =
                TWMediaListTableCellView::makeTableCellViewForMediaTableView(table, keyPaths.at(column));
            // A key path may yield no cell. The null is still handed to the table below, so every
            // column gets an answer.
            if (cell)
                cell->adjustSizeForMediaTableViewRowSizeStyle(2);
            table->setCellForColumn(column, cell);
        }
        table->verticalHeader()->setDefaultSectionSize(42);
    }

    QModelIndex indexOf(int row, int column = 0) const { return controller->index(row, column); }

    // The loan names its borrower and its item by UUID string, so the friend is inserted first.
    void lend(const std::shared_ptr<TWManagedPhysicalMedium> &item, const QDateTime &dueDate)
    {
        auto borrower = TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
            {{"uuidString", foundation::uuidString()}, {"firstName", "Robin"}}, document, false);
        TWManagedLoan::classObject().insertManagedObjectWithAttributeDictionary(
            {{"uuidString", foundation::uuidString()},
             {"borrowerAsUUIDStringOrStrings", borrower->uuidString()},
             {"physicalMediumAsUUIDStringOrStrings", item->uuidString()},
             {"dueDate", dueDate}},
            document, false);
        document->libraryManagedObjectContext()->processPendingChanges();
    }
};
