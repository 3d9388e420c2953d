/*
 * Answers which media in the library count as the same item, through two in-memory indexes: one by
 * type, title and first creator, one by store number and country. A worker thread files the stored
 * rows into plain tables, the main thread adopts them, replays the changes queued meanwhile, then
 * settles in short slices the rating holders, objects that carry the rating shared by the copies
 * of one store key. From then on, change notifications of the context keep the indexes in step.
 * Lookups work on uuids and records, so objects are fetched late. The state goes from Building
 * through Settling to Ready, and filing depends on that order.
 */
#include "LibraryDocumentUniqueMediaHelper.h"

#include "BKNotificationObserver.h"
#include "BKStringExtensions.h"
#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "LibraryDocumentAmazonHelper.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "OperationQueue.h"
#include "PersistentStoreCoordinator.h"
#include "PiecewiseFetch.h"
#include "SQLiteStore.h"
#include "SystemLog.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedObject.h"
#include "TWRecommendationsSourceViewController.h"
#include "TWRootSource.h"
#include "TWStoredRowReader.h"

#include <QtCore/QElapsedTimer>

#include <cmath>
#include <iterator>
#include <optional>
#include <thread>
#include <vector>

namespace {

// Stand in for the missing parts of a unique media key. Two items that both lack creators
// therefore still share a key, while an item with a real value in that place does not fall in with
// them.
const QString primordialMediumPlaceholder = QStringLiteral("(*_=primordial medium=_*)");
const QString untitledPlaceholder = QStringLiteral("(*_=untitled=_*)");
const QString noCreatorsPlaceholder = QStringLiteral("(*_=no creators=_*)");

const QString abstractMediumEntityName = QStringLiteral("AbstractMedium");
const QString conceptualMediumEntityName = QStringLiteral("ConceptualMedium");
const QString ratingHolderMediumEntityName = QStringLiteral("RatingHolderMedium");

using MediumPtr = LibraryDocumentUniqueMediaHelper::MediumPtr;
using MediaSet = LibraryDocumentUniqueMediaHelper::MediaSet;

// Looks the name up in the model the entity itself belongs to. A null entity, or a name that model
// does not have, answers false instead of failing, so callers can pass the entity of a record
// unchecked.
bool isKindOfEntityNamed(const coredata::EntityDescription *entity, const QString &entityName)
{
    if (!entity)
        return false;
    const coredata::EntityDescription *other = entity->managedObjectModel()->entity(entityName);
    return other && entity->isKindOfEntity(other);
}

bool isAbstractMedium(const coredata::ManagedObject &object)
{
    return isKindOfEntityNamed(object.entity(), abstractMediumEntityName);
}

bool isRatingHolder(const coredata::ManagedObject &object)
{
    return isKindOfEntityNamed(object.entity(), ratingHolderMediumEntityName);
}

// A key-value container's value, nil when it has no such key.
QVariant containerValue(const QVariant &container, const QString &key)
{
    // Containers may be dictionaries or objects, and some throw for a key they do not have. The
    // exception becomes an invalid variant, which the key builders treat as a missing value.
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
    // The qualified call goes past the overridden valueForKey of library classes to the base one,
    // which keeps nil apart from an empty string. It is taken for attributes the entity declares;
    // the rest falls through to the plain read below.
    if (const auto *object = dynamic_cast<const coredata::ManagedObject *>(foundation::objectInValue(container)))
        if (object->entity() && object->entity()->attribute(key))
            return object->coredata::ManagedObject::valueForKey(key);
    return containerValue(container, key);
}

// Gives a null string for nil. Callers test with isEmpty, so to them an unset value and an empty
// one are the same.
QString stringOrNull(const QVariant &value)
{
    return foundation::isNil(value) ? QString() : value.toString();
}

// An unset rating converts to 0, which the comparisons below treat like an unrated item. The
// medium must not be null.
double ratingOf(const MediumPtr &medium)
{
    return medium->valueForKey(QStringLiteral("rating")).toDouble();
}

// Takes the media out of one object list of the notification. Objects of other classes or
// entities, such as shelves, are dropped here, so the filing code can rely on having a kind of
// AbstractMedium.
QList<MediumPtr> mediaInNotification(const foundation::Notification &notification, const QString &key)
{
    QList<MediumPtr> media;
    for (const QVariant &value : foundation::collectionElements(notification.userInfo.value(key)))
        if (MediumPtr medium = foundation::sharedObjectInValueAs<TWManagedObject>(value);
            medium && isAbstractMedium(*medium))
            media.append(medium);
    return media;
}

QList<MediumPtr> abstractMedia(const QList<std::shared_ptr<coredata::ManagedObject>> &objects)
{
    QList<MediumPtr> media;
    for (const auto &object : objects)
        if (MediumPtr medium = std::dynamic_pointer_cast<TWManagedObject>(object); medium && isAbstractMedium(*medium))
            media.append(medium);
    return media;
}

// Work on the main thread gives the event loop back after this long.
constexpr qint64 settlingSliceMilliseconds = 8;

// An empty map answers false. Changes gathered without their changed values therefore need the
// refile flag, or they would be passed over.
bool intersects(const QVariantMap &changedValues, const QSet<QString> &keys)
{
    for (auto it = changedValues.keyBegin(); it != changedValues.keyEnd(); ++it)
        if (keys.contains(*it))
            return true;
    return false;
}

// Where the worker finds what the indexes need in a stored row of one entity.
// What the worker keeps of one stored medium between reading the rows and filing them. Plain values only, so the
// list of them grows by moving its memory rather than each row.
struct MediumRow {
    // The three keys are worked out while the row is read, so title, creators and store number
    // need not be kept for the whole library.
    QString uuid;
    QString amazonMediaKey;
    QString uniqueMediaKey;
    double rating = 0;
    QString type;
    QString amazonProductGroup;
    // Decides whether type and amazonProductGroup are filled in; for other media both stay null,
    // since product groups are counted for rating holders alone.
    bool isRatingHolder = false;
    QString storeIdentifier;
    // Borrowed from the object model, not owned. Together with storeIdentifier and primaryKey it
    // is enough to build a permanent object ID without touching a context.
    const coredata::EntityDescription *entity = nullptr;
    qint64 primaryKey = 0;
    const coredata::EntityDescription *rootShelfEntity = nullptr; // null when the medium has no root shelf
    qint64 rootShelfKey = 0;
};

} // namespace

// Qt's type info is a template specialization at global scope, which is why the unnamed namespace
// is closed before this line and opened again after it.
Q_DECLARE_TYPEINFO(MediumRow, Q_RELOCATABLE_TYPE);

namespace {

// Positions of the needed properties in a row of one entity. Each entity numbers its properties by
// itself, so one set is made per entity; -1 marks a property the entity does not have.
struct RowColumns {
    qsizetype uuidString = -1, title = -1, creatorsCompositeString = -1, type = -1, asin = -1, countryCode = -1,
              rating = -1, amazonProductGroup = -1, rootShelf = -1;
    bool isRatingHolder = false;

    explicit RowColumns(const coredata::EntityDescription *entity)
    {
        // Returns the index of the attribute, or -1 when the entity lacks it, which the reading
        // lambda in buildIndexes turns into an invalid variant.
        const auto attribute = [entity](const char *key) {
            const coredata::AttributeDescription *description = entity->attribute(QString::fromLatin1(key));
            return description ? qsizetype(description->index()) : qsizetype(-1);
        };
        uuidString = attribute("uuidString");
        title = attribute("title");
        creatorsCompositeString = attribute("creatorsCompositeString");
        type = attribute("type");
        asin = attribute("asin");
        countryCode = attribute("countryCode");
        rating = attribute("rating");
        amazonProductGroup = attribute("amazonProductGroup");
        if (const coredata::RelationshipDescription *relationship = entity->relationship(QStringLiteral("rootShelf")))
            rootShelf = relationship->index();
        // Settled once per entity here, which spares a model lookup for every row.
        isRatingHolder = isKindOfEntityNamed(entity, ratingHolderMediumEntityName);
    }

