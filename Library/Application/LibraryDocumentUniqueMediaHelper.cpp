#include "LibraryDocumentUniqueMediaHelper.h"

#include "BKNotificationObserver.h"
#include "BKStringExtensions.h"
#include "CountedSet.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "OperationQueue.h"
#include "SystemLog.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedObject.h"
#include "TWRecommendationsSourceViewController.h"
#include "TWRootSource.h"

#include <cmath>

namespace {

const QString primordialMediumPlaceholder = QStringLiteral("(*_=primordial medium=_*)");
const QString untitledPlaceholder = QStringLiteral("(*_=untitled=_*)");
const QString noCreatorsPlaceholder = QStringLiteral("(*_=no creators=_*)");

const QString abstractMediumEntityName = QStringLiteral("AbstractMedium");
const QString conceptualMediumEntityName = QStringLiteral("ConceptualMedium");
const QString ratingHolderMediumEntityName = QStringLiteral("RatingHolderMedium");

using MediumPtr = LibraryDocumentUniqueMediaHelper::MediumPtr;
using MediaSet = LibraryDocumentUniqueMediaHelper::MediaSet;

bool isKindOfEntityNamed(const coredata::ManagedObject &object, const QString &entityName)
{
    const coredata::EntityDescription *entity = object.entity();
    if (!entity)
        return false;
    const coredata::EntityDescription *other = entity->managedObjectModel()->entity(entityName);
    return other && entity->isKindOfEntity(other);
}

bool isAbstractMedium(const coredata::ManagedObject &object)
{
    return isKindOfEntityNamed(object, abstractMediumEntityName);
}

bool isRatingHolder(const coredata::ManagedObject &object)
{
    return isKindOfEntityNamed(object, ratingHolderMediumEntityName);
}

// A key-value container's value, nil when it has no such key.
QVariant containerValue(const QVariant &container, const QString &key)
{
    try {
        return foundation::valueForKey(container, key);
    } catch (const foundation::KeyValueCodingException &) {
        return {};
    }
}

// The value the object stores, nil when unset: library objects read an unset string as empty, which would file an
// item without creators apart from the same item described by a dictionary without them.
QVariant storedValue(const QVariant &container, const QString &key)
{
    if (const auto *object = dynamic_cast<const coredata::ManagedObject *>(foundation::objectInValue(container)))
        if (object->entity() && object->entity()->attribute(key))
            return object->coredata::ManagedObject::valueForKey(key);
    return containerValue(container, key);
}

QString stringOrNull(const QVariant &value)
{
    return foundation::isNil(value) ? QString() : value.toString();
}

double ratingOf(const MediumPtr &medium)
{
    return medium->valueForKey(QStringLiteral("rating")).toDouble();
}

// The rating holder's copies seen in this session live with the holder object and go when it goes.
const int sessionMediaAssociationKey = 0;

std::shared_ptr<MediaSet> sessionMedia(const MediumPtr &ratingHolder, bool create)
{
    if (!create)
        return ratingHolder->associated<MediaSet>(&sessionMediaAssociationKey);
    return std::static_pointer_cast<MediaSet>(
        ratingHolder->associatedValue(&sessionMediaAssociationKey, [] { return std::make_shared<MediaSet>(); }));
}

void attachAbstractMedium(const MediumPtr &ratingHolder, const MediumPtr &medium)
{
    const std::shared_ptr<MediaSet> media = sessionMedia(ratingHolder, true);
    if (!media->contains(medium))
        media->append(medium);
}

void detachAbstractMedium(const MediumPtr &ratingHolder, const MediumPtr &medium)
{
    if (const std::shared_ptr<MediaSet> media = sessionMedia(ratingHolder, false))
        media->removeAll(medium);
}

// The holder takes a rating that differs from its own and passes it on to every copy that differs from it.
void setRatingOfRatingHolder(const MediumPtr &ratingHolder, double rating)
{
    if (std::fabs(ratingOf(ratingHolder) - rating) < LibraryDocumentUniqueMediaHelper::ratingDifferenceThreshold)
        return;
    ratingHolder->setValueForKey(rating, QStringLiteral("rating"));
    if (const std::shared_ptr<MediaSet> media = sessionMedia(ratingHolder, false))
        for (const MediumPtr &medium : MediaSet(*media))
            if (std::fabs(ratingOf(medium) - rating) > LibraryDocumentUniqueMediaHelper::ratingDifferenceThreshold)
                medium->setValueForKey(rating, QStringLiteral("rating"));
}

QList<MediumPtr> mediaInNotification(const foundation::Notification &notification, const QString &key)
{
    QList<MediumPtr> media;
    for (const QVariant &value : foundation::collectionElements(notification.userInfo.value(key)))
        if (MediumPtr medium = foundation::sharedObjectInValueAs<TWManagedObject>(value);
            medium && isAbstractMedium(*medium))
            media.append(medium);
    return media;
}

bool intersects(const QVariantMap &changedValues, const QSet<QString> &keys)
{
    for (auto it = changedValues.keyBegin(); it != changedValues.keyEnd(); ++it)
        if (keys.contains(*it))
            return true;
    return false;
}

} // namespace

