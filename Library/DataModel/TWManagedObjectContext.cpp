/*
 * Extends the Core Data style context with delayed automatic saves, removal of objects whose
 * required relationships are unmet, and lookup of objects by UUID. A change notification sets a
 * flag; processPendingChanges deletes unmet objects until none are left, then consumes the flag
 * and calls saveSoon, whose timer ends in save. Lookups go from the weak in-memory map to the set
 * of UUIDs known to be in the stores, and only then to a fetch. save must settle the change cycle
 * before it collects UUIDs, and it updates the saved set only after the stores accepted the write.
 * Both halves of the index are dropped whenever the coordinator or its list of stores changes.
 */
#include "TWManagedObjectContext.h"

#include "BKNotificationObserver.h"
#include "ErrorPresentation.h"
#include "Exception.h"
#include "Expression.h"
#include "FetchRequest.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "Predicate.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWDataModelLog.h"
#include "TWManagedObject.h"
#include "TWManagedObjectClass.h"

#include <QtCore/QHash>
#include <QtCore/QScopeGuard>

#include <algorithm>

namespace {

const QString uuidStringKey = QStringLiteral("uuidString");
// The fetch predicate's format and the dictionary of substitution variables both use this name, so
// they must change together.
const QString uuidStringValueVariable = QStringLiteral("uuidStringValue");

// The result is fractional, and negative when `to` lies before `from`.
double secondsBetween(foundation::Timer::TimePoint from, foundation::Timer::TimePoint to)
{
    return std::chrono::duration<double>(to - from).count();
}

// The cast truncates toward zero, so a fraction finer than the timer's clock tick is dropped.
foundation::Timer::Duration durationFromSeconds(double seconds)
{
    return std::chrono::duration_cast<foundation::Timer::Duration>(std::chrono::duration<double>(seconds));
}

// Recognises the marker made by TWEvaluatedObjectValue. The stored type is compared first, so
// ordinary strings and numbers answer false, as does a null expression.
bool isEvaluatedObjectValue(const QVariant &value)
{
    if (value.typeId() != qMetaTypeId<foundation::ExpressionPtr>())
        return false;
    const auto expression = value.value<foundation::ExpressionPtr>();
    return expression && expression->expressionType() == foundation::Expression::Type::EvaluatedObject;
}

} // namespace

// A marker for the required values of a singleton: it stands for the object itself, which the
// caller cannot name before it has been found or created.
QVariant TWEvaluatedObjectValue()
{
    return QVariant::fromValue(foundation::Expression::expressionForEvaluatedObject());
}

// The UUID map holds objects weakly, so it never keeps one alive; a placeholder marks a UUID that must not be
// resolved from memory (given up, or its object deleted).
struct TWManagedObjectContext::UUIDIndex {
    struct Entry {
        std::weak_ptr<coredata::ManagedObject> object;
        // Compared by address and never dereferenced. It also tells a placeholder from an entry
        // whose object has died: both have an expired weak pointer, but only the placeholder has a
        // null identity.
        const TWManagedObject *identity = nullptr; // null for the placeholder
    };
    // Unset until the first object is filed or room is reserved, and again after the index is
    // dropped.
    std::optional<QHash<QString, Entry>> objectsByUUID;
    // Unset means unknown, not empty: the stores have not been read, could not be read completely,
    // or may have changed. An empty set, by contrast, states that no UUID is saved.
    std::optional<QSet<QString>> savedUUIDs;
};

TWManagedObjectContext::TWManagedObjectContext(ConcurrencyType type)
    : coredata::ManagedObjectContext(type), m_uuidIndex(std::make_unique<UUIDIndex>())
{
    // The block only sets a flag, which processPendingChanges reads and clears. It captures a bare
    // `this`, so the observer has to be removed before the context goes.
    m_objectsDidChangeToken = foundation::NotificationCenter::defaultCenter().addObserver(
        coredata::ManagedObjectContextObjectsDidChangeNotification, static_cast<coredata::ManagedObjectContext *>(this),
        [this](const foundation::Notification &) { m_changedSinceLastCycle = true; });
}

// The observer and the save timer both call back through a bare `this`; ending them here keeps
// either from reaching a destroyed context. Unsaved changes are not written.
TWManagedObjectContext::~TWManagedObjectContext()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(m_objectsDidChangeToken);
    if (m_saveSoonTimer)
        m_saveSoonTimer->invalidate();
}

QString TWManagedObjectContext::className() const
{
    return QStringLiteral("TWManagedObjectContext");
}

QString TWManagedObjectContext::name() const
{
    // The lock is held while the string is copied out, so a reader on another thread never meets a
    // half-written name.
    QMutexLocker locker(&m_nameMutex);
    return m_name;
}

