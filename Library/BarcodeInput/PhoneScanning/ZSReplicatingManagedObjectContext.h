#pragma once

#include "NotificationCenter.h"
#include "ZSAbstractReplicatingManagedObjectContext.h"

// The writing side of scanner-store replication: records which tracked objects change, makes a checkpoint of
// them at every save, and answers a peer's request with a change bundle of everything since a checkpoint the peer
// names. On the desktop it holds the results sent back to the phone. Main thread only.
class ZSReplicatingManagedObjectContext : public ZSAbstractReplicatingManagedObjectContext {
public:
    ZSReplicatingManagedObjectContext();
    ~ZSReplicatingManagedObjectContext() override;

    bool hasPendingCheckpointChanges() const override { return m_pendingChanges.hasChanges(); }
    const ZSCheckpointChanges &pendingChanges() const { return m_pendingChanges; }

    // Every change since the checkpoint with that UUID (since the beginning for a null, empty or unknown one), saving
    // first when changes are pending: a dictionary with the keys of the change-bundle constants, empty values left
    // out. Raises foundation::Exception when that save fails.
    QVariantMap changeBundleSinceCheckpointUuidString(const QString &uuidString);

    // With the user information of this context's objects-did-change notification.
    void recordPendingChanges(const QVariantMap &userInfo);
    // At will-save: a new checkpoint of the pending changes, saved together with them.
    void recordSavedChanges();

    // Pending changes are processed first, so the checkpoint holds every change the save writes.
    bool save(foundation::Error *error) override;

private:
    ZSCheckpointChanges m_pendingChanges;
    foundation::NotificationCenter::Token m_objectsDidChangeObserver = 0;
    foundation::NotificationCenter::Token m_willSaveObserver = 0;
};