LibraryDocumentUniqueMediaHelper::LibraryDocumentUniqueMediaHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument)
{
    if (!libraryDocument || !libraryDocument->libraryManagedObjectContext())
        return;
    const std::shared_ptr<TWLibraryManagedObjectContext> context = libraryDocument->sharedLibraryManagedObjectContext();
    // Items ask for their rating holders while the indexes are built.
    m_registeredDocument = libraryDocument;
    LibraryDocumentUniqueMediaInterface::setForDocument(m_registeredDocument, this);

    coredata::FetchRequest request(abstractMediumEntityName);
    request.setIncludesSubentities(true);
    foundation::Error error;
    QList<MediumPtr> media;
    for (const auto &object : context->executeFetchRequest(request, &error))
        if (MediumPtr medium = std::dynamic_pointer_cast<TWManagedObject>(object))
            media.append(medium);
    if (!error.domain().isEmpty())
        foundation::logToSystem(QStringLiteral("Unique media helper could not fetch the library's media: ") +
                                error.debugDescription());
    m_mediaForUniqueMediaKeys.reserve(media.size());
    m_uniqueMediaKeysForMediaUUIDs.reserve(media.size());
    m_mediaForAmazonMediaKeys.reserve(media.size());
    m_amazonMediaKeysForMediaUUIDs.reserve(media.size());
    m_ratingHolderMediaForAmazonMediaKeys.reserve(media.size() / 2);

    // Holders without a valid key, and all but the last holder of each key, go.
    MediaSet ratingHoldersToDelete;
    for (const MediumPtr &medium : std::as_const(media)) {
        if (!isRatingHolder(*medium))
            continue;
        const QString key = amazonMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
        if (key == invalidAmazonMediaKey) {
            ratingHoldersToDelete.append(medium);
            continue;
        }
        if (const MediumPtr earlier = m_ratingHolderMediaForAmazonMediaKeys.value(key))
            ratingHoldersToDelete.append(earlier);
        m_ratingHolderMediaForAmazonMediaKeys.insert(key, medium);
    }

    for (const MediumPtr &medium : std::as_const(media)) {
        if (ratingHoldersToDelete.contains(medium))
            continue;
        addAbstractMediumToAmazonMedia(medium);
        addAbstractMediumToUniqueMedia(medium);
    }

    for (const MediumPtr &ratingHolder : std::as_const(m_ratingHolderMediaForAmazonMediaKeys))
        if (ratingHolderIsSuperfluous(ratingHolder) && !ratingHoldersToDelete.contains(ratingHolder))
            ratingHoldersToDelete.append(ratingHolder);

    for (const MediumPtr &ratingHolder : std::as_const(ratingHoldersToDelete)) {
        removeAbstractMediumFromAmazonMedia(ratingHolder);
        removeAbstractMediumFromUniqueMedia(ratingHolder);
        if (ratingHolder->entity()->relationship(QStringLiteral("amazonSimilarItemsFromStore")))
            for (const auto &object :
                 ratingHolder->objectsForRelationship(QStringLiteral("amazonSimilarItemsFromStore")))
                if (MediumPtr similarItem = std::dynamic_pointer_cast<TWManagedObject>(object)) {
                    removeAbstractMediumFromAmazonMedia(similarItem);
                    removeAbstractMediumFromUniqueMedia(similarItem);
                }
        // A holder of a duplicated key was filed only if it was the key's last; the earlier ones never were.
        for (auto it = m_ratingHolderMediaForAmazonMediaKeys.begin();
             it != m_ratingHolderMediaForAmazonMediaKeys.end();)
            it = it.value() == ratingHolder ? m_ratingHolderMediaForAmazonMediaKeys.erase(it) : std::next(it);
        context->deleteObject(ratingHolder);
    }

    for (const MediumPtr &ratingHolder : std::as_const(m_ratingHolderMediaForAmazonMediaKeys))
        addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(ratingHolder);

    // Our own changes are done before we listen, so they don't come back to us.
    context->processPendingChanges();
    m_managedObjectContextDidChangeObserver = BKNotificationObserver::observerForName(
        coredata::ManagedObjectContextObjectsDidChangeNotification,
        static_cast<const coredata::ManagedObjectContext *>(context.get()), *libraryDocument,
        [this](const foundation::Notification *notification, foundation::LifetimeOwner *, BKNotificationObserver &) {
            if (notification)
                managedObjectContextObjectsDidChangeNotification(*notification);
        });
}

