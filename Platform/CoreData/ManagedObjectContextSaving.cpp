/*
 * Saves a context's changed objects to their stores and makes the result known. save() settles
 * pending changes, lets the objects prepare, then has validateForSave() check them and
 * writeChanges() write them, one transaction per store; afterwards it resets the objects and sends
 * the notifications. The steps share m_changed, which keeps an object until its store has
 * committed, and the set of committed objects, which tells save() what a partly failed write got
 * done. Primary keys are assigned before rows are bound, because a row stores the keys of its
 * to-one targets.
 */
#include "ManagedObjectContext.h"

#include "ManagedObject.h"
#include "ManagedObjectContextPrivate.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteStore.h"

#include <algorithm>

namespace coredata {

using detail::storeError;

namespace {

// The object must be owned by a shared_ptr, since the error takes a shared reference to it. The
// const is cast away because shared_from_this() on a const object yields a pointer to const.
foundation::Error validationError(qint64 code, const ManagedObject *object, const QString &key,
                                  const QString &description)
{
    return foundation::Error(foundation::CocoaErrorDomain, code,
                             {{foundation::LocalizedDescriptionKey, description},
                              {ValidationObjectErrorKey, foundation::objectValue(std::const_pointer_cast<ManagedObject>(
                                                             object->shared_from_this()))},
                              {ValidationKeyErrorKey, key},
                              {QStringLiteral("NSValidationErrorEntityName"), object->entity()->name()}});
}

// Reads the key as it is now, which is 0 while the ID is temporary, so writeChanges() calls this
// only after the new objects have their keys.
RowReference rowOf(const ManagedObject *object)
{
    return RowReference{object->objectID().primaryKey(), object->entity()};
}

} // namespace

// A self-contained copy of the row's values for the other contexts, taken while this context can
// still resolve the to-one targets.
RowValues ManagedObjectContext::rowValuesOf(const ManagedObject *object)
{
    RowValues values;
    values.attributes = object->m_attributes.values();
    toOneRowsOf(object, values.toOne);
    return values;
}

// Fills rows by relationship index, in step with m_toOne. The list belongs to the caller so that
// one buffer can serve many objects; whatever it held before is overwritten.
void ManagedObjectContext::toOneRowsOf(const ManagedObject *object, QList<std::optional<RowReference>> &rows)
{
    rows.resize(object->m_toOne.size());
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const std::optional<ManagedObjectID> &target = object->m_toOne.at(index);
        const auto targetObject = target ? objectWithID(*target) : nullptr;
        // A target that is unset, can't be found or is deleted becomes an empty entry, so the row
        // doesn't keep a reference to a deleted row. With targets A, none and a deleted B the list
        // is A's row, empty, empty.
        rows[index] =
            targetObject && !targetObject->m_deleted ? std::optional(rowOf(targetObject.get())) : std::nullopt;
    }
}

// Gives the listed objects their keys ahead of a save, in a short transaction per store. Null
// entries, objects of another context and objects that already have a permanent ID are passed
// over. If a later store fails, the result is false, but objects of the stores already committed
// keep their new IDs.
bool ManagedObjectContext::obtainPermanentIDsForObjects(const QList<std::shared_ptr<ManagedObject>> &objects,
                                                        foundation::Error *error)
{
    QHash<PersistentStore *, QList<ManagedObject *>> byStore;
    for (const auto &object : objects)
        if (object && object->m_context == this && object->objectID().isTemporaryID())
            byStore[storeOfObject(object.get())].append(object.get());
    for (auto it = byStore.cbegin(); it != byStore.cend(); ++it) {
        SQLiteStore *connection = connectionForStore(it.key(), error);
        if (!connection || !connection->beginWriting(error))
            return false;
        // One block of keys per table.
        QHash<QString, QList<ManagedObject *>> byTable;
        for (ManagedObject *object : it.value())
            byTable[SQLiteStore::tableName(object->entity())].append(object);
        // The keys are only noted here and go into the IDs after the commit, so a rollback leaves
        // this store's objects temporary.
        QList<std::pair<ManagedObject *, qint64>> assigned;
        for (const QList<ManagedObject *> &group : std::as_const(byTable)) {
            // The result is the first key of a block as long as the group: for three objects and a
            // result of 41, they get 41, 42 and 43. The first object's entity can stand for the
            // group because its members share a table.
            qint64 key = connection->allocatePrimaryKeys(group.first()->entity(), int(group.size()), error);
            // Zero can't serve as a key, since it is what marks an ID as temporary.
            if (key <= 0) {
                connection->rollbackWriting();
                return false;
            }
            for (ManagedObject *object : group)
                assigned.append({object, key++});
        }
        if (!connection->commitWriting(error)) {
            connection->rollbackWriting();
            return false;
        }
        for (const auto &[object, key] : assigned) {
            object->objectID().becomePermanent(it.key()->identifier(), key);
            // This has to follow becomePermanent(): a temporary ID hashes by address and a
            // permanent one by key and root entity, so an entry made earlier would sit under the
            // wrong hash.
            m_canonicalIDs.insert(object->objectID(), object->objectID());
        }
    }
    return true;
}

