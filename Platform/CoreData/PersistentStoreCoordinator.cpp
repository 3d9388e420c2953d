/*
 * Opens the stores of one model, keeps them in a list with their metadata, and passes word of
 * saves to observers. A new store is built off the list: an existing file is checked or migrated,
 * the connection opened and the model recorded before others can see it. One non-recursive mutex
 * guards the list, the metadata and the observers, and is released before notifications and
 * observers run. Lookups walk a snapshot of raw pointers, which are valid until their store is
 * removed. Changed metadata waits in its store until a save takes it, and is flagged again if that
 * save fails.
 */
#include "PersistentStoreCoordinator.h"

#include "ModelVersions.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "SQLiteStore.h"
#include "StoreMigration.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

namespace coredata {

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const ManagedObjectModel> model)
    : m_model(std::move(model))
{}

PersistentStoreCoordinator::~PersistentStoreCoordinator() = default;

// Until the store joins the list it belongs to the local unique_ptr, so each early return closes
// its connection and leaves the list and the generation as they were.
PersistentStore *PersistentStoreCoordinator::addPersistentStore(const QString &type, const QString &path,
                                                                StoreOptions options, foundation::Error *error)
{
    auto store = std::make_unique<PersistentStore>();
    store->m_type = type;
    store->m_readOnly = options.readOnly;
    // Counts only together with readOnly: leavesNoFiles alone gives false here.
    store->m_leavesNoFiles = options.readOnly && options.leavesNoFiles;
    if (type == InMemoryStoreType) {
        // A shared-cache memory database lives while one connection to it is open: the coordinator's.
        store->m_path = QStringLiteral("file:memory-%1?mode=memory&cache=shared")
                            .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
        // A fresh memory database has nothing to read yet, so a request for read-only is dropped.
        store->m_readOnly = false;
    } else if (type == SQLiteStoreType) {
        // Made absolute so that a relative and an absolute spelling of one file compare equal in
        // the duplicate check below. Symbolic links are not resolved.
        store->m_path = QFileInfo(path).absoluteFilePath();
    } else {
        if (error)
            *error = foundation::Error(
                foundation::CocoaErrorDomain, 134000,
                {{foundation::LocalizedDescriptionKey, QStringLiteral("The store type “%1” is unknown.").arg(type)}});
        return nullptr;
    }
    // This lookup takes m_mutex itself, so it must not be called with the mutex held.
    if (persistentStoreForPath(store->m_path)) {
        if (error)
            *error = foundation::Error(foundation::CocoaErrorDomain, 134080,
                                       {{foundation::LocalizedDescriptionKey,
                                         QStringLiteral("The store at “%1” has already been added.").arg(path)}});
        return nullptr;
    }
    // A missing file skips this and is left to open(). Preparation comes first because a file of
    // another model version has to be migrated before it is opened with m_model.
    if (type == SQLiteStoreType && QFileInfo(store->m_path).isFile() &&
        !prepareStoreFile(store->m_path, options, error))
        return nullptr;
    store->m_connection = SQLiteStore::open(store->m_path, m_model, {store->m_readOnly, store->m_leavesNoFiles}, error);
    if (!store->m_connection)
        return nullptr;
    store->m_metadata = store->m_connection->metadata();
    store->m_identifier = store->m_connection->identifier();
    if (!store->m_readOnly) {
        // Record which model wrote the store, so a later version can tell whether it needs migrating.
        QVariantMap metadata = store->m_metadata;
        // insert() replaces just the two model keys; whatever else the metadata holds is kept.
        metadata.insert(StoreModelVersionHashesKey, m_model->entityVersionHashesByName());
        metadata.insert(StoreModelVersionIdentifiersKey, QVariantList{m_model->versionIdentifier()});
        // A store already recorded with this model is opened without a write transaction.
        if (metadata != store->m_metadata) {
            // The chain stops at the first step that fails, and any failure, even of the commit,
            // ends in the rollback.
            if (!store->m_connection->beginWriting(error) || !store->m_connection->writeMetadata(metadata, error) ||
                !store->m_connection->commitWriting(error)) {
                store->m_connection->rollbackWriting();
                return nullptr;
            }
            // Cached after the commit, so the copy in memory never runs ahead of the file.
            store->m_metadata = metadata;
        }
    }
    // Taken before the move below, which leaves `store` null.
    PersistentStore *added = store.get();
    {
        QMutexLocker lock(&m_mutex);
        m_stores.push_back(std::move(store));
        ++m_storesGeneration;
    }
    // Posted with the mutex released, so an observer may call persistentStores() without
    // deadlocking.
    foundation::NotificationCenter::defaultCenter().postNotification(
        PersistentStoreCoordinatorStoresDidChangeNotification, this,
        {{QStringLiteral("added"), QVariantList{added->identifier()}}});
    return added;
}

