#include "ManagedObject.h"

#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "SQLiteStore.h"

#include <QtCore/QMutex>

#include <algorithm>
#include <bit>
#include <vector>

namespace coredata {

namespace {

enum class StorageKind : quint8 { Integer, Real, Date, Boolean, String, Variant };

StorageKind storageKind(AttributeType type)
{
    switch (type) {
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return StorageKind::Integer;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        return StorageKind::Real;
    case AttributeType::Date:
        return StorageKind::Date;
    case AttributeType::Boolean:
        return StorageKind::Boolean;
    case AttributeType::String:
        return StorageKind::String;
    case AttributeType::Binary:
    case AttributeType::Transformable:
        return StorageKind::Variant;
    }
    return StorageKind::Variant;
}

// The value a variant holds, without a copy; the caller has checked its type.
template <class T> const T &held(const QVariant &value)
{
    return *static_cast<const T *>(value.constData());
}

// Old values of an object's attributes and relationships share one index space: its entity's attributes, then
// its relationships.
int propertySlot(const EntityDescription *entity, const PropertyDescription *property)
{
    if (property->isAttribute())
        return static_cast<const AttributeDescription *>(property)->index();
    return int(entity->attributes().size()) + static_cast<const RelationshipDescription *>(property)->index();
}

bool sameTarget(const std::optional<ManagedObjectID> &a, const std::optional<ManagedObjectID> &b)
{
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

} // namespace

// Where each attribute's value lives; one per distinct sequence of attribute types, shared by all objects.
struct AttributeStorage::Layout {
    struct Slot {
        StorageKind kind;
        int position; // in the cells, the boolean bits or the strings
    };
    QList<Slot> places;
    int cellCount = 0;
    int stringCount = 0;
    // Bits after the cells: one nil bit per attribute, one boxed bit per attribute, then the booleans.
    int nilBit(qsizetype index) const { return int(index); }
    int boxedBit(qsizetype index) const { return int(places.size() + index); }
    int booleanBit(int position) const { return int(2 * places.size() + position); }
    int wordCount = 0;
};

struct AttributeStorage::Data : QSharedData {
    const Layout *layout = nullptr;
    std::vector<quint64> words; // cells, then bits
    std::vector<quint32> stringEnds;
    QString strings;
    // Values kept as they are: binary and transformable ones, and any a cell would not give back exactly.
    QList<std::pair<int, QVariant>> boxed;

