/*
 * Collects object changes as they are notified and turns them into a checkpoint when the context
 * saves, so that a peer can be told what changed since a checkpoint it names. The did-change
 * observer merges changes into m_pendingChanges, and the will-save observer moves them into a new
 * checkpoint linked to the previous one. A bundle request first saves whatever is pending, then
 * takes the aggregated changes and reads the touched objects' present attributes.
 */
#include "ZSReplicatingManagedObjectContext.h"

#include "BKNonEmpty.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SystemLog.h"
#include "ZSChangeBundle.h"
#include "ZSManagedChangeCheckpoint.h"

ZSReplicatingManagedObjectContext::ZSReplicatingManagedObjectContext()
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    // A void pointer can't be adjusted later, so the address of the ManagedObjectContext part is
    // taken here, where the compiler still knows the type.
    const void *sender = static_cast<const coredata::ManagedObjectContext *>(this);
    m_objectsDidChangeObserver = center.addObserver(
        coredata::ManagedObjectContextObjectsDidChangeNotification, sender,
        [this](const foundation::Notification &notification) { recordPendingChanges(notification.userInfo); });
    m_willSaveObserver = center.addObserver(coredata::ManagedObjectContextWillSaveNotification, sender,
                                            [this](const foundation::Notification &) { recordSavedChanges(); });
}

ZSReplicatingManagedObjectContext::~ZSReplicatingManagedObjectContext()
{
    // Both observers capture `this`, so they must be gone before the members they write to.
    auto &center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(m_objectsDidChangeObserver);
    center.removeObserver(m_willSaveObserver);
}

void ZSReplicatingManagedObjectContext::recordPendingChanges(const QVariantMap &userInfo)
{
    mergeInsertedObjects(userInfo.value(coredata::InsertedObjectsKey).toList(),
                         userInfo.value(coredata::UpdatedObjectsKey).toList(),
                         userInfo.value(coredata::DeletedObjectsKey).toList(), m_pendingChanges);
}

void ZSReplicatingManagedObjectContext::recordSavedChanges()
{
    if (!hasPendingCheckpointChanges())
        return;
    const auto checkpoint = std::dynamic_pointer_cast<ZSManagedChangeCheckpoint>(
        insertNewObjectForEntityForName(ZSManagedChangeCheckpoint::entityName()));
    // The parent has to be read before cacheLatestCheckpoint() below puts the new checkpoint in
    // that place.
    checkpoint->setParentCheckpoint(latestCheckpoint());
    checkpoint->setChangeData(m_pendingChanges.data());
    cacheLatestCheckpoint(checkpoint);
    // The checkpoint holds these changes now; keeping them would record them again at the next
    // save.
    m_pendingChanges = {};
}

bool ZSReplicatingManagedObjectContext::save(foundation::Error *error)
{
    processPendingChanges();
    return ZSAbstractReplicatingManagedObjectContext::save(error);
}

QVariantMap ZSReplicatingManagedObjectContext::changeBundleSinceCheckpointUuidString(const QString &uuidString)
{
    // Without this, edits not yet notified would be missing from m_pendingChanges and the test
    // below could skip a needed save.
    processPendingChanges();
    if (hasPendingCheckpointChanges())
        saveAndRaiseOnError();
    QString base;
    const std::optional<ZSCheckpointChanges> aggregate = aggregatedChangesSinceCheckpointUuidString(uuidString, &base);
    if (!aggregate)
        return {};
    // Entries are removed from this copy, so the set being enumerated stays unchanged.
    ZSCheckpointChanges sentChanges = *aggregate;
    const auto &model = persistentStoreCoordinator()->managedObjectModel();
    QVariantMap deletedByEntity, attributesByEntity;
    aggregate->enumerate([&](const QString &entityName, const QString &uuid, int change) {
        if (change == ZSCheckpointChanges::Deleted) {
            QVariantList deleted = deletedByEntity.value(entityName).toList();
            deleted.append(uuid);
            deletedByEntity.insert(entityName, deleted);
            return;
        }
        const auto object = managedObjectWithUUIDString(uuid, model->entity(entityName));
        if (!object) {
            foundation::logToSystem(
                QStringLiteral("WARNING: aggregatedChanges bug: Unable to find touched object with UUID %1").arg(uuid));
            // Keeps the sent change list in step with the attribute dictionaries: no entry for an
            // object whose attributes can't be sent.
            sentChanges.removeChange(entityName, uuid);
            return;
        }
        // value() returns a copy, so the extended list has to be inserted again.
        QVariantList dictionaries = attributesByEntity.value(entityName).toList();
        dictionaries.append(object->attributeDictionary());
        attributesByEntity.insert(entityName, dictionaries);
    });
    return BK::dictionaryWithKeysAndNonEmptyObjects({
        {ZSChangeBundle::BaseCheckpointUuidStringKey, base},
        {ZSChangeBundle::CurrentCheckpointUuidStringKey, latestCheckpointUuidString()},
        {ZSChangeBundle::CheckpointChangesKey, sentChanges.propertyList()},
        {ZSChangeBundle::DeletedUuidStringsByEntityNameKey, deletedByEntity},
        {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey, attributesByEntity},
    });
}
