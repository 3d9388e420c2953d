/*
 * Keeps track of what is unsaved in a context and tells observers about it. Inserting, changing
 * and deleting record the object in m_changed, which holds unsaved work, and in pending lists,
 * which hold what has not been announced. processPendingChanges first carries deletions through
 * the relationships, then empties the pending lists into one notification; m_changed stays as it
 * is. Saves made by another context come in through mergeChangesFromSave, which posts its own
 * notification and leaves values changed here alone. Code that alters m_changed calls
 * updateHasChanges afterwards, so the observable hasChanges flag follows it.
 */
#include "ManagedObjectContext.h"

#include "ManagedObject.h"
#include "ManagedObjectContextPrivate.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteStore.h"

#include <utility>

namespace coredata {

using detail::objectValues;

namespace {

const QString hasChangesKey = QStringLiteral("hasChanges");

} // namespace

// Returns null without a coordinator, for an unknown entity and for an abstract one. The new
// object has a temporary ID and a sequence number one higher than the insertion before it.
std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(const QString &entityName)
{
    const EntityDescription *entity = m_coordinator ? m_coordinator->managedObjectModel()->entity(entityName) : nullptr;
    if (!entity || entity->isAbstract())
        return nullptr;
    auto object = makeObject(entity, ManagedObjectID::temporaryID(entity));
    object->resetStorage();
    object->m_inserted = true;
    object->m_insertionSequence = ++m_insertionCount;
    // The storage starts with every value nil.
    for (const AttributeDescription *attribute : entity->attributes())
        if (attribute->defaultValue().isValid())
            object->m_attributes.setValue(attribute->index(), attribute->defaultValue());
    m_changed.insert(object.get(), object);
    m_pendingInserted.append(object);
    object->m_insertionPending = true;
    updateHasChanges();
    // Runs last, when the object is in m_changed and its insertion is pending. Changes reported
    // from this hook therefore do not queue the object as updated too.
    object->awakeFromInsert();
    return object;
}

// m_changed and the pending list are checked separately because they empty at different times: an
// object announced earlier is still unsaved, yet a new change to it has to be announced again.
void ManagedObjectContext::objectDidChange(ManagedObject *object)
{
    if (!m_changed.contains(object))
        m_changed.insert(object, object->shared_from_this());
    // An object inserted in an earlier event and changed now is announced as updated, as any other.
    if (!object->m_insertionPending && !object->m_deleted && !m_pendingUpdatedSet.contains(object)) {
        // The set answers the duplicate check quickly and the list keeps the order of the changes,
        // so the two have to be altered together.
        m_pendingUpdatedSet.insert(object);
        m_pendingUpdated.append(object->shared_from_this());
    }
    updateHasChanges();
}

// Observers hear only of a switch between having and not having changes: the first changed object
// notifies them, a second one does not.
void ManagedObjectContext::updateHasChanges()
{
    const bool hasChanges = !m_changed.isEmpty();
    if (hasChanges == m_hasChanges)
        return;
    // The flag is assigned between the two calls because valueForKey reads m_hasChanges: an
    // observer asking before the change sees the old value, and one asking after it the new.
    willChangeValueForKey(hasChangesKey);
    m_hasChanges = hasChanges;
    didChangeValueForKey(hasChangesKey);
}

QVariant ManagedObjectContext::valueForKey(const QString &key) const
{
    if (key == hasChangesKey)
        return m_hasChanges;
    return KeyValueObject::valueForKey(key);
}

// Ignores null, an object of another context and one already deleted. The last test also ends
// cascades that run in a circle: when A deletes B and B leads back to A, A is already marked.
void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject> &object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    // Fired before the object is marked, so its relationships can be followed when
    // applyDeleteRules runs later.
    object->fireFault();
    object->m_deleted = true;
    m_changed.insert(object.get(), object);
    if (object->m_insertionPending) {
        object->m_insertionPending = false;
        m_pendingInserted.removeOne(object);
        // Inserted and deleted before anyone heard of it: nothing to announce.
    } else {
        m_pendingDeleted.append(object);
    }
    // Only queued here. The delete rules run in processPendingChanges, for an object whose
    // insertion was never announced as well.
    m_deletionsToPropagate.append(object);
    updateHasChanges();
}