// Goes through all the changed objects and collects what it finds instead of stopping at the first
// problem, so the caller can show the problems together. Nothing is written or changed here.
bool ManagedObjectContext::validateForSave(foundation::Error *error)
{
    QList<foundation::Error> errors;
    for (const auto &object : std::as_const(m_changed)) {
        const EntityDescription *entity = object->entity();
        if (object->m_deleted) {
            // Made and deleted between two saves: there is no row to delete, so the deny rule has
            // nothing to protect.
            if (object->m_inserted)
                continue;
            for (const RelationshipDescription *relationship : entity->relationships()) {
                if (relationship->deleteRule() != DeleteRule::Deny)
                    continue;
                // Targets that are being deleted in the same save don't count, so an object and
                // the ones that deny its deletion can go together.
                bool hasLiveTarget = false;
                if (relationship->isToMany()) {
                    for (const auto &target : object->objectsForRelationship(relationship->name()))
                        hasLiveTarget = hasLiveTarget || !target->m_deleted;
                } else if (const auto target = object->objectForRelationship(relationship->name())) {
                    hasLiveTarget = !target->m_deleted;
                }
                if (hasLiveTarget)
                    errors.append(
                        validationError(ValidationRelationshipDeniedDeleteError, object.get(), relationship->name(),
                                        QStringLiteral("The %1 can’t be deleted while its “%2” still refer to it.")
                                            .arg(entity->name(), relationship->name())));
            }
            // A deleted object needs no valid values, so the checks for required properties and
            // counts below are skipped.
            continue;
        }
        for (const AttributeDescription *attribute : entity->attributes())
            if (!attribute->isOptional() && !attribute->isTransient() &&
                foundation::isNil(object->m_attributes.value(attribute->index())))
                errors.append(
                    validationError(ValidationMissingMandatoryPropertyError, object.get(), attribute->name(),
                                    QStringLiteral("“%1” is required for %2.").arg(attribute->name(), entity->name())));
        for (const RelationshipDescription *relationship : entity->relationships()) {
            if (relationship->isTransient())
                continue;
            if (!relationship->isToMany()) {
                if (relationship->isOptional())
                    continue;
                // A required to-one needs a live target, not just an ID: a target deleted in this
                // save would be written as an empty reference.
                const auto target = object->toOneTarget(relationship);
                const auto targetObject = target ? objectWithID(*target) : nullptr;
                if (!targetObject || targetObject->m_deleted)
                    errors.append(validationError(
                        ValidationMissingMandatoryPropertyError, object.get(), relationship->name(),
                        QStringLiteral("“%1” is required for %2.").arg(relationship->name(), entity->name())));
                continue;
            }
            // With neither limit above zero there is nothing to check, and the targets needn't be
            // looked up.
            if (relationship->minCount() <= 0 && relationship->maxCount() <= 0)
                continue;
            // Counts live targets only. With a minimum of 2 and three targets of which two are
            // deleted, the count is 1 and the check fails.
            qsizetype count = 0;
            for (const auto &target : object->objectsForRelationship(relationship->name()))
                count += target->m_deleted ? 0 : 1;
            if (count < relationship->minCount())
                errors.append(validationError(ValidationRelationshipLacksMinimumCountError, object.get(),
                                              relationship->name(),
                                              QStringLiteral("“%1” of %2 needs at least %3 items.")
                                                  .arg(relationship->name(), entity->name())
                                                  .arg(relationship->minCount())));
            // A maximum of zero or less means no upper limit.
            if (relationship->maxCount() > 0 && count > relationship->maxCount())
                errors.append(validationError(ValidationRelationshipExceedsMaximumCountError, object.get(),
                                              relationship->name(),
                                              QStringLiteral("“%1” of %2 takes at most %3 items.")
                                                  .arg(relationship->name(), entity->name())
                                                  .arg(relationship->maxCount())));
        }
    }
    if (errors.isEmpty())
        return true;
    if (error) {
        // A single error is handed over as it is, with its object and key at the top level. Two or
        // more are wrapped in one error that lists them under DetailedErrorsKey.
        if (errors.size() == 1) {
            *error = errors.first();
        } else {
            QVariantList detailed;
            for (const foundation::Error &each : errors)
                detailed.append(QVariant::fromValue(each));
            *error = foundation::Error(
                foundation::CocoaErrorDomain, ValidationMultipleErrorsError,
                {{foundation::LocalizedDescriptionKey, QStringLiteral("Multiple validation errors occurred.")},
                 {DetailedErrorsKey, detailed}});
        }
    }
    return false;
}

