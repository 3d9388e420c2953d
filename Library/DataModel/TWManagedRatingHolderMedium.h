#pragma once

#include "TWManagedAbstractMedium.h"

// The one record per online-store item that carries the user's rating for every copy of it, so a rating survives
// when copies come and go. Kept by the document's unique-media index; main thread.
class TWManagedRatingHolderMedium : public TWManagedAbstractMedium {
public:
    static const TWManagedAbstractMediumClass &classObject();

    // Holders are never shown, so their covers need no colours.
    bool wantsFullQualityCover() const override { return false; }
};
