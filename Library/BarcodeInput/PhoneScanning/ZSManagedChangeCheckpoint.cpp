/*
 * Finds the newest checkpoint of a store by looking for the one that no other checkpoint names as
 * its parent, and reads and writes the parent link through key-value access. Both casts give null
 * when the object is missing or of another class.
 */
#include "ZSManagedChangeCheckpoint.h"

#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "Predicate.h"
#include "SystemLog.h"

namespace {
const QString parentCheckpointKey = QStringLiteral("parentCheckpoint");
}

std::shared_ptr<ZSManagedChangeCheckpoint>
ZSManagedChangeCheckpoint::headCheckpointInContext(coredata::ManagedObjectContext &context)
{
    coredata::FetchRequest request(entityName());
    // The predicate counts the inverse of parentCheckpoint, so a checkpoint stops being the head
    // as soon as another takes it as parent.
    request.setPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("%K.@count == 0"),
                                                                    {QStringLiteral("childCheckpoints")}));
    // Two heads are as good as none, so there is no need to fetch more.
    request.setFetchLimit(2);
    foundation::Error error;
    const auto heads = context.executeFetchRequest(request, &error);
    // A failed fetch is only logged; the caller can't tell it from a store without a single head,
    // as both may end in null.
    if (!error.isNull())
        foundation::logToSystem(
            QStringLiteral("Couldn't fetch the head checkpoint: %1").arg(error.localizedDescription()));
    if (heads.size() != 1)
        return nullptr;
    return std::dynamic_pointer_cast<ZSManagedChangeCheckpoint>(heads.first());
}

std::shared_ptr<ZSManagedChangeCheckpoint> ZSManagedChangeCheckpoint::parentCheckpoint() const
{
    return std::dynamic_pointer_cast<ZSManagedChangeCheckpoint>(objectForRelationship(parentCheckpointKey));
}

void ZSManagedChangeCheckpoint::setParentCheckpoint(const std::shared_ptr<ZSManagedChangeCheckpoint> &parent)
{
    setValueForKey(foundation::objectValue(parent), parentCheckpointKey);
}
