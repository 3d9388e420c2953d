/*
 * Reads an entity's rows from the stores noted at construction, opening a fresh connection for
 * each read. One method goes through the stores in turn on the calling thread; the other first
 * cuts each store into key ranges, then reads the ranges concurrently. Both go on past a store
 * that fails, answer false at the end and leave the last reported error in `error`.
 */
#include "TWStoredRowReader.h"

#include "Dispatch.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteStore.h"

#include <QtCore/QMutex>

#include <atomic>
#include <vector>

TWStoredRowReader::TWStoredRowReader(const coredata::PersistentStoreCoordinator &coordinator, Stores stores)
    : m_model(coordinator.managedObjectModel())
{
    for (const coredata::PersistentStore *store : coordinator.persistentStores())
        if (store->type() == coredata::SQLiteStoreType ||
            (stores == Stores::FilesAndMemory && store->type() == coredata::InMemoryStoreType))
            m_stores.append({store->path(), store->identifier()});
}

bool TWStoredRowReader::visitRows(const QString &entityName, const QStringList &propertyNames, const Visitor &visit,
                                  foundation::Error *error) const
{
    const coredata::EntityDescription *entity = m_model->entity(entityName);
    // An entity the model does not know has no rows to miss, so this counts as a full read and
    // leaves `error` untouched.
    if (!entity)
        return true;
    bool readAll = true;
    for (const Store &store : m_stores) {
        foundation::Error storeError;
        // Answering false to the connection ends only that store's read; this flag carries the
        // stop to the loop over the stores.
        bool stopped = false;
        const std::unique_ptr<coredata::SQLiteStore> connection =
            coredata::SQLiteStore::open(store.path, m_model, {true}, &storeError);
        if (connection)
            connection->visitRowsWithValues(
                entity, true, propertyNames, QString(), {}, QString(), 0, 0,
                [&](const coredata::RowReference &row, coredata::RowValues &values) {
                    stopped = !visit(store.identifier, row, values);
                    return !stopped;
                },
                &storeError);
        if (!storeError.isNull()) {
            readAll = false;
            if (error)
                *error = storeError;
        }
        if (stopped)
            break;
    }
    return readAll;
}

bool TWStoredRowReader::visitRowsInParts(const QString &entityName, const QStringList &propertyNames, int partsPerStore,
                                         const PartVisitor &visit, foundation::Error *error) const
{
    const coredata::EntityDescription *entity = m_model->entity(entityName);
    if (!entity)
        return true;
    struct Part {
        int number = 0;
        const Store *store = nullptr;
        qint64 firstKey = 0, lastKey = 0;
    };
    std::vector<Part> parts;
    bool readAll = true;
    // The worker threads report failures too, so `readAll` and `error` change only under this
    // lock.
    QMutex errorMutex;
    const auto fail = [&](const foundation::Error &partError) {
        QMutexLocker locker(&errorMutex);
        readAll = false;
        if (error)
            *error = partError;
    };
    for (int storeIndex = 0; storeIndex < m_stores.size(); ++storeIndex) {
        const Store &store = m_stores.at(storeIndex);
        foundation::Error storeError;
        const std::unique_ptr<coredata::SQLiteStore> connection =
            coredata::SQLiteStore::open(store.path, m_model, {true}, &storeError);
        std::vector<std::pair<qint64, qint64>> ranges;
        if (connection)
            ranges = connection->primaryKeyRanges(entity, partsPerStore, &storeError);
        if (!storeError.isNull())
            fail(storeError);
        // Each store reserves `partsPerStore` numbers even when it yields fewer ranges: with 4
        // parts and two ranges in the first store, the parts are 0 and 1, and the second store
        // starts at 4.
        for (size_t index = 0; index < ranges.size(); ++index)
            parts.push_back(
                {storeIndex * partsPerStore + int(index), &store, ranges[index].first, ranges[index].second});
    }
    std::atomic<bool> stopped = false;
    // The block borrows locals by reference and `readAll` is returned right after, so this relies
    // on the call coming back only when every part is done.
    foundation::concurrentlyPerform(qsizetype(parts.size()), [&](qsizetype index) {
        const Part &part = parts[size_t(index)];
        foundation::Error partError;
        const std::unique_ptr<coredata::SQLiteStore> connection =
            coredata::SQLiteStore::open(part.store->path, m_model, {true}, &partError);
        if (connection)
            connection->visitRowsWithValues(
                entity, true, propertyNames, QStringLiteral("t.pk BETWEEN ? AND ?"), {part.firstKey, part.lastKey},
                QStringLiteral("t.pk"), 0, 0,
                [&](const coredata::RowReference &row, coredata::RowValues &values) {
                    // Another part may have stopped the read since the last row. Relaxed order is
                    // enough, since the flag guards no other data.
                    if (stopped.load(std::memory_order_relaxed))
                        return false;
                    if (!visit(part.number, part.store->identifier, row, values))
                        stopped = true;
                    return !stopped.load(std::memory_order_relaxed);
                },
                &partError);
        if (!partError.isNull())
            fail(partError);
    });
    return readAll;
}