    // The only columns the worker reads.
    static const QStringList &propertyNames()
    {
        // buildIndexes hands this list to the row reader. A property added to the constructor has
        // to be added here as well, or the reader is not asked for it.
        static const QStringList names{"uuidString",  "title",  "creatorsCompositeString", "type",     "asin",
                                       "countryCode", "rating", "amazonProductGroup",      "rootShelf"};
        return names;
    }
};

} // namespace

// All the worker is given: plain values and the row reader, no managed objects. It is copied into
// the blocks on their way to the worker, and the copies share one cancelled flag with the helper.
struct LibraryDocumentUniqueMediaHelper::BuildInput {
    TWStoredRowReader rows;
    coredata::ManagedObjectID libraryID;
    std::shared_ptr<std::atomic<bool>> cancelled;
};

// What the worker hands back. It cannot delete or change objects, so that work is returned as
// lists of uuids and keys for the main thread to carry out.
struct LibraryDocumentUniqueMediaHelper::BuildResult {
    Indexes indexes;
    QStringList ratingHoldersToDelete;
    // Keys whose holder must be made or whose copies' ratings disagree with it: settled on objects.
    QStringList amazonMediaKeysToSettle;
};

// One event's media, sorted by what happened to them. handleChanges works through deleted, then
// updated, then inserted.
struct LibraryDocumentUniqueMediaHelper::Changes {
    QList<MediumPtr> deleted;
    // With the values changed in the event; every medium is filed anew when refile is set.
    QList<std::pair<MediumPtr, QVariantMap>> updated;
    QList<MediumPtr> inserted;
    // Set when the changed values are not known or cannot be relied on to tell what the indexes
    // already hold; the maps in updated are then empty and ignored.
    bool refile = false;
};

// A change waiting for the indexes. The notification is empty for the unsaved changes collected by
// the constructor, because no event brought them; handleChanges then gets a null pointer and
// leaves the recommendations alone.
struct LibraryDocumentUniqueMediaHelper::QueuedChanges {
    Changes changes;
    std::optional<foundation::Notification> notification;
};

// Registers the helper, starts listening, then sends the reading of the rows to a worker. The
// constructor returns long before the indexes exist; didBecomeReady tells when they do.
LibraryDocumentUniqueMediaHelper::LibraryDocumentUniqueMediaHelper(LibraryDocument *libraryDocument)
    : LibraryDocumentHelper(libraryDocument)
{
    // Without a document or its context the helper stays idle: it is not registered, hears no
    // changes and starts no worker.
    if (!libraryDocument || !libraryDocument->libraryManagedObjectContext())
        return;
    TWLibraryManagedObjectContext *context = libraryDocument->libraryManagedObjectContext();
    // Kept apart from libraryDocument() so that invalidate can undo the registration under the
    // same address.
    m_registeredDocument = libraryDocument;
    LibraryDocumentUniqueMediaInterface::setForDocument(m_registeredDocument, this);
    m_state = State::Building;

    // Listening starts before the rows are read, so no change falls between the two; what the worker's rows
    // already hold is filed again, which changes nothing. Unsaved changes made before we listened come first.
    auto unsaved = std::make_shared<QueuedChanges>();
    // These objects were changed before any event reached this helper, so there are no changed
    // values to go by and each is filed anew.
    unsaved->changes.refile = true;
    unsaved->changes.deleted = abstractMedia(context->deletedObjects());
    for (const MediumPtr &medium : abstractMedia(context->updatedObjects()))
        unsaved->changes.updated.append({medium, QVariantMap()});
    unsaved->changes.inserted = abstractMedia(context->insertedObjects());
    m_changesWhileBuilding.append(unsaved);
    m_managedObjectContextDidChangeObserver = BKNotificationObserver::observerForName(
        coredata::ManagedObjectContextObjectsDidChangeNotification,
        static_cast<const coredata::ManagedObjectContext *>(context), *libraryDocument,
        [this](const foundation::Notification *notification, foundation::LifetimeOwner *, BKNotificationObserver &) {
            if (notification)
                managedObjectContextObjectsDidChangeNotification(*notification);
        });

    // The reader is made here, on the main thread, from the context's coordinator. The library ID
    // stays null if the library has no permanent ID yet, and then no stored medium counts as
    // belonging to the user's library.
    BuildInput input{
        TWStoredRowReader(*context->persistentStoreCoordinator(), TWStoredRowReader::Stores::Files), {}, {}};
    // A copy of its own: the worker must not read an ID the main thread may make permanent meanwhile.
    if (const coredata::ManagedObjectID id = libraryID(); !id.isNull() && !id.isTemporaryID())
        input.libraryID = coredata::ManagedObjectID::permanentID(id.entity(), id.storeIdentifier(), id.primaryKey());
    // Shared by the helper, the worker and the blocks in between. Those blocks hold a bare pointer
    // to the helper, so the flag has to be looked at before its members are used.
    m_buildCancelled = std::make_shared<std::atomic<bool>>(false);
    input.cancelled = m_buildCancelled;
    // Every item is read once the window's first fetches are done (they start in this pass of the event loop):
    // reading them all beside those would hold up the first screen of a large library.
    foundation::dispatchAsyncMain([this, input = std::move(input)] {
        coredata::PiecewiseFetch::whenNoneRunning([this, input] {
            // The wait for the running fetches can outlast the document; a build cancelled in that
            // time is not started.
            if (*input.cancelled)
                return;
            foundation::dispatchAsyncGlobal(
                [this, input] {
                    // Held by a shared pointer so that passing it between the blocks copies a
                    // pointer and not the tables, which are moved out at the end.
                    auto result = std::make_shared<BuildResult>(buildIndexes(input));
                    if (*input.cancelled)
                        return;
                    foundation::dispatchAsyncMain([this, cancelled = input.cancelled, result] {
                        // Tested again on the main thread, since the document may have closed
                        // after the worker's own last look at the flag.
                        if (!*cancelled)
                            adoptIndexes(std::move(*result));
                    });
                },
                foundation::DispatchPriority::UserInitiated);
        });
    });
}

