#pragma once

#include "Error.h"
#include "KeyValueObject.h"
#include "ManagedObjectID.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <any>
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace foundation {
class SerialQueue;
}

namespace coredata {

class AttributeStorage;
class EntityDescription;
class FetchRequest;
class ManagedObject;
class ManagedObjectModel;
class PersistentStore;
class PersistentStoreCoordinator;
class PropertyDescription;
class SQLiteStore;
struct RowReference;
struct RowValues;
struct SavedChanges;

inline const QString ManagedObjectContextObjectsDidChangeNotification =
    QStringLiteral("NSManagedObjectContextObjectsDidChangeNotification");
inline const QString ManagedObjectContextWillSaveNotification =
    QStringLiteral("NSManagedObjectContextWillSaveNotification");
inline const QString ManagedObjectContextDidSaveNotification =
    QStringLiteral("NSManagedObjectContextDidSaveNotification");
// User-info keys of the change notifications; the values are lists of object values.
inline const QString InsertedObjectsKey = QStringLiteral("inserted");
inline const QString UpdatedObjectsKey = QStringLiteral("updated");
inline const QString DeletedObjectsKey = QStringLiteral("deleted");
inline const QString RefreshedObjectsKey = QStringLiteral("refreshed");
inline const QString InvalidatedObjectsKey = QStringLiteral("invalidated");
inline const QString InvalidatedAllObjectsKey = QStringLiteral("invalidatedAll");

// Validation errors of a save, in the platform's codes and keys.
enum ValidationErrorCode {
    ManagedObjectValidationError = 1550,
    ValidationMultipleErrorsError = 1560,
    ValidationMissingMandatoryPropertyError = 1570,
    ValidationRelationshipLacksMinimumCountError = 1580,
    ValidationRelationshipExceedsMaximumCountError = 1590,
    ValidationRelationshipDeniedDeleteError = 1600,
    ManagedObjectReferentialIntegrityError = 133000,
};
inline const QString ValidationObjectErrorKey = QStringLiteral("NSValidationErrorObject");
inline const QString ValidationKeyErrorKey = QStringLiteral("NSValidationErrorKey");
inline const QString ValidationValueErrorKey = QStringLiteral("NSValidationErrorValue");
inline const QString DetailedErrorsKey = QStringLiteral("NSDetailedErrors");

// A scratch pad of objects over a coordinator's stores: it inserts, changes and deletes objects, finds them by
// fetch or ID, and saves the changes. A main-queue context is used on the main thread and processes its
// pending changes at the end of every pass of the event loop; a private-queue context runs its work on its own
// serial queue through perform and performAndWait. Each context has its own database connections. A main-queue
// context takes in what the other contexts on its coordinator save, on the main thread: the objects-did-change
// notification then lists the inserted, updated and deleted objects. The last reference may be dropped on any thread.
// The sources: ManagedObjectContext.cpp (queues, identity, stores),
// ...Changes.cpp (change tracking), ...Fetching.cpp and ...Saving.cpp.
class ManagedObjectContext : public foundation::KeyValueObject,
                             public std::enable_shared_from_this<ManagedObjectContext> {
public:
    enum class ConcurrencyType { MainQueue, PrivateQueue };

    explicit ManagedObjectContext(ConcurrencyType type = ConcurrencyType::MainQueue);
    ~ManagedObjectContext() override;

    ConcurrencyType concurrencyType() const { return m_concurrencyType; }
    const std::shared_ptr<PersistentStoreCoordinator> &persistentStoreCoordinator() const { return m_coordinator; }
    virtual void setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator);

    // Runs `work` on the context's queue, later; pending changes are processed after it.
    void perform(std::function<void()> work);
    // Runs `work` on the context's queue and waits for it; runs it at once when already there.
    void performAndWait(const std::function<void()> &work);
    // True on the thread the context may be used on now: the main thread for a main-queue context, the thread
    // running its queue's work for a private-queue one.
    bool isOnContextQueue() const;

    std::shared_ptr<ManagedObject> insertNewObjectForEntityForName(const QString &entityName);
    void deleteObject(const std::shared_ptr<ManagedObject> &object);
    void assignObjectToPersistentStore(const std::shared_ptr<ManagedObject> &object, PersistentStore *store);
    // Gives inserted objects their permanent IDs now (writing nothing else).
    bool obtainPermanentIDsForObjects(const QList<std::shared_ptr<ManagedObject>> &objects, foundation::Error *error);

