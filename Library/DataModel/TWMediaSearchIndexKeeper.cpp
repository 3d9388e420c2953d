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
#include "SQLiteStore.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWCustomFieldDescription.h"
#include "TWManagedObject.h"
#include "TWManagedObjectContext.h"
#include "TWStoredRowReader.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QScopeGuard>
#include <QtCore/QSemaphore>
#include <QtCore/QSet>
#include <QtCore/QThread>

#include <algorithm>
#include <future>

namespace {

const QString customAttributesKey = QStringLiteral("customAttributesDictionary");
const QString conceptualMediumEntityName = QStringLiteral("ConceptualMedium");
const QString uuidStringKey = QStringLiteral("uuidString");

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
    // Cleared when the keeper goes, so a build finishing later posts nothing for it. Main thread.
    TWMediaSearchIndexKeeper *keeper = nullptr;
};

// A build under way: the index it fills, and the library context's unsaved items, which replace their stored rows.
struct TWMediaSearchIndexKeeper::Build {
    std::shared_ptr<State> state;
    std::shared_ptr<TWMediaSearchIndex> index;
    QList<QVariantMap> unsavedItems;
    QSet<QString> unsavedUUIDStrings;
    const void *notificationObject = nullptr;

    // Any thread: fills the index from the stored items, lets the index be used and says so on the main thread.
    void finish(const QList<QVariantMap> &storedItems) const
    {
        QList<QVariantMap> items;
        items.reserve(storedItems.size() + unsavedItems.size());
        for (const QVariantMap &item : storedItems) {
            if (!unsavedUUIDStrings.contains(item.value(uuidStringKey).toString()))
                items.append(item);
        }
        items += unsavedItems;
        *index = TWMediaSearchIndex::indexWithAttributeDictionaries(items, index->tiers(), buildThreadCount());
        index->rankOneLetterWordsAhead();
        state->mediaSearchIndexMutex.release();
        foundation::dispatchAsyncMain([state = state, notificationObject = notificationObject] {
            if (state->keeper)
                foundation::NotificationCenter::defaultCenter().postNotification(
                    LibraryDocumentSearchIndexDidUpdateNotification, notificationObject);
        });
    }

    // Any thread: the stored items could not be read; the index goes on the main thread, and the next query tries
    // again.
    void fail(const foundation::Error &error) const
    {
        state->mediaSearchIndexMutex.release();
        foundation::dispatchAsyncMain([state = state, index = index, error] {
            TWMediaSearchIndexKeeper *keeper = state->keeper;
            if (!keeper || state->index != index)
                return;
            foundation::logToSystem(foundation::stringWithFormat(
                QStringLiteral("%s Unable to create index, error while fetching:\n%@"),
                "void TWMediaSearchIndexKeeper::createMediaSearchIndexIfNecessary()", error.localizedDescription()));
            keeper->discardMediaSearchIndex();
            // Queries during the build answered "busy"; they ask again on this.
            keeper->postDidUpdate();
        });
    }
};

TWMediaSearchIndexKeeper::TWMediaSearchIndexKeeper(coredata::ManagedObjectContext &libraryContext,
                                                   const LibraryDocumentMediumKeys &libraryDocument,
                                                   const void *notificationObject)
    : m_libraryContext(libraryContext), m_libraryDocument(libraryDocument), m_notificationObject(notificationObject),
      m_state(std::make_shared<State>())
{
    m_state->keeper = this;
}

TWMediaSearchIndexKeeper::~TWMediaSearchIndexKeeper()
{
    m_state->keeper = nullptr;
    if (m_mediaSearchIndexUpdateObserver)
        m_mediaSearchIndexUpdateObserver->invalidate();
}

bool TWMediaSearchIndexKeeper::hasIndex() const
{
    return m_state->index != nullptr;
}

const coredata::EntityDescription *TWMediaSearchIndexKeeper::conceptualMediumEntity() const
{
    const auto &coordinator = m_libraryContext.persistentStoreCoordinator();
    return coordinator ? coordinator->managedObjectModel()->entity(conceptualMediumEntityName) : nullptr;
}