// A cascade calls deleteObject, which queues the target in turn, so this method handles one level
// and the loop in processPendingChanges handles the depth. The remaining rules take the object out
// of the target's inverse relationship; a target already deleted needs no such unlinking.
void ManagedObjectContext::applyDeleteRules(const std::shared_ptr<ManagedObject> &object)
{
    for (const RelationshipDescription *relationship : object->entity()->relationships()) {
        if (relationship->deleteRule() == DeleteRule::NoAction || relationship->deleteRule() == DeleteRule::Deny)
            continue;
        // Targets are gathered in a separate list first, so unlinking an inverse cannot alter the
        // list being walked.
        QList<std::shared_ptr<ManagedObject>> targets;
        if (relationship->isToMany())
            targets = object->objectsForRelationship(relationship->name());
        else if (const auto target = object->objectForRelationship(relationship->name()))
            targets.append(target);
        for (const auto &target : std::as_const(targets)) {
            if (relationship->deleteRule() == DeleteRule::Cascade)
                deleteObject(target);
            else if (relationship->inverseRelationship() && !target->m_deleted)
                object->unlinkInverse(relationship, target);
        }
    }
}

void ManagedObjectContext::processPendingChanges()
{
    // prepareForDeletion may lead back here. The inner call returns at once, and the outer loop
    // picks up whatever deletions were queued meanwhile.
    if (m_processingPendingChanges)
        return;
    m_processingPendingChanges = true;
    // The queue can grow while it is worked off. If A cascades to B and B to C, taking A queues B,
    // taking B queues C, and the loop ends after C.
    while (!m_deletionsToPropagate.isEmpty()) {
        const auto object = m_deletionsToPropagate.takeFirst();
        object->prepareForDeletion();
        applyDeleteRules(object);
    }
    m_processingPendingChanges = false;
    if (m_pendingInserted.isEmpty() && m_pendingUpdated.isEmpty() && m_pendingDeleted.isEmpty() &&
        m_pendingRefreshed.isEmpty())
        return;
    // An object changed and then deleted in the same event is announced as deleted only.
    QList<std::shared_ptr<ManagedObject>> updated;
    for (const auto &object : std::as_const(m_pendingUpdated))
        if (!object->m_deleted)
            updated.append(object);
    QVariantMap userInfo = detail::changedObjectsUserInfo(m_pendingInserted, updated, m_pendingDeleted);
    if (!m_pendingRefreshed.isEmpty())
        userInfo.insert(RefreshedObjectsKey, objectValues(m_pendingRefreshed));
    // The lists are emptied before the notification goes out, and the guard flag is already down.
    // An observer that changes objects and processes them again thus starts a new event rather
    // than repeating this one. The local copies remain for the cleanup below.
    QList<std::shared_ptr<ManagedObject>> inserted = std::exchange(m_pendingInserted, {});
    QList<std::shared_ptr<ManagedObject>> deleted = std::exchange(m_pendingDeleted, {});
    for (const auto &object : inserted)
        object->m_insertionPending = false;
    m_pendingUpdated.clear();
    m_pendingUpdatedSet.clear();
    m_pendingRefreshed.clear();
    foundation::NotificationCenter::defaultCenter().postNotification(ManagedObjectContextObjectsDidChangeNotification,
                                                                     this, userInfo);
    // Observers read the old values while the notification is delivered; the next event starts afresh.
    for (QList<std::shared_ptr<ManagedObject>> *announced : {&inserted, &updated, &deleted})
        for (const auto &object : *announced)
            object->m_changedValuesForCurrentEvent.clear();
}