    // The registered object, or a fault for it (which may turn out not to exist).
    std::shared_ptr<ManagedObject> objectWithID(const ManagedObjectID &id);
    // The object with its values; null with an error when it does not exist.
    std::shared_ptr<ManagedObject> existingObjectWithID(const ManagedObjectID &id, foundation::Error *error);
    std::shared_ptr<ManagedObject> objectRegisteredForID(const ManagedObjectID &id) const;
    // The ID named by a URI representation, when its store belongs to this context's coordinator.
    ManagedObjectID managedObjectIDForURIRepresentation(const QUrl &uri) const;

    QList<std::shared_ptr<ManagedObject>> executeFetchRequest(const FetchRequest &request, foundation::Error *error);
    QList<ManagedObjectID> executeFetchRequestForObjectIDs(const FetchRequest &request, foundation::Error *error);
    QList<QVariantMap> executeFetchRequestForDictionaries(const FetchRequest &request, foundation::Error *error);
    // -1 with an error on failure.
    qint64 countForFetchRequest(const FetchRequest &request, foundation::Error *error);
    // How many fetch requests of any kind (objects, IDs, dictionaries, counts) callers have executed here, failed
    // ones included: a diagnostic that shows when work is fetched again rather than shared.
    quint64 executedFetchRequestCount() const { return m_executedFetchRequestCount.load(std::memory_order_relaxed); }

    // Applies delete rules and posts the objects-did-change notification for what changed since the last one.
    virtual void processPendingChanges();
    QList<std::shared_ptr<ManagedObject>> insertedObjects() const;
    QList<std::shared_ptr<ManagedObject>> updatedObjects() const;
    QList<std::shared_ptr<ManagedObject>> deletedObjects() const;
    QList<std::shared_ptr<ManagedObject>> registeredObjects() const;
    // With YES every registered object stays alive while it is registered (until its deletion is saved, the context
    // is reset or goes), so an object found once is not fetched again. NO by default.
    bool retainsRegisteredObjects() const { return m_retainsRegisteredObjects; }
    void setRetainsRegisteredObjects(bool retains);
    // Observable under the key "hasChanges".
    bool hasChanges() const { return m_hasChanges; }

    // Validates and writes every change; on failure nothing is written and the changes stay in the context. Only
    // when a store fails to commit after others did are the changes those took saved and announced, and the rest
    // stays to be saved again.
    virtual bool save(foundation::Error *error);
    // Turns the object back into a fault; without merging its unsaved changes are dropped.
    void refreshObject(const std::shared_ptr<ManagedObject> &object, bool mergeChanges);
    // Forgets every object.
    void reset();

    QVariantMap &userInfo() { return m_userInfo; }

    QVariant valueForKey(const QString &key) const override;

protected:
    // Makes room at once in the tables of registered objects for this many objects in all, so a large first fetch
    // does not have them grow, each by moving every entry, while its objects come in. Only room for the fetch's own
    // count: its objects may be registered already (a later fetch of the same items), and moving every entry to make
    // room for them again would hold the thread for as long. Subclasses with tables of their own add to it.
    virtual void reserveRoomForObjects(qsizetype count);

private:
    QList<std::shared_ptr<ManagedObject>>
    changedObjectsWhere(const std::function<bool(const ManagedObject &)> &test) const;
    friend class ManagedObject;
    friend class PiecewiseFetch;
    friend class FirstObjectsFetch;

