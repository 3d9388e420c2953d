// LibraryDocument: the entry points through which every new item of the catalogue is created.

#include "LibraryDocument.h"

#include "BKNonEmpty.h"
#include "BKUPCAndEANAndISBN.h"
#include "Beeper.h"
#include "KeyValueCoding.h"
#include "LibraryDocumentAmazonHelper.h"
#include "ObjectModel.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWAmazonFetchOperation.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedCoverImageDataHolder.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedSearchResultFromStore.h"
#include "TWManagedWishlistMedium.h"
#include "TWManagedYourShelf.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWMediumKeyPathHolder.h"
#include "TWRootSource.h"
#include "UndoManager.h"

namespace {

const QString asinKey = QStringLiteral("asin");
const QString eanKey = QStringLiteral("ean");
const QString isbnKey = QStringLiteral("isbn");
const QString countryCodeKey = QStringLiteral("countryCode");
const QString creationReasonKey = QStringLiteral("creationReason");
const QString includedShelvesKey = QStringLiteral("includedShelves");
const QString ephemeralTopRecommendationEntityName = QStringLiteral("EphemeralTopRecommendation");

// Any kind of value: only a string with characters has a length.
bool hasLength(const QVariant &value)
{
    // An absent key yields an invalid QVariant, so a missing entry, a number and an empty string
    // all count as having no length.
    return value.typeId() == QMetaType::QString && !value.toString().isEmpty();
}

// Climbs from the object's own entity through its superentities, so an object of a derived entity
// matches an ancestor's name too. Without an entity or a match the answer is false.
bool isKindOfEntityNamed(const TWManagedObject &object, const QString &entityName)
{
    for (const coredata::EntityDescription *entity = object.entity(); entity; entity = entity->superentity())
        if (entity->name() == entityName)
            return true;
    return false;
}

QString rootShelfUUIDString(const TWManagedConceptualMedium &medium)
{
    const auto rootShelf = medium.rootShelf();
    return rootShelf ? rootShelf->uuidString() : QString();
}

} // namespace

// Shared first stage for owned and wishlist items: it inserts the object, fills it, hangs it on
// this library, schedules a fetch where one applies and registers the undo. The callers then add
// what their kind needs and name the undo action. They must test the result, which is null without
// a context or library, or when the entity isn't a conceptual medium.
std::shared_ptr<TWManagedConceptualMedium> LibraryDocument::_createConceptualMediumWithEntityName(
    const QString &entityName, const QVariantMap &attributeDictionary, const CreationReason &creationReason)
{
    if (!m_context || !m_library)
        return nullptr;
    const auto object = m_context->insertNewObjectForEntityForName(entityName);
    const auto medium = std::dynamic_pointer_cast<TWManagedConceptualMedium>(object);
    if (!medium) {
        // Only items are made here; anything else would be left without an owner.
        if (object)
            m_context->deleteObject(object);
        return nullptr;
    }

    // What only owned copies model is not taken over: a copy starts with its own price, condition and fields.
    const QVariantMap known =
        TWManagedConceptualMedium::classObject().dictionaryWithKnownAttributesFromDictionary(attributeDictionary);
    medium->setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(
        known, {QStringLiteral("rating"), QStringLiteral("creationDate")});
    // Shelf and creation reason are set after the dictionary's values, so nothing copied from
    // another item can displace them.
    medium->setRootShelf(m_library);
    medium->setValueForKey(foundation::objectValue(creationReason), creationReasonKey);
    // The test reads the caller's dictionary, not the item: a country code given there isn't
    // overridden, while a missing or empty one gives way to the helper's default.
    if (!hasLength(attributeDictionary.value(countryCodeKey)) && m_amazonHelper)
        medium->setCountryCode(m_amazonHelper->defaultCountryCode());

    // Only an item not identified yet is looked up by its code; one with a media type is at most refreshed.
    if (medium->creationFetchKeyName().isEmpty() && medium->type().isEmpty()) {
        // ASIN comes before EAN and the first code with a value wins: an item with both is fetched
        // by its ASIN. With neither, the key name stays empty and no creation fetch follows.
        for (const QString &keyName :
             {TWAmazonFetchOperation::TWFetchKeyNameByASIN, TWAmazonFetchOperation::TWFetchKeyNameByEAN}) {
            if (!medium->fetchKeyValueForKeyName(keyName).isEmpty()) {
                medium->setCreationFetchKeyName(keyName);
                break;
            }
        }
    }
    // At most one fetch is scheduled. An item without a type but with an ASIN got a key name above
    // and takes the first branch. One with a type and an identifier but no network data takes the
    // second. One with network data and no key name gets neither.
    if (!medium->creationFetchKeyName().isEmpty())
        medium->scheduleCreationOperation();
    else if (medium->networkDictionaryData().isEmpty() && medium->hasUniqueIdentifier() && m_amazonHelper)
        m_amazonHelper->scheduledOperationToUpdateMedium(medium);

    // By UUID, so that redo can bring the item back as a new object and a later undo still finds it.
    if (foundation::UndoManager *undo = undoManager()) {
        const TWLibraryDocumentManagedObjectClass *mediumClass = &medium->libraryObjectClass();
        const QString uuidString = medium->uuidString();
        LibraryDocumentInterface *document = this;
        // The action captures the UUID and plain pointers, so it doesn't keep the new item alive.
        // The document pointer is unguarded: the action must not run once the document is gone.
        undo->registerUndoWithTarget(mediumClass, [mediumClass, uuidString, document] {
            mediumClass->deleteManagedObjectWithUUIDString(uuidString, document, true);
        });
    }
    return medium;
}

