#include "TWStoredRowReader.h"

#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteStore.h"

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
    if (!entity)
        return true;
    bool readAll = true;
    for (const Store &store : m_stores) {
        foundation::Error storeError;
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
