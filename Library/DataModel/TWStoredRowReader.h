#pragma once

#include "Error.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace coredata {
class ManagedObjectModel;
class PersistentStoreCoordinator;
struct RowReference;
struct RowValues;
} // namespace coredata

// Reads stored rows straight from a coordinator's stores, through read-only connections of its own, so a worker can
// go through every item without a context and without making objects. Made on the coordinator's thread, read on
// any; it keeps no connection open between reads.
class TWStoredRowReader {
public:
    enum class Stores { Files, FilesAndMemory };
    TWStoredRowReader(const coredata::PersistentStoreCoordinator &coordinator, Stores stores);

    // `visit` gets each row with the store's identifier; it may take the values, and answers false to stop.
    using Visitor = std::function<bool(const QString &storeIdentifier, const coredata::RowReference &row,
                                       coredata::RowValues &values)>;
    // Every row of the entity and the entities below it in every store, with the named properties' values (see
    // coredata::SQLiteStore::visitRowsWithValues). A store that cannot be read is passed over; false with `error`
    // set when one could not.
    bool visitRows(const QString &entityName, const QStringList &propertyNames, const Visitor &visit,
                   foundation::Error *error) const;

    // The same rows read side by side: each store's table is cut into up to `partsPerStore` ranges of primary keys,
    // each read on a thread of its own through a connection of its own. `visit` is called from those threads at once,
    // never for one part from two; parts are numbered from 0, in store order and then key order, below
    // partCount(partsPerStore), so joining them in number order gives the order visitRows gives. When `visit`
    // answers false the other parts stop soon after.
    using PartVisitor = std::function<bool(int part, const QString &storeIdentifier, const coredata::RowReference &row,
                                           coredata::RowValues &values)>;
    bool visitRowsInParts(const QString &entityName, const QStringList &propertyNames, int partsPerStore,
                          const PartVisitor &visit, foundation::Error *error) const;
    int partCount(int partsPerStore) const { return int(m_stores.size()) * partsPerStore; }

    const std::shared_ptr<const coredata::ManagedObjectModel> &model() const { return m_model; }

private:
    struct Store {
        QString path;
        QString identifier;
    };
    std::shared_ptr<const coredata::ManagedObjectModel> m_model;
    QList<Store> m_stores;
};