// Runs on the worker and touches no member of the helper: rows are read in parts, joined, filed
// into the tables by three threads, and then the rating holders are judged. A cancelled build
// returns an empty result, which the calling block throws away by the same flag.
LibraryDocumentUniqueMediaHelper::BuildResult LibraryDocumentUniqueMediaHelper::buildIndexes(const BuildInput &input)
{
    using Row = MediumRow;
    BuildResult result;
    Indexes &indexes = result.indexes;
    // Read in parts side by side, each part into a list of its own, joined in the stores' order.
    constexpr int partsPerStore = 4;
    struct PartRows {
        QList<Row> rows;
        QHash<const coredata::EntityDescription *, RowColumns> columnsForEntities;
    };
    // Sized in full before the visit starts. Each part writes to its own element and the vector
    // does not grow, so the parts need no lock between them.
    std::vector<PartRows> parts(input.rows.partCount(partsPerStore));
    // Turns one stored row into a MediumRow of its part. It answers false once the build is
    // cancelled, so that reading can end early.
    const auto fileRow = [&](int part, const QString &storeIdentifier, const coredata::RowReference &reference,
                             const coredata::RowValues &values) {
        if (*input.cancelled)
            return false;
        // The cache belongs to the part as well; sharing one among the parts would have them
        // insert into the same hash at once.
        QHash<const coredata::EntityDescription *, RowColumns> &columnsForEntities = parts[part].columnsForEntities;
        auto columns = columnsForEntities.constFind(reference.entity);
        if (columns == columnsForEntities.cend())
            columns = columnsForEntities.insert(reference.entity, RowColumns(reference.entity));
        // An index of -1 gives an invalid variant. It reads as an empty uuid, a rating of 0, a
        // placeholder in the unique key or the invalid store key, depending on the field.
        const auto value = [&values](qsizetype index) {
            return index >= 0 ? values.attributes.value(index) : QVariant();
        };
        Row row;
        row.uuid = value(columns->uuidString).toString();
        row.amazonMediaKey = amazonMediaKeyFromAsin(value(columns->asin), value(columns->countryCode));
        row.uniqueMediaKey = uniqueMediaKeyFromTitle(value(columns->title), value(columns->creatorsCompositeString),
                                                     value(columns->type));
        row.rating = value(columns->rating).toDouble();
        row.isRatingHolder = columns->isRatingHolder;
        if (row.isRatingHolder) {
            row.type = stringOrNull(value(columns->type));
            row.amazonProductGroup = stringOrNull(value(columns->amazonProductGroup));
        }
        row.storeIdentifier = storeIdentifier;
        row.entity = reference.entity;
        row.primaryKey = reference.primaryKey;
        // Both shelf fields stay at their defaults when the entity has no rootShelf or the row has
        // none set; the record then gets a null shelf ID.
        if (columns->rootShelf >= 0)
            if (const std::optional<coredata::RowReference> &shelf = values.toOne.value(columns->rootShelf)) {
                row.rootShelfEntity = shelf->entity;
                row.rootShelfKey = shelf->primaryKey;
            }
        parts[part].rows.append(std::move(row));
        return true;
    };
    foundation::Error error;
    // A read error is logged and not passed on. The build goes on with the rows that did arrive,
    // so the helper still becomes ready.
    if (!input.rows.visitRowsInParts(abstractMediumEntityName, RowColumns::propertyNames(), partsPerStore, fileRow,
                                     &error))
        foundation::logToSystem(QStringLiteral("Unique media helper could not read the library's media: ") +
                                error.debugDescription());
    if (*input.cancelled)
        return {};
    QList<Row> rows;
    qsizetype rowCount = 0;
    for (const PartRows &part : parts)
        rowCount += part.rows.size();
    // The parts are counted first so that the joined list is allocated once.
    rows.reserve(rowCount);
    // The order matters further down: of several rating holders with one key, the last in this
    // list is kept, and the media under a key are listed in it.
    for (PartRows &part : parts)
        std::move(part.rows.begin(), part.rows.end(), std::back_inserter(rows));
    // Gives back the emptied part lists before the tables, which are as long as the library, are
    // built.
    parts.clear();

    // The records and the unique-key index are filed on threads of their own beside the rating holders and the
    // store-key index; each writes only its own table, and all of them only read the rows.
    std::jthread records([&] {
        // Every row gets a record, including rating holders about to be deleted: the main thread
        // needs the record to find the object it must delete. Reading through std::as_const keeps
        // the shared list from trying to detach while other threads read it.
        indexes.recordsForMediaUUIDs.reserve(rows.size());
        for (const Row &row : std::as_const(rows)) {
            MediumRecord record{
                coredata::ManagedObjectID::permanentID(row.entity, row.storeIdentifier, row.primaryKey), row.entity, {}};
            if (row.rootShelfEntity)
                record.rootShelfID =
                    coredata::ManagedObjectID::permanentID(row.rootShelfEntity, row.storeIdentifier, row.rootShelfKey);
            indexes.recordsForMediaUUIDs.insert(row.uuid, record);
        }
    });

    // Holders without a valid key, and all but the last holder of each key, go.
    QSet<QString> ratingHoldersToDelete;
    // Ratings by holder uuid, so the store-key pass can compare a copy with its holder without
    // searching the rows.
    QHash<QString, double> ratingHolderRatings;
    for (const Row &row : std::as_const(rows)) {
        if (!row.isRatingHolder)
            continue;
        ratingHolderRatings.insert(row.uuid, row.rating);
        // Without both store number and country no copy can be matched to the holder, so it serves
        // no purpose.
        if (row.amazonMediaKey == invalidAmazonMediaKey) {
            result.ratingHoldersToDelete.append(row.uuid);
            continue;
        }
        // With holders H1 and H2 under one key, H1 is entered first; H2 then finds H1, puts it on
        // the list to delete and takes its place in the index.
        if (const QString earlier = indexes.ratingHolderUUIDsForAmazonMediaKeys.value(row.amazonMediaKey);
            !earlier.isEmpty())
            result.ratingHoldersToDelete.append(earlier);
        indexes.ratingHolderUUIDsForAmazonMediaKeys.insert(row.amazonMediaKey, row.uuid);
    }
    // The same uuids as a set for quick lookups. It must be complete before the next thread
    // starts, because that thread reads it without a lock.
    ratingHoldersToDelete = QSet<QString>(result.ratingHoldersToDelete.cbegin(), result.ratingHoldersToDelete.cend());

    // Files every row that stays under its unique key. An early return on cancellation leaves
    // these two tables half filled, which does no harm because the result is then dropped.
    std::jthread uniqueMedia([&] {
        indexes.mediaForUniqueMediaKeys.reserve(rows.size());
        indexes.uniqueMediaKeysForMediaUUIDs.reserve(rows.size());
        for (const Row &row : std::as_const(rows)) {
            if (*input.cancelled)
                return;
            if (!ratingHoldersToDelete.contains(row.uuid))
                addAbstractMedium(row.uuid, row.uniqueMediaKey, indexes.mediaForUniqueMediaKeys,
                                  indexes.uniqueMediaKeysForMediaUUIDs);
        }
    });
    indexes.mediaForAmazonMediaKeys.reserve(rows.size());
    indexes.amazonMediaKeysForMediaUUIDs.reserve(rows.size());
    records.join(); // the store-key pass asks which media are in the user's library
    // Mirrors the list in the result: the set answers quickly whether a key is already noted, the
    // list keeps the order and holds each key once.
    QSet<QString> keysToSettle;
    for (const Row &row : std::as_const(rows)) {
        // Leaves the loop and not the function, so the other thread is joined before the empty
        // result goes back.
        if (*input.cancelled)
            break;
        if (ratingHoldersToDelete.contains(row.uuid))
            continue;
        addAbstractMedium(row.uuid, row.amazonMediaKey, indexes.mediaForAmazonMediaKeys,
                          indexes.amazonMediaKeysForMediaUUIDs);
        // Looks for keys that need work on objects. With no holder, one copy in the user's library
        // or with a rating that reaches the threshold is enough, the same test as
        // ratingHolderShouldBeCreatedFor. With a holder, one copy whose rating is off by the
        // threshold or more is enough. Media with the invalid key are skipped, as they have no
        // holder.
        if (row.amazonMediaKey != invalidAmazonMediaKey && !row.isRatingHolder &&
            !keysToSettle.contains(row.amazonMediaKey)) {
            const QString holder = indexes.ratingHolderUUIDsForAmazonMediaKeys.value(row.amazonMediaKey);
            const bool unsettled = holder.isEmpty() ? indexes.isInUsersPersonalLibrary(row.uuid, input.libraryID) ||
                                                          row.rating >= ratingDifferenceThreshold
                                                    : std::fabs(row.rating - ratingHolderRatings.value(holder)) >=
                                                          ratingDifferenceThreshold;
            if (unsettled) {
                keysToSettle.insert(row.amazonMediaKey);
                result.amazonMediaKeysToSettle.append(row.amazonMediaKey);
            }
        }
    }
    // The loop below also removes entries from the unique-key tables, so their thread must be done
    // by then.
    uniqueMedia.join();
    if (*input.cancelled)
        return {};

    // Holders of settled keys are judged here; the others once their copies are settled on the main thread.
    QHash<QString, const Row *> rowsForUUIDs;
    // Points into rows, which must not change from here on.
    rowsForUUIDs.reserve(ratingHolderRatings.size());
    for (const Row &row : std::as_const(rows))
        if (row.isRatingHolder)
            rowsForUUIDs.insert(row.uuid, &row);
    // Erasing returns the next entry, so the iterator is advanced by hand in the other two
    // branches and not in the loop head.
    for (auto it = indexes.ratingHolderUUIDsForAmazonMediaKeys.begin();
         it != indexes.ratingHolderUUIDsForAmazonMediaKeys.end();) {
        // The lookup cannot come back null: the index was filled from holder rows, and each of
        // those is in rowsForUUIDs.
        const Row &holder = *rowsForUUIDs.value(it.value());
        if (keysToSettle.contains(it.key())) {
            ++it;
        } else if (indexes.ratingHolderIsSuperfluous(holder.rating, it.key(), input.libraryID)) {
            // Taken out of both media indexes at once, but its record stays. settleRatingHolders
            // finds the object by that record, deletes it and removes the record afterwards.
            result.ratingHoldersToDelete.append(holder.uuid);
            removeAbstractMedium(holder.uuid, indexes.mediaForAmazonMediaKeys, indexes.amazonMediaKeysForMediaUUIDs);
            removeAbstractMedium(holder.uuid, indexes.mediaForUniqueMediaKeys, indexes.uniqueMediaKeysForMediaUUIDs);
            it = indexes.ratingHolderUUIDsForAmazonMediaKeys.erase(it);
        } else {
            // Holders that stay are counted here, so the main thread has to count just those of
            // the keys it settles.
            indexes.countRatingHolder(holder.uuid, holder.type, holder.amazonProductGroup);
            ++it;
        }
    }
    return result;
}

