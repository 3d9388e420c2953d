#include "TWMediaSearchIndexKeeper.h"

#include "BKManagedObjectObserver.h"
#include "Dispatch.h"
#include "Error.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "LibraryDocumentMediumKeys.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCustomFieldDescription.h"
#include "TWManagedObject.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QSemaphore>

#include <algorithm>

namespace {

const QString customAttributesKey = QStringLiteral("customAttributesDictionary");
const QString conceptualMediumEntityName = QStringLiteral("ConceptualMedium");

// Custom field values become top-level entries, as the search reads them.
void flattenCustomFields(QVariantMap &dictionary, const QVariant &customAttributes)
{
    const QVariantMap fields = customAttributes.toMap();
    for (auto field = fields.cbegin(); field != fields.cend(); ++field)
        dictionary.insert(field.key(), field.value());
}

} // namespace

struct TWMediaSearchIndexKeeper::State {
    // Guards the index: held by the background build from before it starts until every entry is in, and by
    // updates and discards; queries only try it.
    QSemaphore mediaSearchIndexMutex{1};
    // Replaced on the main thread only; its contents change only under the semaphore.
    std::shared_ptr<TWMediaSearchIndex> index;
    // Cleared when the keeper goes, so a build finishing later posts nothing for it.
    bool keeperIsAlive = true;
};

TWMediaSearchIndexKeeper::TWMediaSearchIndexKeeper(coredata::ManagedObjectContext &libraryContext,
                                                   const LibraryDocumentMediumKeys &libraryDocument,
                                                   const void *notificationObject)
    : m_libraryContext(libraryContext), m_libraryDocument(libraryDocument), m_notificationObject(notificationObject),
      m_state(std::make_shared<State>())
{}

TWMediaSearchIndexKeeper::~TWMediaSearchIndexKeeper()
{
    m_state->keeperIsAlive = false;
    if (m_mediaSearchIndexUpdateObserver)
        m_mediaSearchIndexUpdateObserver->invalidate();
}

bool TWMediaSearchIndexKeeper::hasIndex() const
{
    return m_state->index != nullptr;
}