void TWManagedObjectContext::setName(const QString &name)
{
    QMutexLocker locker(&m_nameMutex);
    m_name = name;
}

QString TWManagedObjectContext::description() const
{
    const QString contextName = name();
    return foundation::stringWithFormat(QStringLiteral("<%@ %p: %@>"), className(), static_cast<const void *>(this),
                                        contextName.isEmpty() ? QStringLiteral("(no name)") : contextName);
}

// Forgets placeholders and saved UUIDs together, since both describe the stores attached so far.
// The next single lookup reads the saved set afresh.
void TWManagedObjectContext::dropUUIDIndex()
{
    m_uuidIndex->objectsByUUID.reset();
    m_uuidIndex->savedUUIDs.reset();
}

void TWManagedObjectContext::setPersistentStoreCoordinator(
    std::shared_ptr<coredata::PersistentStoreCoordinator> coordinator)
{
    // Firing the old observer by hand runs the same action a store change would, which drops the
    // index on the context's queue. It has to happen before invalidation, and the observer must go
    // because it listens to the old coordinator.
    if (m_persistentStoresChangedObserver) {
        m_persistentStoresChangedObserver->fireAction(nullptr);
        m_persistentStoresChangedObserver->invalidate();
        m_persistentStoresChangedObserver.reset();
    } else {
        // With no observer there is no action to borrow, so the index is dropped directly.
        dropUUIDIndex();
    }
    coredata::ManagedObjectContext::setPersistentStoreCoordinator(coordinator);
    if (!coordinator)
        return;
    // The observer is tied to this one coordinator, so a context without a coordinator has none.
    m_persistentStoresChangedObserver = BKNotificationObserver::observerForName(
        coredata::PersistentStoreCoordinatorStoresDidChangeNotification, coordinator.get(), *this,
        [](const foundation::Notification *, foundation::LifetimeOwner *owner, BKNotificationObserver &) {
            auto *context = dynamic_cast<TWManagedObjectContext *>(owner);
            if (!context)
                return;
            if (context->isOnContextQueue()) {
                context->dropUUIDIndex();
                return;
            }
            // The index belongs to the context's queue alone; a store list changed elsewhere drops it there.
            context->perform([weak = context->weak_from_this()] {
                // The block may run after the context is gone; the weak pointer then yields null
                // and nothing is done.
                if (const auto held = std::static_pointer_cast<TWManagedObjectContext>(weak.lock()))
                    held->dropUUIDIndex();
            });
        });
}

// Automatic saving

bool TWManagedObjectContext::hasScheduledSave() const
{
    return m_saveSoonTimer && m_saveSoonTimer->isValid();
}

// Switching on schedules a save for changes already waiting, which would otherwise wait for the
// next change. Switching off leaves a timer that is already set in place.
void TWManagedObjectContext::setSavesAutomatically(bool savesAutomatically)
{
    if (m_savesAutomatically == savesAutomatically)
        return;
    m_savesAutomatically = savesAutomatically;
    if (savesAutomatically && hasChanges())
        saveSoon();
}

// Each call pushes the save back by the minimum delay, but never beyond a deadline fixed by the
// first call since the last save. With delays of 2 and 10 seconds, a call at 0 plans the save for
// 2, a call at 9 plans it for 10 rather than 11, and a call at 10 saves at once.
void TWManagedObjectContext::saveSoon()
{
    const foundation::Timer::TimePoint now = foundation::Timer::now();
    if (!m_saveDeadline) {
        TW_LOG_INTO_WINDOW(TW::periodicEventsLogWindow,
                           QStringLiteral("-[%@ saveSoon] Deadline for next save in %.1f seconds"), description(),
                           m_automaticSaveMaxDelay);
        // Set only when absent. Renewing it on each call would let a steady stream of changes put
        // the save off for ever; save clears it.
        m_saveDeadline = now + durationFromSeconds(m_automaticSaveMaxDelay);
    }
    const foundation::Timer::TimePoint moment =
        std::min(now + durationFromSeconds(m_automaticSaveMinDelay), *m_saveDeadline);
    if (moment <= now) {
        TW_LOG_INTO_WINDOW(TW::periodicEventsLogWindow,
                           QStringLiteral("-[%@ saveSoon] Deadline has passed, saving immediately"), description());
        saveAndRaiseOnError();
        return;
    }
    // The earlier timer is replaced, so at most one automatic save is pending.
    if (m_saveSoonTimer)
        m_saveSoonTimer->invalidate();
    // The timer belongs to this context, which invalidates it before it goes.
    m_saveSoonTimer = foundation::Timer::scheduledTimer(moment, [this] { saveAndRaiseOnError(); });
    TW_LOG_INTO_WINDOW(TW::periodicEventsLogWindow,
                       QStringLiteral("-[%@ saveSoon] Save timer scheduled for %.1f seconds"), description(),
                       secondsBetween(now, moment));
}

