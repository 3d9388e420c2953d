#pragma once

#include "ZSAbstractReplicatingManagedObjectContext.h"

// The reading side of scanner-store replication: a replica of a peer's store that changes only by applying the
// peer's change bundles, each as one new checkpoint carrying the peer's checkpoint UUID. On the desktop it holds
// the phone's scans. Bundles come from the network, so each is checked against the model before anything
// changes. Main thread only.
class ZSReadOnlyReplicatedManagedObjectContext : public ZSAbstractReplicatingManagedObjectContext {
public:
    ZSReadOnlyReplicatedManagedObjectContext() = default;

    // NO, changing nothing, for a bundle based on a checkpoint other than the latest one, for a malformed bundle
    // and when the save fails. A bundle without a base that does not follow on from the latest checkpoint empties
    // the replica first. Objects of unknown entities and attributes the model lacks are logged and skipped.
    bool applyChangeBundle(const QVariantMap &bundle);

private:
    bool saveOrForgetChanges();
};