void TWMediaSearchIndexKeeper::createMediaSearchIndexIfNecessary()
{
    const TWMediaSearchQuery::MediumKeyTiers tiers =
        TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(m_libraryDocument);
    if (m_state->index) {
        if (tiers == m_tiers)
            return;
        // Custom fields came or went: the index neither holds nor watches the right keys any more. A build still
        // running is not waited for (queries never wait); the call after its notification starts the new one.
        if (!m_state->mediaSearchIndexMutex.tryAcquire())
            return;
        discardLocked();
        m_state->mediaSearchIndexMutex.release();
    }
    m_tiers = tiers;
    const auto index = std::make_shared<TWMediaSearchIndex>();
    m_state->index = index;

    foundation::Error error;
    const QList<std::shared_ptr<coredata::ManagedObject>> media =
        m_libraryContext.executeFetchRequest(coredata::FetchRequest(conceptualMediumEntityName), &error);
    if (error) {
        foundation::logToSystem(
            foundation::stringWithFormat(QStringLiteral("%s Unable to create index, error while fetching:\n%@"),
                                         Q_FUNC_INFO, error.localizedDescription()));
        discardMediaSearchIndex();
        return;
    }

    m_state->mediaSearchIndexMutex.acquire();
    // Managed objects stay on the main thread; the background build sees only their dictionaries.
    QList<QVariantMap> dictionaries;
    dictionaries.reserve(media.size());
    for (const std::shared_ptr<coredata::ManagedObject> &medium : media)
        dictionaries.append(searchableAttributeDictionary(*medium));

    const std::weak_ptr<State> weakState = m_state;
    const void *notificationObject = m_notificationObject;
    foundation::dispatchAsyncGlobal(
        [state = m_state, index, tiers, dictionaries = std::move(dictionaries), weakState, notificationObject] {
            for (const QVariantMap &dictionary : dictionaries) {
                TWMediaSearchQuery::enumerateMediaSearchIndexEntriesForAttributeDictionary(
                    dictionary, tiers,
                    [&](const QString &term, const TWMediaSearchIndexEntry &entry) { (*index)[term].append(entry); });
            }
            state->mediaSearchIndexMutex.release();
            foundation::dispatchAsyncMain([weakState, notificationObject] {
                const std::shared_ptr<State> alive = weakState.lock();
                if (alive && alive->keeperIsAlive)
                    foundation::NotificationCenter::defaultCenter().postNotification(
                        LibraryDocumentSearchIndexDidUpdateNotification, notificationObject);
            });
        });

    const coredata::EntityDescription *baseEntity = nullptr;
    if (const auto &coordinator = m_libraryContext.persistentStoreCoordinator())
        baseEntity = coordinator->managedObjectModel()->entity(conceptualMediumEntityName);
    QStringList keyPaths;
    for (const QString &keyPath : TWMediaSearchQuery::mediumKeyPathsUsedForSearch(tiers))
        keyPaths.append(keyPath);
    // Custom field values live in one attribute; its changes must reach the index like any searched key's. Every
    // entry carries the item's type, which the type term of a query requires, so a new type must reach it too.
    keyPaths.append(customAttributesKey);
    keyPaths.append(QStringLiteral("type"));
    m_mediaSearchIndexUpdateObserver = BKManagedObjectObserver::observerWithManagedObjectContext(
        m_libraryContext, baseEntity, keyPaths, *this,
        [](bool invalidatedAll, const BKManagedObjectObserver::ObjectSet &objects, const foundation::Notification *,
           foundation::LifetimeOwner *owner, BKManagedObjectObserver &) {
            if (auto *keeper = static_cast<TWMediaSearchIndexKeeper *>(owner))
                keeper->updateIndex(invalidatedAll,
                                    QList<std::shared_ptr<coredata::ManagedObject>>(objects.cbegin(), objects.cend()));
        });
}

std::optional<QList<TWMediaSearchIndexEntry>>
TWMediaSearchIndexKeeper::resultsForMediaSearchQuery(const TWMediaSearchQuery &query)
{
    createMediaSearchIndexIfNecessary();
    if (!m_state->mediaSearchIndexMutex.tryAcquire())
        return std::nullopt;
    QList<TWMediaSearchIndexEntry> results;
    if (m_state->index)
        results = query.resultsUsingIndexedSearchTerms(*m_state->index, m_tiers);
    m_state->mediaSearchIndexMutex.release();
    return results;
}

void TWMediaSearchIndexKeeper::discardMediaSearchIndex()
{
    m_state->mediaSearchIndexMutex.acquire();
    discardLocked();
    m_state->mediaSearchIndexMutex.release();
}

void TWMediaSearchIndexKeeper::discardLocked()
{
    m_state->index.reset();
    if (m_mediaSearchIndexUpdateObserver) {
        m_mediaSearchIndexUpdateObserver->invalidate();
        m_mediaSearchIndexUpdateObserver.reset();
    }
}

TWMediaSearchIndex TWMediaSearchIndexKeeper::indexSnapshot()
{
    m_state->mediaSearchIndexMutex.acquire();
    TWMediaSearchIndex snapshot = m_state->index ? *m_state->index : TWMediaSearchIndex();
    m_state->mediaSearchIndexMutex.release();
    return snapshot;
}

QVariantMap TWMediaSearchIndexKeeper::searchableAttributeDictionary(const coredata::ManagedObject &medium)
{
    QVariantMap dictionary;
    if (const auto *managedObject = dynamic_cast<const TWManagedObject *>(&medium)) {
        dictionary = managedObject->attributeDictionaryExcludingRelationships();
    } else {
        for (const QString &key : medium.entity()->attributeKeys()) {
            const QVariant value = medium.valueForKey(key);
            if (!foundation::isNil(value))
                dictionary.insert(key, value);
        }
    }
    const QVariant customAttributes = dictionary.take(customAttributesKey);
    flattenCustomFields(dictionary, customAttributes);
    return dictionary;
}

