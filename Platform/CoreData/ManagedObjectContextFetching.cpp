/*
 * Turns stored rows into managed objects and answers fetches and counts. Fetches for objects, IDs
 * and dictionaries run through fetchObjects, which leaves filtering, sorting and limits to SQL
 * where SQL can decide them and does the rest in memory. Rows reach their objects by permanent ID,
 * and values are written only into an object that is still a fault, so a fetch does not overwrite
 * unsaved changes. Counting stays in SQL where the predicate can be translated and corrects the
 * result for unsaved changes. Requests that include pending changes process these first, so that
 * delete rules have been applied before m_changed is consulted.
 */
#include "ManagedObjectContext.h"

#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectContextPrivate.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "PredicateSQL.h"
#include "SQLiteConnection.h"
#include "SQLiteStore.h"
#include "SystemLog.h"

#include <algorithm>

namespace coredata {

using detail::storeError;

namespace {

// The SQL ordering for sort keys that are plain stored attributes of the entity; empty when one is not.
QString sqlOrdering(const EntityDescription *entity, const QList<foundation::SortDescriptor> &descriptors)
{
    QStringList parts;
    for (const foundation::SortDescriptor &descriptor : descriptors) {
        const AttributeDescription *attribute = entity->attribute(descriptor.key());
        // A single unsuitable key gives up the whole ordering, because rows sorted by some of the
        // keys could be cut at the wrong place. fetchObjects then sorts in memory.
        if (!attribute || attribute->isTransient() || attribute->attributeType() == AttributeType::Transformable ||
            attribute->attributeType() == AttributeType::Binary)
            return {};
        // Strings go through the collation that runs the in-memory comparison; SQLite alone would sort UTF-8 bytes.
        const QString collation = attribute->attributeType() == AttributeType::String
                                      ? QStringLiteral(" COLLATE ") + sqlCollation(descriptor.comparison())
                                      : QString();
        parts.append(QStringLiteral("t.") + quotedIdentifier(descriptor.key()) + collation +
                     (descriptor.ascending() ? QString() : QStringLiteral(" DESC")));
    }
    // The primary key settles ties, so equal sort values keep a fixed order and an offset
    // continues where the page before it ended. It also makes the result "t.pk" when there are no
    // descriptors, which keeps an empty string free to mean that SQL cannot sort.
    parts.append(QStringLiteral("t.pk"));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Transient attributes are not read from the row, so they are given their default values here,
// valid or not.
AttributeStorage ManagedObjectContext::storedAttributes(const EntityDescription *entity, const QList<QVariant> &values)
{
    AttributeStorage attributes(entity, values);
    for (const AttributeDescription *attribute : entity->attributes())
        if (attribute->isTransient())
            attributes.setValue(attribute->index(), attribute->defaultValue());
    return attributes;
}

// Builds an object from values alone, without registering it or giving it an ID or a context. The
// class comes from the model's factory for the entity; a plain ManagedObject stands in when there
// is no factory or it returns null.
std::shared_ptr<ManagedObject> ManagedObjectContext::detachedObject(const ManagedObjectModel &model,
                                                                    const EntityDescription *entity,
                                                                    AttributeStorage &&attributes,
                                                                    std::any &&preparedValues)
{
    std::shared_ptr<ManagedObject> object;
    if (const auto factory = model.objectFactory(entity->managedObjectClassName()))
        object = factory();
    if (!object)
        object = foundation::makeOwned<ManagedObject>();
    object->m_entity = entity;
    object->m_attributes = std::move(attributes);
    // Handed over after the entity and attributes are in place, so an override can rely on both.
    object->takeValuesPreparedFromRow(std::move(preparedValues));
    return object;
}

void ManagedObjectContext::applyRowValues(ManagedObject *object, const RowValues &values)
{
    applyStoredValues(object, storedAttributes(object->entity(), values.attributes), values.toOne);
}

// Fills an object from its row and ends its time as a fault. Whatever it held before is replaced,
// so callers that must keep unsaved changes test m_fault first.
void ManagedObjectContext::applyStoredValues(ManagedObject *object, AttributeStorage &&attributes,
                                             const QList<std::optional<RowReference>> &toOne, std::any &&preparedValues)
{
    const QString storeIdentifier = object->objectID().storeIdentifier();
    const EntityDescription *entity = object->entity();
    object->m_attributes = std::move(attributes);
    // There is one slot for each relationship of the entity, found by relationship index. Slots
    // with no stored target, or beyond the end of the given list, stay empty.
    object->m_toOne = QList<std::optional<ManagedObjectID>>(entity->relationships().size());
    for (qsizetype i = 0; i < toOne.size() && i < object->m_toOne.size(); ++i)
        if (const std::optional<RowReference> &target = toOne.at(i))
            object->m_toOne[i] = canonicalID(target->entity, storeIdentifier, target->primaryKey);
    // To-many members are not part of the row; loadToMany reads them on their own.
    object->m_toMany.clear();
    // Current and committed values start out equal, which is the state of an object without
    // changes.
    object->m_committedAttributes = object->m_attributes;
    object->m_committedToOne = object->m_toOne;
    // Cleared before awakeFromFetch, so a hook that reads the object's values finds them loaded
    // and does not set off another read.
    object->m_fault = false;
    // Set just around the hook, so code reached from it can tell that the object is still being
    // loaded.
    object->m_inAwakeFromFetch = true;
    object->takeValuesPreparedFromRow(std::move(preparedValues));
    object->awakeFromFetch();
    object->m_inAwakeFromFetch = false;
}

// Reads the object's row when its values are first needed. A store without a connection and a
// missing row end the same way: empty storage, a log entry and false.
bool ManagedObjectContext::fulfillFault(ManagedObject *object, foundation::Error *error)
{
    SQLiteStore *connection = connectionForStore(storeOfObject(object), error);
    const auto values =
        connection ? connection->fetchRow({object->objectID().primaryKey(), object->entity()}, error) : std::nullopt;
    if (!values) {
        // The row is gone (deleted elsewhere): the object stays empty rather than half-read.
        object->resetStorage();
        // The object stops being a fault even though nothing was read, so the missing row is not
        // looked for again on each use.
        object->m_fault = false;
        foundation::logToSystem(
            QStringLiteral("Could not fulfill a fault for %1").arg(object->objectID().URIRepresentation().toString()));
        return false;
    }
    applyRowValues(object, *values);
    return true;
}

// Adds the stored members to those the relationship already has in memory. Returns false when
// there is no connection or the query reports an error.
bool ManagedObjectContext::loadToMany(const ManagedObject *object, const QString &key)
{
    ManagedObject::ToMany &toMany = object->m_toMany[key];
    // Set before anything can fail, so a failed load also counts as loaded and leaves the members
    // known so far.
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
        // Members already present are not added twice. The list keeps the order and the set makes
        // this check quick.
        if (!toMany.members.contains(id.identity())) {
            toMany.ids.append(id);
            toMany.members.insert(id.identity());
        }
    }
    return error.isNull();
}

// Makes room ahead of a large fetch so the tables need not grow step by step. The larger of the
// current size and the count is used: with 500 entries and a count of 200, room for 500 is asked
// for.
void ManagedObjectContext::reserveRoomForObjects(qsizetype count)
{
    m_canonicalIDs.reserve(std::max(m_canonicalIDs.size(), count));
    m_registered.reserve(std::max(m_registered.size(), count));
    if (m_retainsRegisteredObjects)
        m_retained.reserve(std::max(m_retained.size(), count));
}

std::shared_ptr<ManagedObject> ManagedObjectContext::objectForFetchedRow(const QString &storeIdentifier,
                                                                         const RowReference &row,
                                                                         const RowValues &values)
{
    // objectWithID finds the canonical ID itself.
    auto object = objectWithID(ManagedObjectID::permanentID(row.entity, storeIdentifier, row.primaryKey));
    // An object that already has values keeps them, and the ones just read are ignored. This is
    // what preserves unsaved changes across a fetch.
    if (object && object->m_fault)
        applyRowValues(object.get(), values);
    return object;
}

// The same rule for values already converted to storage. They are moved from only if the object is
// a fault; otherwise the caller's attributes and prepared values remain untouched.
std::shared_ptr<ManagedObject>
ManagedObjectContext::objectForFetchedRow(const QString &storeIdentifier, const RowReference &row,
                                          AttributeStorage &&attributes,
                                          const QList<std::optional<RowReference>> &toOne, std::any &&preparedValues)
{
    auto object = objectWithID(ManagedObjectID::permanentID(row.entity, storeIdentifier, row.primaryKey));
    if (object && object->m_fault)
        applyStoredValues(object.get(), std::move(attributes), toOne, std::move(preparedValues));
    return object;
}

// Without subentities the entity must match exactly; with them, an object of a derived entity
// counts too.
bool ManagedObjectContext::hasChangedObjectsOfKind(const EntityDescription *entity, const FetchRequest &request) const
{
    return std::any_of(m_changed.cbegin(), m_changed.cend(), [&](const std::shared_ptr<ManagedObject> &object) {
        return request.includesSubentities() ? object->entity()->isKindOfEntity(entity) : object->entity() == entity;
    });
}

// Collects candidates store by store, adds changed objects that SQL could not find, then sorts and
// cuts the list unless SQL has done so. An empty list may mean no match or a failure, so callers
// tell them apart by the error.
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
    // No predicate gives an empty condition. No condition at all means the predicate cannot be
    // expressed in SQL: the rows are then read unfiltered and tested in memory.
    const std::optional<SQLCondition> condition =
        predicate ? translatePredicateToSQL(*predicate, entity) : std::optional(SQLCondition{});
    const bool pendingChangesMatter = request.includesPendingChanges() && hasChangedObjectsOfKind(entity, request);
    const QList<PersistentStore *> stores = m_coordinator->persistentStores();
    // Limits, offsets and ordering go to SQL when SQL alone decides the answer. With several stores a limited
    // fetch still has each store sort its rows and cut them at what the answer can use; those are merged here.
    const QString ordering = sqlOrdering(entity, request.sortDescriptors());
    // An untranslated predicate or a relevant unsaved change can still remove or add objects after
    // the query, so a limit applied in SQL might leave too few.
    const bool sqlOrders = condition && !pendingChangesMatter && !ordering.isEmpty();
    const bool sqlDecides = sqlOrders && stores.size() == 1;
    const bool sqlSorts = sqlDecides || (sqlOrders && request.fetchLimit() > 0);
    // For offset 20 and limit 10, a single store gets exactly these numbers. With two stores each
    // returns its first 30 rows from offset 0, because all ten wanted rows may lie in either one.
    // Zero means no limit.
    const int limit = sqlDecides ? request.fetchLimit() : sqlSorts ? request.fetchLimit() + request.fetchOffset() : 0;
    const int offset = sqlDecides ? request.fetchOffset() : 0;