int TWMediaSearchIndexKeeper::buildThreadCount()
{
    return qBound(1, QThread::idealThreadCount(), 4);
}

std::optional<TWMediaSearchIndexKeeper::Build> TWMediaSearchIndexKeeper::beginBuild()
{
    const TWMediaSearchQuery::MediumKeyTiers tiers =
        TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(m_libraryDocument);
    if (m_state->index) {
        if (tiers == m_tiers)
            return std::nullopt;
        // Custom fields came or went: the index neither holds nor watches the right keys any more. A build still
        // running is not waited for (queries never wait); the call after its notification starts the new one.
        if (!m_state->mediaSearchIndexMutex.tryAcquire())
            return std::nullopt;
        discardLocked();
        m_state->mediaSearchIndexMutex.release();
    }
    m_tiers = tiers;
    Build build{m_state, std::make_shared<TWMediaSearchIndex>(tiers), {}, {}, m_notificationObject};
    m_state->index = build.index;
    ++m_indexGeneration;
    m_state->mediaSearchIndexMutex.acquire();

    // The stored rows do not show what this context has not saved yet: those items are taken from it, here.
    const coredata::EntityDescription *baseEntity = conceptualMediumEntity();
    const auto isMedium = [&](const std::shared_ptr<coredata::ManagedObject> &object) {
        return baseEntity && object->entity() && object->entity()->isKindOfEntity(baseEntity);
    };
    const auto noteUUIDStrings = [&](const coredata::ManagedObject &medium) {
        build.unsavedUUIDStrings.insert(medium.valueForKey(uuidStringKey).toString());
        build.unsavedUUIDStrings.insert(medium.committedValuesForKeys({uuidStringKey}).value(uuidStringKey).toString());
    };
    for (const auto &medium : m_libraryContext.insertedObjects() + m_libraryContext.updatedObjects()) {
        if (!isMedium(medium))
            continue;
        noteUUIDStrings(*medium);
        build.unsavedItems.append(searchableAttributeDictionary(*medium));
    }
    for (const auto &medium : m_libraryContext.deletedObjects()) {
        if (isMedium(medium))
            noteUUIDStrings(*medium);
    }
    build.unsavedUUIDStrings.remove(QString());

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
    return build;
}

void TWMediaSearchIndexKeeper::createMediaSearchIndexIfNecessary()
{
    std::optional<Build> build = beginBuild();
    if (!build)
        return;
    // The stored rows are read on a worker through connections of its own, so the main thread neither fetches nor
    // waits, and no item is made into an object for the index's sake.
    // Custom fields are read from the one attribute that holds them all.
    const QStringList propertyNames = TWMediaSearchQuery::keysOfIndexedAttributeDictionaries(m_tiers)
                                      << customAttributesKey;
    foundation::dispatchAsyncGlobal(
        [rows = TWStoredRowReader(*m_libraryContext.persistentStoreCoordinator(),
                                  TWStoredRowReader::Stores::FilesAndMemory),
         propertyNames, build = std::move(*build)] {
            foundation::Error error;
            QList<QVariantMap> storedItems;
            const bool read = rows.visitRows(
                conceptualMediumEntityName, propertyNames,
                [&](const QString &, const coredata::RowReference &row, const coredata::RowValues &values) {
                    storedItems.append(searchableAttributeDictionaryOfRow(row, values));
                    return true;
                },
                &error);
            if (read)
                build.finish(storedItems);
            else
                build.fail(error);
        },
        foundation::DispatchPriority::UserInitiated);
}

template <typename Answer, typename Ask> std::optional<Answer> TWMediaSearchIndexKeeper::askIndex(Ask ask)
{
    if (!m_state->mediaSearchIndexMutex.tryAcquire())
        return std::nullopt;
    Answer answer;
    if (m_state->index)
        answer = ask(*m_state->index);
    m_state->mediaSearchIndexMutex.release();
    return answer;
}