// Takes over the worker's tables on the main thread. It does nothing unless the helper is still
// building, so a result is adopted once at most.
void LibraryDocumentUniqueMediaHelper::adoptIndexes(BuildResult result)
{
    LibraryDocument *document = libraryDocument();
    if (!document || m_state != State::Building)
        return;
    // Changes still pending belong to the time before the indexes: they wait with the others.
    document->libraryManagedObjectContext()->processPendingChanges();
    // The pending changes had to be processed before this assignment and the change of state
    // below; while the state is Building they join the queue and are replayed in order.
    m_indexes = std::move(result.indexes);
    // Set before the replay, because updatedRatingHolderMediumForAbstractMedium answers null while
    // the state is Building and the replayed media would get no holder.
    m_state = State::Settling;
    // The member is emptied first and the loop runs over a list of its own. Each queued change
    // goes through the same path as a live one.
    for (const std::shared_ptr<QueuedChanges> &queued : std::exchange(m_changesWhileBuilding, {}))
        handleChanges(queued->changes, queued->notification ? &*queued->notification : nullptr);
    // The replay may already have deleted some of these holders. Their records are gone then, and
    // the settling skips them.
    m_ratingHoldersToDelete = std::move(result.ratingHoldersToDelete);
    m_amazonMediaKeysToSettle = std::move(result.amazonMediaKeysToSettle);
    settleRatingHolders();
}

// Does as much of the two lists as fits in a slice and, if something is left, queues itself for a
// later pass of the event loop. When both lists are empty the helper becomes ready.
void LibraryDocumentUniqueMediaHelper::settleRatingHolders()
{
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    TWLibraryManagedObjectContext *context = document->libraryManagedObjectContext();
    QElapsedTimer clock;
    clock.start();
    // The user's changes before ours reach us; ours, made while cleaning up, do not.
    context->processPendingChanges();
    // Has to stand between the two processPendingChanges calls. The first delivers the user's
    // changes while they are still heard; the second delivers ours while they are ignored.
    // Clearing the flag before the second would have this helper handle its own clean-up as if the
    // user had made it.
    m_ignoringOwnChanges = true;
    // The clock is read before each holder, not during one, so a single slow deletion can run past
    // the slice.
    while (!m_ratingHoldersToDelete.isEmpty() && clock.elapsed() < settlingSliceMilliseconds) {
        const QString uuid = m_ratingHoldersToDelete.takeFirst();
        if (const MediumPtr ratingHolder = mediumForUUID(uuid))
            deleteRatingHolder(ratingHolder);
        // deleteRatingHolder removes the record too; this covers a uuid whose object could not be
        // found.
        m_indexes.recordsForMediaUUIDs.remove(uuid);
    }
    // Starts once all deletions are done, so that the surplus holders of a key are gone before its
    // ratings are brought together.
    while (m_ratingHoldersToDelete.isEmpty() && !m_amazonMediaKeysToSettle.isEmpty() &&
           clock.elapsed() < settlingSliceMilliseconds)
        settleRatingHolderForAmazonMediaKey(m_amazonMediaKeysToSettle.takeFirst());
    context->processPendingChanges();
    m_ignoringOwnChanges = false;
    if (!m_ratingHoldersToDelete.isEmpty() || !m_amazonMediaKeysToSettle.isEmpty()) {
        // The flag is captured by itself and tested before the helper is used, since invalidation
        // may come between two slices.
        foundation::dispatchAsyncMain([this, cancelled = m_buildCancelled] {
            if (!*cancelled)
                settleRatingHolders();
        });
        return;
    }
    m_state = State::Ready;
    // Posted even if the settling changed nothing: listeners learn here that the stored media can
    // now be looked up.
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    const LibraryDocumentInterface *sender = document;
    center.postNotification(uniqueMediaDidChangeNotification, sender);
    center.postNotification(amazonMediaDidChangeNotification, sender);
    emit didBecomeReady();
}

// Files the key's copies in order as the opening always did, which makes the holders they need and brings
// their ratings together, then keeps the holder only when it carries something.
void LibraryDocumentUniqueMediaHelper::settleRatingHolderForAmazonMediaKey(const QString &key)
{
    // The loop runs over a list of loaded media and not over the index entry. The first copy whose
    // rating reaches the threshold and differs from the holder decides for all: with a holder at
    // 2, copies at 3 and 5 and a threshold below 1, the copy at 3 sets the holder to 3, which sets
    // the other copy to 3 as well.
    for (const MediumPtr &medium : mediaForUUIDs(m_indexes.mediaForAmazonMediaKeys.value(key)))
        if (!isRatingHolder(*medium))
            updatedRatingHolderMediumForAbstractMedium(medium, ratingHolderShouldBeCreatedFor(medium));
    // Looked up after the loop, since the loop may just have made the holder. It may still be
    // missing if no copy called for one.
    if (const MediumPtr ratingHolder = ratingHolderForAmazonMediaKey(key)) {
        if (ratingHolderIsSuperfluous(ratingHolder))
            deleteRatingHolder(ratingHolder);
        else
            addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(ratingHolder);
    }
}

