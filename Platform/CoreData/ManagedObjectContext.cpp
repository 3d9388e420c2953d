/*
 * Holds the part of a context that decides where its work runs, which object stands for which
 * stored row, and which store connection serves it. Row IDs are first mapped to one shared
 * identity, and live objects are then found by that identity, so a lookup returns the registered
 * object or makes a fault in its place. Stores are reached through the coordinator, which must be
 * set before objects are made or connections opened. Saves made by other contexts arrive through
 * an observer on that coordinator and are merged on the main thread.
 */
#include "ManagedObjectContext.h"

#include "Dispatch.h"
#include "ManagedObject.h"
#include "ManagedObjectContextPrivate.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "RunLoop.h"
#include "SQLiteStore.h"
#include "SerialQueue.h"

#include <QtCore/QUrl>

#include <cstring>

namespace coredata {

using detail::storeError;

// A private-queue context registers no end-of-pass action, so its token stays 0, which the
// destructor reads as nothing to remove.
ManagedObjectContext::ManagedObjectContext(ConcurrencyType type) : m_concurrencyType(type)
{
    if (type == ConcurrencyType::PrivateQueue) {
        m_queue = std::make_unique<foundation::SerialQueue>(QStringLiteral("ManagedObjectContext"));
        return;
    }
    // Before the undo manager closes its group, so changes made while processing undo with the user's edit. The
    // action keeps the context alive while it runs, and skips one whose last owner is letting it go on another
    // thread: that destructor waits for a running action before anything is torn down.
    m_endOfPassToken = foundation::RunLoop::addEndOfPassAction(
        [this] {
            if (const auto self = weak_from_this().lock())
                self->processPendingChanges();
        },
        -10);
}

// The two callbacks are removed before any member is touched, so neither can start on a
// half-destroyed context.
ManagedObjectContext::~ManagedObjectContext()
{
    if (m_endOfPassToken)
        foundation::RunLoop::removeEndOfPassAction(m_endOfPassToken);
    if (m_saveObserverToken)
        m_coordinator->removeSaveObserver(m_saveObserverToken);
    // Objects may outlive the context through their callers' references, and they point back to it
    // with a raw pointer, which has to be cleared here.
    for (const auto &weak : std::as_const(m_registered))
        if (const auto object = weak.lock())
            object->m_context = nullptr;
    for (const auto &object : std::as_const(m_changed))
        object->m_context = nullptr;
    m_registered.clear();
}

// The context must already be owned by a shared_ptr when a coordinator is set: otherwise
// weak_from_this is empty and every merge is silently dropped.
void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    // The token belongs to the old coordinator, so it is given back before m_coordinator is
    // replaced.
    if (m_saveObserverToken)
        m_coordinator->removeSaveObserver(m_saveObserverToken);
    m_saveObserverToken = 0;
    m_coordinator = std::move(coordinator);
    m_connections.clear();
    // The cached entries are raw pointers into the old coordinator's model.
    m_recentProperties.reset();
    if (!m_coordinator || m_concurrencyType != ConcurrencyType::MainQueue)
        return;
    // The saving context's thread only hands the changes over; they are taken in on the main thread, in order.
    m_saveObserverToken = m_coordinator->addSaveObserver(
        [weak = weak_from_this(), self = static_cast<const void *>(this),
         coordinator = m_coordinator.get()](const void *sender, const std::shared_ptr<const SavedChanges> &changes) {
            // The context's own save is not merged back into it. The address is only compared,
            // never followed, so it does not matter here whether the context still exists.
            if (sender == self)
                return;
            foundation::dispatchAsyncMain([weak, coordinator, changes] {
                const auto context = weak.lock();
                // Between the save and this block the context may have gone or moved to another
                // coordinator; the changes then no longer concern it and are dropped.
                if (context && context->m_coordinator.get() == coordinator)
                    context->mergeChangesFromSave(*changes);
            });
        });
}

void ManagedObjectContext::perform(std::function<void()> work)
{
    // Held weakly, so waiting work does not prolong the context's life. The work itself is called
    // without checking that the context still exists; only the processing after it is skipped.
    std::weak_ptr<ManagedObjectContext> weak = weak_from_this();
    auto run = [weak, work = std::move(work)] {
        work();
        if (const auto context = weak.lock())
            context->processPendingChanges();
    };
    if (m_queue)
        m_queue->dispatchAsync(std::move(run));
    else
        foundation::dispatchAsyncMain(std::move(run));
}

// Unlike perform, this does not process pending changes after the work, so on a private queue they
// stay pending until something else processes them.
void ManagedObjectContext::performAndWait(const std::function<void()> &work)
{
    if (!m_queue) {
        foundation::dispatchSyncMain(work);
        return;
    }
    m_queue->dispatchSync(work);
}

