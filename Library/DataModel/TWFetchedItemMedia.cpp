/*
 * Inserts one object per catalogue dictionary into the context and fills it in steps: known
 * attributes first, then the order position, then the media type. The returned list keeps the
 * order of the dictionaries.
 */
#include "TWFetchedItemMedia.h"

#include "LibraryDocumentAmazonHelperInterface.h"
#include "LibraryDocumentInterface.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedObjectContext.h"
#include "TWOrderedManagedObject.h"

namespace TW {

QList<std::shared_ptr<TWManagedAbstractMedium>>
setOfAbstractMediaFromFetchedItemsDictionaries(const TWManagedObjectClass &mediumClass,
                                               const QList<QVariantMap> &itemDictionaries,
                                               TWManagedObjectContext &context, quint64 startingOrderIndex)
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> media;
    const LibraryDocumentInterface *document = LibraryDocumentInterface::documentForContext(&context);
    quint64 index = 0;
    for (const QVariantMap &itemDictionary : itemDictionaries) {
        auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            context.insertNewObjectForEntityForName(mediumClass.entityName()));
        // Skipped before the index moves on, so positions have no gaps: from a start of 20, three
        // media get 20, 21 and 22.
        if (!medium)
            continue;
        QVariantMap values = mediumClass.dictionaryWithKnownAttributesFromDictionary(itemDictionary);
        // A null from the catalogue becomes an invalid QVariant, which means no value.
        for (auto it = values.begin(); it != values.end(); ++it)
            if (it.value().metaType() == QMetaType::fromType<std::nullptr_t>())
                it.value() = QVariant();
        medium->setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(values);
        if (auto *ordered = dynamic_cast<TWOrderedManagedObject *>(medium.get()))
            ordered->setOrder(double(startingOrderIndex + index));
        // Read from the original dictionary, because `values` holds just the attributes the class
        // knows.
        const QString mediaType = LibraryDocumentAmazonHelperInterface::mediaTypeForAmazonProductGroupInDocument(
            document, itemDictionary.value(QStringLiteral("amazonProductGroup")).toString());
        // Set last, so it replaces any type that came with the attributes.
        medium->setType(mediaType.isEmpty() ? QString() : mediaType);
        media.append(medium);
        ++index;
    }
    return media;
}

} // namespace TW
