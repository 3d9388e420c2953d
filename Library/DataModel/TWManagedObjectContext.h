#pragma once

#include "LifetimeOwner.h"
#include "ManagedObjectContext.h"
#include "Timer.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <memory>
#include <optional>

class BKNotificationObserver;
class TWManagedObject;
class TWManagedObjectClass;

namespace coredata {
class EntityDescription;
class FetchRequest;
struct FetchRequestTemplate;
} // namespace coredata
namespace foundation {
class Error;
class Predicate;
class Timer;
} // namespace foundation

// Raised by saveAndRaiseOnError when a save fails; user info "simplifiedDescription" (text) and "error".
inline const QString TWManagedObjectContextSaveDidFailException =
    QStringLiteral("TWManagedObjectContextSaveDidFailException");

// The object context of every store the application writes. On top of the object store's context it saves by
// itself a short time after the changes stop (never later than a fixed time after the first unsaved change), finds
// objects by UUID without store fetches in the common cases, deletes objects whose required relationships are no
// longer met at the end of every change cycle, and sweeps dangling objects. Create with
// foundation::makeOwned<TWManagedObjectContext>(type). Used on its own queue only (the main thread for a
// main-queue context). The UUID index has no lock: only the context's queue touches it, and a change of the store
// list made on another thread drops it through that queue.
class TWManagedObjectContext : public coredata::ManagedObjectContext, public foundation::LifetimeOwner {
public:
    explicit TWManagedObjectContext(ConcurrencyType type = ConcurrencyType::MainQueue);
    ~TWManagedObjectContext() override;

    // Drops the UUID index, sets the coordinator and watches its store list (a change drops the index again).
    void setPersistentStoreCoordinator(std::shared_ptr<coredata::PersistentStoreCoordinator> coordinator) override;

    // The store's change cycle, then deletion of inserted and updated objects whose required relationships are
    // unmet (repeated until nothing more falls), then an automatic save when one is due.
    void processPendingChanges() override;
    // Clears the automatic-save timer and deadline (even when the save fails), saves, and brings the saved-UUID set
    // up to date once the save has succeeded.
    bool save(foundation::Error *error) override;
    // Schedules the automatic save: automaticSaveMinDelay from now, but never beyond the deadline that the first
    // unsaved change set automaticSaveMaxDelay ahead; saves at once when that moment has passed.
    void saveSoon();
    // Saves; on failure logs and raises foundation::Exception named TWManagedObjectContextSaveDidFailException.
    virtual void saveAndRaiseOnError();

    bool savesAutomatically() const { return m_savesAutomatically; }
    // Turning it on while the context has changes schedules a save.
    void setSavesAutomatically(bool savesAutomatically);
    // Seconds; 2.0 and 10.0 unless changed.
    double automaticSaveMinDelay() const { return m_automaticSaveMinDelay; }
    void setAutomaticSaveMinDelay(double seconds) { m_automaticSaveMinDelay = seconds; }
    double automaticSaveMaxDelay() const { return m_automaticSaveMaxDelay; }
    void setAutomaticSaveMaxDelay(double seconds) { m_automaticSaveMaxDelay = seconds; }
    // When the pending automatic save will happen at the latest (on the timers' clock); none while nothing is due.
    std::optional<foundation::Timer::TimePoint> saveDeadline() const { return m_saveDeadline; }
    // Whether an automatic save is scheduled.
    bool hasScheduledSave() const;

    QString name() const;
    void setName(const QString &name);
    // "<Class 0x…: name>", or "(no name)" for an unnamed context.
    QString description() const;
    virtual QString className() const;