LibraryDocumentUniqueMediaHelper::~LibraryDocumentUniqueMediaHelper()
{
    if (libraryDocument() || m_managedObjectContextDidChangeObserver || m_registeredDocument)
        LibraryDocumentUniqueMediaHelper::invalidate();
}

void LibraryDocumentUniqueMediaHelper::invalidate()
{
    if (m_managedObjectContextDidChangeObserver)
        m_managedObjectContextDidChangeObserver->invalidate();
    m_managedObjectContextDidChangeObserver.reset();
    if (m_registeredDocument && LibraryDocumentUniqueMediaInterface::forDocument(m_registeredDocument) == this)
        LibraryDocumentUniqueMediaInterface::setForDocument(m_registeredDocument, nullptr);
    m_registeredDocument = nullptr;
    LibraryDocumentHelper::invalidate();
}

// Keys

QString LibraryDocumentUniqueMediaHelper::uniqueMediaKeyFromTitle(const QVariant &title,
                                                                  const QVariant &creatorsCompositeString,
                                                                  const QVariant &type)
{
    QString typePart = stringOrNull(type);
    if (typePart.isEmpty())
        typePart = primordialMediumPlaceholder;
    const QString titlePart = foundation::isNil(title) ? untitledPlaceholder : title.toString();
    const QString creatorPart = foundation::isNil(creatorsCompositeString)
                                    ? noCreatorsPlaceholder
                                    : BK::firstCompositeStringComponent(creatorsCompositeString.toString());
    return typePart + QLatin1Char('\r') + titlePart + QLatin1Char('\r') + creatorPart;
}

QString LibraryDocumentUniqueMediaHelper::uniqueMediaKeyFromKeyValueContainer(const QVariant &container)
{
    return uniqueMediaKeyFromTitle(storedValue(container, QStringLiteral("title")),
                                   storedValue(container, QStringLiteral("creatorsCompositeString")),
                                   storedValue(container, QStringLiteral("type")));
}

const QSet<QString> &LibraryDocumentUniqueMediaHelper::abstractMediumKeysAffectingUniqueMediaKey()
{
    static const QSet<QString> keys{QStringLiteral("title"), QStringLiteral("creatorsCompositeString"),
                                    QStringLiteral("type")};
    return keys;
}

QString LibraryDocumentUniqueMediaHelper::amazonMediaKeyFromAsin(const QVariant &asin, const QVariant &countryCode)
{
    const QString asinPart = stringOrNull(asin);
    const QString countryPart = stringOrNull(countryCode);
    if (asinPart.isEmpty() || countryPart.isEmpty())
        return invalidAmazonMediaKey;
    return asinPart + QLatin1Char('\r') + countryPart;
}

