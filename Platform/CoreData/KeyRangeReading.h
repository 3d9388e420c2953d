#pragma once

#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

#include <functional>
#include <optional>
#include <vector>

namespace coredata {

class EntityDescription;
class PersistentStore;
class SQLiteStore;

// How fetches read many rows on workers: each store in a few ranges of primary keys side by side, each range
// through a connection of its own, with what the rows' classes prepare from them made there too.
namespace keyranges {

// One range of primary keys of one store (by its index among the stores read).
struct KeyRange {
    int store = 0;
    qint64 firstKey = 0, lastKey = 0;
    PersistentStoreCoordinator::ConnectionOpener openConnection;

    // A fetch's condition and its parameters, narrowed to the range.
    QString condition(const QString &fetchCondition) const;
    QVariantList parameters(const QVariantList &fetchParameters) const;
};

struct KeyRanges {
    // In store order, then key order: rows read range by range and joined in this order come in the order one query
    // would give.
    std::vector<KeyRange> ranges;
    QStringList storeIdentifiers;
};

using ConnectionForStore = std::function<SQLiteStore *(PersistentStore *store, foundation::Error *error)>;

// The entity's rows in every store of the coordinator, in up to `count` ranges a store. None when a store is in
// memory (it shares its cache between connections, where the workers would lock out the context's saves; it is small
// anyway) or one cannot be read.
std::optional<KeyRanges> keyRanges(const PersistentStoreCoordinator &coordinator,
                                   const ConnectionForStore &connectionForStore, const EntityDescription *entity,
                                   int count);

// What the classes of the entities read prepare from a row, by entity.
QHash<const EntityDescription *, ManagedObjectModel::RowPreparation>
rowPreparations(const ManagedObjectModel &model, const EntityDescription *entity, bool includesSubentities);

} // namespace keyranges
} // namespace coredata