// Clears the holder out of every table first and deletes the object last, because the clearing
// still asks the object for its uuid and entity.
void LibraryDocumentUniqueMediaHelper::deleteRatingHolder(const MediumPtr &ratingHolder)
{
    LibraryDocument *document = libraryDocument();
    removeAbstractMediumFromAmazonMedia(ratingHolder);
    removeAbstractMediumFromUniqueMedia(ratingHolder);
    removeAmazonProductGroupToMediaTypeCountForRatingHolder(ratingHolder);
    // The relationship is looked for first, as the entity need not have it. The similar items
    // leave the two media indexes together with the holder; the objects themselves are not deleted
    // here.
    if (ratingHolder->entity()->relationship(QStringLiteral("amazonSimilarItemsFromStore")))
        for (const auto &object : ratingHolder->objectsForRelationship(QStringLiteral("amazonSimilarItemsFromStore")))
            if (MediumPtr similarItem = std::dynamic_pointer_cast<TWManagedObject>(object)) {
                removeAbstractMediumFromAmazonMedia(similarItem);
                removeAbstractMediumFromUniqueMedia(similarItem);
            }
    // A holder of a duplicated key was never its key's holder; a superfluous one was.
    const QString uuid = ratingHolder->uuidString();
    // Searched by uuid and not by key. removeAbstractMediumFromAmazonMedia clears this entry just
    // for a holder filed under a media key, and a holder made by
    // updatedRatingHolderMediumForAbstractMedium is entered here before it is filed there.
    for (auto it = m_indexes.ratingHolderUUIDsForAmazonMediaKeys.begin();
         it != m_indexes.ratingHolderUUIDsForAmazonMediaKeys.end();)
        it = it.value() == uuid ? m_indexes.ratingHolderUUIDsForAmazonMediaKeys.erase(it) : std::next(it);
    m_indexes.recordsForMediaUUIDs.remove(uuid);
    if (document && document->libraryManagedObjectContext())
        document->libraryManagedObjectContext()->deleteObject(ratingHolder);
}

LibraryDocumentUniqueMediaHelper::~LibraryDocumentUniqueMediaHelper()
{
    // Any of the three still being set means the helper was not taken down yet. The call names its
    // class because a destructor does not reach overrides of derived classes.
    if (libraryDocument() || m_managedObjectContextDidChangeObserver || m_registeredDocument)
        LibraryDocumentUniqueMediaHelper::invalidate();
    if (m_buildCancelled)
        *m_buildCancelled = true;
}

// Cancels the build, drops the queue, stops listening and removes the registration. It can be
// called twice, as every pointer used here is tested and then cleared.
void LibraryDocumentUniqueMediaHelper::invalidate()
{
    if (m_buildCancelled)
        *m_buildCancelled = true;
    // Queued changes hold shared pointers to media, which are released here instead of living as
    // long as the helper.
    m_changesWhileBuilding.clear();
    if (m_managedObjectContextDidChangeObserver)
        m_managedObjectContextDidChangeObserver->invalidate();
    m_managedObjectContextDidChangeObserver.reset();
    // Removed only if this helper is the one registered; one that took its place for the same
    // document is left alone.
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
    // Joins type, title and first creator with carriage returns: type "Book", title "Atlas" and
    // the first creator "A" give "Book\rAtlas\rA". An empty type counts as missing, but an empty
    // title or creator does not: it stays empty and so gives another key than nil, which gets the
    // placeholder.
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
    // Reads through storedValue because title and creators tell nil from empty. The worker gets
    // its values from stored rows, and both ways have to give the same key for the same medium.
    return uniqueMediaKeyFromTitle(storedValue(container, QStringLiteral("title")),
                                   storedValue(container, QStringLiteral("creatorsCompositeString")),
                                   storedValue(container, QStringLiteral("type")));
}

// The properties uniqueMediaKeyFromTitle is built from. handleChanges refiles a medium when one of
// them changes, so a property added to the key must be added here or the index goes stale.
const QSet<QString> &LibraryDocumentUniqueMediaHelper::abstractMediumKeysAffectingUniqueMediaKey()
{
    static const QSet<QString> keys{QStringLiteral("title"), QStringLiteral("creatorsCompositeString"),
                                    QStringLiteral("type")};
    return keys;
}

// Number "B1" and country "us" give "B1\rus". If either is nil or empty, the result is one shared
// invalid key; media with it are still filed together, but no rating holder is kept for them.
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
    // The plain read is enough here, unlike for the unique key, since amazonMediaKeyFromAsin
    // treats nil and empty the same.
    return amazonMediaKeyFromAsin(containerValue(container, QStringLiteral("asin")),
                                  containerValue(container, QStringLiteral("countryCode")));
}

// Counterpart for the store key: a change to one of these moves the medium to another key and
// possibly to another rating holder.
const QSet<QString> &LibraryDocumentUniqueMediaHelper::abstractMediumKeysAffectingAmazonMediaKey()
{
    static const QSet<QString> keys{QStringLiteral("asin"), QStringLiteral("countryCode")};
    return keys;
}

// Filing

void LibraryDocumentUniqueMediaHelper::addAbstractMedium(const QString &uuid, const QString &mediaKey,
                                                         MediaForKeys &mediaForMediaKeys,
                                                         KeysForUUIDs &mediaKeysForMediaUUIDs)
{
    // Filed under another key first: that entry must let go of it.
    const auto filed = mediaKeysForMediaUUIDs.constFind(uuid);
    // The two tables mirror each other: a uuid has one key in the second and stands once in that
    // key's list in the first. Filing under the same key again returns early, so replayed changes
    // add no duplicates and the medium keeps its place in the list.
    if (filed != mediaKeysForMediaUUIDs.cend()) {
        if (filed.value() == mediaKey)
            return;
        removeAbstractMedium(uuid, mediaForMediaKeys, mediaKeysForMediaUUIDs);
    }
    mediaForMediaKeys[mediaKey].append(uuid);
    mediaKeysForMediaUUIDs.insert(uuid, mediaKey);
}

QString LibraryDocumentUniqueMediaHelper::removeAbstractMedium(const QString &uuid, MediaForKeys &mediaForMediaKeys,
                                                               KeysForUUIDs &mediaKeysForMediaUUIDs)
{
    // A null result means the uuid was not filed. The key comes from the table and is returned, so
    // callers learn where the medium stood even if its properties have changed since.
    const QString key = mediaKeysForMediaUUIDs.take(uuid);
    if (key.isNull())
        return key;
    const auto entry = mediaForMediaKeys.find(key);
    if (entry != mediaForMediaKeys.end()) {
        // The list goes with its last uuid, so no key is left with an empty list. With two uuids
        // under a key, the first removal shortens the list and the second erases the entry.
        if (entry->size() <= 1)
            mediaForMediaKeys.erase(entry);
        else
            entry->removeOne(uuid);
    }
    return key;
}

// Notes what lookups need to know of a medium without loading it: object ID, entity and root
// shelf. An earlier record of the same uuid is replaced, which is how a move to another shelf is
// picked up.
void LibraryDocumentUniqueMediaHelper::recordMedium(const MediumPtr &medium)
{
    MediumRecord record{medium->objectID(), medium->entity(), {}};
    if (medium->entity()->relationship(QStringLiteral("rootShelf")))
        if (const auto rootShelf = medium->objectForRelationship(QStringLiteral("rootShelf")))
            record.rootShelfID = rootShelf->objectID();
    m_indexes.recordsForMediaUUIDs.insert(medium->uuidString(), record);
}

// Files by the medium's present values. Rating holders are filed here like other media but are not
// looked up or made; that belongs to the store key.
void LibraryDocumentUniqueMediaHelper::addAbstractMediumToUniqueMedia(const MediumPtr &medium)
{
    recordMedium(medium);
    addAbstractMedium(medium->uuidString(), uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(medium)),
                      m_indexes.mediaForUniqueMediaKeys, m_indexes.uniqueMediaKeysForMediaUUIDs);
}

// The record is left in place, because the other index may still hold the uuid and finds its
// object through it.
void LibraryDocumentUniqueMediaHelper::removeAbstractMediumFromUniqueMedia(const MediumPtr &medium)
{
    removeAbstractMedium(medium->uuidString(), m_indexes.mediaForUniqueMediaKeys,
                         m_indexes.uniqueMediaKeysForMediaUUIDs);
}