// Used by the timer and by an overdue saveSoon, neither of which has a caller to hand an error to.
// The failure is therefore logged and thrown, with the readable text and the original error in the
// exception's user info.
void TWManagedObjectContext::saveAndRaiseOnError()
{
    foundation::Error error;
    if (save(&error))
        return;
    const QString text = simplifiedDescriptionFromValidationError(error);
    foundation::logToSystem(foundation::stringWithFormat(
        QStringLiteral("CRITICIAL ERROR: %@: save validation failed:\n%@"), description(), text));
    throw foundation::Exception(
        TWManagedObjectContextSaveDidFailException, text,
        {{QStringLiteral("simplifiedDescription"), text}, {QStringLiteral("error"), QVariant::fromValue(error)}});
}

// Change cycle

void TWManagedObjectContext::processPendingChanges()
{
    // Deleting one object can leave another without a required relationship. If B requires A and A
    // is deleted for its own unmet relationship, the next round processes that deletion and can
    // then find B unmet. The loop ends with the first round that deletes nothing.
    for (;;) {
        coredata::ManagedObjectContext::processPendingChanges();
        // Joining the two lists makes a separate list that holds the objects, so deletions inside
        // the loop do not disturb the iteration.
        const QList<std::shared_ptr<coredata::ManagedObject>> changed = insertedObjects() + updatedObjects();
        bool deletedAny = false;
        // The call stands before `|| deletedAny` on purpose: the other way round, the first
        // deletion would short-circuit the check for the remaining objects.
        for (const auto &object : changed)
            deletedAny = deleteManagedObjectIfRequiredRelationshipsNotMet(object) || deletedAny;
        if (!deletedAny)
            break;
    }
    // The store runs the change cycle at the end of every pass of the event loop, idle or not; only a cycle that
    // changed something pushes the automatic save back.
    const bool changed = std::exchange(m_changedSinceLastCycle, false);
    // While a save is running its own change cycle must not schedule another one for the changes
    // about to be written. The flag has been cleared by then in either case.
    if (changed && m_savesAutomatically && hasChanges() && !m_saving)
        saveSoon();
}

// Deletes the object at its first unmet relationship and returns true, so it is deleted once
// however many are unmet. A to-many relationship is unmet below its minimum count, for example one
// member where two are required; a to-one relationship is unmet when its target is missing or
// deleted.
bool TWManagedObjectContext::deleteManagedObjectIfRequiredRelationshipsNotMet(
    const std::shared_ptr<coredata::ManagedObject> &object)
{
    // Objects already deleted answer false, which also lets the loop in processPendingChanges come
    // to an end.
    if (!object || object->isDeleted() || !object->entity())
        return false;
    for (const coredata::RelationshipDescription *relationship : object->entity()->relationships()) {
        // Either an optional flag or a minimum of zero means that an empty relationship is
        // acceptable.
        if (relationship->isOptional() || relationship->minCount() == 0)
            continue;
        QVariant value;
        bool unmet = false;
        if (relationship->isToMany()) {
            const auto members = object->objectsForRelationship(relationship->name());
            unmet = members.size() < relationship->minCount();
            QVariantList values;
            for (const auto &member : members)
                values.append(foundation::objectValue(member));
            value = values;
        } else {
            const auto target = object->objectForRelationship(relationship->name());
            unmet = !target || target->isDeleted();
            value = foundation::objectValue(target);
        }
        if (!unmet)
            continue;
        TW_LOG_INTO_WINDOW(
            TW::automaticDeletionsLogWindow,
            QStringLiteral("%@ Deleting object <%@: %p> due to required relationship %@ taking value %@"),
            description(), object->entity()->managedObjectClassName(), static_cast<const void *>(object.get()),
            relationship->name(), value);
        deleteObject(object);
        return true;
    }
    return false;
}

// Saving