    QSet<const ManagedObject *> seen;
    // Decides whether a candidate joins the results, and lets each object in once. Deleted objects
    // are dropped only if the request includes pending changes.
    const auto consider = [&](const std::shared_ptr<ManagedObject> &object, bool sqlMatched) {
        if (!object || seen.contains(object.get()))
            return;
        if (request.includesPendingChanges() && object->m_deleted)
            return;
        const bool changed = m_changed.contains(object.get());
        // SQL judged the stored values, which may differ from those in memory. If a rank of 5 was
        // changed to 9 without saving, a query for ranks below 6 still returns the row, and this
        // second test drops it.
        const bool needsMemoryCheck = predicate && (!sqlMatched || (pendingChangesMatter && changed));
        if (needsMemoryCheck && !predicate->evaluateWithObject(foundation::objectValue(object)))
            return;
        seen.insert(object.get());
        results.append(object);
    };
    for (PersistentStore *store : stores) {
        SQLiteStore *connection = connectionForStore(store, error);
        // One store that cannot be reached fails the whole fetch rather than giving a partial
        // answer.
        if (!connection)
            return {};
        foundation::Error fetchError;
        const QString sql = condition ? condition->sql : QString();
        const QVariantList parameters = condition ? condition->parameters : QVariantList();
        // Rows whose objects this context holds with their values need nothing but their keys (a second shelf
        // fetching items the first one read): when every row is such an object, no row's values are read.
        std::optional<QList<std::shared_ptr<ManagedObject>>> held;
        if (request.includesPropertyValues() && !m_registered.isEmpty()) {
            held.emplace();
            connection->visitRows(
                entity, request.includesSubentities(), sql, parameters, sqlSorts ? ordering : QString(), limit,
                offset,
                [&](const RowReference &row) {
                    auto object = objectRegisteredForID(
                        ManagedObjectID::permanentID(row.entity, store->identifier(), row.primaryKey));
                    if (!object || object->m_fault) {
                        // The first row without a loaded object ends this pass, and the query is
                        // run again below with values.
                        held.reset();
                        return false;
                    }
                    held->append(std::move(object));
                    return true;
                },
                &fetchError);
            if (!fetchError.isNull())
                held.reset();
            // A failure of this pass is not reported. The query with values runs instead and
            // reports its own error.
            fetchError = foundation::Error();
        }
        if (held) {
            for (const auto &object : std::as_const(*held))
                consider(object, condition.has_value());
        } else if (request.includesPropertyValues()) {
            // Each row goes into its object as it is read, so a large fetch never holds every row's values at once.
            connection->visitRowsWithValues(
                entity, request.includesSubentities(), {}, sql, parameters, sqlSorts ? ordering : QString(), limit,
                offset,
                [&](const RowReference &row, RowValues &values) {
                    consider(objectForFetchedRow(store->identifier(), row, values), condition.has_value());
                    return true;
                },
                &fetchError);
        } else {
            // Only the keys are read here, so objects not loaded before stay faults.
            const auto rows = connection->fetchRows(entity, request.includesSubentities(), sql, parameters,
                                                    sqlSorts ? ordering : QString(), limit, offset, &fetchError);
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
    // Finds what the stored rows could not show: new objects, and those whose unsaved values now
    // match. They are tested in memory, and ones already accepted are skipped by consider.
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
    // The rows are already sorted and cut. Going on would apply the offset a second time and lose
    // results.
    if (sqlDecides)
        return results;
    if (!request.sortDescriptors().isEmpty()) {
        // Each sort key is read once per object, not once per comparison.
        const QVariantList sorted = foundation::SortDescriptor::sortedArrayUsingDescriptors(
            detail::objectValues(results), request.sortDescriptors());
        results.clear();
        for (const QVariant &value : sorted)
            results.append(foundation::sharedObjectInValueAs<ManagedObject>(value));
    }
    // The offset is applied before the limit. Of 25 results with offset 20 and limit 10, five are
    // left and the limit removes none; an offset past the end leaves an empty list.
    if (request.fetchOffset() > 0)
        results = results.mid(request.fetchOffset());
    if (request.fetchLimit() > 0 && results.size() > request.fetchLimit())
        results.resize(request.fetchLimit());
    return results;
}

QList<std::shared_ptr<ManagedObject>> ManagedObjectContext::executeFetchRequest(const FetchRequest &request,
                                                                                foundation::Error *error)
{
    ++m_executedFetchRequestCount;
    return fetchObjects(request, error);
}

// Property values are switched off in a copy of the request, so IDs are gathered without reading
// the rows' values.
QList<ManagedObjectID> ManagedObjectContext::executeFetchRequestForObjectIDs(const FetchRequest &request,
                                                                             foundation::Error *error)
{
    ++m_executedFetchRequestCount;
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
    ++m_executedFetchRequestCount;
    QList<QVariantMap> dictionaries;
    const EntityDescription *entity =
        m_coordinator ? m_coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    // Without a list of properties, all attributes of the entity are used. An unknown entity gives
    // no keys, and fetchObjects then reports the error.
    const QStringList keys = !request.propertiesToFetch().isEmpty() ? request.propertiesToFetch()
                             : entity                               ? entity->attributeKeys()
                                                                    : QStringList();
    for (const auto &object : fetchObjects(request, error)) {
        // Without pending changes, a dictionary shows what the store holds.
        const QVariantMap values = request.includesPendingChanges() || !object->hasChanges()
                                       ? object->dictionaryWithValuesForKeys(keys)
                                       : object->committedValuesForKeys(keys);
        // Nil values are left out, so a missing key stands for nil.
        QVariantMap dictionary;
        for (const QString &key : keys)
            if (!foundation::isNil(values.value(key)))
                dictionary.insert(key, values.value(key));
        dictionaries.append(dictionary);
    }
    return dictionaries;
}

// Returns the number of objects the same request would fetch, offset and limit included, or -1 on
// failure.
qint64 ManagedObjectContext::countForFetchRequest(const FetchRequest &request, foundation::Error *error)
{
    ++m_executedFetchRequestCount;
    const EntityDescription *entity =
        m_coordinator ? m_coordinator->managedObjectModel()->entity(request.entityName()) : nullptr;
    const foundation::PredicatePtr &predicate = request.predicate();
    // Empty for an unknown entity as well as for a predicate SQL cannot express. Both take the
    // path through fetchObjects, which reports the unknown entity.
    const std::optional<SQLCondition> condition = !entity     ? std::nullopt
                                                  : predicate ? translatePredicateToSQL(*predicate, entity)
                                                              : std::optional(SQLCondition{});
    if (!condition) {
        // A local error is needed because an empty list alone does not show failure, and the
        // caller may have passed no error to fill.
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
    if (request.includesPendingChanges())
        processPendingChanges();
    // The stored rows are counted in SQL; unsaved changes then correct that count without reading every row: a
    // changed object's stored row no longer counts, its current values do.
    const bool pendingChangesMatter = request.includesPendingChanges() && !m_changed.isEmpty();
    QHash<PersistentStore *, QList<qint64>> changedStoredRows;
    // Say 10 stored rows match, one of them was changed so that it no longer does, and one new
    // object matches. This counter is then 1, the changed row is subtracted from the 10, and the
    // total is 10 again.
    qint64 changedMatching = 0;
    if (pendingChangesMatter) {
        for (const auto &object : std::as_const(m_changed)) {
            const bool kind =
                request.includesSubentities() ? object->entity()->isKindOfEntity(entity) : object->entity() == entity;
            if (!kind)
                continue;
            // A new object has no stored row to take away. A deleted one does: its row is
            // subtracted, and the test below does not count it again.
            if (!object->m_inserted && !object->objectID().isTemporaryID())
                if (PersistentStore *store = storeOfObject(object.get()))
                    changedStoredRows[store].append(object->objectID().primaryKey());
            if (!object->m_deleted && (!predicate || predicate->evaluateWithObject(foundation::objectValue(object))))
                ++changedMatching;
        }
    }
    qint64 count = changedMatching;
    for (PersistentStore *store : m_coordinator->persistentStores()) {
        SQLiteStore *connection = connectionForStore(store, error);
        if (!connection)
            return -1;
        // A limited count reads only as far as it can matter: past the offset and the limit by as many rows as the
        // unsaved changes may take away again.
        const QList<qint64> &changedRowsOfStore = changedStoredRows.value(store);
        // With offset 20, limit 10 and 3 changed rows, counting stops at 33. Even if all three are
        // subtracted, 30 are left, enough to fill the offset and the limit. Zero means counting to
        // the end.
        const qint64 upTo =
            request.fetchLimit() > 0 ? request.fetchOffset() + request.fetchLimit() + changedRowsOfStore.size() : 0;
        const qint64 rows = connection->countRows(entity, request.includesSubentities(), condition->sql,
                                                  condition->parameters, error, upTo);
        // Uses the same condition as the count above, so a changed row is subtracted only if its
        // stored values had matched.
        const qint64 changedRows = connection->countRowsAmong(entity, request.includesSubentities(), condition->sql,
                                                              condition->parameters, changedRowsOfStore, error);
        if (rows < 0 || changedRows < 0)
            return -1;
        count += rows - changedRows;
    }
    // The offset comes off first and cannot take the count below zero, then the limit caps it: 25
    // matches with offset 20 and limit 10 give 5.
    count = qMax<qint64>(0, count - request.fetchOffset());
    return request.fetchLimit() > 0 ? qMin<qint64>(count, request.fetchLimit()) : count;
}
} // namespace coredata