bool ManagedObjectContext::isOnContextQueue() const
{
    return m_queue ? m_queue->isCurrent() : foundation::isMainThread();
}

// The first ID seen for a row is kept, and equal ones are exchanged for it. Two IDs built
// separately for row 7 of one entity and store are equal but may differ in identity(), the key of
// m_registered; after this call both give the first one's. Null and temporary IDs pass through
// unrecorded.
ManagedObjectID ManagedObjectContext::canonicalID(const ManagedObjectID &id)
{
    if (id.isNull() || id.isTemporaryID())
        return id;
    const auto found = m_canonicalIDs.constFind(id);
    if (found != m_canonicalIDs.cend())
        return *found;
    m_canonicalIDs.insert(id, id);
    return id;
}

ManagedObjectID ManagedObjectContext::canonicalID(const EntityDescription *entity, const QString &storeIdentifier,
                                                  qint64 primaryKey)
{
    return canonicalID(ManagedObjectID::permanentID(entity, storeIdentifier, primaryKey));
}

const PropertyDescription *ManagedObjectContext::propertyNamed(const EntityDescription *entity, const QString &key)
{
    if (!m_recentProperties)
        m_recentProperties = std::make_unique<std::array<RecentProperty, 1 << recentPropertyBits>>();
    // Two entries per place, the one used last first. Addresses are mixed so that their aligned low bits spread over
    // the places too; a hit is made sure of by comparing the names, so a string at an address another had before
    // does no harm.
    const quint64 mixed = (quint64(quintptr(key.constData())) ^ quint64(quintptr(entity)) >> 4) * 0x9E3779B97F4A7C15ull;
    // The top 8 bits pick one of 256 entries, and clearing the lowest gives the start of a pair:
    // 183 becomes 182, so entries 182 and 183 are searched.
    RecentProperty *place = m_recentProperties->data() + ((mixed >> (64 - recentPropertyBits)) & ~quint64(1));
    // The order of the tests matters: an unused entry has a null property and fails on the entity
    // before it is followed, and the sizes must agree before memcmp reads that many characters.
    const auto isHit = [&](const RecentProperty &recent) {
        return recent.entity == entity && recent.key == key.constData() &&
               recent.property->name().size() == key.size() &&
               std::memcmp(recent.property->name().constData(), key.constData(), sizeof(QChar) * key.size()) == 0;
    };
    if (isHit(place[0]))
        return place[0].property;
    if (isHit(place[1])) {
        std::swap(place[0], place[1]);
        return place[0].property;
    }
    const PropertyDescription *property = entity->propertiesByName().value(key);
    // Unknown keys are not cached and are looked up in the entity each time. A found one takes the
    // front, and the pair's less recently used entry drops out.
    if (property) {
        place[1] = place[0];
        place[0] = {entity, key.constData(), property};
    }
    return property;
}

// The ID must be set before registering, because registerObject takes its key from it.
std::shared_ptr<ManagedObject> ManagedObjectContext::makeObject(const EntityDescription *entity,
                                                                const ManagedObjectID &id)
{
    std::shared_ptr<ManagedObject> object;
    if (const auto factory = m_coordinator->managedObjectModel()->objectFactory(entity->managedObjectClassName()))
        object = factory();
    if (!object)
        object = foundation::makeOwned<ManagedObject>();
    object->m_entity = entity;
    object->m_context = this;
    object->m_objectID = id;
    registerObject(object);
    return object;
}

// m_registered holds objects weakly, so an unchanged object goes once nobody else uses it. Making
// it anew under the same canonical ID replaces the expired entry.
void ManagedObjectContext::registerObject(const std::shared_ptr<ManagedObject> &object)
{
    m_registered.insert(object->objectID().identity(), object);
    if (m_retainsRegisteredObjects)
        m_retained.insert(object->objectID().identity(), object);
}