bool TWManagedObjectContext::save(foundation::Error *error)
{
    // This save covers whatever the timer was waiting to write. Timer and deadline are cleared
    // before the outcome is known, so after a failure the next saveSoon starts with a full delay.
    if (m_saveSoonTimer) {
        m_saveSoonTimer->invalidate();
        m_saveSoonTimer.reset();
    }
    m_saveDeadline.reset();

    // Settle the change cycle first, so the index update below sees what will be written.
    m_saving = true;
    // A save that raises (an object's willSave can) must not leave automatic saving switched off for good.
    const auto endSaving = qScopeGuard([this] { m_saving = false; });
    processPendingChanges();
    QStringList removedUUIDs, addedUUIDs;
    // Without a saved set there is nothing to keep up to date: a later lookup reads the stores,
    // including what this save writes.
    const bool indexExists = m_uuidIndex->savedUUIDs.has_value();
    if (indexExists) {
        // The UUIDs are collected before the base class saves, because afterwards the lists of
        // deleted, changed and inserted objects no longer describe this save.
        for (const auto &object : deletedObjects())
            if (const auto managed = std::dynamic_pointer_cast<TWManagedObject>(object))
                removedUUIDs.append(managed->uuidString());
        // Only updated objects whose UUID itself changed matter here; other edits leave the saved
        // set as it is.
        const QList<std::shared_ptr<coredata::ManagedObject>> updated = updatedObjects();
        QList<std::shared_ptr<TWManagedObject>> renamed;
        for (const auto &object : updated)
            if (const auto managed = std::dynamic_pointer_cast<TWManagedObject>(object))
                if (managed->changedValues().contains(uuidStringKey))
                    renamed.append(managed);
        // Removals first, so two objects may swap UUIDs within one save.
        for (const auto &managed : std::as_const(renamed))
            removedUUIDs.append(managed->committedValuesForKeys({uuidStringKey}).value(uuidStringKey).toString());
        // If one object goes from A to B and another from B to A, both names are removed and both
        // added. Handling each object in turn would remove A or B again after it had been added.
        for (const auto &managed : std::as_const(renamed))
            addedUUIDs.append(managed->uuidString());
        for (const auto &object : insertedObjects())
            if (const auto managed = std::dynamic_pointer_cast<TWManagedObject>(object))
                addedUUIDs.append(managed->uuidString());
    }
    const auto unsavedCount = [this] {
        return insertedObjects().size() + updatedObjects().size() + deletedObjects().size();
    };
    // Taken after the change cycle, so deletions made there do not look like progress. If 5
    // objects were unsaved before a failed save and 3 are afterwards, some store committed, and
    // the saved set can no longer be relied on.
    const qsizetype unsavedBefore = indexExists ? unsavedCount() : 0;
    const bool saved = coredata::ManagedObjectContext::save(error);
    // A save over several stores may fail after some of them committed: what they hold is read again when needed.
    if (!saved && indexExists && unsavedCount() < unsavedBefore)
        m_uuidIndex->savedUUIDs.reset();
    // Only a save that reached the stores changes what they hold.
    if (saved && indexExists) {
        // Tested again in case the index was dropped while the base class was saving.
        if (m_uuidIndex->savedUUIDs) {
            for (const QString &uuid : std::as_const(removedUUIDs)) {
                m_uuidIndex->savedUUIDs->remove(uuid);
                if (m_uuidIndex->objectsByUUID) {
                    const auto found = m_uuidIndex->objectsByUUID->constFind(uuid);
                    // The placeholder kept a stale row from being found, and that row is gone now.
                    // Left in place it would hide an object that takes the UUID in this same save.
                    // Entries with an identity stay, since an object has claimed the UUID since.
                    if (found != m_uuidIndex->objectsByUUID->cend() && !found->identity)
                        m_uuidIndex->objectsByUUID->erase(found);
                }
            }
            for (const QString &uuid : std::as_const(addedUUIDs))
                if (!uuid.isEmpty())
                    m_uuidIndex->savedUUIDs->insert(uuid);
        }
    }
    return saved;
}

// UUID index

void TWManagedObjectContext::reserveRoomForObjects(qsizetype count)
{
    coredata::ManagedObjectContext::reserveRoomForObjects(count);
    if (!m_uuidIndex->objectsByUUID)
        m_uuidIndex->objectsByUUID.emplace();
    // Taking the larger of the two keeps a small count from asking for less room than the entries
    // already need.
    m_uuidIndex->objectsByUUID->reserve(std::max(m_uuidIndex->objectsByUUID->size(), count));
}

// Files an object under its new UUID and leaves a placeholder under the old one. Going from A to B
// makes a lookup of A answer null at once, although the store still holds A until the next save.
// An empty new UUID or a null object only gives up the old name.
void TWManagedObjectContext::registerUUID(const QString &uuid, TWManagedObject *object, const QString &oldUUID)
{
    if (uuid == oldUUID)
        return;
    if (!m_uuidIndex->objectsByUUID)
        m_uuidIndex->objectsByUUID.emplace();
    QHash<QString, UUIDIndex::Entry> &map = *m_uuidIndex->objectsByUUID;
    if (!oldUUID.isEmpty())
        map.insert(oldUUID, {});
    if (!uuid.isEmpty() && object) {
        // One look-up: every fetched object comes through here.
        UUIDIndex::Entry &entry = map[uuid];
        // The address alone is not enough: a new object can be allocated where a dead one stood,
        // and the old weak pointer would then stay expired. When the entry is already right,
        // nothing is written.
        if (entry.identity != object || entry.object.expired())
            entry = {object->weak_from_this(), object};
    }
}

