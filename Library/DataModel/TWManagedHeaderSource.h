#pragma once

#include "TWLibraryDocumentManagedObject.h"

// Remembers how one header of the source list arranges its children; one object per header, found by its
// identifier. Used on its context's thread.
class TWManagedHeaderSource : public TWLibraryDocumentManagedObject {
public:
    static const TWLibraryDocumentManagedObjectClass &classObject();

    QString headerIdentifier() const;
    void setHeaderIdentifier(const QString &identifier);
    QString childSourceArrangementIdentifier() const;
    void setChildSourceArrangementIdentifier(const QString &identifier);
};
