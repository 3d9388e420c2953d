#pragma once

#include "TWLibraryDocumentManagedObject.h"
#include "TWOrderedManagedObject.h"

// A place the user publishes the library to, listed in the source list in its order; the user may delete it.
class TWManagedPublishingSite : public TWLibraryDocumentManagedObject, public TWOrderedManagedObject {
public:
    static const TWLibraryDocumentManagedObjectClass &classObject();
    bool isDeletableByUser() const override;
    double order() const override;
    void setOrder(double order) override;
};
