#pragma once

#include "ZSCheckpointChanges.h"
#include "ZSManagedObject.h"

namespace coredata {
class ManagedObjectContext;
}

// One checkpoint of a replicated scanner store: the changes saved since its parent. A writing store's checkpoints
// form a chain whose head (the checkpoint without children) is the latest; a replica's checkpoints carry the UUIDs
// of the sender's. Context thread only.
class ZSManagedChangeCheckpoint : public ZSManagedObject {
public:
    static QString entityName() { return QStringLiteral("ChangeCheckpoint"); }
    // The one checkpoint without children; none when there is none or more than one.
    static std::shared_ptr<ZSManagedChangeCheckpoint> headCheckpointInContext(coredata::ManagedObjectContext &context);

    QByteArray changeData() const { return typedValue<QByteArray>(QStringLiteral("changeData")); }
    void setChangeData(const QByteArray &data) { setOptionalValue(QStringLiteral("changeData"), data); }
    std::shared_ptr<ZSManagedChangeCheckpoint> parentCheckpoint() const;
    void setParentCheckpoint(const std::shared_ptr<ZSManagedChangeCheckpoint> &parent);
    // The changes read from changeData; none when they cannot be read.
    std::optional<ZSCheckpointChanges> changes() const { return ZSCheckpointChanges::fromData(changeData()); }
};

using ZSManagedChangeCheckpointPtr = std::shared_ptr<ZSManagedChangeCheckpoint>;
