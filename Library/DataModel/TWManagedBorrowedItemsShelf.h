#pragma once

#include "TWManagedShelf.h"

// The built-in shelf of the items the user borrowed. Used on its context's thread.
class TWManagedBorrowedItemsShelf : public TWManagedShelf {
public:
    static const TWManagedShelfClass &classObject();
};
