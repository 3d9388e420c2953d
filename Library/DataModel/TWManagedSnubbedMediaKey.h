#pragma once

#include "TWLibraryDocumentManagedObject.h"

// An item key the user asked not to be recommended again; the user may take it back (delete it).
class TWManagedSnubbedMediaKey : public TWLibraryDocumentManagedObject {
public:
    static const TWLibraryDocumentManagedObjectClass &classObject();
    bool isDeletableByUser() const override;
};
