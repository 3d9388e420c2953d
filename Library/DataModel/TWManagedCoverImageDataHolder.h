#pragma once

#include "TWLibraryDocumentManagedObject.h"

#include <QtCore/QByteArray>

class TWManagedAbstractMedium;

// The full cover of one item, in an entity of its own so that lists never load it. Made by the item when a cover
// is stored; left unowned when the cover is replaced, for the sweep to remove once undo no longer needs it. Main
// thread, or the cover-loading context's queue for its own copies.
class TWManagedCoverImageDataHolder : public TWLibraryDocumentManagedObject {
public:
    static const TWLibraryDocumentManagedObjectClass &classObject();

    // The cover as downloaded (JPEG) or as re-encoded (JPEG 2000).
    QByteArray compressedImageData() const;
    void setCompressedImageData(const QByteArray &data);
    std::shared_ptr<TWManagedAbstractMedium> abstractMedium() const;
};