std::shared_ptr<TWManagedObject>
TWManagedObjectContext::managedObjectWithUUIDString(const QString &uuid, const TWManagedObjectClass &subclass)
{
    const auto &coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return nullptr;
    return managedObjectWithUUIDString(uuid, coordinator->managedObjectModel()->entity(subclass.entityName()));
}

// Gives the matching entity of this context's own model. Null covers a missing coordinator or
// entity, a name the model lacks, and an entity whose class is not a TWManagedObject.
const coredata::EntityDescription *
TWManagedObjectContext::managedObjectEntity(const coredata::EntityDescription *entity) const
{
    const auto &coordinator = persistentStoreCoordinator();
    if (!coordinator || !entity)
        return nullptr;
    // Entities of another copy of the model are matched by name.
    entity = coordinator->managedObjectModel()->entity(entity->name());
    return entity && TWManagedObjectClass::classForEntity(entity) ? entity : nullptr;
}

// Has three outcomes. Settled with an object is a hit; settled with null means the answer is no
// and the store must not be asked; unsettled means memory does not know, so the caller goes on to
// the store.
std::shared_ptr<TWManagedObject>
TWManagedObjectContext::indexedObjectWithUUIDString(const QString &uuid, const coredata::EntityDescription &entity,
                                                    bool *settled)
{
    *settled = false;
    if (!m_uuidIndex->objectsByUUID)
        return nullptr;
    const auto found = m_uuidIndex->objectsByUUID->constFind(uuid);
    if (found == m_uuidIndex->objectsByUUID->cend())
        return nullptr;
    if (!found->identity) {
        *settled = true;
        return nullptr;
    }
    // A dead object says nothing about the saved row, so the lookup stays unsettled and a fetch
    // can bring the object back.
    const auto object = std::dynamic_pointer_cast<TWManagedObject>(found->object.lock());
    if (!object)
        return nullptr;
    // A deleted object gives up its UUID when its deletion is processed; until then it is not found either.
    if (object->isDeleted() || !object->entity() || !object->entity()->isKindOfEntity(&entity)) {
        *settled = true;
        return nullptr;
    }
    // An object that was a fault when another context saved a new UUID for it still stands under the old one;
    // reading its UUID (which may fire the fault and file it anew) settles which is its own.
    if (object->uuidString() == uuid) {
        *settled = true;
        return object;
    }
    // Removed by key rather than through `found`, because reading the UUID may have changed the
    // map and invalidated the iterator.
    m_uuidIndex->objectsByUUID->remove(uuid);
    return nullptr;
}

// Tries memory, then the saved set, then a fetch for the one object. Memory has to come first: the
// saved set leaves out unsaved objects and would deny that they exist.
std::shared_ptr<TWManagedObject>
TWManagedObjectContext::managedObjectWithUUIDString(const QString &uuid, const coredata::EntityDescription *entity)
{
    entity = managedObjectEntity(entity);
    if (uuid.isEmpty() || !entity)
        return nullptr;
    bool settled = false;
    if (auto object = indexedObjectWithUUIDString(uuid, *entity, &settled); settled)
        return object;
    // One fetch per entity tree on first use pays for all later misses, which are then answered
    // without touching the store.
    if (!m_uuidIndex->savedUUIDs)
        m_uuidIndex->savedUUIDs = fetchAllSavedUUIDStrings();
    // Without a complete set (a store could not be read) every lookup asks the store.
    if (m_uuidIndex->savedUUIDs && !m_uuidIndex->savedUUIDs->contains(uuid))
        return nullptr;
    return fetchObjectWithUUIDString(uuid, *entity);
}

// Drops the gaps, so results keep the order of the input but no longer line up with it by index.
QList<std::shared_ptr<TWManagedObject>>
TWManagedObjectContext::managedObjectsWithUUIDStrings(const QList<QString> &uuids, const TWManagedObjectClass &subclass)
{
    QList<std::shared_ptr<TWManagedObject>> objects = managedObjectsAtUUIDStrings(uuids, subclass);
    objects.removeIf([](const std::shared_ptr<TWManagedObject> &object) { return !object; });
    return objects;
}