void TWMediaSearchIndexKeeper::updateIndex(bool invalidatedAll,
                                           const QList<std::shared_ptr<coredata::ManagedObject>> &media)
{
    const bool anyFault =
        std::any_of(media.cbegin(), media.cend(), [](const auto &medium) { return medium->isFault(); });
    if (invalidatedAll || anyFault) {
        discardMediaSearchIndex();
        postDidUpdate();
        return;
    }
    if (media.isEmpty())
        return;

    m_state->mediaSearchIndexMutex.acquire();
    QElapsedTimer timer;
    timer.start();
    for (const std::shared_ptr<coredata::ManagedObject> &medium : media) {
        if (double(timer.elapsed()) / 1000 > m_updateTimeLimit) {
            foundation::logToSystem(foundation::stringWithFormat(
                QStringLiteral("%s index update time (%.1fs) exceeded, discarding search index"), Q_FUNC_INFO,
                m_updateTimeLimit));
            discardLocked();
            m_state->mediaSearchIndexMutex.release();
            postDidUpdate();
            return;
        }
        if (!m_state->index)
            break;
        removeOldIndexEntriesForChangedMedium(*medium);
        if (!medium->isDeleted())
            addIndexEntriesForAttributeDictionary(searchableAttributeDictionary(*medium));
    }
    m_state->mediaSearchIndexMutex.release();
    postDidUpdate();
}

void TWMediaSearchIndexKeeper::addIndexEntriesForAttributeDictionary(const QVariantMap &attributeDictionary)
{
    TWMediaSearchIndex &index = *m_state->index;
    TWMediaSearchQuery::enumerateMediaSearchIndexEntriesForAttributeDictionary(
        attributeDictionary, m_tiers,
        [&](const QString &term, const TWMediaSearchIndexEntry &entry) { index[term].append(entry); });
}

void TWMediaSearchIndexKeeper::removeOldIndexEntriesForChangedMedium(const coredata::ManagedObject &medium)
{
    // The item as it was before this change: its values now, with the changed ones put back.
    QVariantMap oldDictionary = searchableAttributeDictionary(medium);
    const QVariantMap oldValues = medium.changedValuesForCurrentEvent();
    for (auto change = oldValues.cbegin(); change != oldValues.cend(); ++change) {
        if (change.key() == customAttributesKey) {
            // The fields are flattened into the dictionary, so their old values replace the current ones whole.
            oldDictionary.removeIf(
                [](const auto &entry) { return TWCustomFieldDescription::keyIsCustomField(entry.key()); });
            flattenCustomFields(oldDictionary, change.value());
        } else if (foundation::isNil(change.value())) {
            oldDictionary.remove(change.key());
        } else {
            oldDictionary.insert(change.key(), change.value());
        }
    }
    TWMediaSearchIndex &index = *m_state->index;
    const QString uuidString = oldDictionary.value(QStringLiteral("uuidString")).toString();
    TWMediaSearchQuery::enumerateMediaSearchIndexEntriesForAttributeDictionary(
        oldDictionary, m_tiers, [&](const QString &term, const TWMediaSearchIndexEntry &) {
            const auto entries = index.find(term);
            if (entries == index.end())
                return;
            entries->removeIf([&](const TWMediaSearchIndexEntry &entry) { return entry.uuidString() == uuidString; });
            if (entries->isEmpty())
                index.erase(entries);
        });
}

void TWMediaSearchIndexKeeper::postDidUpdate()
{
    foundation::NotificationCenter::defaultCenter().postNotification(LibraryDocumentSearchIndexDidUpdateNotification,
                                                                     m_notificationObject);
}