std::optional<QList<TWMediaSearchIndexEntry>>
TWMediaSearchIndexKeeper::resultsForMediaSearchQuery(const TWMediaSearchQuery &query)
{
    createMediaSearchIndexIfNecessary();
    return askIndex<QList<TWMediaSearchIndexEntry>>(

        [&](const TWMediaSearchIndex &index) { return query.resultsUsingIndexedSearchTerms(index); });
}

std::optional<std::vector<TWMediaSearchIndex::RankedItem>>
TWMediaSearchIndexKeeper::rankedItemsForMediaSearchQuery(const TWMediaSearchQuery &query)
{
    createMediaSearchIndexIfNecessary();
    return askIndex<std::vector<TWMediaSearchIndex::RankedItem>>(

        [&](const TWMediaSearchIndex &index) { return index.rankedItemsForQuery(query); });
}

struct TWMediaSearchIndexKeeper::RankingAhead::Pending {
    // The index asked; the answer counts only while the keeper still has it.
    std::shared_ptr<TWMediaSearchIndex> index;
    std::future<std::vector<TWMediaSearchIndex::RankedItem>> answer;
};

TWMediaSearchIndexKeeper::RankingAhead
TWMediaSearchIndexKeeper::rankedItemsForMediaSearchQueryAhead(const TWMediaSearchQuery &query)
{
    createMediaSearchIndexIfNecessary();
    RankingAhead ahead;
    ahead.m_keeper = this;
    ahead.m_query = query;
    // Whether the index is busy is settled here, at the keystroke; once taken, it is let go by the thread that asks
    // it.
    if (!m_state->mediaSearchIndexMutex.tryAcquire())
        return ahead;
    ahead.m_pending = std::make_shared<RankingAhead::Pending>();
    ahead.m_pending->index = m_state->index;
    // The index as it is now: the keeper may replace its own meanwhile, on this thread.
    ahead.m_pending->answer = std::async(std::launch::async, [state = m_state, index = m_state->index, query] {
        const auto release = qScopeGuard([&] { state->mediaSearchIndexMutex.release(); });
        return index ? index->rankedItemsForQuery(query) : std::vector<TWMediaSearchIndex::RankedItem>();
    });
    return ahead;
}

std::optional<std::vector<TWMediaSearchIndex::RankedItem>> TWMediaSearchIndexKeeper::RankingAhead::answer()
{
    if (!m_pending || !m_pending->answer.valid())
        return std::nullopt;
    std::vector<TWMediaSearchIndex::RankedItem> ranked = m_pending->answer.get();
    if (m_pending->index != m_keeper->m_state->index)
        return m_keeper->rankedItemsForMediaSearchQuery(m_query);
    return ranked;
}

std::optional<QStringList> TWMediaSearchIndexKeeper::indexedUUIDStrings()
{
    return askIndex<QStringList>([](const TWMediaSearchIndex &index) { return index.uuidStrings(); });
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
    TWMediaSearchIndex snapshot = m_state->index ? *m_state->index : TWMediaSearchIndex(m_tiers);
    m_state->mediaSearchIndexMutex.release();
    return snapshot;
}

QVariantMap TWMediaSearchIndexKeeper::searchableAttributeDictionaryOfRow(const coredata::RowReference &row,
                                                                         const coredata::RowValues &values)
{
    QVariantMap dictionary;
    for (const coredata::AttributeDescription *attribute : row.entity->attributes()) {
        const QVariant &value = values.attributes.at(attribute->index());
        if (!TWManagedObject::attributeDictionaryOmitsValue(*attribute, value))
            dictionary.insert(attribute->name(), value);
    }
    flattenCustomFields(dictionary, dictionary.take(customAttributesKey));
    return dictionary;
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
    m_state->index->addIndexEntriesForAttributeDictionary(attributeDictionary);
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
    m_state->index->removeIndexEntriesForAttributeDictionary(oldDictionary);
}

void TWMediaSearchIndexKeeper::postDidUpdate()
{
    foundation::NotificationCenter::defaultCenter().postNotification(LibraryDocumentSearchIndexDidUpdateNotification,
                                                                     m_notificationObject);
}