void LibraryDocumentUniqueMediaHelper::addAbstractMediumToAmazonMedia(const MediumPtr &medium)
{
    // Must come before the holder is asked for below: ratingHolderShouldBeCreatedFor reads the
    // record to see whether the medium is in the user's library.
    recordMedium(medium);
    const QString uuid = medium->uuidString();
    const QString key = amazonMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
    addAbstractMedium(uuid, key, m_indexes.mediaForAmazonMediaKeys, m_indexes.amazonMediaKeysForMediaUUIDs);
    if (key == invalidAmazonMediaKey)
        return;
    if (isRatingHolder(*medium)) {
        // A second holder for the same key takes over the entry; the first remains filed among the
        // key's media.
        m_indexes.ratingHolderUUIDsForAmazonMediaKeys.insert(key, uuid);
        return;
    }
    // Filed under the key, the medium is one of its holder's copies.
    updatedRatingHolderMediumForAbstractMedium(medium, ratingHolderShouldBeCreatedFor(medium));
}

void LibraryDocumentUniqueMediaHelper::removeAbstractMediumFromAmazonMedia(const MediumPtr &medium)
{
    const QString uuid = medium->uuidString();
    // The key is the one the medium was filed under, not one made from its present values. After a
    // change of store number the medium already has the new value, and a key made from it would
    // miss the old entry.
    const QString key =
        removeAbstractMedium(uuid, m_indexes.mediaForAmazonMediaKeys, m_indexes.amazonMediaKeysForMediaUUIDs);
    // Nothing was filed, or it was filed without a valid key; neither case has an entry in the
    // holder index. Below, the uuid is compared so that a duplicate holder does not take away the
    // entry of the one in use.
    if (key.isNull() || key == invalidAmazonMediaKey)
        return;
    // Any other medium leaves its holder's copies with its place under the key.
    if (isRatingHolder(*medium) && m_indexes.ratingHolderUUIDsForAmazonMediaKeys.value(key) == uuid)
        m_indexes.ratingHolderUUIDsForAmazonMediaKeys.remove(key);
}

// Takes the medium out of the indexes ahead of the deletion. When the deletion is reported later,
// handleChanges removes it again, which finds nothing to do, and then drops the record.
void LibraryDocumentUniqueMediaHelper::prepareForDeletionOfAbstractMedium(const MediumPtr &medium)
{
    if (!medium)
        return;
    removeAbstractMediumFromAmazonMedia(medium);
    removeAbstractMediumFromUniqueMedia(medium);
}

// Records

LibraryDocumentUniqueMediaHelper::MediumPtr LibraryDocumentUniqueMediaHelper::mediumForUUID(const QString &uuid) const
{
    // Null when the document or its context is gone, when the uuid has no record, or when the
    // object is not a TWManagedObject.
    LibraryDocument *document = libraryDocument();
    const auto record = m_indexes.recordsForMediaUUIDs.constFind(uuid);
    if (!document || !document->libraryManagedObjectContext() || record == m_indexes.recordsForMediaUUIDs.cend())
        return nullptr;
    return std::dynamic_pointer_cast<TWManagedObject>(
        document->libraryManagedObjectContext()->objectWithID(record->objectID));
}

LibraryDocumentUniqueMediaHelper::MediaSet
LibraryDocumentUniqueMediaHelper::mediaForUUIDs(const QStringList &uuids) const
{
    // Keeps the order of the uuids. Those that give no object are left out, so the result can be
    // shorter than the list.
    MediaSet media;
    media.reserve(uuids.size());
    for (const QString &uuid : uuids)
        if (MediumPtr medium = mediumForUUID(uuid))
            media.append(medium);
    return media;
}

// A null ID when there is no document or library; isInUsersPersonalLibrary then answers false for
// every medium.
coredata::ManagedObjectID LibraryDocumentUniqueMediaHelper::libraryID() const
{
    LibraryDocument *document = libraryDocument();
    const std::shared_ptr<coredata::ManagedObject> library = document ? document->library() : nullptr;
    return library ? library->objectID() : coredata::ManagedObjectID();
}

// Answers from the record alone, so it works on the worker as well as on the main thread. An
// unknown uuid is not a holder.
bool LibraryDocumentUniqueMediaHelper::Indexes::isRatingHolder(const QString &uuid) const
{
    const auto record = recordsForMediaUUIDs.constFind(uuid);
    return record != recordsForMediaUUIDs.cend() && isKindOfEntityNamed(record->entity, ratingHolderMediumEntityName);
}

// True for a ConceptualMedium whose root shelf is the library itself. The tests for null keep a
// medium without a shelf from matching a library without an ID.
bool LibraryDocumentUniqueMediaHelper::Indexes::isInUsersPersonalLibrary(
    const QString &uuid, const coredata::ManagedObjectID &libraryID) const
{
    const auto record = recordsForMediaUUIDs.constFind(uuid);
    return record != recordsForMediaUUIDs.cend() && !libraryID.isNull() && !record->rootShelfID.isNull() &&
           record->rootShelfID == libraryID && isKindOfEntityNamed(record->entity, conceptualMediumEntityName);
}

// A holder is worth keeping if it has a rating that reaches the threshold or if one of its copies
// is in the user's library. One rated 0 whose copies all lie on other shelves is superfluous. The
// worker and the main thread share this rule.
bool LibraryDocumentUniqueMediaHelper::Indexes::ratingHolderIsSuperfluous(
    double rating, const QString &amazonMediaKey, const coredata::ManagedObjectID &libraryID) const
{
    if (rating >= ratingDifferenceThreshold)
        return false;
    for (const QString &uuid : mediaForAmazonMediaKeys.value(amazonMediaKey))
        if (!isRatingHolder(uuid) && isInUsersPersonalLibrary(uuid, libraryID))
            return false;
    return true;
}

// Rating holders

bool LibraryDocumentUniqueMediaHelper::ratingHolderShouldBeCreatedFor(const MediumPtr &medium) const
{
    // The same test buildIndexes makes for keys without a holder; if one is changed without the
    // other, keys are left unsettled or settled for nothing. The medium must have been recorded
    // before.
    return m_indexes.isInUsersPersonalLibrary(medium->uuidString(), libraryID()) ||
           ratingOf(medium) >= ratingDifferenceThreshold;
}

bool LibraryDocumentUniqueMediaHelper::ratingHolderIsSuperfluous(const MediumPtr &ratingHolder) const
{
    // Applies the shared rule to the live object, with its rating and store key as they are now.
    return m_indexes.ratingHolderIsSuperfluous(
        ratingOf(ratingHolder), amazonMediaKeyFromKeyValueContainer(foundation::objectValue(ratingHolder)),
        libraryID());
}

LibraryDocumentUniqueMediaHelper::MediaSet
LibraryDocumentUniqueMediaHelper::sessionSpecificMatchingAmazonKeyMedia(const MediumPtr &ratingHolder) const
{
    if (!ratingHolder)
        return {};
    const QString key = amazonMediaKeyFromKeyValueContainer(foundation::objectValue(ratingHolder));
    if (key == invalidAmazonMediaKey)
        return {};
    // The holder itself is filed under the key as well, so holders are taken out and the copies
    // remain.
    MediaSet media = mediaForUUIDs(m_indexes.mediaForAmazonMediaKeys.value(key));
    media.removeIf([](const MediumPtr &medium) { return isRatingHolder(*medium); });
    return media;
}

LibraryDocumentUniqueMediaHelper::MediumPtr
LibraryDocumentUniqueMediaHelper::ratingHolderForAmazonMediaKey(const QString &key) const
{
    // The index gives a null string for a key without a holder. Even with an entry the result can
    // be null, if the object cannot be reached.
    const QString uuid = m_indexes.ratingHolderUUIDsForAmazonMediaKeys.value(key);
    return uuid.isEmpty() ? nullptr : mediumForUUID(uuid);
}

