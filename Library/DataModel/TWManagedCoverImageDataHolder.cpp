/*
 * Reads and writes a cover's bytes and the link to its item by key, through the accessors
 * inherited from the managed object, so the class holds no state of its own.
 */
#include "TWManagedCoverImageDataHolder.h"

#include "TWManagedAbstractMedium.h"

const TWLibraryDocumentManagedObjectClass &TWManagedCoverImageDataHolder::classObject()
{
    static const TWLibraryDocumentManagedObjectClass holderClass(QStringLiteral("TWManagedCoverImageDataHolder"),
                                                                 &TWLibraryDocumentManagedObject::classObject(),
                                                                 QStringLiteral("CoverImageDataHolder"));
    return holderClass;
}

QByteArray TWManagedCoverImageDataHolder::compressedImageData() const
{
    return valueForKey(QStringLiteral("compressedImageData")).toByteArray();
}

void TWManagedCoverImageDataHolder::setCompressedImageData(const QByteArray &data)
{
    setValueForKey(data, QStringLiteral("compressedImageData"));
}

std::shared_ptr<TWManagedAbstractMedium> TWManagedCoverImageDataHolder::abstractMedium() const
{
    // The cast yields null both when the relationship is empty, as for a holder whose cover was
    // replaced, and when the object is of another class.
    return std::dynamic_pointer_cast<TWManagedAbstractMedium>(objectForRelationship(QStringLiteral("abstractMedium")));
}