QString LibraryDocumentUniqueMediaHelper::amazonMediaKeyFromKeyValueContainer(const QVariant &container)
{
    return amazonMediaKeyFromAsin(containerValue(container, QStringLiteral("asin")),
                                  containerValue(container, QStringLiteral("countryCode")));
}

const QSet<QString> &LibraryDocumentUniqueMediaHelper::abstractMediumKeysAffectingAmazonMediaKey()
{
    static const QSet<QString> keys{QStringLiteral("asin"), QStringLiteral("countryCode")};
    return keys;
}

// Filing

void LibraryDocumentUniqueMediaHelper::addAbstractMedium(const MediumPtr &medium, const QString &mediaKey,
                                                         MediaForKeys &mediaForMediaKeys,
                                                         KeysForUUIDs &mediaKeysForMediaUUIDs)
{
    MediaSet &entry = mediaForMediaKeys[mediaKey];
    if (!entry.contains(medium))
        entry.append(medium);
    mediaKeysForMediaUUIDs.insert(medium->uuidString(), mediaKey);
}

void LibraryDocumentUniqueMediaHelper::removeAbstractMedium(const MediumPtr &medium, MediaForKeys &mediaForMediaKeys,
                                                            KeysForUUIDs &mediaKeysForMediaUUIDs)
{
    const QString uuid = medium->uuidString();
    const auto keyEntry = mediaKeysForMediaUUIDs.constFind(uuid);
    if (keyEntry == mediaKeysForMediaUUIDs.constEnd())
        return;
    const QString key = keyEntry.value();
    const auto entry = mediaForMediaKeys.find(key);
    if (entry != mediaForMediaKeys.end()) {
        if (entry->size() <= 1)
            mediaForMediaKeys.erase(entry);
        else
            entry->removeAll(medium);
    }
    mediaKeysForMediaUUIDs.remove(uuid);
}

void LibraryDocumentUniqueMediaHelper::addAbstractMediumToUniqueMedia(const MediumPtr &medium)
{
    addAbstractMedium(medium, uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(medium)),
                      m_mediaForUniqueMediaKeys, m_uniqueMediaKeysForMediaUUIDs);
}

void LibraryDocumentUniqueMediaHelper::removeAbstractMediumFromUniqueMedia(const MediumPtr &medium)
{
    removeAbstractMedium(medium, m_mediaForUniqueMediaKeys, m_uniqueMediaKeysForMediaUUIDs);
}

void LibraryDocumentUniqueMediaHelper::addAbstractMediumToAmazonMedia(const MediumPtr &medium)
{
    const QString key = amazonMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
    addAbstractMedium(medium, key, m_mediaForAmazonMediaKeys, m_amazonMediaKeysForMediaUUIDs);
    if (key == invalidAmazonMediaKey)
        return;
    if (isRatingHolder(*medium)) {
        m_ratingHolderMediaForAmazonMediaKeys.insert(key, medium);
        return;
    }
    const bool createIfNeeded = isInUsersPersonalLibrary(medium) || ratingOf(medium) >= ratingDifferenceThreshold;
    if (const MediumPtr ratingHolder = updatedRatingHolderMediumForAbstractMedium(medium, createIfNeeded))
        attachAbstractMedium(ratingHolder, medium);
}

void LibraryDocumentUniqueMediaHelper::removeAbstractMediumFromAmazonMedia(const MediumPtr &medium)
{
    const QString key = m_amazonMediaKeysForMediaUUIDs.value(medium->uuidString(), invalidAmazonMediaKey);
    removeAbstractMedium(medium, m_mediaForAmazonMediaKeys, m_amazonMediaKeysForMediaUUIDs);
    if (key == invalidAmazonMediaKey)
        return;
    const MediumPtr ratingHolder = m_ratingHolderMediaForAmazonMediaKeys.value(key);
    if (isRatingHolder(*medium)) {
        if (ratingHolder == medium)
            m_ratingHolderMediaForAmazonMediaKeys.remove(key);
    } else if (ratingHolder) {
        detachAbstractMedium(ratingHolder, medium);
    }
}