// Sorts the changes into inserts, updates and deletes, refuses what can't be stored, then writes
// it all and commits store by store. Success leaves committed untouched; it is filled only on
// failure, with the objects whose stores had already committed.
bool ManagedObjectContext::writeChanges(QSet<const ManagedObject *> *committed, foundation::Error *error)
{
    // The raw pointers hold because m_changed shares ownership of the objects throughout the
    // write. The sequence is filled in for inserts only, which are the only ones sorted by it.
    struct Written {
        ManagedObject *object;
        PersistentStore *store;
        quint64 insertionSequence = 0;
    };
    QList<Written> inserts, updates, deletes;
    for (const auto &object : std::as_const(m_changed)) {
        // An object both inserted and deleted lands in no list, as it has no row. One that is in
        // m_changed without real changes isn't written either.
        if (object->m_deleted) {
            if (!object->m_inserted)
                deletes.append({object.get(), storeOfObject(object.get())});
        } else if (object->m_inserted) {
            inserts.append({object.get(), storeOfObject(object.get()), object->m_insertionSequence});
        } else if (object->hasChanges()) {
            updates.append({object.get(), storeOfObject(object.get())});
        }
    }
    // New rows go in in the order their objects were made rather than in the order of a hash: keys follow that
    // order, and a batch made in the order of an indexed value (an import, say) extends the index at its end
    // instead of seeking all over it.
    std::sort(inserts.begin(), inserts.end(),
              [](const Written &a, const Written &b) { return a.insertionSequence < b.insertionSequence; });
    // These checks come before metadata is taken or a transaction begun, so they can return
    // directly without fail().
    for (const Written &written : std::as_const(inserts))
        if (!written.store || written.store->isReadOnly()) {
            if (error)
                *error = storeError(134030, QStringLiteral("There is no store that can hold the new %1.")
                                                .arg(written.object->entity()->name()));
            return false;
        }
    for (const QList<Written> *list : {&updates, &deletes})
        for (const Written &written : *list)
            if (!written.store) {
                if (error)
                    *error = storeError(
                        134030,
                        QStringLiteral("The store of the %1 has been removed.").arg(written.object->entity()->name()));
                return false;
            }
    // A relationship may not join objects of two stores. Many rows lead to one target: its store is looked up
    // once for a run of them.
    const void *lastTarget = nullptr;
    bool lastTargetLive = false; // a deleted target joins nothing
    PersistentStore *lastTargetStore = nullptr;
    for (const QList<Written> *list : {&inserts, &updates})
        for (const Written &written : *list)
            for (const RelationshipDescription *relationship : written.object->entity()->relationships()) {
                const auto target = written.object->toOneTarget(relationship);
                if (!target)
                    continue;
                // Compares by identity, which is cheap and needs no lookup. If 500 new rows in
                // succession have only one target, objectWithID() and storeOfObject() run for the
                // first row and the other 499 reuse the answer.
                if (target->identity() != lastTarget) {
                    const auto targetObject = objectWithID(*target);
                    lastTarget = target->identity();
                    lastTargetLive = targetObject && !targetObject->m_deleted;
                    lastTargetStore = lastTargetLive ? storeOfObject(targetObject.get()) : nullptr;
                }
                if (lastTargetLive && lastTargetStore != written.store) {
                    if (error)
                        *error = validationError(
                            ManagedObjectValidationError, written.object, relationship->name(),
                            QStringLiteral("Illegal attempt to establish a relationship “%1” between objects in "
                                           "different stores.")
                                .arg(relationship->name()));
                    return false;
                }
            }

    // Only stores with something to write get a transaction: those of the sorted objects, and
    // below also those whose metadata alone has changed.
    QSet<PersistentStore *> involved;
    for (const QList<Written> *list : {&inserts, &updates, &deletes})
        for (const Written &written : *list)
            involved.insert(written.store);
    QHash<PersistentStore *, QVariantMap> metadata;
    QList<PersistentStore *> stores;
    for (PersistentStore *store : m_coordinator->persistentStores()) {
        // Taking the metadata hands it over to this save, so from here on a failure must go
        // through fail(), which reports it back to the coordinator as unsaved.
        if (const auto pending = m_coordinator->takeMetadataNeedingSave(store)) {
            metadata.insert(store, *pending);
            involved.insert(store);
        }
        // In the coordinator's order, so the stores commit in the same order every time.
        if (involved.contains(store))
            stores.append(store);
    }

    // Every store is written in a transaction of its own, begun before and committed after all the writing, so a
    // failed write leaves every store as it was. Only a commit that fails after others went through can leave a
    // part written: that part is then saved for good and the rest stays to be saved again.
    QList<Written> madePermanent;
    // Holds the stores whose transaction did begin, in commit order; fail() rolls back just these,
    // less the committed ones.
    QList<std::pair<PersistentStore *, SQLiteStore *>> begun;
    QSet<PersistentStore *> committedStores;
    // Undoes whatever didn't commit and reports what did. If store A has committed and B's commit
    // fails, B is rolled back, its new objects lose their keys and its metadata counts as unsaved
    // again, while A's written objects go into committed. It returns false so that callers can
    // return its result directly.
    const auto fail = [&] {
        for (const auto &[store, connection] : std::as_const(begun))
            if (!committedStores.contains(store))
                connection->rollbackWriting();
        // A key of 0 turns the ID back into a temporary one. Only IDs made permanent by this save
        // are listed, so those from obtainPermanentIDsForObjects() keep their keys.
        for (const Written &written : std::as_const(madePermanent))
            if (!committedStores.contains(written.store))
                written.object->objectID().becomePermanent(QString(), 0);
        for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
            if (!committedStores.contains(it.key()))
                m_coordinator->metadataSaveFailed(it.key());
        for (const QList<Written> *list : {&inserts, &updates, &deletes})
            for (const Written &written : *list)
                if (committedStores.contains(written.store))
                    committed->insert(written.object);
        return false;
    };
    for (PersistentStore *store : std::as_const(stores)) {
        SQLiteStore *connection = connectionForStore(store, error);
        // A store that fails here isn't in begun yet, so fail() rolls back only the ones before
        // it.
        if (!connection || !connection->beginWriting(error))
            return fail();
        begun.append({store, connection});
    }
    // One block of keys per table of each store, rather than a reservation per object.
    QHash<std::pair<PersistentStore *, QString>, QList<const Written *>> needingKeys;
    // Objects that got a permanent ID earlier are left out. The pointers lead into inserts, which
    // must not be changed from here on. Each group keeps the sorted order, so keys rise in the
    // order the objects were made.
    for (const Written &written : std::as_const(inserts))
        if (written.object->objectID().isTemporaryID())
            needingKeys[{written.store, SQLiteStore::tableName(written.object->entity())}].append(&written);
    for (auto it = needingKeys.cbegin(); it != needingKeys.cend(); ++it) {
        const QList<const Written *> &group = it.value();
        qint64 key = connectionForStore(it.key().first, error)
                         ->allocatePrimaryKeys(group.first()->object->entity(), int(group.size()), error);
        if (key <= 0)
            return fail();
        // All groups must have their keys before the first row is bound: a new row may refer to an
        // object whose own row comes later, or to one in another table. A block starting at 7 for
        // two objects gives 7 and 8.
        for (const Written *written : group) {
            written->object->objectID().becomePermanent(written->store->identifier(), key++);
            madePermanent.append(*written);
        }
    }
    // Rows are bound straight from the objects' storage, with one list of to-one rows for all of them.
    QList<std::optional<RowReference>> toOne;
    for (const Written &written : std::as_const(inserts)) {
        toOneRowsOf(written.object, toOne);
        if (!connectionForStore(written.store, error)
                 ->insertRow(rowOf(written.object), written.object->m_attributes, toOne, error))
            return fail();
    }
    for (const Written &written : std::as_const(updates)) {
        // The full values are passed along with the list of changed properties, which tells
        // updateRow() what this save is about.
        QList<const PropertyDescription *> changed;
        for (const QString &key : std::as_const(written.object->m_changedKeys))
            changed.append(written.object->entity()->propertiesByName().value(key));
        toOneRowsOf(written.object, toOne);
        if (!connectionForStore(written.store, error)
                 ->updateRow(rowOf(written.object), written.object->m_attributes, toOne, changed, error))
            return fail();
    }
    // Join tables come after the inserts and updates of rows, so new objects on both sides already
    // have their rows. New objects are included, because their to-many changes are recorded in the
    // same set of keys.
    for (const QList<Written> *list : {&inserts, &updates})
        for (const Written &written : *list) {
            for (const QString &key : std::as_const(written.object->m_changedToManyKeys)) {
                const RelationshipDescription *relationship = written.object->entity()->relationship(key);
                // A relationship that doesn't own a join table has nothing to write at this point.
                if (!SQLiteStore::ownsJoinTable(relationship))
                    continue;
                // The whole list of live destinations is passed, not the difference from before.
                // With targets 3, 5 and a deleted 8, the list is 3 and 5; if all are deleted it is
                // empty and is still passed on.
                QList<RowReference> destinations;
                for (const auto &target : written.object->objectsForRelationship(key))
                    if (!target->m_deleted)
                        destinations.append(rowOf(target.get()));
                if (!connectionForStore(written.store, error)
                         ->setJoinedDestinations(relationship, rowOf(written.object), destinations, error))
                    return fail();
            }
        }
    for (const Written &written : std::as_const(deletes))
        if (!connectionForStore(written.store, error)->deleteRow(rowOf(written.object), error))
            return fail();
    // Metadata goes into the same transaction as the store's rows, so the two are committed or
    // rolled back together.
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        if (!connectionForStore(it.key(), error)->writeMetadata(it.value(), error))
            return fail();
    // Commits begin only when all the writing has succeeded. A store joins committedStores after
    // its commit returns, since fail() leaves the stores in that set alone.
    for (const auto &[store, connection] : std::as_const(begun)) {
        if (!connection->commitWriting(error)) {
            // Keys allocated in the stores that did commit are taken: their objects keep them.
            for (const Written &written : std::as_const(madePermanent))
                if (committedStores.contains(written.store))
                    m_canonicalIDs.insert(written.object->objectID(), written.object->objectID());
            return fail();
        }
        committedStores.insert(store);
    }
    // Grown once for a large save, rather than rehashed again and again as the keys go in.
    m_canonicalIDs.reserve(m_canonicalIDs.size() + madePermanent.size());
    // Registered only now that all stores have committed: had this been done when the keys were
    // assigned, a failure would leave entries for IDs that have become temporary again.
    for (const Written &written : std::as_const(madePermanent))
        m_canonicalIDs.insert(written.object->objectID(), written.object->objectID());
    return true;
}

