/*
 * Builds the lent-items shelf's class object once, with the borrowed-items shelf's class as parent
 * and LoanedItemsShelf as entity.
 */
#include "TWManagedLoanedItemsShelf.h"

const TWManagedShelfClass &TWManagedLoanedItemsShelf::classObject()
{
    static const TWManagedShelfClass shelfClass(QStringLiteral("TWManagedLoanedItemsShelf"),
                                                &TWManagedBorrowedItemsShelf::classObject(),
                                                QStringLiteral("LoanedItemsShelf"));
    return shelfClass;
}