QList<std::shared_ptr<ManagedObject>>
ManagedObjectContext::changedObjectsWhere(const std::function<bool(const ManagedObject &)> &test) const
{
    QList<std::shared_ptr<ManagedObject>> objects;
    for (const auto &object : m_changed)
        if (test(*object))
            objects.append(object);
    return objects;
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const
{
    return changedObjectsWhere([](const ManagedObject &object) { return object.m_inserted && !object.m_deleted; });
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const
{
    return changedObjectsWhere([](const ManagedObject &object) { return object.isUpdated(); });
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const
{
    // An object both inserted and deleted since the last save has both flags set, so neither this
    // list nor insertedObjects contains it.
    return changedObjectsWhere([](const ManagedObject &object) { return object.m_deleted && !object.m_inserted; });
}

// Turns a loaded object back into a fault. Inserted objects are skipped, as they have no stored
// row to be read from again. With mergeChanges an object that has changes is left as it is;
// without it the changes are dropped, a pending deletion included.
void ManagedObjectContext::refreshObject(const std::shared_ptr<ManagedObject> &object, bool mergeChanges)
{
    if (!object || object->m_context != this || object->m_inserted || object->m_fault)
        return;
    if (mergeChanges && object->hasChanges())
        return;
    // Called while the values are still there; didTurnIntoFault follows once they are gone.
    object->willTurnIntoFault();
    // A fault has no storage until it is read again.
    object->m_attributes.clear();
    object->m_toOne.clear();
    object->m_toMany.clear();
    object->m_committedAttributes.clear();
    object->m_committedToOne.clear();
    object->m_changedKeys.clear();
    object->m_changedToManyKeys.clear();
    object->m_changedValuesForCurrentEvent.clear();
    object->m_deleted = false;
    object->m_fault = true;
    // The object leaves the unsaved set and the pending lists together. A leftover entry would
    // announce a change, or apply delete rules, for something no longer changed.
    m_changed.remove(object.get());
    m_pendingUpdatedSet.remove(object.get());
    m_pendingUpdated.removeAll(object);
    m_pendingDeleted.removeAll(object);
    m_deletionsToPropagate.removeAll(object);
    // Nothing is posted here; the refresh is announced by the next processPendingChanges.
    m_pendingRefreshed.append(object);
    object->didTurnIntoFault();
    updateHasChanges();
}

void ManagedObjectContext::reset()
{
    // Objects that callers still hold are cut off before the registry is emptied. Passing one to
    // deleteObject or refreshObject later has no effect, because its context no longer matches.
    for (const auto &object : registeredObjects())
        object->m_context = nullptr;
    m_registered.clear();
    m_retained.clear();
    m_canonicalIDs.clear();
    m_changed.clear();
    m_assignedStores.clear();
    for (const auto &object : std::as_const(m_pendingInserted))
        object->m_insertionPending = false;
    m_pendingInserted.clear();
    m_pendingUpdated.clear();
    m_pendingUpdatedSet.clear();
    m_pendingDeleted.clear();
    m_pendingRefreshed.clear();
    m_deletionsToPropagate.clear();
    // Comes after m_changed is emptied and before the notification, so observers of the reset
    // already find hasChanges false.
    updateHasChanges();
    foundation::NotificationCenter::defaultCenter().postNotification(ManagedObjectContextObjectsDidChangeNotification,
                                                                     this, {{InvalidatedAllObjectsKey, true}});
}

// Brings values saved elsewhere into a loaded object without overwriting what was changed here. If
// an attribute was "A", is now "B" unsaved, and the other context saved "C", the committed value
// becomes "C" and the current value stays "B".
void ManagedObjectContext::mergeSavedValues(ManagedObject *object, const QString &storeIdentifier,
                                            const RowValues &values, const QSet<QString> &savedKeys)
{
    for (const AttributeDescription *attribute : object->entity()->attributes()) {
        if (attribute->isTransient())
            continue;
        const int index = attribute->index();
        const QVariant value = values.attributes.value(index);
        // Validity is compared too, so nil is told apart from a value that might compare equal to
        // it.
        const auto same = [&value](const QVariant &other) {
            return other == value && other.isValid() == value.isValid();
        };
        if (!same(object->m_committedAttributes.value(index)))
            object->m_committedAttributes.setValue(index, value);
        const QVariant old = object->m_attributes.value(index);
        if (object->m_changedKeys.contains(attribute->name()) || same(old))
            continue;
        object->takeSavedValue(attribute, old, [&] { object->m_attributes.setValue(index, value); });
    }
    for (const RelationshipDescription *relationship : object->entity()->relationships()) {
        const QString &key = relationship->name();
        if (relationship->isTransient() || object->m_changedKeys.contains(key))
            continue;
        if (relationship->isToMany()) {
            // The members are read again when next asked for.
            if (savedKeys.contains(key) && object->m_toMany.contains(key))
                object->takeSavedValue(relationship, QVariant(), [&] { object->m_toMany.remove(key); });
            continue;
        }
        // Stays empty when the saved row has no target, which clears the relationship below.
        std::optional<ManagedObjectID> target;
        if (const std::optional<RowReference> row = values.toOne.value(relationship->index()))
            target = canonicalID(row->entity, storeIdentifier, row->primaryKey);
        if (relationship->index() < object->m_committedToOne.size())
            object->m_committedToOne[relationship->index()] = target;
        const std::optional<ManagedObjectID> old = object->toOneTarget(relationship);
        // Unchanged when both are empty or both name the same object; then no change is reported.
        if (old.has_value() == target.has_value() && (!old || *old == *target))
            continue;
        object->takeSavedValue(relationship, old ? foundation::objectValue(objectWithID(*old)) : QVariant(),
                               [&] { object->m_toOne[relationship->index()] = target; });
    }
}

void ManagedObjectContext::mergeChangesFromSave(const SavedChanges &changes)
{
    // This context's own changes are announced first, apart from what the other context saved.
    processPendingChanges();
    // Looks up without creating, so updated and deleted rows this context has no object for are
    // passed over. Inserted rows go through objectWithID instead.
    const auto registeredObject = [this](const SavedChanges::Row &saved) {
        return objectRegisteredForID(
            ManagedObjectID::permanentID(saved.row.entity, saved.storeIdentifier, saved.row.primaryKey));
    };
    QList<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    for (const SavedChanges::Row &saved : changes.inserted) {
        if (!m_coordinator->persistentStoreForIdentifier(saved.storeIdentifier))
            continue;
        const auto object = objectWithID(canonicalID(saved.row.entity, saved.storeIdentifier, saved.row.primaryKey));
        if (!object)
            continue;
        // An object that already has its values keeps them.
        if (object->m_fault)
            applyRowValues(object.get(), saved.values);
        inserted.append(object);
    }
    for (const SavedChanges::Row &saved : changes.updated) {
        const auto object = registeredObject(saved);
        // A deletion not saved yet stands.
        if (!object || object->m_deleted)
            continue;
        // A fault reads the saved values when it is next used.
        if (!object->m_fault)
            mergeSavedValues(object.get(), saved.storeIdentifier, saved.values, saved.changedKeys);
        updated.append(object);
    }
    for (const SavedChanges::Row &saved : changes.deleted) {
        const auto object = registeredObject(saved);
        if (!object)
            continue;
        // Gone from the store, so whatever this context still meant to do with it is dropped.
        m_registered.remove(object->objectID().identity());
        m_retained.remove(object->objectID().identity());
        m_changed.remove(object.get());
        m_assignedStores.remove(object.get());
        m_pendingUpdatedSet.remove(object.get());
        m_pendingUpdated.removeAll(object);
        m_pendingDeleted.removeAll(object);
        m_pendingRefreshed.removeAll(object);
        m_deletionsToPropagate.removeAll(object);
        object->m_changedKeys.clear();
        object->m_changedToManyKeys.clear();
        object->m_deleted = true;
        // Without a context the object is refused by deleteObject and refreshObject from now on,
        // though callers may still hold it.
        object->m_context = nullptr;
        deleted.append(object);
    }
    updateHasChanges();
    if (inserted.isEmpty() && updated.isEmpty() && deleted.isEmpty())
        return;
    // Posted directly rather than through the pending lists, since these changes are already saved
    // and are not this context's own.
    foundation::NotificationCenter::defaultCenter().postNotification(
        ManagedObjectContextObjectsDidChangeNotification, this,
        detail::changedObjectsUserInfo(inserted, updated, deleted));
    for (const auto &object : std::as_const(updated))
        object->m_changedValuesForCurrentEvent.clear();
}

} // namespace coredata
