/*
 * Ties snubbed keys to the SnubbedMediaKey entity through one shared class object, and lets the
 * user delete any of them, whatever its state.
 */
#include "TWManagedSnubbedMediaKey.h"

const TWLibraryDocumentManagedObjectClass &TWManagedSnubbedMediaKey::classObject()
{
    static const TWLibraryDocumentManagedObjectClass keyClass(QStringLiteral("TWManagedSnubbedMediaKey"),
                                                              &TWLibraryDocumentManagedObject::classObject(),
                                                              QStringLiteral("SnubbedMediaKey"));
    return keyClass;
}

bool TWManagedSnubbedMediaKey::isDeletableByUser() const
{
    return true;
}
