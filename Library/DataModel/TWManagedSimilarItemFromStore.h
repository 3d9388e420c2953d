#pragma once

#include "TWManagedAbstractMedium.h"

// An item the online store calls similar to a rated one; it goes with its rating holder, never by a user command.
class TWManagedSimilarItemFromStore : public TWManagedAbstractMedium {
public:
    static const TWManagedAbstractMediumClass &classObject();
    bool isAutomaticallyDeleted() const override;
    // Shown small in recommendations: no colours or corner radii, and the small cover download.
    bool wantsFullQualityCover() const override { return false; }
};