    // UUID index. Called by TWManagedObject when an object is fetched (new UUID only), when its uuidString changes
    // (both) and when it is about to be deleted (old UUID only); empty strings count as none.
    void registerUUID(const QString &uuid, TWManagedObject *object, const QString &oldUUID);
    // The object of the entity (or a sub-entity) with that UUID, or null.
    std::shared_ptr<TWManagedObject> managedObjectWithUUIDString(const QString &uuid,
                                                                 const coredata::EntityDescription *entity);
    // As above with the entity named by the class's entity name in this context's model.
    std::shared_ptr<TWManagedObject> managedObjectWithUUIDString(const QString &uuid,
                                                                 const TWManagedObjectClass &subclass);
    template <class Class> std::shared_ptr<Class> managedObjectWithUUIDString(const QString &uuid)
    {
        return std::dynamic_pointer_cast<Class>(managedObjectWithUUIDString(uuid, Class::classObject()));
    }
    // The objects of the class's entity (or a sub-entity) with these UUIDs, in their order, leaving out those not
    // found. Objects the context holds come from the index; the others are fetched together, as a search's matches
    // can run to the whole library.
    QList<std::shared_ptr<TWManagedObject>> managedObjectsWithUUIDStrings(const QList<QString> &uuids,
                                                                          const TWManagedObjectClass &subclass);
    // The same at the UUIDs' positions: null where none is found.
    QList<std::shared_ptr<TWManagedObject>> managedObjectsAtUUIDStrings(const QList<QString> &uuids,
                                                                        const TWManagedObjectClass &subclass);
    template <class Class> QList<std::shared_ptr<Class>> managedObjectsWithUUIDStrings(const QList<QString> &uuids)
    {
        QList<std::shared_ptr<Class>> objects;
        objects.reserve(uuids.size());
        for (const auto &object : managedObjectsWithUUIDStrings(uuids, Class::classObject()))
            if (auto cast = std::dynamic_pointer_cast<Class>(object))
                objects.append(std::move(cast));
        return objects;
    }
    // Store fetches made by UUID lookups so far (building the saved-UUID set counts one per fetch), for diagnostics.
    quint64 uuidLookupFetchCount() const { return m_uuidLookupFetchCount; }

    // Deletes the object when one of its required relationships (not optional, minimum count above 0) is nil or
    // short of its minimum; true when it did.
    bool deleteManagedObjectIfRequiredRelationshipsNotMet(const std::shared_ptr<coredata::ManagedObject> &object);
    // Deletes objects whose owning relationships are all empty, pass after pass until a pass deletes nothing.
    void deleteDanglingManagedObjects();

    // The last object of exactly the named entity whose keys have the given values, or (when asked to create) a
    // new one with those values; null when none and creation is not asked for, or when the fetch fails (logged and
    // presented). A value may be TWEvaluatedObjectValue(): it stands for the object itself.
    std::shared_ptr<coredata::ManagedObject>
    singletonManagedObjectWithEntityName(const QString &entityName, const QVariantMap &requiredKeysAndValues,
                                         bool *singletonIsNew = nullptr, bool createIfNeeded = true);

    // Readable text of a save or validation error.
    static QString simplifiedDescriptionFromValidationError(const foundation::Error &error);
    // A predicate that tests one object in memory against the request's entity and predicate; null for no request.
    static std::shared_ptr<const foundation::Predicate>
    predicateWithFetchRequest(const coredata::FetchRequest *request);
    // "fetchUUIDStringFrom" followed by the entity name.
    static QString fetchByUUIDTemplateNameForEntityName(const QString &entityName);
    // The template that finds an object of the entity by the substitution variable "uuidStringValue".
    static coredata::FetchRequestTemplate fetchByUUIDTemplateForEntity(const coredata::EntityDescription &entity);

protected:
    // The action of the store-list observer: forgets the saved-UUID set and the UUID map.
    void dropUUIDIndex();
    void reserveRoomForObjects(qsizetype count) override;

private:
    struct UUIDIndex;
    // None when a store could not be read.
    std::optional<QSet<QString>> fetchAllSavedUUIDStrings();
    // The entity of this context's model standing for `entity` when it is a managed-object entity, else null.
    const coredata::EntityDescription *managedObjectEntity(const coredata::EntityDescription *entity) const;
    // The indexed object with that UUID; `settled` tells whether the index's answer stands (else ask the store).
    std::shared_ptr<TWManagedObject>
    indexedObjectWithUUIDString(const QString &uuid, const coredata::EntityDescription &entity, bool *settled);
    std::shared_ptr<TWManagedObject> fetchObjectWithUUIDString(const QString &uuid,
                                                               const coredata::EntityDescription &entity);
    bool sweepDanglingObjectsOnce();

    std::shared_ptr<BKNotificationObserver> m_persistentStoresChangedObserver;
    std::shared_ptr<foundation::Timer> m_saveSoonTimer;
    std::optional<foundation::Timer::TimePoint> m_saveDeadline;
    bool m_saving = false;
    // Whether the change cycle since the last processPendingChanges had changes; only those schedule a save.
    bool m_changedSinceLastCycle = false;
    quint64 m_objectsDidChangeToken = 0;
    quint64 m_uuidLookupFetchCount = 0;
    mutable QMutex m_nameMutex;
    QString m_name;
    bool m_savesAutomatically = false;
    double m_automaticSaveMinDelay = 2.0;
    double m_automaticSaveMaxDelay = 10.0;
    std::unique_ptr<UUIDIndex> m_uuidIndex;
};

// The value of a singleton request's key that stands for the object itself (the evaluated object).
QVariant TWEvaluatedObjectValue();

using TWManagedObjectContextPtr = std::shared_ptr<TWManagedObjectContext>;
