#include "ManagedObjectContext.h"

#include "Dispatch.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "PredicateSQL.h"
#include "RunLoop.h"
#include "SQLiteConnection.h"
#include "SQLiteStore.h"
#include "SerialQueue.h"
#include "SystemLog.h"

#include <QtCore/QSemaphore>

#include <algorithm>

namespace coredata {

namespace {

const QString hasChangesKey = QStringLiteral("hasChanges");

QVariantList objectValues(const QList<std::shared_ptr<ManagedObject>> &objects)
{
    QVariantList values;
    values.reserve(objects.size());
    for (const auto &object : objects)
        values.append(foundation::objectValue(object));
    return values;
}

foundation::Error validationError(qint64 code, const ManagedObject *object, const QString &key,
                                  const QString &description)
{
    return foundation::Error(foundation::CocoaErrorDomain, code,
                             {{foundation::LocalizedDescriptionKey, description},
                              {ValidationObjectErrorKey, foundation::objectValue(std::const_pointer_cast<ManagedObject>(
                                                             object->shared_from_this()))},
                              {ValidationKeyErrorKey, key},
                              {QStringLiteral("NSValidationErrorEntityName"), object->entity()->name()}});
}

foundation::Error storeError(qint64 code, const QString &description)
{
    return foundation::Error(foundation::CocoaErrorDomain, code, {{foundation::LocalizedDescriptionKey, description}});
}

// The SQL ordering for sort keys that are plain stored attributes of the entity; empty when one is not.
QString sqlOrdering(const EntityDescription *entity, const QList<foundation::SortDescriptor> &descriptors)
{
    QStringList parts;
    for (const foundation::SortDescriptor &descriptor : descriptors) {
        // Strings sort by UTF-16 units or by collation in memory; SQLite would sort UTF-8 bytes.
        const AttributeDescription *attribute = entity->attribute(descriptor.key());
        if (!attribute || attribute->isTransient() || attribute->attributeType() == AttributeType::String ||
            attribute->attributeType() == AttributeType::Transformable ||
            attribute->attributeType() == AttributeType::Binary)
            return {};
        parts.append(QStringLiteral("t.") + quotedIdentifier(descriptor.key()) +
                     (descriptor.ascending() ? QString() : QStringLiteral(" DESC")));
    }
    parts.append(QStringLiteral("t.pk"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

ManagedObjectContext::ManagedObjectContext(ConcurrencyType type) : m_concurrencyType(type)
{
    if (type == ConcurrencyType::PrivateQueue)
        m_queue = std::make_unique<foundation::SerialQueue>(QStringLiteral("ManagedObjectContext"));
    else
        // Before the undo manager closes its group, so changes made while processing undo with the user's edit.
        m_endOfPassToken = foundation::RunLoop::addEndOfPassAction([this] { processPendingChanges(); }, -10);
}

ManagedObjectContext::~ManagedObjectContext()
{
    if (m_endOfPassToken)
        foundation::RunLoop::removeEndOfPassAction(m_endOfPassToken);
    for (const auto &weak : std::as_const(m_registered))
        if (const auto object = weak.lock())
            object->m_context = nullptr;
    for (const auto &object : std::as_const(m_changed))
        object->m_context = nullptr;
    m_registered.clear();
}

void ManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<PersistentStoreCoordinator> coordinator)
{
    m_coordinator = std::move(coordinator);
    m_connections.clear();
}

void ManagedObjectContext::perform(std::function<void()> work)
{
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

void ManagedObjectContext::performAndWait(const std::function<void()> &work)
{
    if (!m_queue) {
        foundation::dispatchSyncMain(work);
        return;
    }
    if (m_queue->isCurrent()) {
        work();
        return;
    }
    QSemaphore done;
    m_queue->dispatchAsync([&] {
        work();
        done.release();
    });
    done.acquire();
}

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

std::shared_ptr<ManagedObject> ManagedObjectContext::insertNewObjectForEntityForName(const QString &entityName)
{
    const EntityDescription *entity = m_coordinator ? m_coordinator->managedObjectModel()->entity(entityName) : nullptr;
    if (!entity || entity->isAbstract())
        return nullptr;
    auto object = makeObject(entity, ManagedObjectID::temporaryID(entity));
    object->resetStorage();
    object->m_inserted = true;
    for (const AttributeDescription *attribute : entity->attributes())
        object->m_attributes[attribute->index()] = attribute->defaultValue();
    m_changed.insert(object.get(), object);
    m_pendingInserted.append(object);
    m_pendingInsertedSet.insert(object.get());
    updateHasChanges();
    object->awakeFromInsert();
    return object;
}

void ManagedObjectContext::objectDidChange(ManagedObject *object)
{
    if (!m_changed.contains(object))
        m_changed.insert(object, object->shared_from_this());
    // An object inserted in an earlier event and changed now is announced as updated, as any other.
    if (!m_pendingInsertedSet.contains(object) && !object->m_deleted && !m_pendingUpdatedSet.contains(object)) {
        m_pendingUpdatedSet.insert(object);
        m_pendingUpdated.append(object->shared_from_this());
    }
    updateHasChanges();
}

void ManagedObjectContext::updateHasChanges()
{
    const bool hasChanges = !m_changed.isEmpty();
    if (hasChanges == m_hasChanges)
        return;
    willChangeValueForKey(hasChangesKey);
    m_hasChanges = hasChanges;
    didChangeValueForKey(hasChangesKey);
}

QVariant ManagedObjectContext::valueForKey(const QString &key) const
{
    if (key == hasChangesKey)
        return m_hasChanges;
    return KeyValueObject::valueForKey(key);
}

void ManagedObjectContext::deleteObject(const std::shared_ptr<ManagedObject> &object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    object->fireFault();
    object->m_deleted = true;
    m_changed.insert(object.get(), object);
    if (m_pendingInsertedSet.remove(object.get())) {
        m_pendingInserted.removeOne(object);
        // Inserted and deleted before anyone heard of it: nothing to announce.
    } else {
        m_pendingDeleted.append(object);
    }
    m_deletionsToPropagate.append(object);
    updateHasChanges();
}

void ManagedObjectContext::applyDeleteRules(const std::shared_ptr<ManagedObject> &object)
{
    for (const RelationshipDescription *relationship : object->entity()->relationships()) {
        if (relationship->deleteRule() == DeleteRule::NoAction || relationship->deleteRule() == DeleteRule::Deny)
            continue;
        QList<std::shared_ptr<ManagedObject>> targets;
        if (relationship->isToMany())
            targets = object->objectsForRelationship(relationship->name());
        else if (const auto target = object->objectForRelationship(relationship->name()))
            targets.append(target);
        for (const auto &target : std::as_const(targets)) {
            if (relationship->deleteRule() == DeleteRule::Cascade)
                deleteObject(target);
            else if (relationship->inverseRelationship() && !target->m_deleted)
                object->unlinkInverse(relationship, target);
        }
    }
}

void ManagedObjectContext::processPendingChanges()
{
    if (m_processingPendingChanges)
        return;
    m_processingPendingChanges = true;
    while (!m_deletionsToPropagate.isEmpty()) {
        const auto object = m_deletionsToPropagate.takeFirst();
        object->prepareForDeletion();
        applyDeleteRules(object);
    }
    m_processingPendingChanges = false;
    if (m_pendingInserted.isEmpty() && m_pendingUpdated.isEmpty() && m_pendingDeleted.isEmpty() &&
        m_pendingRefreshed.isEmpty())
        return;
    QList<std::shared_ptr<ManagedObject>> updated;
    for (const auto &object : std::as_const(m_pendingUpdated))
        if (!object->m_deleted)
            updated.append(object);
    QVariantMap userInfo;
    if (!m_pendingInserted.isEmpty())
        userInfo.insert(InsertedObjectsKey, objectValues(m_pendingInserted));
    if (!updated.isEmpty())
        userInfo.insert(UpdatedObjectsKey, objectValues(updated));
    if (!m_pendingDeleted.isEmpty())
        userInfo.insert(DeletedObjectsKey, objectValues(m_pendingDeleted));
    if (!m_pendingRefreshed.isEmpty())
        userInfo.insert(RefreshedObjectsKey, objectValues(m_pendingRefreshed));
    const QList<std::shared_ptr<ManagedObject>> announced = m_pendingInserted + updated + m_pendingDeleted;
    m_pendingInserted.clear();
    m_pendingInsertedSet.clear();
    m_pendingUpdated.clear();
    m_pendingUpdatedSet.clear();
    m_pendingDeleted.clear();
    m_pendingRefreshed.clear();
    foundation::NotificationCenter::defaultCenter().postNotification(ManagedObjectContextObjectsDidChangeNotification,
                                                                     this, userInfo);
    // Observers read the old values while the notification is delivered; the next event starts afresh.
    for (const auto &object : announced)
        object->m_changedValuesForCurrentEvent.clear();
}

QList<std::shared_ptr<ManagedObject>>
ManagedObjectContext::changedObjectsWhere(const std::function<bool(const ManagedObject &)> &test) const
{
    QList<std::shared_ptr<ManagedObject>> objects;
    for (const auto &object : m_changed)
        if (test(*object))
            objects.append(object);
    return objects;
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::insertedObjects() const
{
    return changedObjectsWhere([](const ManagedObject &object) { return object.m_inserted && !object.m_deleted; });
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::updatedObjects() const
{
    return changedObjectsWhere([](const ManagedObject &object) { return object.isUpdated(); });
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::deletedObjects() const
{
    return changedObjectsWhere([](const ManagedObject &object) { return object.m_deleted && !object.m_inserted; });
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::registeredObjects() const
{
    QList<std::shared_ptr<ManagedObject>> objects;
    for (const auto &weak : m_registered)
        if (auto object = weak.lock())
            objects.append(std::move(object));
    return objects;
}

void ManagedObjectContext::assignObjectToPersistentStore(const std::shared_ptr<ManagedObject> &object,
                                                         PersistentStore *store)
{
    if (object && object->m_inserted && object->objectID().isTemporaryID())
        m_assignedStores.insert(object.get(), store);
}

PersistentStore *ManagedObjectContext::storeOfObject(const ManagedObject *object) const
{
    if (!object->objectID().isTemporaryID())
        return m_coordinator->persistentStoreForIdentifier(object->objectID().storeIdentifier());
    if (PersistentStore *assigned = m_assignedStores.value(object))
        return assigned;
    return m_coordinator->defaultStoreForNewObjects();
}

SQLiteStore *ManagedObjectContext::connectionForStore(PersistentStore *store, foundation::Error *error)
{
    if (!store)
        return nullptr;
    auto found = m_connections.find(store);
    if (found == m_connections.end()) {
        std::shared_ptr<SQLiteStore> connection = m_coordinator->openConnection(store, error);
        if (!connection)
            return nullptr;
        found = m_connections.insert(store, std::move(connection));
    }
    return found->get();
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectRegisteredForID(const ManagedObjectID &id) const
{
    if (id.isNull())
        return nullptr;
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
    if (canonical.isTemporaryID())
        return nullptr;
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
    if (error && error->isNull())
        *error = storeError(ManagedObjectReferentialIntegrityError, QStringLiteral("The object no longer exists."));
    return nullptr;
}

ManagedObjectID ManagedObjectContext::managedObjectIDForURIRepresentation(const QUrl &uri) const
{
    if (uri.scheme() != u"x-coredata" || !m_coordinator)
        return {};
    const QStringList parts = uri.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    PersistentStore *store = m_coordinator->persistentStoreForIdentifier(uri.host(QUrl::FullyDecoded).toUpper());
    if (!store || parts.size() != 2 || !parts.at(1).startsWith(QLatin1Char('p')))
        return {};
    const EntityDescription *entity = m_coordinator->managedObjectModel()->entity(parts.at(0));
    bool ok = false;
    const qint64 primaryKey = parts.at(1).mid(1).toLongLong(&ok);
    if (!entity || !ok || primaryKey <= 0)
        return {};
    return const_cast<ManagedObjectContext *>(this)->canonicalID(entity, store->identifier(), primaryKey);
}

void ManagedObjectContext::applyRowValues(ManagedObject *object, const RowValues &values)
{
    const QString storeIdentifier = object->objectID().storeIdentifier();
    const EntityDescription *entity = object->entity();
    object->m_attributes = values.attributes;
    object->m_attributes.resize(entity->attributes().size());
    for (const AttributeDescription *attribute : entity->attributes())
        if (attribute->isTransient())
            object->m_attributes[attribute->index()] = attribute->defaultValue();
    object->m_toOne = QList<std::optional<ManagedObjectID>>(entity->relationships().size());
    for (qsizetype i = 0; i < values.toOne.size() && i < object->m_toOne.size(); ++i)
        if (const std::optional<RowReference> &target = values.toOne.at(i))
            object->m_toOne[i] = canonicalID(target->entity, storeIdentifier, target->primaryKey);
    object->m_toMany.clear();
    object->m_committedAttributes = object->m_attributes;
    object->m_committedToOne = object->m_toOne;
    object->m_fault = false;
    object->m_inAwakeFromFetch = true;
    object->awakeFromFetch();
    object->m_inAwakeFromFetch = false;
}

bool ManagedObjectContext::fulfillFault(ManagedObject *object, foundation::Error *error)
{
    SQLiteStore *connection = connectionForStore(storeOfObject(object), error);
    const auto values =
        connection ? connection->fetchRow({object->objectID().primaryKey(), object->entity()}, error) : std::nullopt;
    if (!values) {
        // The row is gone (deleted elsewhere): the object stays empty rather than half-read.
        object->resetStorage();
        object->m_fault = false;
        foundation::logToSystem(
            QStringLiteral("Could not fulfill a fault for %1").arg(object->objectID().URIRepresentation().toString()));
        return false;
    }
    applyRowValues(object, *values);
    return true;
}

bool ManagedObjectContext::loadToMany(const ManagedObject *object, const QString &key)
{
    ManagedObject::ToMany &toMany = object->m_toMany[key];
    toMany.loaded = true;
    const RelationshipDescription *relationship = object->entity()->relationship(key);
    PersistentStore *store = storeOfObject(object);
    SQLiteStore *connection = connectionForStore(store, nullptr);
    if (!connection)
        return false;
    foundation::Error error;
    const QList<RowReference> rows =
        connection->destinations(relationship, {object->objectID().primaryKey(), object->entity()}, &error);
    for (const RowReference &row : rows) {
        const ManagedObjectID id = canonicalID(row.entity, store->identifier(), row.primaryKey);
        if (!toMany.members.contains(id.identity())) {
            toMany.ids.append(id);
            toMany.members.insert(id.identity());
        }
    }
    return error.isNull();
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::fetchObjects(const FetchRequest &request,
                                                                         foundation::Error *error)
{
    QList<std::shared_ptr<ManagedObject>> results;
    const EntityDescription *entity =
        m_coordinator ? m_coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    if (!entity) {
        if (error)
            *error =
                storeError(134060, QStringLiteral("The fetch names no known entity (“%1”).").arg(request.entityName()));
        return results;
    }
    if (request.includesPendingChanges())
        processPendingChanges();
    const foundation::PredicatePtr &predicate = request.predicate();
    const std::optional<SQLCondition> condition =
        predicate ? translatePredicateToSQL(*predicate, entity) : std::optional(SQLCondition{});
    const bool pendingChangesMatter = request.includesPendingChanges() && !m_changed.isEmpty();
    const QList<PersistentStore *> stores = m_coordinator->persistentStores();
    // Limits, offsets and ordering go to SQL only when SQL alone decides the answer.
    const QString ordering = sqlOrdering(entity, request.sortDescriptors());
    const bool sqlDecides = condition && !pendingChangesMatter && stores.size() == 1 && !ordering.isEmpty();
    const int limit = sqlDecides ? request.fetchLimit() : 0;
    const int offset = sqlDecides ? request.fetchOffset() : 0;

    QSet<const ManagedObject *> seen;
    const auto consider = [&](const std::shared_ptr<ManagedObject> &object, bool sqlMatched) {
        if (!object || seen.contains(object.get()))
            return;
        if (request.includesPendingChanges() && object->m_deleted)
            return;
        const bool changed = m_changed.contains(object.get());
        const bool needsMemoryCheck = predicate && (!sqlMatched || (pendingChangesMatter && changed));
        if (needsMemoryCheck && !predicate->evaluateWithObject(foundation::objectValue(object)))
            return;
        seen.insert(object.get());
        results.append(object);
    };
    for (PersistentStore *store : stores) {
        SQLiteStore *connection = connectionForStore(store, error);
        if (!connection)
            return {};
        foundation::Error fetchError;
        const QString sql = condition ? condition->sql : QString();
        const QVariantList parameters = condition ? condition->parameters : QVariantList();
        if (request.includesPropertyValues()) {
            const auto rows =
                connection->fetchRowsWithValues(entity, request.includesSubentities(), sql, parameters,
                                                sqlDecides ? ordering : QString(), limit, offset, &fetchError);
            for (const auto &[row, values] : rows) {
                auto object = objectWithID(canonicalID(row.entity, store->identifier(), row.primaryKey));
                if (object && object->m_fault)
                    applyRowValues(object.get(), values);
                consider(object, condition.has_value());
            }
        } else {
            const auto rows = connection->fetchRows(entity, request.includesSubentities(), sql, parameters,
                                                    sqlDecides ? ordering : QString(), limit, offset, &fetchError);
            for (const RowReference &row : rows)
                consider(objectWithID(canonicalID(row.entity, store->identifier(), row.primaryKey)),
                         condition.has_value());
        }
        if (!fetchError.isNull()) {
            if (error)
                *error = fetchError;
            return {};
        }
    }
    if (pendingChangesMatter) {
        for (const auto &object : std::as_const(m_changed)) {
            if (object->m_deleted)
                continue;
            const bool kind =
                request.includesSubentities() ? object->entity()->isKindOfEntity(entity) : object->entity() == entity;
            if (kind)
                consider(object, false);
        }
    }
    if (sqlDecides)
        return results;
    if (!request.sortDescriptors().isEmpty()) {
        const QList<foundation::SortDescriptor> &descriptors = request.sortDescriptors();
        std::stable_sort(results.begin(), results.end(), [&](const auto &a, const auto &b) {
            const QVariant left = foundation::objectValue(a);
            const QVariant right = foundation::objectValue(b);
            for (const foundation::SortDescriptor &descriptor : descriptors)
                if (const int order = descriptor.compareObject(left, right))
                    return order < 0;
            return false;
        });
    }
    if (request.fetchOffset() > 0)
        results = results.mid(request.fetchOffset());
    if (request.fetchLimit() > 0 && results.size() > request.fetchLimit())
        results.resize(request.fetchLimit());
    return results;
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::executeFetchRequest(const FetchRequest &request,
                                                                                foundation::Error *error)
{
    return fetchObjects(request, error);
}

QList<ManagedObjectID> ManagedObjectContext::executeFetchRequestForObjectIDs(const FetchRequest &request,
                                                                             foundation::Error *error)
{
    FetchRequest faults = request;
    faults.setIncludesPropertyValues(false);
    QList<ManagedObjectID> ids;
    for (const auto &object : fetchObjects(faults, error))
        ids.append(object->objectID());
    return ids;
}

QList<QVariantMap> ManagedObjectContext::executeFetchRequestForDictionaries(const FetchRequest &request,
                                                                            foundation::Error *error)
{
    QList<QVariantMap> dictionaries;
    const EntityDescription *entity =
        m_coordinator ? m_coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    const QStringList keys = !request.propertiesToFetch().isEmpty() ? request.propertiesToFetch()
                             : entity                               ? entity->attributeKeys()
                                                                    : QStringList();
    for (const auto &object : fetchObjects(request, error)) {
        // Without pending changes, a dictionary shows what the store holds.
        const QVariantMap values = request.includesPendingChanges() || !object->hasChanges()
                                       ? object->dictionaryWithValuesForKeys(keys)
                                       : object->committedValuesForKeys(keys);
        QVariantMap dictionary;
        for (const QString &key : keys)
            if (!foundation::isNil(values.value(key)))
                dictionary.insert(key, values.value(key));
        dictionaries.append(dictionary);
    }
    return dictionaries;
}

qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest &request, foundation::Error *error)
{
    const EntityDescription *entity =
        m_coordinator ? m_coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    if (entity && (!request.includesPendingChanges() || m_changed.isEmpty())) {
        const std::optional<SQLCondition> condition =
            request.predicate() ? translatePredicateToSQL(*request.predicate(), entity) : std::optional(SQLCondition{});
        if (condition) {
            qint64 count = 0;
            for (PersistentStore *store : m_coordinator->persistentStores()) {
                SQLiteStore *connection = connectionForStore(store, error);
                const qint64 rows = connection ? connection->countRows(entity, request.includesSubentities(),
                                                                       condition->sql, condition->parameters, error)
                                               : -1;
                if (rows < 0)
                    return -1;
                count += rows;
            }
            count = qMax<qint64>(0, count - request.fetchOffset());
            return request.fetchLimit() > 0 ? qMin<qint64>(count, request.fetchLimit()) : count;
        }
    }
    foundation::Error fetchError;
    FetchRequest faults = request;
    faults.setIncludesPropertyValues(false);
    const qint64 count = fetchObjects(faults, &fetchError).size();
    if (!fetchError.isNull()) {
        if (error)
            *error = fetchError;
        return -1;
    }
    return count;
}

bool ManagedObjectContext::obtainPermanentIDsForObjects(const QList<std::shared_ptr<ManagedObject>> &objects,
                                                        foundation::Error *error)
{
    QHash<PersistentStore *, QList<ManagedObject *>> byStore;
    for (const auto &object : objects)
        if (object && object->m_context == this && object->objectID().isTemporaryID())
            byStore[storeOfObject(object.get())].append(object.get());
    for (auto it = byStore.cbegin(); it != byStore.cend(); ++it) {
        SQLiteStore *connection = connectionForStore(it.key(), error);
        if (!connection || !connection->beginWriting(error))
            return false;
        QList<std::pair<ManagedObject *, qint64>> assigned;
        for (ManagedObject *object : it.value()) {
            const qint64 key = connection->allocatePrimaryKeys(object->entity(), 1, error);
            if (key <= 0) {
                connection->rollbackWriting();
                return false;
            }
            assigned.append({object, key});
        }
        if (!connection->commitWriting(error)) {
            connection->rollbackWriting();
            return false;
        }
        for (const auto &[object, key] : assigned) {
            object->objectID().becomePermanent(it.key()->identifier(), key);
            m_canonicalIDs.insert(object->objectID(), object->objectID());
        }
    }
    return true;
}

bool ManagedObjectContext::validateForSave(foundation::Error *error)
{
    QList<foundation::Error> errors;
    for (const auto &object : std::as_const(m_changed)) {
        const EntityDescription *entity = object->entity();
        if (object->m_deleted) {
            if (object->m_inserted)
                continue;
            for (const RelationshipDescription *relationship : entity->relationships()) {
                if (relationship->deleteRule() != DeleteRule::Deny)
                    continue;
                bool hasLiveTarget = false;
                if (relationship->isToMany()) {
                    for (const auto &target : object->objectsForRelationship(relationship->name()))
                        hasLiveTarget = hasLiveTarget || !target->m_deleted;
                } else if (const auto target = object->objectForRelationship(relationship->name())) {
                    hasLiveTarget = !target->m_deleted;
                }
                if (hasLiveTarget)
                    errors.append(
                        validationError(ValidationRelationshipDeniedDeleteError, object.get(), relationship->name(),
                                        QStringLiteral("The %1 can’t be deleted while its “%2” still refer to it.")
                                            .arg(entity->name(), relationship->name())));
            }
            continue;
        }
        for (const AttributeDescription *attribute : entity->attributes())
            if (!attribute->isOptional() && !attribute->isTransient() &&
                foundation::isNil(object->m_attributes.value(attribute->index())))
                errors.append(
                    validationError(ValidationMissingMandatoryPropertyError, object.get(), attribute->name(),
                                    QStringLiteral("“%1” is required for %2.").arg(attribute->name(), entity->name())));
        for (const RelationshipDescription *relationship : entity->relationships()) {
            if (relationship->isTransient())
                continue;
            if (!relationship->isToMany()) {
                const auto target = object->toOneTarget(relationship);
                const auto targetObject = target ? objectWithID(*target) : nullptr;
                if (!relationship->isOptional() && (!targetObject || targetObject->m_deleted))
                    errors.append(validationError(
                        ValidationMissingMandatoryPropertyError, object.get(), relationship->name(),
                        QStringLiteral("“%1” is required for %2.").arg(relationship->name(), entity->name())));
                continue;
            }
            if (relationship->minCount() <= 0 && relationship->maxCount() <= 0)
                continue;
            qsizetype count = 0;
            for (const auto &target : object->objectsForRelationship(relationship->name()))
                count += target->m_deleted ? 0 : 1;
            if (count < relationship->minCount())
                errors.append(validationError(ValidationRelationshipLacksMinimumCountError, object.get(),
                                              relationship->name(),
                                              QStringLiteral("“%1” of %2 needs at least %3 items.")
                                                  .arg(relationship->name(), entity->name())
                                                  .arg(relationship->minCount())));
            if (relationship->maxCount() > 0 && count > relationship->maxCount())
                errors.append(validationError(ValidationRelationshipExceedsMaximumCountError, object.get(),
                                              relationship->name(),
                                              QStringLiteral("“%1” of %2 takes at most %3 items.")
                                                  .arg(relationship->name(), entity->name())
                                                  .arg(relationship->maxCount())));
        }
    }
    if (errors.isEmpty())
        return true;
    if (error) {
        if (errors.size() == 1) {
            *error = errors.first();
        } else {
            QVariantList detailed;
            for (const foundation::Error &each : errors)
                detailed.append(QVariant::fromValue(each));
            *error = foundation::Error(
                foundation::CocoaErrorDomain, ValidationMultipleErrorsError,
                {{foundation::LocalizedDescriptionKey, QStringLiteral("Multiple validation errors occurred.")},
                 {DetailedErrorsKey, detailed}});
        }
    }
    return false;
}

bool ManagedObjectContext::writeChanges(foundation::Error *error)
{
    struct Written {
        ManagedObject *object;
        PersistentStore *store;
    };
    QList<Written> inserts, updates, deletes;
    for (const auto &object : std::as_const(m_changed)) {
        if (object->m_deleted) {
            if (!object->m_inserted)
                deletes.append({object.get(), storeOfObject(object.get())});
        } else if (object->m_inserted) {
            inserts.append({object.get(), storeOfObject(object.get())});
        } else if (object->hasChanges()) {
            updates.append({object.get(), storeOfObject(object.get())});
        }
    }
    for (const Written &written : std::as_const(inserts))
        if (!written.store || written.store->isReadOnly()) {
            if (error)
                *error = storeError(134030, QStringLiteral("There is no store that can hold the new %1.")
                                                .arg(written.object->entity()->name()));
            return false;
        }
    // A relationship may not join objects of two stores.
    for (const QList<Written> *list : {&inserts, &updates})
        for (const Written &written : *list)
            for (const RelationshipDescription *relationship : written.object->entity()->relationships()) {
                const auto target = written.object->toOneTarget(relationship);
                const auto targetObject = target ? objectWithID(*target) : nullptr;
                if (targetObject && !targetObject->m_deleted && storeOfObject(targetObject.get()) != written.store) {
                    if (error)
                        *error = validationError(
                            ManagedObjectValidationError, written.object, relationship->name(),
                            QStringLiteral("Illegal attempt to establish a relationship “%1” between objects in "
                                           "different stores.")
                                .arg(relationship->name()));
                    return false;
                }
            }

    QList<PersistentStore *> stores;
    const auto involve = [&](PersistentStore *store) {
        if (store && !stores.contains(store))
            stores.append(store);
    };
    for (const QList<Written> *list : {&inserts, &updates, &deletes})
        for (const Written &written : *list)
            involve(written.store);
    QHash<PersistentStore *, QVariantMap> metadata;
    for (PersistentStore *store : m_coordinator->persistentStores())
        if (const auto pending = m_coordinator->takeMetadataNeedingSave(store)) {
            metadata.insert(store, *pending);
            involve(store);
        }

    QList<ManagedObject *> madePermanent;
    QList<SQLiteStore *> begun;
    const auto fail = [&] {
        for (SQLiteStore *connection : begun)
            connection->rollbackWriting();
        for (ManagedObject *object : madePermanent)
            object->objectID().becomePermanent(QString(), 0);
        for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
            m_coordinator->metadataSaveFailed(it.key());
        return false;
    };
    for (PersistentStore *store : stores) {
        SQLiteStore *connection = connectionForStore(store, error);
        if (!connection || !connection->beginWriting(error))
            return fail();
        begun.append(connection);
    }
    for (const Written &written : std::as_const(inserts)) {
        if (!written.object->objectID().isTemporaryID())
            continue;
        const qint64 key =
            connectionForStore(written.store, error)->allocatePrimaryKeys(written.object->entity(), 1, error);
        if (key <= 0)
            return fail();
        written.object->objectID().becomePermanent(written.store->identifier(), key);
        madePermanent.append(written.object);
    }
    const auto rowOf = [](const ManagedObject *object) {
        return RowReference{object->objectID().primaryKey(), object->entity()};
    };
    const auto targetRow = [&](const std::optional<ManagedObjectID> &target) -> std::optional<RowReference> {
        const auto object = target ? objectWithID(*target) : nullptr;
        if (!object || object->m_deleted)
            return std::nullopt;
        return rowOf(object.get());
    };
    const auto rowValues = [&](const ManagedObject *object) {
        RowValues values;
        values.attributes = object->m_attributes;
        values.toOne.reserve(object->m_toOne.size());
        for (const std::optional<ManagedObjectID> &target : object->m_toOne)
            values.toOne.append(targetRow(target));
        return values;
    };
    for (const Written &written : std::as_const(inserts))
        if (!connectionForStore(written.store, error)
                 ->insertRow(rowOf(written.object), rowValues(written.object), error))
            return fail();
    for (const Written &written : std::as_const(updates)) {
        QList<const PropertyDescription *> changed;
        for (const QString &key : std::as_const(written.object->m_changedKeys))
            changed.append(written.object->entity()->propertiesByName().value(key));
        if (!connectionForStore(written.store, error)
                 ->updateRow(rowOf(written.object), rowValues(written.object), changed, error))
            return fail();
    }
    for (const QList<Written> *list : {&inserts, &updates})
        for (const Written &written : *list) {
            for (const QString &key : std::as_const(written.object->m_changedToManyKeys)) {
                const RelationshipDescription *relationship = written.object->entity()->relationship(key);
                if (!SQLiteStore::ownsJoinTable(relationship))
                    continue;
                QList<RowReference> destinations;
                for (const auto &target : written.object->objectsForRelationship(key))
                    if (!target->m_deleted)
                        destinations.append(rowOf(target.get()));
                if (!connectionForStore(written.store, error)
                         ->setJoinedDestinations(relationship, rowOf(written.object), destinations, error))
                    return fail();
            }
        }
    for (const Written &written : std::as_const(deletes))
        if (!connectionForStore(written.store, error)->deleteRow(rowOf(written.object), error))
            return fail();
    for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
        if (!connectionForStore(it.key(), error)->writeMetadata(it.value(), error))
            return fail();
    for (SQLiteStore *connection : std::as_const(begun))
        if (!connection->commitWriting(error))
            return fail();
    for (ManagedObject *object : std::as_const(madePermanent))
        m_canonicalIDs.insert(object->objectID(), object->objectID());
    return true;
}

bool ManagedObjectContext::save(foundation::Error *error)
{
    processPendingChanges();
    bool metadataPending = false;
    if (m_coordinator)
        for (PersistentStore *store : m_coordinator->persistentStores())
            metadataPending = metadataPending || m_coordinator->metadataNeedsSaving(store);
    if (m_changed.isEmpty() && !metadataPending)
        return true;
    if (!m_coordinator || m_coordinator->persistentStores().isEmpty()) {
        if (error)
            *error = storeError(134030, QStringLiteral("The changes can’t be saved: there is no store."));
        return false;
    }
    foundation::NotificationCenter::defaultCenter().postNotification(ManagedObjectContextWillSaveNotification, this);
    const QList<std::shared_ptr<ManagedObject>> saving = m_changed.values();
    for (const auto &object : saving)
        if (!object->m_deleted)
            object->willSave();
    processPendingChanges();
    if (!validateForSave(error) || !writeChanges(error))
        return false;

    QList<std::shared_ptr<ManagedObject>> inserted, updated, deleted;
    for (const auto &object : std::as_const(m_changed)) {
        if (object->m_deleted) {
            if (!object->m_inserted)
                deleted.append(object);
            m_registered.remove(object->objectID().identity());
            m_retained.remove(object->objectID().identity());
            object->m_context = nullptr;
        } else {
            (object->m_inserted ? inserted : updated).append(object);
        }
        object->m_inserted = false;
        object->m_changedKeys.clear();
        object->m_changedToManyKeys.clear();
        object->m_committedAttributes = object->m_attributes;
        object->m_committedToOne = object->m_toOne;
    }
    m_changed.clear();
    m_assignedStores.clear();
    updateHasChanges();
    for (const auto &object : inserted + updated + deleted)
        object->didSave();
    QVariantMap userInfo;
    if (!inserted.isEmpty())
        userInfo.insert(InsertedObjectsKey, objectValues(inserted));
    if (!updated.isEmpty())
        userInfo.insert(UpdatedObjectsKey, objectValues(updated));
    if (!deleted.isEmpty())
        userInfo.insert(DeletedObjectsKey, objectValues(deleted));
    foundation::NotificationCenter::defaultCenter().postNotification(ManagedObjectContextDidSaveNotification, this,
                                                                     userInfo);
    return true;
}

void ManagedObjectContext::refreshObject(const std::shared_ptr<ManagedObject> &object, bool mergeChanges)
{
    if (!object || object->m_context != this || object->m_inserted || object->m_fault)
        return;
    if (mergeChanges && object->hasChanges())
        return;
    object->willTurnIntoFault();
    // A fault has no storage until it is read again.
    object->m_attributes.clear();
    object->m_toOne.clear();
    object->m_toMany.clear();
    object->m_committedAttributes.clear();
    object->m_committedToOne.clear();
    object->m_changedKeys.clear();
    object->m_changedToManyKeys.clear();
    object->m_changedValuesForCurrentEvent.clear();
    object->m_deleted = false;
    object->m_fault = true;
    m_changed.remove(object.get());
    m_pendingUpdatedSet.remove(object.get());
    m_pendingUpdated.removeAll(object);
    m_pendingDeleted.removeAll(object);
    m_deletionsToPropagate.removeAll(object);
    m_pendingRefreshed.append(object);
    object->didTurnIntoFault();
    updateHasChanges();
}

void ManagedObjectContext::reset()
{
    for (const auto &object : registeredObjects())
        object->m_context = nullptr;
    m_registered.clear();
    m_retained.clear();
    m_canonicalIDs.clear();
    m_changed.clear();
    m_assignedStores.clear();
    m_pendingInserted.clear();
    m_pendingInsertedSet.clear();
    m_pendingUpdated.clear();
    m_pendingUpdatedSet.clear();
    m_pendingDeleted.clear();
    m_pendingRefreshed.clear();
    m_deletionsToPropagate.clear();
    updateHasChanges();
    foundation::NotificationCenter::defaultCenter().postNotification(ManagedObjectContextObjectsDidChangeNotification,
                                                                     this, {{InvalidatedAllObjectsKey, true}});
}

} // namespace coredata