void ManagedObjectContext::setRetainsRegisteredObjects(bool retains)
{
    m_retainsRegisteredObjects = retains;
    m_retained.clear();
    if (retains)
        for (const auto &object : registeredObjects())
            m_retained.insert(object->objectID().identity(), object);
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::registeredObjects() const
{
    QList<std::shared_ptr<ManagedObject>> objects;
    for (const auto &weak : m_registered)
        if (auto object = weak.lock())
            objects.append(std::move(object));
    return objects;
}

// Anything but a still unsaved insertion is ignored without an error, since a permanent ID already
// names its store.
void ManagedObjectContext::assignObjectToPersistentStore(const std::shared_ptr<ManagedObject> &object,
                                                         PersistentStore *store)
{
    if (object && object->m_inserted && object->objectID().isTemporaryID() && store)
        m_assignedStores.insert(object.get(), store->identifier());
}

PersistentStore *ManagedObjectContext::storeOfObject(const ManagedObject *object) const
{
    if (!object->objectID().isTemporaryID())
        return m_coordinator->persistentStoreForIdentifier(object->objectID().storeIdentifier());
    // An object assigned to a store that was removed since has no store.
    const auto assigned = m_assignedStores.constFind(object);
    if (assigned != m_assignedStores.cend())
        return m_coordinator->persistentStoreForIdentifier(*assigned);
    return m_coordinator->defaultStoreForNewObjects();
}

// The returned pointer is owned by m_connections and lasts until its store is removed or the
// coordinator changes, so callers should not keep it. A null store returns null without filling in
// the error.
SQLiteStore *ManagedObjectContext::connectionForStore(PersistentStore *store, foundation::Error *error)
{
    if (!store)
        return nullptr;
    // Connections to stores removed since are closed, so a removed in-memory store goes and its file is let go.
    if (const quint64 generation = m_coordinator->storesGeneration(); generation != m_connectionsGeneration) {
        m_connectionsGeneration = generation;
        m_connections.removeIf(
            [this](const auto &entry) { return !m_coordinator->persistentStoreForIdentifier(entry.key()); });
    }
    auto found = m_connections.find(store->identifier());
    if (found == m_connections.end()) {
        std::shared_ptr<SQLiteStore> connection = m_coordinator->openConnection(store, error);
        if (!connection)
            return nullptr;
        found = m_connections.insert(store->identifier(), std::move(connection));
    }
    return found->get();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ManagedObjectID &id) const
{
    if (id.isNull())
        return nullptr;
    // The lookup records nothing: a row this context has never met gives a null ID, and so no
    // object.
    const ManagedObjectID canonical = id.isTemporaryID() ? id : m_canonicalIDs.value(id);
    return canonical.isNull() ? nullptr : m_registered.value(canonical.identity()).lock();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectWithID(const ManagedObjectID &id)
{
    if (id.isNull() || !m_coordinator)
        return nullptr;
    const ManagedObjectID canonical = canonicalID(id);
    if (auto registered = m_registered.value(canonical.identity()).lock())
        return registered;
    // A temporary ID has no row to load from, so without a live object there is nothing to return.
    if (canonical.isTemporaryID())
        return nullptr;
    // Looked up again by name, because the ID may carry an entity from another model instance,
    // while the object's must come from this coordinator's.
    const EntityDescription *entity = m_coordinator->managedObjectModel()->entity(canonical.entity()->name());
    if (!entity)
        return nullptr;
    auto object = makeObject(entity, canonical);
    object->m_fault = true;
    return object;
}

std::shared_ptr<ManagedObject> ManagedObjectContext::existingObjectWithID(const ManagedObjectID &id,
                                                                          foundation::Error *error)
{
    auto object = objectWithID(id);
    if (object && (!object->m_fault || fulfillFault(object.get(), error)))
        return object;
    // An error already set is kept, whether it came from loading the fault or from the caller, so
    // callers should pass in an empty one.
    if (error && error->isNull())
        *error = storeError(ManagedObjectReferentialIntegrityError, QStringLiteral("The object no longer exists."));
    return nullptr;
}

ManagedObjectID ManagedObjectContext::managedObjectIDForURIRepresentation(const QUrl &uri) const
{
    if (uri.scheme() != u"x-coredata" || !m_coordinator)
        return {};
    const QStringList parts = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // QUrl lowercases hosts, so the identifier is put back in upper case before it is compared.
    PersistentStore *store = m_coordinator->persistentStoreForIdentifier(uri.host(QUrl::FullyDecoded).toUpper());
    if (!store || parts.size() != 2 || !parts.at(1).startsWith(QLatin1Char('p')))
        return {};
    const EntityDescription *entity = m_coordinator->managedObjectModel()->entity(parts.at(0));
    bool ok = false;
    // For the path "/Item/p12" the parts are "Item" and "p12", giving key 12; "p0", "p-3" and "px"
    // are refused. Whether the row exists is not checked.
    const qint64 primaryKey = parts.at(1).mid(1).toLongLong(&ok);
    if (!entity || !ok || primaryKey <= 0)
        return {};
    // The cast is needed because canonicalID may record a new identity, which lets the result
    // match IDs the context already uses.
    return const_cast<ManagedObjectContext *>(this)->canonicalID(entity, store->identifier(), primaryKey);
}
} // namespace coredata