// Results line up with the input, with null for an empty or unfound UUID: for A, an empty string
// and an unknown C the list is A, null, null. Without a usable entity the list itself is empty, so
// check its size before indexing. The saved set is neither built nor consulted here.
QList<std::shared_ptr<TWManagedObject>>
TWManagedObjectContext::managedObjectsAtUUIDStrings(const QList<QString> &uuids, const TWManagedObjectClass &subclass)
{
    const auto &coordinator = persistentStoreCoordinator();
    const coredata::EntityDescription *entity =
        coordinator ? managedObjectEntity(coordinator->managedObjectModel()->entity(subclass.entityName())) : nullptr;
    if (!entity)
        return {};
    QList<std::shared_ptr<TWManagedObject>> objects(uuids.size());
    QHash<QString, qsizetype> unsettledPositions;
    for (qsizetype i = 0; i < uuids.size(); ++i) {
        if (uuids[i].isEmpty())
            continue;
        bool settled = false;
        objects[i] = indexedObjectWithUUIDString(uuids[i], *entity, &settled);
        if (!settled)
            unsettledPositions.insert(uuids[i], i);
    }
    // Bounded so each statement stays well within SQLite's count of bound values.
    constexpr qsizetype uuidsPerFetch = 1000;
    // With 2500 unsettled UUIDs this makes three fetches, of 1000, 1000 and 500. The hash's
    // arbitrary key order does no harm, as each result is placed by its own UUID.
    const QStringList unsettled = unsettledPositions.keys();
    for (qsizetype start = 0; start < unsettled.size(); start += uuidsPerFetch) {
        QVariantList chunk;
        for (const QString &uuid : unsettled.mid(start, uuidsPerFetch))
            chunk.append(uuid);
        coredata::FetchRequest request(entity->name());
        request.setPredicate(
            foundation::Predicate::predicateWithFormat(QStringLiteral("%K IN %@"), {QString(uuidStringKey), chunk}));
        request.setIncludesSubentities(true);
        // Unsaved objects are all in the index already.
        request.setIncludesPendingChanges(false);
        foundation::Error error;
        ++m_uuidLookupFetchCount;
        for (const auto &fetched : executeFetchRequest(request, &error))
            if (auto object = std::dynamic_pointer_cast<TWManagedObject>(fetched); object && !object->isDeleted())
                if (const auto position = unsettledPositions.constFind(object->uuidString());
                    position != unsettledPositions.cend())
                    objects[*position] = std::move(object);
    }
    return objects;
}

// Requires a coordinator. It returns a complete set or none: a partial set would make lookups deny
// objects that exist in the store that failed.
std::optional<QSet<QString>> TWManagedObjectContext::fetchAllSavedUUIDStrings()
{
    QSet<QString> uuids;
    const auto &coordinator = persistentStoreCoordinator();
    for (const coredata::EntityDescription *entity : coordinator->managedObjectModel()->entities()) {
        // One fetch per tree of managed-object entities: a fetch includes the sub-entities.
        if (!TWManagedObjectClass::classForEntity(entity))
            continue;
        // Only the topmost managed-object entity of each tree is fetched. With B below A, B is
        // skipped because the fetch of A already returns its rows.
        if (entity->superentity() && TWManagedObjectClass::classForEntity(entity->superentity()))
            continue;
        coredata::FetchRequest request(entity->name());
        request.setPropertiesToFetch({uuidStringKey});
        // Unsaved UUIDs must stay out, since the set describes the stores alone; save adds them
        // once they are written.
        request.setIncludesPendingChanges(false);
        foundation::Error error;
        ++m_uuidLookupFetchCount;
        const QList<QVariantMap> rows = executeFetchRequestForDictionaries(request, &error);
        if (!error.isNull())
            return std::nullopt;
        for (const QVariantMap &row : rows)
            if (const QString uuid = row.value(uuidStringKey).toString(); !uuid.isEmpty())
                uuids.insert(uuid);
    }
    return uuids;
}

// Uses the model's fetch template for the entity when there is one and otherwise builds an equal
// request by hand; an empty entity name on the request is the sign that no template was found.
// Requires a coordinator.
std::shared_ptr<TWManagedObject>
TWManagedObjectContext::fetchObjectWithUUIDString(const QString &uuid, const coredata::EntityDescription &entity)
{
    const coredata::ManagedObjectModel &model = *persistentStoreCoordinator()->managedObjectModel();
    const QVariantMap variables{{uuidStringValueVariable, uuid}};
    coredata::FetchRequest request =
        coredata::FetchRequest::fromTemplate(model, fetchByUUIDTemplateNameForEntityName(entity.name()), variables);
    if (request.entityName().isEmpty()) {
        const coredata::FetchRequestTemplate fetchTemplate = fetchByUUIDTemplateForEntity(entity);
        request = coredata::FetchRequest(fetchTemplate.entityName);
        request.setPredicate(foundation::Predicate::predicateWithFormat(fetchTemplate.predicateFormat)
                                 ->predicateWithSubstitutionVariables(variables));
    }
    request.setIncludesSubentities(true);
    request.setIncludesPropertyValues(false);
    request.setFetchLimit(1);
    foundation::Error error;
    ++m_uuidLookupFetchCount;
    const auto results = executeFetchRequest(request, &error);
    if (results.isEmpty())
        return nullptr;
    const auto object = std::dynamic_pointer_cast<TWManagedObject>(results.last());
    // The saved row may match while the object in memory has already taken another UUID. The value
    // in memory wins, so such an object is not returned.
    return object && object->uuidString() == uuid ? object : nullptr;
}