// True means the file may be opened, either as it is or after migration; false means `error`, if
// given, tells why not.
bool PersistentStoreCoordinator::prepareStoreFile(const QString &path, const StoreOptions &options,
                                                  foundation::Error *error) const
{
    // No error is asked for: a failed read that yields no version hashes counts as a file without
    // a recorded model.
    const QVariantMap metadata =
        SQLiteStore::metadataForStoreAtPath(path, nullptr, options.readOnly && options.leavesNoFiles);
    // A file without a recorded model (new, or not yet written by us) is for opening to judge.
    if (!metadata.contains(StoreModelVersionHashesKey) || m_model->isConfigurationCompatibleWithStoreMetadata(metadata))
        return true;
    const auto fail = [&](int code, const QString &reason) {
        if (error)
            *error = foundation::Error(
                foundation::CocoaErrorDomain, code,
                {{foundation::LocalizedDescriptionKey,
                  QStringLiteral("The library “%1” can’t be opened by this version of the application.")
                      .arg(QFileInfo(path).fileName())},
                 {foundation::LocalizedFailureReasonErrorKey, reason},
                 {foundation::FilePathErrorKey, path},
                 {StoreModelVersionIdentifiersKey, metadata.value(StoreModelVersionIdentifiersKey)}});
        return false;
    };
    // A null source has two meanings: with modelVersions, no known version matches; without them,
    // nobody could look. The first gives MigrationMissingSourceModelError, the second falls
    // through to the version hash error, even when migrateAutomatically is set.
    const auto source = options.modelVersions ? options.modelVersions->modelForStoreMetadata(metadata) : nullptr;
    if (options.modelVersions && !source)
        return fail(MigrationMissingSourceModelError,
                    QStringLiteral("It was written by a newer or unknown version of the application."));
    // Migration changes the file, so readOnly rules it out even when the source model is known.
    if (!options.migrateAutomatically || options.readOnly || !source)
        return fail(PersistentStoreIncompatibleVersionHashError,
                    QStringLiteral("It was written with another version of the data model."));
    return StoreMigration::migrateStore(path, *source, m_model, options.migrationProgress, error);
}

// On success the store is destroyed and the caller's pointer dangles.
bool PersistentStoreCoordinator::removePersistentStore(PersistentStore *store, foundation::Error *error)
{
    QString identifier;
    {
        QMutexLocker lock(&m_mutex);
        // Compares addresses without dereferencing `store`, so null or a pointer from another
        // coordinator simply isn't found.
        const auto found =
            std::find_if(m_stores.begin(), m_stores.end(), [&](const auto &s) { return s.get() == store; });
        if (found == m_stores.end()) {
            if (error)
                *error = foundation::Error(foundation::CocoaErrorDomain, 134000,
                                           {{foundation::LocalizedDescriptionKey,
                                             QStringLiteral("The store isn’t part of this coordinator.")}});
            return false;
        }
        // Copied because the erase below destroys the store, while the notification still needs
        // its identifier.
        identifier = store->identifier();
        // Closes the coordinator's connection too; an in-memory database is lost once no other
        // connection holds it open.
        m_stores.erase(found);
        ++m_storesGeneration;
    }
    foundation::NotificationCenter::defaultCenter().postNotification(
        PersistentStoreCoordinatorStoresDidChangeNotification, this,
        {{QStringLiteral("removed"), QVariantList{identifier}}});
    return true;
}

// The lock covers the copying of the list, not the life of the stores: a pointer in the result
// dangles once its store is removed.
QList<PersistentStore *> PersistentStoreCoordinator::persistentStores() const
{
    QMutexLocker lock(&m_mutex);
    QList<PersistentStore *> stores;
    for (const auto &store : m_stores)
        stores.append(store.get());
    return stores;
}

PersistentStore *PersistentStoreCoordinator::persistentStoreForIdentifier(const QString &identifier) const
{
    for (PersistentStore *store : persistentStores())
        if (store->identifier() == identifier)
            return store;
    return nullptr;
}

// Matches the stored form exactly: an SQLite file is found by its absolute path, not by a relative
// one.
PersistentStore *PersistentStoreCoordinator::persistentStoreForPath(const QString &path) const
{
    for (PersistentStore *store : persistentStores())
        if (store->path() == path)
            return store;
    return nullptr;
}

