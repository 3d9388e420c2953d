#include "ManagedObject.h"

#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "SQLiteStore.h"

namespace coredata {

namespace {

bool sameTarget(const std::optional<ManagedObjectID> &a, const std::optional<ManagedObjectID> &b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace

ManagedObject::ManagedObject() = default;

ManagedObject::~ManagedObject()
{
    if (m_context)
        m_context->m_registered.remove(m_objectID.identity());
}

bool ManagedObject::isModelledKey(const QString &key) const
{
    return m_entity && m_entity->propertiesByName().contains(key);
}

const RelationshipDescription *ManagedObject::relationshipNamed(const QString &key) const
{
    return m_entity ? m_entity->relationship(key) : nullptr;
}

void ManagedObject::fireFault() const
{
    if (m_fault && m_context)
        m_context->fulfillFault(const_cast<ManagedObject *>(this), nullptr);
}

std::shared_ptr<ManagedObject> ManagedObject::resolve(const ManagedObjectID &id) const
{
    return m_context ? m_context->objectWithID(id) : nullptr;
}

ManagedObject::ToMany &ManagedObject::loadedToMany(const RelationshipDescription *relationship) const
{
    ToMany &toMany = m_toMany[relationship->name()];
    if (!toMany.loaded) {
        if (m_inserted || m_objectID.isTemporaryID() || !m_context || relationship->isTransient())
            toMany.loaded = true;
        else
            m_context->loadToMany(this, relationship->name());
    }
    return toMany;
}

void ManagedObject::resetStorage()
{
    m_attributes = QList<QVariant>(m_entity->attributes().size());
    m_toOne = QList<std::optional<ManagedObjectID>>(m_entity->relationships().size());
    m_toMany.clear();
    // Nothing is committed yet; sharing the lists would only make the first change copy them.
    m_committedAttributes.clear();
    m_committedToOne.clear();
}

QVariant ManagedObject::currentValue(const QString &key) const
{
    const PropertyDescription *property = m_entity->propertiesByName().value(key);
    if (property->isAttribute())
        return m_attributes.value(static_cast<const AttributeDescription *>(property)->index());
    const auto *relationship = static_cast<const RelationshipDescription *>(property);
    if (!relationship->isToMany()) {
        const std::optional<ManagedObjectID> target = toOneTarget(relationship);
        return target ? foundation::objectValue(resolve(*target)) : QVariant();
    }
    QVariantList objects;
    for (const ManagedObjectID &id : loadedToMany(relationship).ids)
        if (const auto object = resolve(id))
            objects.append(foundation::objectValue(object));
    return objects;
}

QVariant ManagedObject::valueForKey(const QString &key) const
{
    if (!isModelledKey(key))
        return KeyValueObject::valueForKey(key);
    fireFault();
    return currentValue(key);
}

void ManagedObject::setValueForKey(const QVariant &value, const QString &key)
{
    if (!isModelledKey(key)) {
        KeyValueObject::setValueForKey(value, key);
        return;
    }
    fireFault();
    if (const AttributeDescription *attribute = m_entity->attribute(key)) {
        const QVariant normalized = attribute->normalizedValue(value);
        if (m_attributes.value(attribute->index()) == normalized)
            return;
        changeValueForKey(key, [&] { storeAttribute(attribute, normalized); });
        return;
    }
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship->isToMany()) {
        setToOne(relationship, foundation::sharedObjectInValueAs<ManagedObject>(value));
        return;
    }
    QList<std::shared_ptr<ManagedObject>> wanted;
    QSet<const void *> wantedIdentities;
    for (const QVariant &element : foundation::collectionElements(value))
        if (const auto object = foundation::sharedObjectInValueAs<ManagedObject>(element)) {
            wanted.append(object);
            wantedIdentities.insert(object->objectID().identity());
        }
    const QList<ManagedObjectID> current = loadedToMany(relationship).ids;
    for (const ManagedObjectID &id : current)
        if (!wantedIdentities.contains(id.identity()))
            if (const auto object = resolve(id))
                removeFromToMany(relationship, object);
    for (const auto &object : wanted)
        insertIntoToMany(relationship, object);
}

QVariant ManagedObject::primitiveValueForKey(const QString &key) const
{
    if (!isModelledKey(key))
        return {};
    fireFault();
    return currentValue(key);
}

void ManagedObject::setPrimitiveValueForKey(const QVariant &value, const QString &key)
{
    if (!isModelledKey(key))
        return;
    fireFault();
    if (const AttributeDescription *attribute = m_entity->attribute(key)) {
        storeAttribute(attribute, attribute->normalizedValue(value));
        return;
    }
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship->isToMany()) {
        const auto target = foundation::sharedObjectInValueAs<ManagedObject>(value);
        storeToOne(relationship, target ? std::optional(target->objectID()) : std::nullopt, false);
        return;
    }
    QSet<const void *> wanted;
    QList<ManagedObjectID> wantedIDs;
    for (const QVariant &element : foundation::collectionElements(value))
        if (const auto object = foundation::sharedObjectInValueAs<ManagedObject>(element)) {
            wanted.insert(object->objectID().identity());
            wantedIDs.append(object->objectID());
        }
    for (const ManagedObjectID &id : loadedToMany(relationship).ids)
        if (!wanted.contains(id.identity()))
            storeToManyRemoval(relationship, id, false);
    for (const ManagedObjectID &id : wantedIDs)
        storeToManyInsertion(relationship, id, false);
}

std::shared_ptr<ManagedObject> ManagedObject::objectForRelationship(const QString &key) const
{
    return foundation::sharedObjectInValueAs<ManagedObject>(valueForKey(key));
}

QList<std::shared_ptr<ManagedObject>> ManagedObject::objectsForRelationship(const QString &key) const
{
    QList<std::shared_ptr<ManagedObject>> objects;
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship || !relationship->isToMany())
        return objects;
    fireFault();
    for (const ManagedObjectID &id : loadedToMany(relationship).ids)
        if (auto object = resolve(id))
            objects.append(std::move(object));
    return objects;
}