QString TWManagedObjectContext::fetchByUUIDTemplateNameForEntityName(const QString &entityName)
{
    // For the entity Shelf this gives fetchUUIDStringFromShelf, the name looked up in the model.
    return QStringLiteral("fetchUUIDStringFrom") + entityName;
}

coredata::FetchRequestTemplate
TWManagedObjectContext::fetchByUUIDTemplateForEntity(const coredata::EntityDescription &entity)
{
    // The format comes out as uuidString = $uuidStringValue, and the caller substitutes the
    // variable.
    return {entity.name(), QStringLiteral("uuidString = $") + uuidStringValueVariable};
}

// Dangling objects

bool TWManagedObjectContext::sweepDanglingObjectsOnce()
{
    const auto &coordinator = persistentStoreCoordinator();
    if (!coordinator)
        return false;
    bool deletedAny = false;
    for (const coredata::EntityDescription *entity : coordinator->managedObjectModel()->entities()) {
        if (entity->isAbstract())
            continue;
        const TWManagedObjectClass *objectClass = TWManagedObjectClass::classForEntity(entity);
        // A class without such a predicate is left out altogether; treating null as "no condition"
        // would fetch and delete every object of the entity.
        const auto predicate = objectClass ? objectClass->predicateToFetchDanglingInstances() : nullptr;
        if (!predicate)
            continue;
        coredata::FetchRequest request(entity->name());
        request.setPredicate(predicate);
        // Each concrete sub-entity gets its own turn with its own class's predicate, so including
        // it here would judge it by its parent's rule.
        request.setIncludesSubentities(false);
        request.setIncludesPropertyValues(false);
        foundation::Error error;
        const auto dangling = executeFetchRequest(request, &error);
        if (!error.isNull()) {
            foundation::logToSystem(foundation::stringWithFormat(
                QStringLiteral("%@ Error fetching dangling objects: %@"), description(), error.debugDescription()));
            TW_LOG_INTO_WINDOW(TW::automaticDeletionsLogWindow,
                               QStringLiteral("%@ Error fetching dangling objects of entity %@: %@"), description(),
                               entity->name(), error.debugDescription());
            // A failed fetch skips this entity only; the others are still swept.
            continue;
        }
        if (dangling.isEmpty())
            continue;
        TW_LOG_INTO_WINDOW(TW::automaticDeletionsLogWindow,
                           QStringLiteral("%@ Deleting %lu dangling objects of entity %@"), description(),
                           qulonglong(dangling.size()), entity->name());
        for (const auto &object : dangling)
            deleteObject(object);
        deletedAny = true;
    }
    return deletedAny;
}

void TWManagedObjectContext::deleteDanglingManagedObjects()
{
    // Deleting an owner can leave what it owned dangling. If X is owned only by Y and Y dangles,
    // the first pass deletes Y, the next can find X, and a last pass finds nothing and ends the
    // loop. Changes are processed between passes so that the relationships reflect the deletions.
    while (sweepDanglingObjectsOnce())
        processPendingChanges();
}

// Singletons