    struct Connection;
    // The entity's property named `key`, or null; what ManagedObject's key-value coding looks keys up with.
    const PropertyDescription *propertyNamed(const EntityDescription *entity, const QString &key);
    SQLiteStore *connectionForStore(PersistentStore *store, foundation::Error *error);
    PersistentStore *storeOfObject(const ManagedObject *object) const;
    std::shared_ptr<ManagedObject> makeObject(const EntityDescription *entity, const ManagedObjectID &id);
    void registerObject(const std::shared_ptr<ManagedObject> &object);
    void objectDidChange(ManagedObject *object);
    void updateHasChanges();
    bool fulfillFault(ManagedObject *object, foundation::Error *error);
    void applyRowValues(ManagedObject *object, const RowValues &values);
    // A row's attribute values as its object keeps them, transient ones at their defaults: made on any thread.
    static AttributeStorage storedAttributes(const EntityDescription *entity, const QList<QVariant> &values);
    void applyStoredValues(ManagedObject *object, AttributeStorage &&attributes,
                           const QList<std::optional<RowReference>> &toOne, std::any &&preparedValues = {});
    // An object of the entity's class holding a row's values and what its class prepared from them, in no context:
    // made and read on any thread for what its keys answer, never registered or saved.
    static std::shared_ptr<ManagedObject> detachedObject(const ManagedObjectModel &model,
                                                         const EntityDescription *entity, AttributeStorage &&attributes,
                                                         std::any &&preparedValues);
    // The object of a fetched row, given the row's values when it had none.
    std::shared_ptr<ManagedObject> objectForFetchedRow(const QString &storeIdentifier, const RowReference &row,
                                                       const RowValues &values);
    // The same, with the attributes already laid out (see storedAttributes) and what the class prepared from them.
    std::shared_ptr<ManagedObject> objectForFetchedRow(const QString &storeIdentifier, const RowReference &row,
                                                       AttributeStorage &&attributes,
                                                       const QList<std::optional<RowReference>> &toOne,
                                                       std::any &&preparedValues);
    bool hasChangedObjectsOfKind(const EntityDescription *entity, const FetchRequest &request) const;
    // The values an object's row is written with.
    RowValues rowValuesOf(const ManagedObject *object);
    // The rows its to-one relationships lead to, by relationship index, into `rows` (reused from row to row).
    void toOneRowsOf(const ManagedObject *object, QList<std::optional<RowReference>> &rows);
    // Takes in another context's save; an object's own unsaved changes win over the saved values.
    void mergeChangesFromSave(const SavedChanges &changes);
    void mergeSavedValues(ManagedObject *object, const QString &storeIdentifier, const RowValues &values,
                          const QSet<QString> &savedKeys);
    bool loadToMany(const ManagedObject *object, const QString &key);
    void applyDeleteRules(const std::shared_ptr<ManagedObject> &object);
    QList<std::shared_ptr<ManagedObject>> fetchObjects(const FetchRequest &request, foundation::Error *error);
    bool validateForSave(foundation::Error *error);
    // On failure, adds to `committed` the changed objects whose writes were committed nevertheless: those of the
    // stores that committed before a later store's commit failed. (On success every changed object was.)
    bool writeChanges(QSet<const ManagedObject *> *committed, foundation::Error *error);

    ConcurrencyType m_concurrencyType;
    std::shared_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<foundation::SerialQueue> m_queue;
    quint64 m_endOfPassToken = 0;
    quint64 m_saveObserverToken = 0;
    // By store identifier: a removed store's object may be reused for another.
    QHash<QString, std::shared_ptr<SQLiteStore>> m_connections;
    quint64 m_connectionsGeneration = 0;

    // One identity per stored row, so every reference to a row compares by identity; and every live object by
    // the identity of its ID.
    ManagedObjectID canonicalID(const ManagedObjectID &id);
    ManagedObjectID canonicalID(const EntityDescription *entity, const QString &storeIdentifier, qint64 primaryKey);
    QHash<ManagedObjectID, ManagedObjectID> m_canonicalIDs;
    QHash<const void *, std::weak_ptr<ManagedObject>> m_registered;
    bool m_retainsRegisteredObjects = false;
    QHash<const void *, std::shared_ptr<ManagedObject>> m_retained;
    // Objects with unsaved changes stay alive until the save.
    QHash<const ManagedObject *, std::shared_ptr<ManagedObject>> m_changed;
    // Store identifiers.
    QHash<const ManagedObject *, QString> m_assignedStores;

    // Since the last objects-did-change notification.
    QList<std::shared_ptr<ManagedObject>> m_pendingInserted, m_pendingUpdated, m_pendingDeleted, m_pendingRefreshed;
    // (Those waiting to be announced as inserted are marked so themselves.)
    QSet<const ManagedObject *> m_pendingUpdatedSet;
    QList<std::shared_ptr<ManagedObject>> m_deletionsToPropagate;
    // Objects inserted so far, which numbers each one as it comes.
    quint64 m_insertionCount = 0;

    // Properties recently looked up by key, by the address of the key's characters: callers name keys with the
    // same strings over and over. Entries belong to the coordinator's model.
    struct RecentProperty {
        const EntityDescription *entity = nullptr;
        const QChar *key = nullptr;
        const PropertyDescription *property = nullptr;
    };
    static constexpr int recentPropertyBits = 8;
    std::unique_ptr<std::array<RecentProperty, 1 << recentPropertyBits>> m_recentProperties;

    bool m_hasChanges = false;
    bool m_processingPendingChanges = false;
    std::atomic<quint64> m_executedFetchRequestCount = 0;
    QVariantMap m_userInfo;
};

using ManagedObjectContextPtr = std::shared_ptr<ManagedObjectContext>;

} // namespace coredata