void LibraryDocumentUniqueMediaHelper::prepareForDeletionOfAbstractMedium(const MediumPtr &medium)
{
    if (!medium)
        return;
    removeAbstractMediumFromAmazonMedia(medium);
    removeAbstractMediumFromUniqueMedia(medium);
}

// Rating holders

bool LibraryDocumentUniqueMediaHelper::isInUsersPersonalLibrary(const MediumPtr &medium) const
{
    LibraryDocument *document = libraryDocument();
    if (!document || !document->library() || !isKindOfEntityNamed(*medium, conceptualMediumEntityName))
        return false;
    const std::shared_ptr<coredata::ManagedObject> library = document->library();
    return medium->objectForRelationship(QStringLiteral("rootShelf")) == library;
}

bool LibraryDocumentUniqueMediaHelper::ratingHolderIsSuperfluous(const MediumPtr &ratingHolder) const
{
    if (ratingOf(ratingHolder) >= ratingDifferenceThreshold)
        return false;
    if (const std::shared_ptr<MediaSet> media = sessionMedia(ratingHolder, false))
        for (const MediumPtr &medium : std::as_const(*media))
            if (isInUsersPersonalLibrary(medium))
                return false;
    return true;
}

LibraryDocumentUniqueMediaHelper::MediaSet
LibraryDocumentUniqueMediaHelper::sessionSpecificMatchingAmazonKeyMedia(const MediumPtr &ratingHolder)
{
    const std::shared_ptr<MediaSet> media = ratingHolder ? sessionMedia(ratingHolder, false) : nullptr;
    return media ? *media : MediaSet();
}

void LibraryDocumentUniqueMediaHelper::copyKnownAttributesOfMediumToRatingHolder(const MediumPtr &medium,
                                                                                 const MediumPtr &ratingHolder) const
{
    const QVariantMap known =
        ratingHolder->objectClass().dictionaryWithKnownAttributesFromDictionary(medium->attributeDictionary());
    ratingHolder->setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(known);
}

LibraryDocumentUniqueMediaHelper::MediumPtr
LibraryDocumentUniqueMediaHelper::updatedRatingHolderMediumForAbstractMedium(const MediumPtr &medium,
                                                                             bool createIfNeeded)
{
    if (!medium)
        return nullptr;
    const QString key = amazonMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
    if (key == invalidAmazonMediaKey)
        return nullptr;

    // A holder is its own key's holder; it never makes another (setting its rating asks for it).
    if (isRatingHolder(*medium))
        return m_ratingHolderMediaForAmazonMediaKeys.value(key);

    if (const MediumPtr ratingHolder = m_ratingHolderMediaForAmazonMediaKeys.value(key)) {
        const double mediumRating = ratingOf(medium);
        if (std::fabs(mediumRating - ratingOf(ratingHolder)) >= ratingDifferenceThreshold) {
            if (mediumRating >= ratingDifferenceThreshold) {
                setRatingOfRatingHolder(ratingHolder, mediumRating);
                if (stringOrNull(ratingHolder->valueForKey(QStringLiteral("type"))).isEmpty()) {
                    // After the change being handled now, so the sheet sees the library settled.
                    const QPointer<LibraryDocumentHelper> guard(this);
                    foundation::OperationQueue::mainQueue().addOperationWithBlock([guard, ratingHolder] {
                        if (!guard)
                            return;
                        if (LibraryDocument *document = guard->libraryDocument(); document && document->amazonHelper())
                            document->amazonHelper()->beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
                                ratingHolder);
                    });
                }
            } else {
                medium->setValueForKey(ratingOf(ratingHolder), QStringLiteral("rating"));
            }
        }
        return ratingHolder;
    }

    if (!createIfNeeded)
        return nullptr;
    LibraryDocument *document = libraryDocument();
    if (!document || !document->libraryManagedObjectContext())
        return nullptr;
    const MediumPtr ratingHolder = std::dynamic_pointer_cast<TWManagedObject>(
        document->libraryManagedObjectContext()->insertNewObjectForEntityForName(ratingHolderMediumEntityName));
    if (!ratingHolder)
        return nullptr;
    // Filed first: copying the attributes sets the holder's rating, which asks for the key's holder again.
    m_ratingHolderMediaForAmazonMediaKeys.insert(key, ratingHolder);
    for (const MediumPtr &copy : m_mediaForAmazonMediaKeys.value(key))
        if (!isRatingHolder(*copy))
            attachAbstractMedium(ratingHolder, copy);
    copyKnownAttributesOfMediumToRatingHolder(medium, ratingHolder);
    return ratingHolder;
}