// Returns true when all was written or there was nothing to write. After a partial failure it
// returns false with the error set by the failed commit, yet still resets and announces the
// objects that were saved.
bool ManagedObjectContext::save(foundation::Error *error)
{
    // Settles outstanding changes first, so that the test for an empty m_changed sees them.
    processPendingChanges();
    // Changed store metadata is reason enough to save, even if no object has changed.
    bool metadataPending = false;
    if (m_coordinator)
        for (PersistentStore *store : m_coordinator->persistentStores())
            metadataPending = metadataPending || m_coordinator->metadataNeedsSaving(store);
    // Without anything to save, neither notification is posted.
    if (m_changed.isEmpty() && !metadataPending)
        return true;
    if (!m_coordinator || m_coordinator->persistentStores().isEmpty()) {
        if (error)
            *error = storeError(134030, QStringLiteral("The changes can’t be saved: there is no store."));
        return false;
    }
    foundation::NotificationCenter::defaultCenter().postNotification(ManagedObjectContextWillSaveNotification, this);
    // A copy, because willSave() may change objects and so alter m_changed during the loop; it
    // also keeps the objects alive meanwhile.
    const QList<std::shared_ptr<ManagedObject>> saving = m_changed.values();
    for (const auto &object : saving)
        if (!object->m_deleted)
            object->willSave();
    // Takes in what the notification's observers and willSave() have changed, so that it is
    // validated and written in this same save.
    processPendingChanges();
    QSet<const ManagedObject *> committed;
    // Validation failing skips the write, which leaves committed empty, so the return below keeps
    // all changes for another try.
    const bool written = validateForSave(error) && writeChanges(&committed, error);
    // What a partly failed save did write stays written: those objects are saved and announced as such.
    if (!written && committed.isEmpty())
        return false;
    // After a full success this covers all of m_changed, including objects that needed no row
    // written; after a partial one, only those that writeChanges() listed.
    const auto isCommitted = [&](const ManagedObject *object) { return written || committed.contains(object); };

    // For the other contexts on the coordinator, gathered before the deleted objects leave this one (their
    // referrers' values are read through it).
    const auto savedChanges = std::make_shared<SavedChanges>();
    // Copying the values is skipped when no other context would receive them. It must also come
    // before the loop below, which clears the flags and changed keys read here.
    if (m_coordinator->hasSaveObservers(m_saveObserverToken))
        for (const auto &object : std::as_const(m_changed)) {
            if (!isCommitted(object.get()) || (object->m_deleted && object->m_inserted))
                continue;
            SavedChanges::Row row{object->objectID().storeIdentifier(), rowOf(object.get()), {}, {}};
            if (object->m_deleted) {
                // The row reference is enough for a deletion; no values are sent.
                savedChanges->deleted.append(std::move(row));
            } else if (object->m_inserted || !object->m_changedKeys.isEmpty()) {
                // An existing object gets here only if m_changedKeys has entries; one with nothing
                // but to-many changes isn't sent to the other contexts.
                row.values = rowValuesOf(object.get());
                row.changedKeys = object->m_changedKeys;
                (object->m_inserted ? savedChanges->inserted : savedChanges->updated).append(std::move(row));
            }
        }

    QList<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    for (auto it = m_changed.begin(); it != m_changed.end();) {
        // A copy of the pointer, as erasing the entry below could otherwise destroy the object
        // while it is in use.
        const std::shared_ptr<ManagedObject> object = it.value();
        if (!isCommitted(object.get())) {
            // Not saved, so it stays in m_changed with its flags and changed keys for the next
            // save.
            ++it;
            continue;
        }
        if (object->m_deleted) {
            if (!object->m_inserted)
                deleted.append(object);
            // Both tables go by identity, which stays the same when an ID turns from temporary to
            // permanent, so the entry is found either way.
            m_registered.remove(object->objectID().identity());
            m_retained.remove(object->objectID().identity());
            object->m_context = nullptr;
        } else {
            (object->m_inserted ? inserted : updated).append(object);
        }
        object->m_inserted = false;
        object->m_changedKeys.clear();
        object->m_changedToManyKeys.clear();
        // The saved values become the new baseline that later changes are measured from.
        object->m_committedAttributes = object->m_attributes;
        object->m_committedToOne = object->m_toOne;
        m_assignedStores.remove(object.get());
        it = m_changed.erase(it);
    }
    updateHasChanges();
    // Runs after the whole loop, so didSave() finds all the saved objects reset and can change
    // objects without disturbing the walk through m_changed.
    for (const QList<std::shared_ptr<ManagedObject>> *objects : {&inserted, &updated, &deleted})
        for (const auto &object : *objects)
            object->didSave();
    foundation::NotificationCenter::defaultCenter().postNotification(
        ManagedObjectContextDidSaveNotification, this, detail::changedObjectsUserInfo(inserted, updated, deleted));
    // The lists are empty if nobody was observing or only metadata was saved, and then there is
    // nothing to announce.
    if (!savedChanges->inserted.isEmpty() || !savedChanges->updated.isEmpty() || !savedChanges->deleted.isEmpty())
        m_coordinator->announceSave(this, savedChanges);
    return written;
}

} // namespace coredata