std::shared_ptr<TWManagedPhysicalMedium> LibraryDocument::createPhysicalMediumWithAttributeDictionary(
    const QVariantMap &attributeDictionary, const YourShelves &targetYourShelves, const CreationReason &creationReason)
{
    const auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(_createConceptualMediumWithEntityName(
        TWManagedPhysicalMedium::classObject().entityName(), attributeDictionary, creationReason));
    if (!medium)
        return nullptr;
    // Set after the attributes, so the copy counts as acquired now, whatever date they carried.
    medium->setPurchaseDate(QDateTime::currentDateTimeUtc());
    for (const auto &shelf : targetYourShelves)
        if (shelf)
            medium->addObjectToRelationship(shelf, includedShelvesKey);

    // A custom cover can't be downloaded again: the copy gets its own holder with the same bytes.
    if (medium->coverImageIsCustom()) {
        // The dictionary refers to the source's cover holder by UUID, under the suffixed key. The
        // look-up needs no test of the context, since the shared stage returns null without one.
        // If no holder is found, none is made for the copy.
        const QVariant holderUUID =
            attributeDictionary.value(TW::keyPathWithUUIDSuffix(QStringLiteral("coverImageDataHolder")));
        const auto source =
            hasLength(holderUUID)
                ? m_context->managedObjectWithUUIDString<TWManagedCoverImageDataHolder>(holderUUID.toString())
                : nullptr;
        if (source) {
            const auto holder = std::dynamic_pointer_cast<TWManagedCoverImageDataHolder>(
                m_context->insertNewObjectForEntityForName(TWManagedCoverImageDataHolder::classObject().entityName()));
            if (holder) {
                medium->setCoverImageDataHolder(holder);
                holder->setCompressedImageData(source->compressedImageData());
            }
        }
    }

    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Add %@")),
                                                         medium->bestKnownTitleWithMediaType()));
    return medium;
}

std::shared_ptr<TWManagedPhysicalMedium> LibraryDocument::createPhysicalMediumToDuplicateMedium(
    const TWManagedAbstractMedium &medium, const YourShelves &targetYourShelves, const CreationReason &creationReason)
{
    const auto duplicate =
        createPhysicalMediumWithAttributeDictionary(medium.attributeDictionary(), targetYourShelves, creationReason);
    // The call above has already named the undo action as an addition. Naming it again replaces
    // that, so the order of the two matters.
    if (duplicate)
        if (foundation::UndoManager *undo = undoManager())
            undo->setActionName(foundation::stringWithFormat(
                foundation::localizedString(QStringLiteral("Duplicate %@")), medium.bestKnownTitleWithMediaType()));
    return duplicate;
}

std::shared_ptr<TWManagedWishlistMedium>
LibraryDocument::createWishlistMediumWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                             const CreationReason &creationReason)
{
    // Wishlist items require an ASIN, which owned items don't. Testing before the insertion means
    // a refusal leaves neither an object in the context nor an undo action.
    if (!BK::isNonEmpty(attributeDictionary.value(asinKey)))
        return nullptr;
    const auto medium = std::dynamic_pointer_cast<TWManagedWishlistMedium>(_createConceptualMediumWithEntityName(
        TWManagedWishlistMedium::classObject().entityName(), attributeDictionary, creationReason));
    if (medium)
        if (foundation::UndoManager *undo = undoManager())
            undo->setActionName(foundation::stringWithFormat(
                foundation::localizedString(QStringLiteral("Add \u201C%@\u201D to Wishlist")),
                medium->bestKnownTitle()));
    return medium;
}

