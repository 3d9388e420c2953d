#pragma once

#include "TWManagedAbstractMedium.h"
#include "TWOrderedManagedObject.h"

// The class side of store results: they hear when copies of them come and go.
class TWManagedSearchResultFromStoreClass : public TWManagedAbstractMediumClass {
public:
    using TWManagedAbstractMediumClass::TWManagedAbstractMediumClass;
    bool matchingUniqueMediaShouldBeObservable() const override { return true; }
};

// An item the online store offered for a search, in the order the store listed it. Results go away by themselves
// with the search; the user never deletes them. Made by the library context; main thread.
class TWManagedSearchResultFromStore : public TWManagedAbstractMedium, public TWOrderedManagedObject {
public:
    static const TWManagedSearchResultFromStoreClass &classObject();

    double order() const override;
    void setOrder(double order) override;
    bool isAutomaticallyDeleted() const override { return true; }
    // Results are shown small and briefly: no colours or corner radii, and the small cover download.
    bool wantsFullQualityCover() const override { return false; }
};
