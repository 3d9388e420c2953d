/*
 * Keeps the newest checkpoint cached and turns the chain of checkpoints behind it into one merged
 * set of changes. Aggregation starts at latestCheckpoint(), follows parents back to the requested
 * base, then merges the collected changes from oldest to newest. Enumeration resolves the entity
 * names of such a set against the coordinator's model, so a coordinator must be set before either
 * is used. The cache is filled on first read and replaced through cacheLatestCheckpoint(), which
 * notifies observers around the swap.
 */
#include "ZSAbstractReplicatingManagedObjectContext.h"

#include "Exception.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "Predicate.h"
#include "SystemLog.h"
#include "ZSManagedChangeCheckpoint.h"

#include <algorithm>

ZSAbstractReplicatingManagedObjectContext::ZSAbstractReplicatingManagedObjectContext()
    : coredata::ManagedObjectContext(ConcurrencyType::MainQueue)
{}

ZSAbstractReplicatingManagedObjectContext::~ZSAbstractReplicatingManagedObjectContext() = default;

void ZSAbstractReplicatingManagedObjectContext::setPersistentStoreCoordinator(
    std::shared_ptr<coredata::PersistentStoreCoordinator> coordinator)
{
    coredata::ManagedObjectContext::setPersistentStoreCoordinator(std::move(coordinator));
    // Names from an earlier model must not survive. With no coordinator the set stays empty, and
    // mergeInsertedObjects() then records nothing.
    m_trackedEntityNames.clear();
    if (!persistentStoreCoordinator())
        return;
    for (const coredata::EntityDescription *entity : persistentStoreCoordinator()->managedObjectModel()->entities())
        if (entity->name() != ZSManagedChangeCheckpoint::entityName())
            m_trackedEntityNames.insert(entity->name());
}

std::shared_ptr<ZSManagedChangeCheckpoint> ZSAbstractReplicatingManagedObjectContext::latestCheckpoint() const
{
    // The test is on the optional, not on the pointer in it: a cached null means it is known that
    // there is no checkpoint, and the head is not fetched again.
    if (!m_cachedLatestCheckpoint) {
        auto *self = const_cast<ZSAbstractReplicatingManagedObjectContext *>(this);
        auto head = ZSManagedChangeCheckpoint::headCheckpointInContext(*self);
        // An observer asking while the cache is being replaced gets the head without it being cached.
        if (m_replacingCachedLatestCheckpoint)
            return head;
        // Filling the cache goes through the announcing setter, so even a plain first read can
        // notify observers.
        self->cacheLatestCheckpoint(head);
    }
    return *m_cachedLatestCheckpoint;
}

QString ZSAbstractReplicatingManagedObjectContext::latestCheckpointUuidString() const
{
    const auto checkpoint = latestCheckpoint();
    return checkpoint ? checkpoint->uuidString() : QString();
}

void ZSAbstractReplicatingManagedObjectContext::cacheLatestCheckpoint(
    const std::shared_ptr<ZSManagedChangeCheckpoint> &checkpoint)
{
    // Must be set before willChangeValueForKey(). The cache may still be empty then, and an
    // observer reading the old value would otherwise land in latestCheckpoint(), which would call
    // this method again, and so on without end.
    m_replacingCachedLatestCheckpoint = true;
    willChangeValueForKey(LatestCheckpointKey);
    m_cachedLatestCheckpoint = checkpoint;
    didChangeValueForKey(LatestCheckpointKey);
    m_replacingCachedLatestCheckpoint = false;
}

std::optional<ZSCheckpointChanges>
ZSAbstractReplicatingManagedObjectContext::aggregatedChangesSinceCheckpointUuidString(const QString &uuidString,
                                                                                      QString *actualBaseCheckpointUuid)
{
    // Cleared before any early return, so the caller never sees a stale base from a previous call.
    if (actualBaseCheckpointUuid)
        actualBaseCheckpointUuid->clear();
    if (hasPendingCheckpointChanges())
        return std::nullopt;
    const coredata::EntityDescription *checkpointEntity =
        persistentStoreCoordinator()->managedObjectModel()->entity(ZSManagedChangeCheckpoint::entityName());
    // Null for an empty or unknown UUID. The walk below holds only non-null checkpoints, so it
    // then never meets the base and runs to the oldest one.
    const auto base = std::dynamic_pointer_cast<ZSManagedChangeCheckpoint>(
        uuidString.isEmpty() ? nullptr : managedObjectWithUUIDString(uuidString, checkpointEntity));

    QList<std::shared_ptr<ZSManagedChangeCheckpoint>> collected;
    QSet<const void *> visited;
    bool metBase = false;
    // Newest to oldest, excluding the base. With a chain A, B, C and base A this collects C and B.
    // With base C it stops at once, and the result is an empty set with C as the base used, which
    // differs from no result.
    for (auto checkpoint = latestCheckpoint(); checkpoint; checkpoint = checkpoint->parentCheckpoint()) {
        if (checkpoint == base) {
            metBase = true;
            break;
        }
        // A damaged store could link its checkpoints in a circle.
        if (visited.contains(checkpoint.get()))
            break;
        visited.insert(checkpoint.get());
        collected.append(checkpoint);
    }
    // A base the walk never met is no ancestor of the latest checkpoint: everything is sent, without a base, so the
    // other side starts over instead of building on a checkpoint that does not lead here.
    if (metBase && actualBaseCheckpointUuid)
        *actualBaseCheckpointUuid = base->uuidString();

    ZSCheckpointChanges aggregate;
    // Later merges overwrite earlier entries, so the oldest must go first. An object deleted in B
    // and inserted again in C ends as 1; in the collected order it would end as -1.
    std::reverse(collected.begin(), collected.end());
    for (const auto &checkpoint : std::as_const(collected)) {
        const auto changes = checkpoint->changes();
        if (!changes) {
            foundation::logToSystem(
                QStringLiteral("Couldn't read the changes of checkpoint %1").arg(checkpoint->uuidString()));
            // One unreadable checkpoint discards the whole aggregate, since a partial one would
            // silently lack changes. The base UUID may already be filled in by now, so callers
            // must check the result before using it.
            return std::nullopt;
        }
        mergeNewChanges(*changes, aggregate);
    }
    return aggregate;
}