void ManagedObject::addObjectToRelationship(const std::shared_ptr<ManagedObject> &object, const QString &key)
{
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship || !relationship->isToMany() || !object)
        return;
    fireFault();
    insertIntoToMany(relationship, object);
}

void ManagedObject::removeObjectFromRelationship(const std::shared_ptr<ManagedObject> &object, const QString &key)
{
    const RelationshipDescription *relationship = relationshipNamed(key);
    if (!relationship || !relationship->isToMany() || !object)
        return;
    fireFault();
    removeFromToMany(relationship, object);
}

void ManagedObject::recordChange(const QString &key, const QVariant &oldValue)
{
    if (m_inAwakeFromFetch) {
        // Values adjusted while waking from a fetch count as what the store holds.
        if (const AttributeDescription *attribute = m_entity->attribute(key); attribute)
            m_committedAttributes[attribute->index()] = m_attributes.value(attribute->index());
        else if (const RelationshipDescription *relationship = relationshipNamed(key);
                 relationship && !relationship->isToMany())
            m_committedToOne[relationship->index()] = toOneTarget(relationship);
        return;
    }
    // An inserted object is written whole, so it keeps no changed keys; a change in a later event than its
    // insertion is still announced.
    if (!m_inserted)
        m_changedKeys.insert(key);
    if (!m_changedValuesForCurrentEvent.contains(key))
        m_changedValuesForCurrentEvent.insert(key, oldValue);
    if (m_context)
        m_context->objectDidChange(this);
}

void ManagedObject::storeAttribute(const AttributeDescription *attribute, const QVariant &value)
{
    const QString &key = attribute->name();
    QVariant &slot = m_attributes[attribute->index()];
    if (slot == value && slot.isValid() == value.isValid())
        return;
    const QVariant old = std::exchange(slot, value);
    if (!attribute->isTransient())
        recordChange(key, old);
}

void ManagedObject::storeToOne(const RelationshipDescription *relationship,
                               const std::optional<ManagedObjectID> &target, bool notify)
{
    fireFault();
    const QString &key = relationship->name();
    const std::optional<ManagedObjectID> old = toOneTarget(relationship);
    if (sameTarget(old, target))
        return;
    const auto apply = [&] {
        m_toOne[relationship->index()] = target;
        recordChange(key, old ? foundation::objectValue(resolve(*old)) : QVariant());
    };
    if (notify)
        changeValueForKey(key, apply);
    else
        apply();
}

void ManagedObject::storeToManyInsertion(const RelationshipDescription *relationship, const ManagedObjectID &target,
                                         bool notify)
{
    fireFault();
    ToMany &toMany = loadedToMany(relationship);
    if (toMany.members.contains(target.identity()))
        return;
    const QString &key = relationship->name();
    const QVariantList objects{foundation::objectValue(resolve(target))};
    const bool announce = notify && automaticallyNotifiesObserversForKey(key);
    if (announce)
        willChangeValueForKey(key, foundation::KeyValueChangeKind::Insertion, objects);
    toMany.ids.append(target);
    toMany.members.insert(target.identity());
    if (SQLiteStore::usesJoinTable(relationship))
        m_changedToManyKeys.insert(key);
    // A to-many change is listed without its old value: rebuilding the old set would read every member.
    recordChange(key, QVariant());
    if (announce)
        didChangeValueForKey(key, foundation::KeyValueChangeKind::Insertion, objects);
}