// The holder takes a rating that differs from its own and passes it on to every copy that differs from it.
void LibraryDocumentUniqueMediaHelper::setRatingOfRatingHolder(const MediumPtr &ratingHolder, double rating)
{
    // Ends the call when nothing would really change, which also keeps a rating that is handed
    // back from going round again.
    if (std::fabs(ratingOf(ratingHolder) - rating) < ratingDifferenceThreshold)
        return;
    // The holder is set before its copies. When the copies' changes are reported later, they
    // already agree with the holder and no further rating is set.
    ratingHolder->setValueForKey(rating, QStringLiteral("rating"));
    for (const MediumPtr &medium : sessionSpecificMatchingAmazonKeyMedia(ratingHolder))
        if (std::fabs(ratingOf(medium) - rating) > ratingDifferenceThreshold)
            medium->setValueForKey(rating, QStringLiteral("rating"));
}

void LibraryDocumentUniqueMediaHelper::copyKnownAttributesOfMediumToRatingHolder(const MediumPtr &medium,
                                                                                 const MediumPtr &ratingHolder) const
{
    // Narrowed to what the holder's class knows, as the medium can have attributes the holder does
    // not. The holder must keep its own uuid, since it is entered in the indexes under it before
    // the copying.
    const QVariantMap known =
        ratingHolder->objectClass().dictionaryWithKnownAttributesFromDictionary(medium->attributeDictionary());
    ratingHolder->setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(known);
}

