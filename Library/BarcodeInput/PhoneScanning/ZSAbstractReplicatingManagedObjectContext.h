#pragma once

#include "ManagedObjectContext.h"
#include "ZSCheckpointChanges.h"

#include <QtCore/QSet>

#include <functional>
#include <memory>
#include <optional>

class ZSManagedChangeCheckpoint;
class ZSManagedObject;

// What the two sides of scanner-store replication share: the latest checkpoint (cached, observable under
// "latestCheckpoint" and "latestCheckpointUuidString"), the entities whose changes are tracked (all but the
// checkpoints), and the aggregation of the changes recorded since a checkpoint. Only the writing and the reading
// side can be made. Both are main-queue contexts here; used on the main thread only.
class ZSAbstractReplicatingManagedObjectContext : public coredata::ManagedObjectContext {
public:
    static inline const QString LatestCheckpointKey = QStringLiteral("latestCheckpoint");
    static inline const QString LatestCheckpointUuidStringKey = QStringLiteral("latestCheckpointUuidString");

    // Sets the coordinator, then the tracked entity names of its model.
    void setPersistentStoreCoordinator(std::shared_ptr<coredata::PersistentStoreCoordinator> coordinator) override;
    const QSet<QString> &trackedEntityNames() const { return m_trackedEntityNames; }

    std::shared_ptr<ZSManagedChangeCheckpoint> latestCheckpoint() const;
    // Null when there is no checkpoint.
    QString latestCheckpointUuidString() const;
    // Announces the change of "latestCheckpoint"; null caches that there is none.
    void cacheLatestCheckpoint(const std::shared_ptr<ZSManagedChangeCheckpoint> &checkpoint);

    virtual bool hasPendingCheckpointChanges() const { return false; }

    // The merged changes of every checkpoint after the base (the checkpoint with that UUID, or the very first one
    // when it is null or unknown), with the base actually used; none while changes are pending or when a
    // checkpoint's changes cannot be read.
    std::optional<ZSCheckpointChanges> aggregatedChangesSinceCheckpointUuidString(const QString &uuidString,
                                                                                  QString *actualBaseCheckpointUuid);
    using ChangeBlock =
        std::function<void(const coredata::EntityDescription *entity, const QString &uuidString, bool isDeletion)>;
    // Every entry that is not 0, with the entity of its name in this context's model (null for a name the model
    // lacks).
    void enumerateAggregatedChanges(const ZSCheckpointChanges &changes, const ChangeBlock &block) const;
    // Aggregates and enumerates; NO when aggregation gave none.
    bool enumerateTrackedChangesSinceCheckpointUuidString(const QString &uuidString, QString *actualBaseCheckpointUuid,
                                                          const ChangeBlock &block);

    // Records the objects of tracked entities into `recordedChanges`: deleted as -1, then inserted and updated as 1.
    void mergeInsertedObjects(const QVariantList &insertedObjects, const QVariantList &updatedObjects,
                              const QVariantList &deletedObjects, ZSCheckpointChanges &recordedChanges) const;
    static void mergeNewChanges(const ZSCheckpointChanges &newChanges, ZSCheckpointChanges &recordedChanges)
    {
        recordedChanges.mergeNewChanges(newChanges);
    }

    // The object of that entity (or a sub-entity) with that UUID; none when there is none.
    std::shared_ptr<ZSManagedObject> managedObjectWithUUIDString(const QString &uuidString,
                                                                 const coredata::EntityDescription *entity);
    // Raises foundation::Exception (NSInternalInconsistencyException) with the error when the save fails.
    void saveAndRaiseOnError();

    QVariant valueForKey(const QString &key) const override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

protected:
    ZSAbstractReplicatingManagedObjectContext();
    ~ZSAbstractReplicatingManagedObjectContext() override;
    // The next read fetches the head again.
    void forgetLatestCheckpoint() { m_cachedLatestCheckpoint.reset(); }

private:
    // Not cached, known to be none, or a checkpoint.
    mutable std::optional<std::shared_ptr<ZSManagedChangeCheckpoint>> m_cachedLatestCheckpoint;
    bool m_replacingCachedLatestCheckpoint = false;
    QSet<QString> m_trackedEntityNames;
};