std::shared_ptr<coredata::ManagedObject> TWManagedObjectContext::singletonManagedObjectWithEntityName(
    const QString &entityName, const QVariantMap &requiredKeysAndValues, bool *singletonIsNew, bool createIfNeeded)
{
    // Set before the first exit, so the caller reads a definite value on failure too.
    if (singletonIsNew)
        *singletonIsNew = false;
    coredata::FetchRequest request(entityName);
    // An object of a sub-entity does not count as the singleton.
    request.setIncludesSubentities(false);
    request.setIncludesPropertyValues(false);
    request.setFetchLimit(1);
    if (!requiredKeysAndValues.isEmpty()) {
        QList<foundation::PredicatePtr> comparisons;
        for (auto it = requiredKeysAndValues.cbegin(); it != requiredKeysAndValues.cend(); ++it) {
            // The marker becomes a comparison with the object under test, so the key must point
            // back to its own object; any other value is compared as a constant.
            const foundation::ExpressionPtr right =
                isEvaluatedObjectValue(it.value()) ? foundation::Expression::expressionForEvaluatedObject()
                                                   : foundation::Expression::expressionForConstantValue(it.value());
            comparisons.append(
                foundation::Predicate::comparisonPredicate(foundation::Expression::expressionForKeyPath(it.key()),
                                                           right, foundation::Predicate::Operator::EqualTo));
        }
        request.setPredicate(foundation::Predicate::andPredicateWithSubpredicates(comparisons));
    }
    foundation::Error error;
    const auto found = executeFetchRequest(request, &error);
    if (!error.isNull()) {
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("Error looking up singleton managed object: %@"), error.debugDescription()));
        foundation::presentErrorApplicationModal(error);
        // A failed lookup does not show that the object is absent, so none is created; doing so
        // could leave two.
        return nullptr;
    }
    if (!found.isEmpty())
        return found.last();
    if (!createIfNeeded)
        return nullptr;
    const auto object = insertNewObjectForEntityForName(entityName);
    if (!object)
        return nullptr;
    if (singletonIsNew)
        *singletonIsNew = true;
    // The new object gets the same values the search asked for, with the marker replaced by the
    // object itself, so the next call with these requirements can find it.
    for (auto it = requiredKeysAndValues.cbegin(); it != requiredKeysAndValues.cend(); ++it)
        object->setValueForKey(isEvaluatedObjectValue(it.value()) ? foundation::objectValue(object) : it.value(),
                               it.key());
    return object;
}

// Class helpers

QString TWManagedObjectContext::simplifiedDescriptionFromValidationError(const foundation::Error &error)
{
    // A combined error is unfolded recursively, giving one line for each error it contains.
    if (error.domain() == foundation::CocoaErrorDomain && error.code() == coredata::ValidationMultipleErrorsError) {
        QStringList texts;
        for (const QVariant &each : error.userInfo().value(coredata::DetailedErrorsKey).toList())
            texts.append(simplifiedDescriptionFromValidationError(each.value<foundation::Error>()));
        return texts.join(u'\n');
    }
    const QVariant validationObject = error.userInfo().value(coredata::ValidationObjectErrorKey);
    // When the error names its object, the text also gives the object's URI, entity and key.
    // Otherwise only message and code remain: the message Bad value with code 7 gives “Bad value
    // (7)”.
    if (const auto object = foundation::sharedObjectInValueAs<coredata::ManagedObject>(validationObject)) {
        return foundation::stringWithFormat(
            QStringLiteral("Object [%@] from table “%@” has problem “%@ (%ld)” with key “%@”"),
            object->objectID().URIRepresentation().toString(), object->entity() ? object->entity()->name() : QString(),
            error.localizedDescription(), error.code(),
            error.userInfo().value(coredata::ValidationKeyErrorKey).toString());
    }
    return foundation::stringWithFormat(QStringLiteral("%@ (%ld)"), error.localizedDescription(), error.code());
}

// Tests objects in memory against a request's entity, its sub-entity setting and its predicate;
// the fetch limit plays no part. A null request gives null.
std::shared_ptr<const foundation::Predicate>
TWManagedObjectContext::predicateWithFetchRequest(const coredata::FetchRequest *request)
{
    if (!request)
        return nullptr;
    const QString entityName = request->entityName();
    const bool includesSubentities = request->includesSubentities();
    const foundation::PredicatePtr predicate = request->predicate();
    // The block captures copies, so later changes to the request, or its end, do not affect the
    // predicate.
    return foundation::Predicate::predicateWithBlock([=](const QVariant &value, const QVariantMap &) {
        const auto object = foundation::sharedObjectInValueAs<coredata::ManagedObject>(value);
        if (!object || !object->entity())
            return false;
        const coredata::EntityDescription *entity = object->entity();
        bool entityMatches = entity->name() == entityName;
        // Climbs the ancestors by name. For a request on A and an object of C, where C is below B
        // and B below A, it compares C, then B, then A. A request that excludes sub-entities stops
        // after C.
        if (!entityMatches && includesSubentities)
            for (const coredata::EntityDescription *ancestor = entity->superentity(); ancestor && !entityMatches;
                 ancestor = ancestor->superentity())
                entityMatches = ancestor->name() == entityName;
        // The entity is checked first, so the request's predicate is not run on objects of other
        // entities, which may lack its keys. A request without a predicate accepts every object of
        // a matching entity.
        return entityMatches && (!predicate || predicate->evaluateWithObject(value));
    });
}