// Product groups

void LibraryDocumentUniqueMediaHelper::addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(
    const MediumPtr &ratingHolder)
{
    if (ratingHolderIsSuperfluous(ratingHolder)) {
        removeAmazonProductGroupToMediaTypeCountForRatingHolder(ratingHolder);
        return;
    }
    const QString uuid = ratingHolder->uuidString();
    const QString type = stringOrNull(ratingHolder->valueForKey(QStringLiteral("type")));
    const QString group = stringOrNull(ratingHolder->valueForKey(QStringLiteral("amazonProductGroup")));
    const QString recordedType = m_mediaTypesForRatingHolderUUIDs.value(uuid);
    const QString recordedGroup = m_amazonProductGroupsForRatingHolderUUIDs.value(uuid);
    if (type == recordedType && group == recordedGroup)
        return;
    if (!recordedType.isEmpty() || !recordedGroup.isEmpty())
        removeAmazonProductGroupToMediaTypeCountForRatingHolder(ratingHolder);
    if (type.isEmpty() || group.isEmpty())
        return;
    m_mediaTypesForRatingHolderUUIDs.insert(uuid, type);
    m_amazonProductGroupsForRatingHolderUUIDs.insert(uuid, group);
    std::shared_ptr<foundation::CountedSet<QString>> &counts = m_mediaTypeCountedSetForProductGroup[group];
    if (!counts)
        counts = std::make_shared<foundation::CountedSet<QString>>();
    counts->add(type);
}

void LibraryDocumentUniqueMediaHelper::removeAmazonProductGroupToMediaTypeCountForRatingHolder(
    const MediumPtr &ratingHolder)
{
    const QString uuid = ratingHolder->uuidString();
    const QString type = m_mediaTypesForRatingHolderUUIDs.take(uuid);
    const QString group = m_amazonProductGroupsForRatingHolderUUIDs.take(uuid);
    if (type.isEmpty() || group.isEmpty())
        return;
    const auto counts = m_mediaTypeCountedSetForProductGroup.find(group);
    if (counts == m_mediaTypeCountedSetForProductGroup.end())
        return;
    (*counts)->remove(type);
    if ((*counts)->isEmpty())
        m_mediaTypeCountedSetForProductGroup.erase(counts);
}

QString LibraryDocumentUniqueMediaHelper::mostCommonMediaTypeForAmazonProductGroup(const QString &productGroup) const
{
    if (productGroup.isEmpty())
        return {};
    const std::shared_ptr<foundation::CountedSet<QString>> counts =
        m_mediaTypeCountedSetForProductGroup.value(productGroup);
    if (!counts)
        return {};
    QString mostCommon;
    qsizetype highest = 0;
    for (const QString &type : *counts)
        if (counts->countForObject(type) > highest) {
            highest = counts->countForObject(type);
            mostCommon = type;
        }
    return mostCommon;
}

// Lookup

LibraryDocumentUniqueMediaHelper::MediaSet
LibraryDocumentUniqueMediaHelper::mediaMatchingMediaKey(const QString &key, const coredata::ManagedObject *rootShelf,
                                                        const TWManagedObjectClass *kindOfClass,
                                                        bool useUniqueMedia) const
{
    const MediaForKeys &index = useUniqueMedia ? m_mediaForUniqueMediaKeys : m_mediaForAmazonMediaKeys;
    const auto entry = index.constFind(key);
    if (entry == index.constEnd())
        return {};
    MediaSet media = entry.value();
    const coredata::EntityDescription *kindOfEntity = kindOfClass ? kindOfClass->entity() : nullptr;
    if (kindOfEntity && kindOfEntity->name() != abstractMediumEntityName)
        media.removeIf([kindOfEntity](const MediumPtr &medium) {
            return !medium->entity() || !medium->entity()->isKindOfEntity(kindOfEntity);
        });
    if (rootShelf)
        media.removeIf([rootShelf](const MediumPtr &medium) {
            if (!medium->entity()->relationship(QStringLiteral("rootShelf")))
                return true;
            return medium->objectForRelationship(QStringLiteral("rootShelf")).get() != rootShelf;
        });
    return media;
}

