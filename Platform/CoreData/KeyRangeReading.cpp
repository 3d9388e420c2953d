/*
 * Splits the reading of one entity's rows into ranges of primary keys, each to be read through a
 * connection of its own. keyRanges collects the ranges store by store and gives no answer at all
 * when one store fails; a range then narrows a fetch's SQL to itself, and rowPreparations supplies
 * what to prepare from the rows by entity.
 */
#include "KeyRangeReading.h"

#include "SQLiteStore.h"

#include <algorithm>

namespace coredata::keyranges {

QString KeyRange::condition(const QString &fetchCondition) const
{
    // The fetch's condition is put in parentheses so that an OR inside it cannot reach past the
    // range: "a OR b" becomes "(a OR b) AND t.pk BETWEEN ? AND ?".
    return (fetchCondition.isEmpty() ? QString() : QStringLiteral("(%1) AND ").arg(fetchCondition)) +
           QStringLiteral("t.pk BETWEEN ? AND ?");
}

QVariantList KeyRange::parameters(const QVariantList &fetchParameters) const
{
    // The two keys go last because their placeholders come last in the condition.
    return fetchParameters + QVariantList{firstKey, lastKey};
}

std::optional<KeyRanges> keyRanges(const PersistentStoreCoordinator &coordinator,
                                   const ConnectionForStore &connectionForStore, const EntityDescription *entity,
                                   int count)
{
    const QList<PersistentStore *> stores = coordinator.persistentStores();
    if (std::any_of(stores.cbegin(), stores.cend(),
                    [](const PersistentStore *store) { return store->type() == InMemoryStoreType; }))
        return std::nullopt;
    KeyRanges ranges;
    for (PersistentStore *store : stores) {
        foundation::Error error;
        std::vector<std::pair<qint64, qint64>> keys;
        if (SQLiteStore *connection = connectionForStore(store, &error))
            keys = connection->primaryKeyRanges(entity, count, &error);
        if (!error.isNull())
            return std::nullopt;
        // The identifier list does not hold this store yet, so its size is the store's index: 0
        // for the first.
        for (const auto &[firstKey, lastKey] : keys)
            ranges.ranges.push_back(
                {int(ranges.storeIdentifiers.size()), firstKey, lastKey, coordinator.readingConnectionOpener(store)});
        ranges.storeIdentifiers.append(store->identifier());
    }
    return ranges;
}

QHash<const EntityDescription *, ManagedObjectModel::RowPreparation>
rowPreparations(const ManagedObjectModel &model, const EntityDescription *entity, bool includesSubentities)
{
    QHash<const EntityDescription *, ManagedObjectModel::RowPreparation> preparations;
    for (const EntityDescription *kind :
         includesSubentities ? entity->selfAndDescendants() : QList<const EntityDescription *>{entity})
        if (ManagedObjectModel::RowPreparation preparation = model.rowPreparation(kind->managedObjectClassName()))
            preparations.insert(kind, std::move(preparation));
    return preparations;
}

} // namespace coredata::keyranges
