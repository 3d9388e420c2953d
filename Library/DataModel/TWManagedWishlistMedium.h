#pragma once

#include "TWManagedConceptualMedium.h"

// The class side of wishes: they hear when copies of them come and go.
class TWManagedWishlistMediumClass : public TWManagedConceptualMediumClass {
public:
    using TWManagedConceptualMediumClass::TWManagedConceptualMediumClass;
    bool matchingUniqueMediaShouldBeObservable() const override { return true; }
};

// An item the user wants but does not own. Made by the library context; main thread.
class TWManagedWishlistMedium : public TWManagedConceptualMedium {
public:
    static const TWManagedWishlistMediumClass &classObject();

    // Names the undo step after the item: "Remove “Dune” from Wishlist".
    bool userRequestsDeleteWithUndo(bool withUndo) override;
};