LibraryDocumentUniqueMediaHelper::MediaSet LibraryDocumentUniqueMediaHelper::mediaMatchingUniqueMediaKey(
    const QString &key, const coredata::ManagedObject *rootShelf, const TWManagedObjectClass *kindOfClass) const
{
    return mediaMatchingMediaKey(key, rootShelf, kindOfClass, true);
}

LibraryDocumentUniqueMediaHelper::MediaSet LibraryDocumentUniqueMediaHelper::mediaMatchingAmazonMediaKey(
    const QString &key, const coredata::ManagedObject *rootShelf, const TWManagedObjectClass *kindOfClass) const
{
    return mediaMatchingMediaKey(key, rootShelf, kindOfClass, false);
}

// Changes

void LibraryDocumentUniqueMediaHelper::managedObjectContextObjectsDidChangeNotification(
    const foundation::Notification &notification)
{
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    bool uniqueMediaChanged = false;
    bool amazonMediaChanged = false;

    const QList<MediumPtr> deleted = mediaInNotification(notification, coredata::DeletedObjectsKey);
    for (const MediumPtr &medium : deleted) {
        removeAbstractMediumFromUniqueMedia(medium);
        removeAbstractMediumFromAmazonMedia(medium);
        if (isRatingHolder(*medium))
            removeAmazonProductGroupToMediaTypeCountForRatingHolder(medium);
    }
    if (!deleted.isEmpty())
        uniqueMediaChanged = amazonMediaChanged = true;

    for (const MediumPtr &medium : mediaInNotification(notification, coredata::UpdatedObjectsKey)) {
        const QVariantMap changed = medium->changedValuesForCurrentEvent();
        if (intersects(changed, abstractMediumKeysAffectingUniqueMediaKey())) {
            removeAbstractMediumFromUniqueMedia(medium);
            addAbstractMediumToUniqueMedia(medium);
            uniqueMediaChanged = true;
        }
        if (intersects(changed, abstractMediumKeysAffectingAmazonMediaKey())) {
            removeAbstractMediumFromAmazonMedia(medium);
            addAbstractMediumToAmazonMedia(medium);
            amazonMediaChanged = true;
        }
        if (isRatingHolder(*medium)) {
            addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(medium);
        } else if (const MediumPtr ratingHolder = updatedRatingHolderMediumForAbstractMedium(medium, false)) {
            copyKnownAttributesOfMediumToRatingHolder(medium, ratingHolder);
        }
    }

    const QList<MediumPtr> inserted = mediaInNotification(notification, coredata::InsertedObjectsKey);
    for (const MediumPtr &medium : inserted) {
        addAbstractMediumToAmazonMedia(medium);
        addAbstractMediumToUniqueMedia(medium);
        if (isRatingHolder(*medium))
            addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(medium);
    }
    if (!inserted.isEmpty())
        uniqueMediaChanged = amazonMediaChanged = true;

    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // The data model knows the document by its LibraryDocumentInterface address.
    const LibraryDocumentInterface *sender = document;
    if (uniqueMediaChanged)
        center.postNotification(uniqueMediaDidChangeNotification, sender);
    if (amazonMediaChanged)
        center.postNotification(amazonMediaDidChangeNotification, sender);

    if (TWRootSource *rootSource = document->rootSource())
        if (TWLibraryHeaderSource *header = rootSource->libraryHeaderSource())
            if (TWRecommendationsSourceViewController *recommendations = header->recommendationsSource())
                recommendations->afterUniqueHelperLibraryManagedObjectContextObjectsDidChangeNotification(notification);
}