// Makes an owned item from a number of unknown kind. The string is read as an Amazon identifier,
// an EAN and an ISBN side by side, and only if all three readings fail is there a beep. Otherwise
// one code at most goes into the attributes.
std::shared_ptr<TWManagedPhysicalMedium> LibraryDocument::lookupNewUnknownMediumWithNumericIdentifierString(
    const QString &numericIdentifierString, const QString &countryCode, const CreationReason &creationReason)
{
    bool usedISBN = false;
    const QString amazonString =
        BK::amazonStringForUnknownNumericIdentifierStringUsedISBN(numericIdentifierString, &usedISBN);
    const QString eanString = BK::eanStringForUnknownNumericIdentifierString(numericIdentifierString);
    const QString isbnString = BK::isbnStringForUnknownNumericIdentifierString(numericIdentifierString);
    if (amazonString.isEmpty() && eanString.isEmpty() && isbnString.isEmpty()) {
        appkit::Beeper::beep();
        return nullptr;
    }
    // Settled before a code is chosen, because whether an ISBN can pass as an ASIN depends on the
    // country.
    QString marketplace = countryCode;
    if (marketplace.isEmpty() && m_amazonHelper)
        marketplace = m_amazonHelper->defaultCountryCode();

    QVariantMap attributes;
    // An Amazon string derived from an ISBN counts only where the marketplace uses ISBNs as ASINs.
    // For example, with usedISBN true, a marketplace that doesn't and a known EAN, the attributes
    // get ean and no asin; with usedISBN false the same string goes in as asin. If no code
    // remains, nothing is created.
    if (!amazonString.isEmpty() && (!usedISBN || TWAmazonFetchOperation::asinIsBookISBNForCountryCode(marketplace)))
        attributes.insert(asinKey, amazonString);
    else if (!eanString.isEmpty())
        attributes.insert(eanKey, eanString);
    else if (!isbnString.isEmpty())
        attributes.insert(isbnKey, isbnString);
    else
        return nullptr;
    attributes.insert(countryCodeKey, marketplace);

    const YourShelves shelves = m_rootSource ? m_rootSource->selectedYourShelfManagedObjectsInLibrary() : YourShelves();
    return createPhysicalMediumWithAttributeDictionary(attributes, shelves, creationReason);
}

std::shared_ptr<TWManagedPhysicalMedium>
LibraryDocument::createPhysicalMediumWithPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy,
                                                         const YourShelves &targetYourShelves)
{
    // Needed first, because the lambda below dereferences the context and later branches read the
    // library's UUID.
    if (!m_context || !m_library)
        return nullptr;
    const auto reason = [this](const QString &type, const QString &origin) {
        return TWManagedMediaCreationReason::fetchOrInsertReasonWithType(type, origin, *m_context);
    };
    // An item of the user's own library is copied from the item itself and its undo reads as a
    // duplication. An item of another library is built from the proxy's dictionary and reads as an
    // addition. Both record the source's root shelf as origin.
    if (const auto physical = proxy.referencedPhysicalMedium()) {
        if (physical->isInUsersPersonalLibrary())
            return createPhysicalMediumToDuplicateMedium(
                *physical, targetYourShelves,
                reason(TWCreationReasonTypeUserRequestedDuplicate, rootShelfUUIDString(*physical)));
        return createPhysicalMediumWithAttributeDictionary(
            proxy.attributeDictionary(), targetYourShelves,
            reason(TWCreationReasonTypeFriendLibrary, rootShelfUUIDString(*physical)));
    }

    // The first matching case decides, and the last one takes whatever is left, so a reason is
    // requested on every path. Wishlist and recommendation record this library as origin; the
    // other two leave it empty.
    CreationReason creationReason;
    const auto &abstractMedium = proxy.referencedAbstractMedium();
    if (std::dynamic_pointer_cast<TWManagedWishlistMedium>(proxy.referencedConceptualMedium()))
        creationReason = reason(TWCreationReasonTypeAddFromWishlist, m_library->uuidString());
    else if (abstractMedium && isKindOfEntityNamed(*abstractMedium, ephemeralTopRecommendationEntityName))
        creationReason = reason(TWCreationReasonTypeAddFromRecommendations, m_library->uuidString());
    else if (std::dynamic_pointer_cast<TWManagedSearchResultFromStore>(abstractMedium))
        creationReason = reason(TWCreationReasonTypeManualAcquire, QString());
    else
        creationReason = reason(TWCreationReasonTypeDraggedIn, QString());
    return createPhysicalMediumWithAttributeDictionary(proxy.attributeDictionary(), targetYourShelves, creationReason);
}

std::shared_ptr<TWManagedWishlistMedium>
LibraryDocument::createWishlistMediumWithPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy)
{
    if (!m_context || !m_library)
        return nullptr;
    const auto reason = [this](const QString &type, const QString &origin) {
        return TWManagedMediaCreationReason::fetchOrInsertReasonWithType(type, origin, *m_context);
    };
    CreationReason creationReason;
    const auto &abstractMedium = proxy.referencedAbstractMedium();
    if (const auto conceptual = proxy.referencedConceptualMedium()) {
        const auto rootShelf = conceptual->rootShelf();
        // The shelf is compared with the library by identity, not by UUID. An item on another root
        // shelf, or on none, counts as coming from a friend's library, in the latter case with an
        // empty origin.
        if (rootShelf && rootShelf == std::static_pointer_cast<TWManagedObject>(m_library))
            creationReason = reason(TWCreationReasonTypeUserRequestedDuplicate, rootShelf->uuidString());
        else
            creationReason = reason(TWCreationReasonTypeFriendLibrary, rootShelfUUIDString(*conceptual));
    } else if (abstractMedium && isKindOfEntityNamed(*abstractMedium, ephemeralTopRecommendationEntityName)) {
        creationReason = reason(TWCreationReasonTypeAddFromRecommendations, QString());
    } else {
        creationReason = reason(TWCreationReasonTypeDraggedIn, QString());
    }
    return createWishlistMediumWithAttributeDictionary(proxy.attributeDictionary(), creationReason);
}
