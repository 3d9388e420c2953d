#pragma once

#include "Error.h"
#include "SQLiteStore.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <atomic>
#include <functional>
#include <memory>

namespace coredata {

class ManagedObjectModel;
class ModelVersions;

inline const QString SQLiteStoreType = QStringLiteral("SQLite");
inline const QString InMemoryStoreType = QStringLiteral("InMemory");
inline const QString StoreUUIDKey = QStringLiteral("NSStoreUUID");
inline const QString StoreModelVersionHashesKey = QStringLiteral("NSStoreModelVersionHashes");
inline const QString StoreModelVersionIdentifiersKey = QStringLiteral("NSStoreModelVersionIdentifiers");
inline const QString PersistentStoreCoordinatorStoresDidChangeNotification =
    QStringLiteral("NSPersistentStoreCoordinatorStoresDidChangeNotification");

// One store added to a coordinator: where it is, how it was opened and its metadata. Owned by the coordinator.
class PersistentStore {
public:
    const QString &type() const { return m_type; }
    const QString &identifier() const { return m_identifier; }
    // The database file, or the shared in-memory database's name.
    const QString &path() const { return m_path; }
    bool isReadOnly() const { return m_readOnly; }

private:
    friend class PersistentStoreCoordinator;
    QString m_type;
    QString m_identifier;
    QString m_path;
    bool m_readOnly = false;
    bool m_leavesNoFiles = false;
    QVariantMap m_metadata;
    bool m_metadataNeedsSaving = false;
    // Keeps an in-memory database alive, and serves the coordinator's own reads.
    std::unique_ptr<SQLiteStore> m_connection;
};

// What one save wrote, as plain values any thread may read: the rows inserted and updated with the values saved
// (and, for updates, the keys the save changed), and the rows deleted.
struct SavedChanges {
    struct Row {
        QString storeIdentifier;
        RowReference row;
        RowValues values;
        QSet<QString> changedKeys;
    };
    QList<Row> inserted, updated, deleted;
};

// The stores of one model. Contexts open their own connection to each store; the coordinator keeps the list of
// stores and their metadata. Any thread.
class PersistentStoreCoordinator {
public:
    explicit PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model);
    ~PersistentStoreCoordinator();

    const std::shared_ptr<const ManagedObjectModel> &managedObjectModel() const { return m_model; }

    struct StoreOptions {
        bool readOnly = false;
        // With readOnly: creates none of the store's log or shared-memory files, for readers in other processes.
        bool leavesNoFiles = false;
        // A store written with another shipped version is migrated to this coordinator's model before it opens.
        bool migrateAutomatically = false;
        // Where the version a store was written with is looked up when it needs migrating.
        std::shared_ptr<const ModelVersions> modelVersions;
        // Called after each migrated row with the rows done and the total; false abandons the migration.
        std::function<bool(qint64 migrated, qint64 total)> migrationProgress;
    };
    // Opens the store (creating an SQLite file when missing) and records the model it is written with.
    // A store written with another model is refused (PersistentStoreIncompatibleVersionHashError) unless it may
    // be migrated; one written with no shipped version (MigrationMissingSourceModelError) is left untouched.
    // An in-memory store ignores `path`. Null with `error` set on failure.
    PersistentStore *addPersistentStore(const QString &type, const QString &path, StoreOptions options,
                                        foundation::Error *error);
    bool removePersistentStore(PersistentStore *store, foundation::Error *error);
    QList<PersistentStore *> persistentStores() const;
    // Changes whenever a store is added or removed.
    quint64 storesGeneration() const { return m_storesGeneration; }
    PersistentStore *persistentStoreForIdentifier(const QString &identifier) const;
    PersistentStore *persistentStoreForPath(const QString &path) const;
    // Where new objects go when nobody assigns them: the first store that can be written.
    PersistentStore *defaultStoreForNewObjects() const;

    QVariantMap metadataForPersistentStore(const PersistentStore *store) const;
    // Kept for the next save of any context, even one without object changes. Setting the same value changes nothing.
    void setMetadata(const QVariantMap &metadata, PersistentStore *store);
    bool metadataNeedsSaving(const PersistentStore *store) const;
    // The metadata to write with the next save, taken by the saving context; empty when nothing is pending.
    std::optional<QVariantMap> takeMetadataNeedingSave(PersistentStore *store);
    void metadataSaveFailed(PersistentStore *store);

    // A store file's metadata, read without adding it and without a model.
    static QVariantMap metadataForPersistentStoreOfType(const QString &type, const QString &path,
                                                        foundation::Error *error);

    // Opens a connection to the store for one context's exclusive use.
    std::unique_ptr<SQLiteStore> openConnection(const PersistentStore *store, foundation::Error *error) const;
    // Opens, later and on any thread, a connection that only reads the store (the store may be gone by then).
    using ConnectionOpener = std::function<std::unique_ptr<SQLiteStore>(foundation::Error *error)>;
    ConnectionOpener readingConnectionOpener(const PersistentStore *store) const;

    // Lets the contexts on this coordinator hear of each other's saves. An observer is called on the saving
    // context's thread, after the save, with that context as `sender`; it may be removed on any thread.
    using SaveObserver = std::function<void(const void *sender, const std::shared_ptr<const SavedChanges> &changes)>;
    quint64 addSaveObserver(SaveObserver observer);
    void removeSaveObserver(quint64 token);
    // Whether any observer but the one named listens, so a save need not describe itself to nobody.
    bool hasSaveObservers(quint64 except) const;
    void announceSave(const void *sender, const std::shared_ptr<const SavedChanges> &changes);

private:
    // Brings an existing store file to this coordinator's model, or explains why it can't be opened with it.
    bool prepareStoreFile(const QString &path, const StoreOptions &options, foundation::Error *error) const;

    std::shared_ptr<const ManagedObjectModel> m_model;
    mutable QMutex m_mutex;
    std::vector<std::unique_ptr<PersistentStore>> m_stores;
    std::atomic<quint64> m_storesGeneration = 0;
    QHash<quint64, SaveObserver> m_saveObservers; // under m_mutex
    quint64 m_lastSaveObserverToken = 0;
};

} // namespace coredata