LibraryDocumentUniqueMediaHelper::MediumPtr
LibraryDocumentUniqueMediaHelper::updatedRatingHolderMediumForAbstractMedium(const MediumPtr &medium,
                                                                             bool createIfNeeded)
{
    // Until the indexes arrive every key looks holderless; the change that asked is handled once they are here.
    if (!medium || m_state == State::Building)
        return nullptr;
    // Finds the rating holder of the medium's store key, brings the two ratings together and, if
    // asked, makes a missing holder. Null means there is no valid key, no holder was wanted or
    // none could be made.
    const QString key = amazonMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
    if (key == invalidAmazonMediaKey)
        return nullptr;

    // A holder is its own key's holder; it never makes another (setting its rating asks for it).
    if (isRatingHolder(*medium))
        return ratingHolderForAmazonMediaKey(key);

    if (const MediumPtr ratingHolder = ratingHolderForAmazonMediaKey(key)) {
        // A rating on the medium that reaches the threshold wins and goes to the holder and the
        // other copies; otherwise the medium takes the holder's. With a threshold below 2, a
        // medium at 4 and a holder at 2 end at 4, and a medium at 0 and a holder at 2 end at 2.
        const double mediumRating = ratingOf(medium);
        if (std::fabs(mediumRating - ratingOf(ratingHolder)) >= ratingDifferenceThreshold) {
            if (mediumRating >= ratingDifferenceThreshold) {
                setRatingOfRatingHolder(ratingHolder, mediumRating);
                if (stringOrNull(ratingHolder->valueForKey(QStringLiteral("type"))).isEmpty()) {
                    // After the change being handled now, so the sheet sees the library settled.
                    const QPointer<LibraryDocumentHelper> guard(this);
                    // The helper is held weakly and the rating holder strongly, so the block can
                    // run after the helper is gone and simply ends then.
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

    // Callers that just want to refresh an existing holder pass false and stop here, without
    // changing the library.
    if (!createIfNeeded)
        return nullptr;
    LibraryDocument *document = libraryDocument();
    if (!document || !document->libraryManagedObjectContext())
        return nullptr;
    const MediumPtr ratingHolder = std::dynamic_pointer_cast<TWManagedObject>(
        document->libraryManagedObjectContext()->insertNewObjectForEntityForName(ratingHolderMediumEntityName));
    if (!ratingHolder)
        return nullptr;
    // Recorded first: copying the attributes sets the holder's rating, which asks for the key's holder again.
    recordMedium(ratingHolder);
    m_indexes.ratingHolderUUIDsForAmazonMediaKeys.insert(key, ratingHolder->uuidString());
    copyKnownAttributesOfMediumToRatingHolder(medium, ratingHolder);
    return ratingHolder;
}

// Product groups

void LibraryDocumentUniqueMediaHelper::Indexes::countRatingHolder(const QString &uuid, const QString &type,
                                                                  const QString &productGroup)
{
    // Keeps each holder counted at most once, under its present type and group. If the type goes
    // from "Book" to "Film" within one group, "Book" loses one and "Film" gains one. Calling again
    // with the same values changes nothing.
    const QString recordedType = mediaTypesForRatingHolderUUIDs.value(uuid);
    const QString recordedGroup = amazonProductGroupsForRatingHolderUUIDs.value(uuid);
    if (type == recordedType && productGroup == recordedGroup)
        return;
    if (!recordedType.isEmpty() || !recordedGroup.isEmpty())
        uncountRatingHolder(uuid);
    // A holder with just one of the two says nothing about how they relate, so it is not counted.
    // Any older count was taken back above.
    if (type.isEmpty() || productGroup.isEmpty())
        return;
    mediaTypesForRatingHolderUUIDs.insert(uuid, type);
    amazonProductGroupsForRatingHolderUUIDs.insert(uuid, productGroup);
    mediaTypeCountedSetForProductGroup[productGroup].add(type);
}

void LibraryDocumentUniqueMediaHelper::Indexes::uncountRatingHolder(const QString &uuid)
{
    // The two tables hold the same uuids, so both come back empty for a holder that was not
    // counted, and the counts are left as they are.
    const QString type = mediaTypesForRatingHolderUUIDs.take(uuid);
    const QString group = amazonProductGroupsForRatingHolderUUIDs.take(uuid);
    if (type.isEmpty() || group.isEmpty())
        return;
    const auto counts = mediaTypeCountedSetForProductGroup.find(group);
    if (counts == mediaTypeCountedSetForProductGroup.end())
        return;
    // Takes back one count of the type, the one this holder added. A group with no types left is
    // erased, so a found group has at least one type.
    counts->remove(type);
    if (counts->isEmpty())
        mediaTypeCountedSetForProductGroup.erase(counts);
}

void LibraryDocumentUniqueMediaHelper::addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(
    const MediumPtr &ratingHolder)
{
    // The deletion of a copy or a cleared rating can make a counted holder superfluous, so its
    // earlier count is taken back here instead of being left as it is.
    if (ratingHolderIsSuperfluous(ratingHolder)) {
        removeAmazonProductGroupToMediaTypeCountForRatingHolder(ratingHolder);
        return;
    }
    m_indexes.countRatingHolder(ratingHolder->uuidString(),
                                stringOrNull(ratingHolder->valueForKey(QStringLiteral("type"))),
                                stringOrNull(ratingHolder->valueForKey(QStringLiteral("amazonProductGroup"))));
}

void LibraryDocumentUniqueMediaHelper::removeAmazonProductGroupToMediaTypeCountForRatingHolder(
    const MediumPtr &ratingHolder)
{
    m_indexes.uncountRatingHolder(ratingHolder->uuidString());
}

// Says which media type the user's rated or owned items of a product group mostly have: with
// "Book" counted three times and "Film" twice, the answer is "Book". A null string means the group
// is empty or unknown.
QString LibraryDocumentUniqueMediaHelper::mostCommonMediaTypeForAmazonProductGroup(const QString &productGroup) const
{
    if (productGroup.isEmpty())
        return {};
    const auto counts = m_indexes.mediaTypeCountedSetForProductGroup.constFind(productGroup);
    if (counts == m_indexes.mediaTypeCountedSetForProductGroup.cend())
        return {};
    QString mostCommon;
    qsizetype highest = 0;
    // The comparison is strict, so of two types with equal counts the one met first in the counted
    // set is kept.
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
    // Common part of the two public lookups. A null rootShelf or kindOfClass means no restriction
    // on that side; an unknown key gives an empty set.
    const MediaForKeys &index = useUniqueMedia ? m_indexes.mediaForUniqueMediaKeys : m_indexes.mediaForAmazonMediaKeys;
    const auto entry = index.constFind(key);
    if (entry == index.constEnd())
        return {};
    const coredata::EntityDescription *kindOfEntity = kindOfClass ? kindOfClass->entity() : nullptr;
    // Everything in the index is a kind of AbstractMedium, so this filter would let all through
    // and is dropped.
    if (kindOfEntity && kindOfEntity->name() == abstractMediumEntityName)
        kindOfEntity = nullptr;
    // Kept by their records, so only the media found are loaded.
    QStringList uuids;
    for (const QString &uuid : entry.value()) {
        const auto record = m_indexes.recordsForMediaUUIDs.constFind(uuid);
        if (record == m_indexes.recordsForMediaUUIDs.cend())
            continue;
        if (kindOfEntity && (!record->entity || !record->entity->isKindOfEntity(kindOfEntity)))
            continue;
        // Compared by ID, so the medium's shelf need not be loaded. A medium without a shelf does
        // not match when one is asked for.
        if (rootShelf && (record->rootShelfID.isNull() || !(record->rootShelfID == rootShelf->objectID())))
            continue;
        uuids.append(uuid);
    }
    return mediaForUUIDs(uuids);
}

// Finds media with the same type, title and first creator, whichever store they come from.
LibraryDocumentUniqueMediaHelper::MediaSet LibraryDocumentUniqueMediaHelper::mediaMatchingUniqueMediaKey(
    const QString &key, const coredata::ManagedObject *rootShelf, const TWManagedObjectClass *kindOfClass) const
{
    return mediaMatchingMediaKey(key, rootShelf, kindOfClass, true);
}

// Finds media with the same store number and country. Rating holders are filed under these keys
// too, so a caller who does not want them has to restrict by class.
LibraryDocumentUniqueMediaHelper::MediaSet LibraryDocumentUniqueMediaHelper::mediaMatchingAmazonMediaKey(
    const QString &key, const coredata::ManagedObject *rootShelf, const TWManagedObjectClass *kindOfClass) const
{
    return mediaMatchingMediaKey(key, rootShelf, kindOfClass, false);
}

// Changes

LibraryDocumentUniqueMediaHelper::Changes
LibraryDocumentUniqueMediaHelper::changesInNotification(const foundation::Notification &notification, bool refile) const
{
    // Sorts the notification's objects while it is being delivered. With refile set, the maps of
    // changed values are left empty, as handleChanges will not look at them.
    Changes changes;
    changes.refile = refile;
    changes.deleted = mediaInNotification(notification, coredata::DeletedObjectsKey);
    // The values changed in this event are gone by the next one.
    for (const MediumPtr &medium : mediaInNotification(notification, coredata::UpdatedObjectsKey))
        changes.updated.append({medium, refile ? QVariantMap() : medium->changedValuesForCurrentEvent()});
    changes.inserted = mediaInNotification(notification, coredata::InsertedObjectsKey);
    return changes;
}

void LibraryDocumentUniqueMediaHelper::managedObjectContextObjectsDidChangeNotification(
    const foundation::Notification &notification)
{
    // Set while settleRatingHolders works; the tables were already brought up to date there by
    // direct calls.
    if (m_ignoringOwnChanges)
        return;
    // The worker's rows may have been read before or after this change, so changed values cannot
    // tell what the tables will hold. The change is queued with refile set, and the notification
    // is copied because it is needed after this call returns.
    if (m_state == State::Building) {
        auto queued = std::make_shared<QueuedChanges>();
        queued->changes = changesInNotification(notification, true);
        queued->notification = notification;
        m_changesWhileBuilding.append(queued);
        return;
    }
    handleChanges(changesInNotification(notification, false), &notification);
}

// Brings the indexes up to date with one event, live or replayed, then tells the listeners. It
// must run with the worker's indexes in place.
void LibraryDocumentUniqueMediaHelper::handleChanges(const Changes &changes,
                                                     const foundation::Notification *notification)
{
    LibraryDocument *document = libraryDocument();
    if (!document)
        return;
    bool uniqueMediaChanged = false;
    bool amazonMediaChanged = false;

    for (const MediumPtr &medium : changes.deleted) {
        // Goes by uuid and by the key the medium was filed under, so the property values of a
        // deleted object do not matter.
        removeAbstractMediumFromUniqueMedia(medium);
        removeAbstractMediumFromAmazonMedia(medium);
        if (isRatingHolder(*medium))
            removeAmazonProductGroupToMediaTypeCountForRatingHolder(medium);
        // Without a record, mediumForUUID can no longer hand out the deleted object.
        m_indexes.recordsForMediaUUIDs.remove(medium->uuidString());
    }
    if (!changes.deleted.isEmpty())
        uniqueMediaChanged = amazonMediaChanged = true;

    for (const auto &[medium, changed] : changes.updated) {
        if (changes.refile || intersects(changed, abstractMediumKeysAffectingUniqueMediaKey())) {
            // Removed first and then filed by the new values. A medium whose key is unchanged ends
            // up last in its key's list.
            removeAbstractMediumFromUniqueMedia(medium);
            addAbstractMediumToUniqueMedia(medium);
            uniqueMediaChanged = true;
        }
        if (changes.refile || intersects(changed, abstractMediumKeysAffectingAmazonMediaKey())) {
            removeAbstractMediumFromAmazonMedia(medium);
            // This may make a rating holder for the new key, or set the ratings of the medium, the
            // holder and the other copies.
            addAbstractMediumToAmazonMedia(medium);
            amazonMediaChanged = true;
        }
        // A medium moved to another shelf is looked up there from now on.
        recordMedium(medium);
        if (isRatingHolder(*medium)) {
            // A change of rating, type or product group can each alter what is counted, so this
            // runs for every updated holder.
            addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(medium);
        } else if (const MediumPtr ratingHolder = updatedRatingHolderMediumForAbstractMedium(medium, false)) {
            // An existing holder follows its copies, so title, type and the like on it are those
            // of the copy updated last. Passing false above means this step makes no holder.
            copyKnownAttributesOfMediumToRatingHolder(medium, ratingHolder);
        }
    }

    for (const MediumPtr &medium : changes.inserted) {
        addAbstractMediumToAmazonMedia(medium);
        addAbstractMediumToUniqueMedia(medium);
        // Comes after the filing, because whether a holder is superfluous depends on the copies
        // found under its key.
        if (isRatingHolder(*medium))
            addOrUpdateAmazonProductGroupToMediaTypeCountForRatingHolder(medium);
    }
    if (!changes.inserted.isEmpty())
        uniqueMediaChanged = amazonMediaChanged = true;

    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    // The data model knows the document by its LibraryDocumentInterface address.
    const LibraryDocumentInterface *sender = document;
    // Posted after all media are filed, so a listener that looks something up at once sees the
    // finished indexes. Each is sent at most once per event, however many media changed.
    if (uniqueMediaChanged)
        center.postNotification(uniqueMediaDidChangeNotification, sender);
    if (amazonMediaChanged)
        center.postNotification(amazonMediaDidChangeNotification, sender);

    // Runs last, so the recommendations find the indexes already updated for the same event. The
    // window's sources may not exist yet, hence the test at each step.
    if (notification)
        if (TWRootSource *rootSource = document->rootSource())
            if (TWLibraryHeaderSource *header = rootSource->libraryHeaderSource())
                if (TWRecommendationsSourceViewController *recommendations = header->recommendationsSource())
                    recommendations->afterUniqueHelperLibraryManagedObjectContextObjectsDidChangeNotification(
                        *notification);
}
