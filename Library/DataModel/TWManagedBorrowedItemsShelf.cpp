/*
 * Supplies the shelf's class object, built once on first use and chained to that of the general
 * shelf.
 */
#include "TWManagedBorrowedItemsShelf.h"

const TWManagedShelfClass &TWManagedBorrowedItemsShelf::classObject()
{
    static const TWManagedShelfClass shelfClass(QStringLiteral("TWManagedBorrowedItemsShelf"),
                                                &TWManagedShelf::classObject(), QStringLiteral("BorrowedItemsShelf"));
    return shelfClass;
}