// Goes by the order of adding: with a read-only store first and a writable one second, the second
// is returned. Null when none can be written.
PersistentStore *PersistentStoreCoordinator::defaultStoreForNewObjects() const
{
    for (PersistentStore *store : persistentStores())
        if (!store->isReadOnly())
            return store;
    return nullptr;
}

QVariantMap PersistentStoreCoordinator::metadataForPersistentStore(const PersistentStore *store) const
{
    QMutexLocker lock(&m_mutex);
    return store ? store->m_metadata : QVariantMap();
}

// Changes memory alone and raises the flag. An equal value returns early and leaves the flag as it
// is, so a change already pending stays pending.
void PersistentStoreCoordinator::setMetadata(const QVariantMap &metadata, PersistentStore *store)
{
    QMutexLocker lock(&m_mutex);
    if (!store || store->m_metadata == metadata)
        return;
    store->m_metadata = metadata;
    store->m_metadataNeedsSaving = true;
}

// `store` must not be null here, unlike in metadataForPersistentStore.
bool PersistentStoreCoordinator::metadataNeedsSaving(const PersistentStore *store) const
{
    QMutexLocker lock(&m_mutex);
    return store->m_metadataNeedsSaving;
}

// Clearing the flag and copying the metadata under one lock gives a pending change to a single
// saver. A setMetadata call during that save raises the flag again, so its value goes with the
// next one.
std::optional<QVariantMap> PersistentStoreCoordinator::takeMetadataNeedingSave(PersistentStore *store)
{
    QMutexLocker lock(&m_mutex);
    if (!store->m_metadataNeedsSaving)
        return std::nullopt;
    store->m_metadataNeedsSaving = false;
    return store->m_metadata;
}

// Raises the flag without restoring the taken value: the next save takes the current metadata,
// including anything set meanwhile.
void PersistentStoreCoordinator::metadataSaveFailed(PersistentStore *store)
{
    QMutexLocker lock(&m_mutex);
    store->m_metadataNeedsSaving = true;
}

QVariantMap PersistentStoreCoordinator::metadataForPersistentStoreOfType(const QString &type, const QString &path,
                                                                         foundation::Error *error)
{
    Q_UNUSED(type)
    return SQLiteStore::metadataForStoreAtPath(path, error);
}

// For an in-memory store the path names the shared database, so the new connection sees the same
// data as the coordinator's.
std::unique_ptr<SQLiteStore> PersistentStoreCoordinator::openConnection(const PersistentStore *store,
                                                                        foundation::Error *error) const
{
    return SQLiteStore::open(store->path(), m_model, {store->isReadOnly(), store->m_leavesNoFiles}, error);
}

PersistentStoreCoordinator::ConnectionOpener
PersistentStoreCoordinator::readingConnectionOpener(const PersistentStore *store) const
{
    // Captures copies rather than the store pointer, so the opener can run after the store is
    // removed. The `true` makes the connection read-only even for a writable store.
    return [path = store->path(), model = m_model, options = SQLiteStore::Options{true, store->m_leavesNoFiles}](
               foundation::Error *error) { return SQLiteStore::open(path, model, options, error); };
}

quint64 PersistentStoreCoordinator::addSaveObserver(SaveObserver observer)
{
    QMutexLocker locker(&m_mutex);
    // Incremented before use, so the first token is 1 and 0 never names an observer.
    m_saveObservers.insert(++m_lastSaveObserverToken, std::move(observer));
    return m_lastSaveObserverToken;
}

// An announcement already under way works on its own copy, so the observer may still be called
// after this returns.
void PersistentStoreCoordinator::removeSaveObserver(quint64 token)
{
    QMutexLocker locker(&m_mutex);
    m_saveObservers.remove(token);
}

bool PersistentStoreCoordinator::hasSaveObservers(quint64 except) const
{
    QMutexLocker locker(&m_mutex);
    // With one observer, passing its own token compares 1 > 1 and gives false; passing a token not
    // registered compares 1 > 0 and gives true.
    return m_saveObservers.size() > (m_saveObservers.contains(except) ? 1 : 0);
}

void PersistentStoreCoordinator::announceSave(const void *sender, const std::shared_ptr<const SavedChanges> &changes)
{
    // Called without the lock, so an observer may add or remove observers.
    QList<SaveObserver> observers;
    {
        QMutexLocker locker(&m_mutex);
        // values() of a QHash has no set order, so observers must not rely on being called in the
        // order they were added.
        observers = m_saveObservers.values();
    }
    for (const SaveObserver &observer : std::as_const(observers))
        observer(sender, changes);
}

} // namespace coredata
