#pragma once

#include "TWManagedBorrowedItemsShelf.h"

// The built-in shelf of the items the user lent out.
class TWManagedLoanedItemsShelf : public TWManagedBorrowedItemsShelf {
public:
    static const TWManagedShelfClass &classObject();
};