    bool bit(int n) const { return words[layout->cellCount + n / 64] & (quint64(1) << (n % 64)); }
    void setBit(int n, bool on)
    {
        quint64 &word = words[layout->cellCount + n / 64];
        const quint64 mask = quint64(1) << (n % 64);
        word = on ? word | mask : word & ~mask;
    }
    qsizetype stringStart(int position) const { return position > 0 ? stringEnds[position - 1] : 0; }
    void setString(int position, const QString &value)
    {
        const qsizetype start = stringStart(position);
        const qsizetype length = stringEnds[position] - start;
        if (length > 0 || !value.isEmpty())
            strings.replace(start, length, value);
        const qint64 delta = value.size() - length;
        for (std::size_t i = position; i < stringEnds.size(); ++i)
            stringEnds[i] = quint32(stringEnds[i] + delta);
    }
    void setBoxed(int index, const QVariant &value)
    {
        for (auto &entry : boxed)
            if (entry.first == index) {
                entry.second = value;
                return;
            }
        boxed.append({index, value});
    }
    void removeBoxed(int index)
    {
        boxed.removeIf([index](const auto &entry) { return entry.first == index; });
    }
};

const AttributeStorage::Layout *AttributeStorage::layoutFor(const EntityDescription *entity)
{
    // Keyed by the types rather than the entity, so an entity freed with its model never leaves a stale entry.
    QByteArray types;
    types.reserve(entity->attributes().size());
    for (const AttributeDescription *attribute : entity->attributes())
        types.append(char(storageKind(attribute->attributeType())));
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<const Layout>> layouts;
    const QMutexLocker locker(&mutex);
    std::shared_ptr<const Layout> &layout = layouts[types];
    if (!layout) {
        auto made = std::make_shared<Layout>();
        int booleans = 0;
        for (const char type : std::as_const(types)) {
            const auto kind = StorageKind(type);
            int position = 0;
            switch (kind) {
            case StorageKind::Integer:
            case StorageKind::Real:
            case StorageKind::Date:
                position = made->cellCount++;
                break;
            case StorageKind::Boolean:
                position = booleans++;
                break;
            case StorageKind::String:
                position = made->stringCount++;
                break;
            case StorageKind::Variant:
                break;
            }
            made->places.append({kind, position});
        }
        made->wordCount = made->cellCount + (2 * int(types.size()) + booleans + 63) / 64;
        layout = std::move(made);
    }
    return layout.get();
}

AttributeStorage::AttributeStorage() = default;
AttributeStorage::AttributeStorage(const AttributeStorage &other) = default;
AttributeStorage::AttributeStorage(AttributeStorage &&other) noexcept = default;
AttributeStorage &AttributeStorage::operator=(const AttributeStorage &other) = default;
AttributeStorage &AttributeStorage::operator=(AttributeStorage &&other) noexcept = default;
AttributeStorage::~AttributeStorage() = default;

void AttributeStorage::clear()
{
    d.reset();
}

AttributeStorage::AttributeStorage(const EntityDescription *entity) : d(new Data)
{
    d->layout = layoutFor(entity);
    d->words.assign(d->layout->wordCount, 0);
    d->stringEnds.assign(d->layout->stringCount, 0);
    for (qsizetype index = 0; index < d->layout->places.size(); ++index)
        d->setBit(d->layout->nilBit(index), true);
}

AttributeStorage::AttributeStorage(const EntityDescription *entity, const QList<QVariant> &values)
    : AttributeStorage(entity)
{
    // One allocation for the row's strings.
    qsizetype length = 0;
    for (const QVariant &value : values)
        if (value.typeId() == QMetaType::QString)
            length += held<QString>(value).size();
    d->strings.reserve(length);
    for (qsizetype index = 0; index < values.size() && index < d->layout->places.size(); ++index)
        setValue(index, values.at(index));
}

QVariant AttributeStorage::value(qsizetype index) const
{
    if (!d || index < 0 || index >= d->layout->places.size() || d->bit(d->layout->nilBit(index)))
        return {};
    if (d->bit(d->layout->boxedBit(index))) {
        for (const auto &entry : d->boxed)
            if (entry.first == index)
                return entry.second;
        return {};
    }
    const Layout::Slot slot = d->layout->places.at(index);
    switch (slot.kind) {
    case StorageKind::Integer:
        return qint64(d->words[slot.position]);
    case StorageKind::Real:
        return std::bit_cast<double>(d->words[slot.position]);
    case StorageKind::Date:
        return QDateTime::fromMSecsSinceEpoch(qint64(d->words[slot.position]), Qt::UTC);
    case StorageKind::Boolean:
        return d->bit(d->layout->booleanBit(slot.position));
    case StorageKind::String: {
        const qsizetype start = d->stringStart(slot.position);
        const qsizetype length = d->stringEnds[slot.position] - start;
        return length > 0 ? QString(d->strings.constData() + start, length) : QStringLiteral("");
    }
    case StorageKind::Variant:
        break;
    }
    return {};
}

void AttributeStorage::setValue(qsizetype index, const QVariant &value)
{
    if (!d || index < 0 || index >= d->layout->places.size())
        return;
    const bool nil = !value.isValid() || value.isNull();
    const Layout::Slot slot = d->layout->places.at(index);
    // Whether the typed slot gives the value back exactly; anything else is kept boxed.
    bool typed = false;
    if (!nil) {
        switch (slot.kind) {
        case StorageKind::Integer:
            if ((typed = value.typeId() == QMetaType::LongLong))
                d->words[slot.position] = quint64(held<qint64>(value));
            break;
        case StorageKind::Real:
            if ((typed = value.typeId() == QMetaType::Double))
                d->words[slot.position] = std::bit_cast<quint64>(held<double>(value));
            break;
        case StorageKind::Date:
            if ((typed = value.typeId() == QMetaType::QDateTime && held<QDateTime>(value).isValid() &&
                         held<QDateTime>(value).timeSpec() == Qt::UTC))
                d->words[slot.position] = quint64(held<QDateTime>(value).toMSecsSinceEpoch());
            break;
        case StorageKind::Boolean:
            if ((typed = value.typeId() == QMetaType::Bool))
                d->setBit(d->layout->booleanBit(slot.position), held<bool>(value));
            break;
        case StorageKind::String:
            if ((typed = value.typeId() == QMetaType::QString && !held<QString>(value).isNull()))
                d->setString(slot.position, held<QString>(value));
            break;
        case StorageKind::Variant:
            break;
        }
    }
    if (slot.kind == StorageKind::String && !typed)
        d->setString(slot.position, QString());
    const bool boxed = !nil && !typed;
    if (boxed)
        d->setBoxed(int(index), value);
    else if (d->bit(d->layout->boxedBit(index)))
        d->removeBoxed(int(index));
    d->setBit(d->layout->boxedBit(index), boxed);
    d->setBit(d->layout->nilBit(index), nil);
}

QList<QVariant> AttributeStorage::values() const
{
    QList<QVariant> result;
    if (!d)
        return result;
    result.reserve(d->layout->places.size());
    for (qsizetype index = 0; index < d->layout->places.size(); ++index)
        result.append(value(index));
    return result;
}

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
    m_attributes = AttributeStorage(m_entity);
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
        if (const auto object = foundation::sharedObjectInValueAs<ManagedObject>(element);
            object && !wantedIdentities.contains(object->objectID().identity())) {
            wanted.append(object);
            wantedIdentities.insert(object->objectID().identity());
        }
    if (relationship->isOrdered()) {
        setOrderedToMany(relationship, wanted);
        return;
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

void ManagedObject::recordChange(const PropertyDescription *property, const QVariant &oldValue)
{
    if (m_inAwakeFromFetch) {
        // Values adjusted while waking from a fetch count as what the store holds.
        if (property->isAttribute()) {
            const int index = static_cast<const AttributeDescription *>(property)->index();
            m_committedAttributes.setValue(index, m_attributes.value(index));
        } else if (const auto *relationship = static_cast<const RelationshipDescription *>(property);
                   !relationship->isToMany()) {
            m_committedToOne[relationship->index()] = toOneTarget(relationship);
        }
        return;
    }
    // An inserted object is written whole, so it keeps no changed keys, and it is announced as inserted, so it
    // keeps no old values either; a change in a later event than its insertion is still announced with them.
    const bool announcedAsInserted = m_inserted && m_context && m_context->m_pendingInsertedSet.contains(this);
    if (!m_inserted)
        m_changedKeys.insert(property->name());
    if (!announcedAsInserted)
        if (const int slot = propertySlot(m_entity, property); !m_changedValuesForCurrentEvent.contains(slot))
            m_changedValuesForCurrentEvent.insert(slot, oldValue);
    if (m_context)
        m_context->objectDidChange(this);
}

void ManagedObject::takeSavedValue(const PropertyDescription *property, const QVariant &oldValue,
                                   const std::function<void()> &apply)
{
    willChangeValueForKey(property->name());
    apply();
    if (const int slot = propertySlot(m_entity, property); !m_changedValuesForCurrentEvent.contains(slot))
        m_changedValuesForCurrentEvent.insert(slot, oldValue);
    didChangeValueForKey(property->name());
}

void ManagedObject::storeAttribute(const AttributeDescription *attribute, const QVariant &value)
{
    const QVariant old = m_attributes.value(attribute->index());
    if (old == value && old.isValid() == value.isValid())
        return;
    m_attributes.setValue(attribute->index(), value);
    if (!attribute->isTransient())
        recordChange(attribute, old);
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
        recordChange(relationship, old ? foundation::objectValue(resolve(*old)) : QVariant());
    };
    if (notify)
        changeValueForKey(key, apply);
    else
        apply();
}

void ManagedObject::changeToMany(const RelationshipDescription *relationship, foundation::KeyValueChangeKind kind,
                                 const QList<qsizetype> &indexes, const QVariantList &objects, bool notify,
                                 const std::function<void(ToMany &)> &edit)
{
    using Kind = foundation::KeyValueChangeKind;
    const QString &key = relationship->name();
    const bool announce = notify && automaticallyNotifiesObserversForKey(key);
    // Observers of an ordered relationship learn where it changed; of an unordered one, which objects came or went.
    const auto tell = [&](bool before) {
        if (kind == Kind::Setting)
            before ? willChangeValueForKey(key) : didChangeValueForKey(key);
        else if (relationship->isOrdered())
            before ? willChange(kind, indexes, key) : didChange(kind, indexes, key);
        else
            before ? willChangeValueForKey(key, kind, objects) : didChangeValueForKey(key, kind, objects);
    };
    if (announce)
        tell(true);
    edit(loadedToMany(relationship));
    if (SQLiteStore::usesJoinTable(relationship))
        m_changedToManyKeys.insert(key);
    // A to-many change is listed without its old value: rebuilding the old set would read every member.
    recordChange(relationship, QVariant());
    if (announce)
        tell(false);
}

void ManagedObject::storeToManyInsertion(const RelationshipDescription *relationship, const ManagedObjectID &target,
                                         bool notify, qsizetype index)
{
    fireFault();
    const ToMany &toMany = loadedToMany(relationship);
    if (toMany.members.contains(target.identity()))
        return;
    const qsizetype at = index >= 0 && index < toMany.ids.size() ? index : toMany.ids.size();
    changeToMany(relationship, foundation::KeyValueChangeKind::Insertion, {at},
                 {foundation::objectValue(resolve(target))}, notify, [&](ToMany &edited) {
                     edited.ids.insert(at, target);
                     edited.members.insert(target.identity());
                 });
}

void ManagedObject::storeToManyRemoval(const RelationshipDescription *relationship, const ManagedObjectID &target,
                                       bool notify)
{
    fireFault();
    const ToMany &toMany = loadedToMany(relationship);
    if (!toMany.members.contains(target.identity()))
        return;
    const qsizetype at =
        std::distance(toMany.ids.cbegin(),
                      std::find_if(toMany.ids.cbegin(), toMany.ids.cend(),
                                   [&](const ManagedObjectID &id) { return id.identity() == target.identity(); }));
    changeToMany(relationship, foundation::KeyValueChangeKind::Removal, {at},
                 {foundation::objectValue(resolve(target))}, notify, [&](ToMany &edited) {
                     edited.members.remove(target.identity());
                     edited.ids.removeAt(at);
                 });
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
                                     const std::shared_ptr<ManagedObject> &target, qsizetype index)
{
    if (loadedToMany(relationship).members.contains(target->objectID().identity()))
        return;
    storeToManyInsertion(relationship, target->objectID(), true, index);
    if (relationship->inverseRelationship())
        linkInverse(relationship, target);
}

void ManagedObject::setOrderedToMany(const RelationshipDescription *relationship,
                                     const QList<std::shared_ptr<ManagedObject>> &wanted)
{
    using Kind = foundation::KeyValueChangeKind;
    const QList<ManagedObjectID> current = loadedToMany(relationship).ids;
    QSet<const void *> wantedMembers;
    for (const auto &object : wanted)
        wantedMembers.insert(object->objectID().identity());
    const QSet<const void *> currentMembers = loadedToMany(relationship).members;
    const auto isMember = [](const QSet<const void *> &members, const ManagedObjectID &id) {
        return members.contains(id.identity());
    };

    // Members swapped for newcomers in their places, and nothing else, are replacements at those places.
    if (current.size() == wanted.size()) {
        QList<qsizetype> replaced;
        bool inPlace = true;
        for (qsizetype i = 0; i < current.size() && inPlace; ++i) {
            if (current.at(i).identity() == wanted.at(i)->objectID().identity())
                continue;
            inPlace = !isMember(wantedMembers, current.at(i)) && !isMember(currentMembers, wanted.at(i)->objectID());
            replaced.append(i);
        }
        if (inPlace) {
            if (replaced.isEmpty())
                return;
            QList<std::shared_ptr<ManagedObject>> leaving;
            QVariantList objects;
            for (const qsizetype i : std::as_const(replaced)) {
                leaving.append(resolve(current.at(i)));
                objects.append(foundation::objectValue(wanted.at(i)));
            }
            changeToMany(relationship, Kind::Replacement, replaced, objects, true, [&](ToMany &edited) {
                for (const qsizetype i : std::as_const(replaced)) {
                    edited.members.remove(edited.ids.at(i).identity());
                    edited.ids[i] = wanted.at(i)->objectID();
                    edited.members.insert(edited.ids.at(i).identity());
                }
            });
            if (relationship->inverseRelationship()) {
                for (const auto &object : std::as_const(leaving))
                    if (object)
                        unlinkInverse(relationship, object);
                for (const qsizetype i : std::as_const(replaced))
                    linkInverse(relationship, wanted.at(i));
            }
            return;
        }
    }

    for (const ManagedObjectID &id : current)
        if (!isMember(wantedMembers, id))
            if (const auto object = resolve(id))
                removeFromToMany(relationship, object);
    for (qsizetype i = 0; i < wanted.size(); ++i)
        insertIntoToMany(relationship, wanted.at(i), i);
    // Members kept in another order than asked for are put in order as one change of the whole value.
    QList<ManagedObjectID> ordered;
    for (const auto &object : wanted)
        ordered.append(object->objectID());
    const QList<ManagedObjectID> &now = loadedToMany(relationship).ids;
    if (!std::equal(now.cbegin(), now.cend(), ordered.cbegin(), ordered.cend(),
                    [](const ManagedObjectID &a, const ManagedObjectID &b) { return a.identity() == b.identity(); }))
        changeToMany(relationship, Kind::Setting, {}, {}, true, [&](ToMany &edited) { edited.ids = ordered; });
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

QVariantMap ManagedObject::changedValuesForCurrentEvent() const
{
    QVariantMap values;
    const qsizetype attributeCount = m_entity ? m_entity->attributes().size() : 0;
    for (auto it = m_changedValuesForCurrentEvent.cbegin(); it != m_changedValuesForCurrentEvent.cend(); ++it) {
        const PropertyDescription *property =
            it.key() < attributeCount ? static_cast<const PropertyDescription *>(m_entity->attributes().at(it.key()))
                                      : m_entity->relationships().at(it.key() - attributeCount);
        values.insert(property->name(), it.value());
    }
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
