/*
 * Converts a scan's stored bytes to and from richer values: the shelf list is a binary property
 * list of dictionaries, and the picture is decoded into a cached image. The cache lives beside the
 * managed attributes, so it must be dropped by hand when the object turns into a fault.
 */
#include "ZSManagedScan.h"

#include "PropertyList.h"
#include "PropertyListBinaryFormat.h"

QList<ZSFuzzyYourShelf> ZSManagedScan::fuzzyTargetYourShelves() const
{
    QList<ZSFuzzyYourShelf> shelves;
    const QVariant list = foundation::PropertyListBinaryFormat::read(fuzzyTargetYourShelvesData());
    for (const QVariant &entry : foundation::propertyListValue<QVariantList>(list).value_or(QVariantList()))
        if (const auto dictionary = foundation::propertyListValue<QVariantMap>(entry))
            shelves.append(ZSFuzzyYourShelf::fuzzyYourShelfWithDictionary(*dictionary));
    return shelves;
}

void ZSManagedScan::setFuzzyTargetYourShelves(const QList<ZSFuzzyYourShelf> &shelves)
{
    QVariantList list;
    for (const ZSFuzzyYourShelf &shelf : shelves)
        list.append(shelf.dictionaryRepresentation());
    const QByteArray data = foundation::PropertyListBinaryFormat::write(list);
    if (data != fuzzyTargetYourShelvesData())
        setOptionalValue(QStringLiteral("fuzzyTargetYourShelvesData"), data);
}

QImage ZSManagedScan::tinyScannedImage() const
{
    // The optional tells "not decoded yet" from "decoded to a null image", so missing or
    // unreadable data isn't decoded again on every call.
    if (!m_tinyScannedImage)
        m_tinyScannedImage = QImage::fromData(tinyScannedImageData());
    return *m_tinyScannedImage;
}

void ZSManagedScan::awakeFromInsert()
{
    ZSManagedObject::awakeFromInsert();
    setCreationDate(QDateTime::currentDateTime());
}

void ZSManagedScan::didTurnIntoFault()
{
    // Without this, an object filled again from the store could still show the picture of its
    // earlier data.
    m_tinyScannedImage.reset();
    ZSManagedObject::didTurnIntoFault();
}