void ZSAbstractReplicatingManagedObjectContext::enumerateAggregatedChanges(const ZSCheckpointChanges &changes,
                                                                           const ChangeBlock &block) const
{
    const auto &model = persistentStoreCoordinator()->managedObjectModel();
    changes.enumerate([&](const QString &entityName, const QString &uuidString, int change) {
        if (change != ZSCheckpointChanges::Unchanged)
            block(model->entity(entityName), uuidString, change == ZSCheckpointChanges::Deleted);
    });
}

// True with no call of the block means that nothing changed; false means that the changes could
// not be determined.
bool ZSAbstractReplicatingManagedObjectContext::enumerateTrackedChangesSinceCheckpointUuidString(
    const QString &uuidString, QString *actualBaseCheckpointUuid, const ChangeBlock &block)
{
    const auto changes = aggregatedChangesSinceCheckpointUuidString(uuidString, actualBaseCheckpointUuid);
    if (!changes)
        return false;
    enumerateAggregatedChanges(*changes, block);
    return true;
}

void ZSAbstractReplicatingManagedObjectContext::mergeInsertedObjects(const QVariantList &insertedObjects,
                                                                     const QVariantList &updatedObjects,
                                                                     const QVariantList &deletedObjects,
                                                                     ZSCheckpointChanges &recordedChanges) const
{
    // Gathered apart from the recorded changes and merged at the end, so that the order of the
    // three lists is settled first.
    ZSCheckpointChanges newChanges;
    const auto record = [&](const QVariantList &objects, int change) {
        for (const QVariant &value : objects) {
            // Values that are not a ZSManagedObject are skipped, as are objects without an entity
            // or of an untracked one, such as checkpoints.
            const auto object = std::dynamic_pointer_cast<ZSManagedObject>(foundation::sharedObjectInValue(value));
            if (object && object->entity() && m_trackedEntityNames.contains(object->entity()->name()))
                newChanges.setChange(object->entity()->name(), object->uuidString(), change);
        }
    };
    // Deletions go first because setChange() overwrites: an object in both the deleted and the
    // inserted list ends as 1.
    record(deletedObjects, ZSCheckpointChanges::Deleted);
    record(insertedObjects, ZSCheckpointChanges::InsertedOrUpdated);
    record(updatedObjects, ZSCheckpointChanges::InsertedOrUpdated);
    mergeNewChanges(newChanges, recordedChanges);
}

std::shared_ptr<ZSManagedObject>
ZSAbstractReplicatingManagedObjectContext::managedObjectWithUUIDString(const QString &uuidString,
                                                                       const coredata::EntityDescription *entity)
{
    if (!entity || uuidString.isEmpty())
        return nullptr;
    coredata::FetchRequest request(entity->name());
    request.setPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("uuidString == %@"), {uuidString}));
    request.setFetchLimit(1);
    foundation::Error error;
    // A fetch error is logged but not passed on, so callers cannot tell it from a missing object
    // by the return value alone.
    const auto found = executeFetchRequest(request, &error);
    if (!error.isNull())
        foundation::logToSystem(
            QStringLiteral("Couldn't fetch %1 %2: %3").arg(entity->name(), uuidString, error.localizedDescription()));
    return found.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZSManagedObject>(found.first());
}

void ZSAbstractReplicatingManagedObjectContext::saveAndRaiseOnError()
{
    foundation::Error error;
    // The original error travels in the exception under "error", so a handler can look at more
    // than the message text.
    if (!save(&error))
        throw foundation::Exception(
            QStringLiteral("NSInternalInconsistencyException"),
            QStringLiteral("Couldn't save the scanner store: %1").arg(error.localizedDescription()),
            {{QStringLiteral("error"), QVariant::fromValue(error)}});
}

QVariant ZSAbstractReplicatingManagedObjectContext::valueForKey(const QString &key) const
{
    if (key == LatestCheckpointKey)
        return foundation::objectValue(latestCheckpoint());
    if (key == LatestCheckpointUuidStringKey)
        return latestCheckpointUuidString();
    return coredata::ManagedObjectContext::valueForKey(key);
}

QStringList ZSAbstractReplicatingManagedObjectContext::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // The UUID string is computed from the checkpoint and has no announcement of its own. This
    // dependency lets observers of the string hear of the changes that cacheLatestCheckpoint()
    // announces for the checkpoint.
    if (key == LatestCheckpointUuidStringKey)
        return {LatestCheckpointKey};
    return coredata::ManagedObjectContext::keyPathsForValuesAffectingValueForKey(key);
}