void ManagedObject::storeToManyRemoval(const RelationshipDescription *relationship, const ManagedObjectID &target,
                                       bool notify)
{
    fireFault();
    ToMany &toMany = loadedToMany(relationship);
    if (!toMany.members.contains(target.identity()))
        return;
    const QString &key = relationship->name();
    const QVariantList objects{foundation::objectValue(resolve(target))};
    const bool announce = notify && automaticallyNotifiesObserversForKey(key);
    if (announce)
        willChangeValueForKey(key, foundation::KeyValueChangeKind::Removal, objects);
    toMany.members.remove(target.identity());
    toMany.ids.removeIf([&](const ManagedObjectID &id) { return id.identity() == target.identity(); });
    if (SQLiteStore::usesJoinTable(relationship))
        m_changedToManyKeys.insert(key);
    recordChange(key, QVariant());
    if (announce)
        didChangeValueForKey(key, foundation::KeyValueChangeKind::Removal, objects);
}

void ManagedObject::setToOne(const RelationshipDescription *relationship, const std::shared_ptr<ManagedObject> &target)
{
    const std::optional<ManagedObjectID> old = toOneTarget(relationship);
    const std::optional<ManagedObjectID> wanted = target ? std::optional(target->objectID()) : std::nullopt;
    if (sameTarget(old, wanted))
        return;
    if (old && relationship->inverseRelationship())
        if (const auto previous = resolve(*old))
            unlinkInverse(relationship, previous);
    storeToOne(relationship, wanted, true);
    if (target && relationship->inverseRelationship())
        linkInverse(relationship, target);
}

void ManagedObject::insertIntoToMany(const RelationshipDescription *relationship,
                                     const std::shared_ptr<ManagedObject> &target)
{
    if (loadedToMany(relationship).members.contains(target->objectID().identity()))
        return;
    storeToManyInsertion(relationship, target->objectID(), true);
    if (relationship->inverseRelationship())
        linkInverse(relationship, target);
}

void ManagedObject::removeFromToMany(const RelationshipDescription *relationship,
                                     const std::shared_ptr<ManagedObject> &target)
{
    if (!loadedToMany(relationship).members.contains(target->objectID().identity()))
        return;
    storeToManyRemoval(relationship, target->objectID(), true);
    if (relationship->inverseRelationship())
        unlinkInverse(relationship, target);
}

void ManagedObject::linkInverse(const RelationshipDescription *relationship,
                                const std::shared_ptr<ManagedObject> &target)
{
    const RelationshipDescription *inverse = relationship->inverseRelationship();
    if (inverse->isToMany()) {
        target->storeToManyInsertion(inverse, m_objectID, true);
        return;
    }
    target->fireFault();
    // The target leaves whatever it belonged to before.
    const std::optional<ManagedObjectID> previousOwner = target->toOneTarget(inverse);
    if (previousOwner && !(*previousOwner == m_objectID))
        if (const auto owner = resolve(*previousOwner)) {
            if (relationship->isToMany())
                owner->storeToManyRemoval(relationship, target->objectID(), true);
            else
                owner->storeToOne(relationship, std::nullopt, true);
        }
    target->storeToOne(inverse, m_objectID, true);
}

void ManagedObject::unlinkInverse(const RelationshipDescription *relationship,
                                  const std::shared_ptr<ManagedObject> &target)
{
    const RelationshipDescription *inverse = relationship->inverseRelationship();
    if (inverse->isToMany()) {
        target->storeToManyRemoval(inverse, m_objectID, true);
        return;
    }
    target->fireFault();
    const std::optional<ManagedObjectID> owner = target->toOneTarget(inverse);
    if (owner && *owner == m_objectID)
        target->storeToOne(inverse, std::nullopt, true);
}

QVariantMap ManagedObject::changedValues() const
{
    QVariantMap values;
    for (const QString &key : m_changedKeys)
        values.insert(key, currentValue(key));
    return values;
}

QVariantMap ManagedObject::committedValuesForKeys(const QStringList &keys) const
{
    fireFault();
    QVariantMap values;
    const QStringList wanted = keys.isEmpty() ? QStringList(m_entity->propertiesByName().keys()) : keys;
    for (const QString &key : wanted) {
        if (!isModelledKey(key))
            continue;
        if (const AttributeDescription *attribute = m_entity->attribute(key)) {
            values.insert(key, m_inserted ? QVariant() : m_committedAttributes.value(attribute->index()));
        } else if (const RelationshipDescription *relationship = relationshipNamed(key); !relationship->isToMany()) {
            const std::optional<ManagedObjectID> target = m_committedToOne.value(relationship->index());
            values.insert(key, target ? foundation::objectValue(resolve(*target)) : QVariant());
        } else {
            values.insert(key, currentValue(key));
        }
    }
    return values;
}

} // namespace coredata
