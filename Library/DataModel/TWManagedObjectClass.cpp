/*
 * Answers questions about a managed object class and its keys from the data model, such as value
 * type, editability, default, dependencies and sort key. Key-path questions walk from relationship
 * to relationship, passing from one class object to the next through the entity-to-class table,
 * and the class at the end answers for the last key. Some answers are kept per class object, so
 * they may depend only on the class and the key. The class also finds or inserts objects from
 * attribute dictionaries and builds the predicate that fetches objects without an owner.
 */
#include "TWManagedObjectClass.h"

#include "BKKeyPathFunctions.h"
#include "BKMemoize.h"
#include "Exception.h"
#include "KeyValueCodingException.h"
#include "LifetimeOwner.h"
#include "ObjectModel.h"
#include "Predicate.h"
#include "SortDescriptor.h"
#include "TWEntityClassTable.h"
#include "TWManagedObject.h"
#include "TWManagedObjectContext.h"
#include "TWMediumKeyPathHolder.h"

namespace {

// Holds a class object's memoised answers; lives as long as its class object.
class MemoStorage : public foundation::LifetimeOwner {};

// Only the addresses count: each marks one kind of answer in the memo, so the same key can have
// both a default value and a list of affecting names without a clash.
const char attributeDictionaryKeySetToken = 0;
const char defaultValueToken = 0;
const char affectingPropertyNamesToken = 0;

[[noreturn]] void raiseUnknownPropertyKind(const coredata::PropertyDescription &property)
{
    throw foundation::Exception(QStringLiteral("NSGenericException"),
                                QStringLiteral("Unknown NSPropertyDescription subclass: %1").arg(property.name()));
}

} // namespace

// The superclass is kept as a pointer and walked later, so it has to live at least as long as this
// object. With an empty entity name, entityName() takes the nearest ancestor's.
TWManagedObjectClass::TWManagedObjectClass(QString className, const TWManagedObjectClass *superclass,
                                           QString entityName)
    : m_className(std::move(className)), m_superclass(superclass), m_entityName(std::move(entityName)),
      m_memoStorage(foundation::makeOwned<MemoStorage>())
{}

TWManagedObjectClass::~TWManagedObjectClass() = default;

const TWManagedObjectClass *TWManagedObjectClass::classForEntity(const coredata::EntityDescription *entity)
{
    // Goes by the class name the entity carries, not the entity's own name. A null entity gives
    // null, so callers can pass an object's entity without checking it.
    return entity ? TWEntityClassTable::classObjectForClassName(entity->managedObjectClassName()) : nullptr;
}

bool TWManagedObjectClass::isSubclassOfClass(const TWManagedObjectClass &other) const
{
    // The walk starts at the class itself, so a class counts as its own subclass. The match is by
    // address, which requires a single class object per class.
    for (const TWManagedObjectClass *each = this; each; each = each->m_superclass)
        if (each == &other)
            return true;
    return false;
}

QString TWManagedObjectClass::entityName() const
{
    // The nearest name wins, this class's own first. Insertion uses it too, so a class without a
    // name inserts its ancestor's entity.
    for (const TWManagedObjectClass *each = this; each; each = each->m_superclass)
        if (!each->m_entityName.isEmpty())
            return each->m_entityName;
    return {};
}

const coredata::EntityDescription *TWManagedObjectClass::entity() const
{
    // With a null entity the methods below give their empty answers: no attribute keys, no value
    // type, not editable, no default and no dangling predicate.
    return nullptr;
}

QVariant TWManagedObjectClass::memoized(const void *token, const QVariant &key,
                                        const std::function<QVariant()> &generator) const
{
    // The answer is filed under this class object, the token and the key. A generator must depend
    // on nothing else, because a later call with the same three gets the stored answer.
    return BKMemoize::cachedValueForKey(key, *m_memoStorage, token, generator);
}

QStringList TWManagedObjectClass::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // A change to "title" has to count as a change to "titleForSorting", or whatever watches the
    // sorting key would miss it.
    if (key.endsWith(TWKeySuffixForSorting))
        return {TW::keyPathFromKeyPathForSorting(key)};
    return {};
}

QStringList TWManagedObjectClass::sharedKeySetForAttributeDictionary() const
{
    // The list belongs to the whole class, so the memo key is null. It names what an attribute
    // dictionary can hold, with relationships under their suffixed names, whether or not a given
    // object has values for them.
    return memoized(&attributeDictionaryKeySetToken, {},
                    [this] {
                        QStringList keys;
                        if (const coredata::EntityDescription *entityDescription = entity())
                            for (const coredata::PropertyDescription *property : entityDescription->properties()) {
                                if (property->isAttribute())
                                    keys.append(property->name());
                                else if (dynamic_cast<const coredata::RelationshipDescription *>(property))
                                    keys.append(TW::keyPathWithUUIDSuffix(property->name()));
                                else
                                    raiseUnknownPropertyKind(*property);
                            }
                        return QVariant(keys);
                    })
        .toStringList();
}

std::shared_ptr<TWManagedObject>
TWManagedObjectClass::insertManagedObjectWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                 TWManagedObjectContext &context) const
{
    // The UUID decides between reuse and insertion, so a missing, non-string or empty one ends the
    // call before anything is created.
    const QVariant uuidValue = attributeDictionary.value(QStringLiteral("uuidString"));
    if (uuidValue.typeId() != QMetaType::QString || uuidValue.toString().isEmpty())
        return nullptr;
    const QString uuid = uuidValue.toString();
    // Looking first makes the call repeatable: a second call with the same UUID updates the object
    // found instead of inserting a twin.
    std::shared_ptr<TWManagedObject> object = context.managedObjectWithUUIDString(uuid, *this);
    if (!object) {
        object = std::dynamic_pointer_cast<TWManagedObject>(context.insertNewObjectForEntityForName(entityName()));
        if (!object)
            return nullptr;
    }
    // A new object woke with a random UUID, so it gets its real one before its other keys.
    // Suffixed relationship keys resolve only to objects the context can find at that moment, so
    // the order matters when linked objects are restored together. Keys the dictionary lacks are
    // left as they are.
    object->setUuidString(uuid);
    for (auto it = attributeDictionary.cbegin(); it != attributeDictionary.cend(); ++it)
        object->setValueForKey(it.value(), it.key());
    return object;
}

QVariantMap TWManagedObjectClass::dictionaryWithKnownAttributesFromDictionary(const QVariantMap &dictionary) const
{
    QVariantMap known;
    const coredata::EntityDescription *entityDescription = entity();
    if (!entityDescription)
        return known;
    // Only names of attributes pass; suffixed relationship keys are dropped along with unknown
    // ones, so the result carries no links.
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it)
        if (entityDescription->attribute(it.key()))
            known.insert(it.key(), it.value());
    return known;
}

std::shared_ptr<const foundation::Predicate> TWManagedObjectClass::predicateToFetchDanglingInstances() const
{
    const coredata::EntityDescription *entityDescription = entity();
    QStringList names;
    // An entity and its ancestors can each declare owning relationships as a comma-separated list,
    // and the lists are merged. "shelf, list,,shelf" gives the two names shelf and list.
    for (const coredata::EntityDescription *each = entityDescription; each; each = each->superentity())
        for (const QString &name :
             each->userInfo().value(QStringLiteral("owningRelationshipsCSV")).toString().split(u','))
            if (const QString trimmed = name.trimmed(); !trimmed.isEmpty() && !names.contains(trimmed))
                names.append(trimmed);
    // This also covers a class without an entity, which yields no names, so the loop below can use
    // entityDescription without a null test.
    if (names.isEmpty())
        return nullptr;
    QList<foundation::PredicatePtr> comparisons;
    for (const QString &name : std::as_const(names)) {
        const coredata::RelationshipDescription *relationship = entityDescription->relationship(name);
        // A declaration naming no relationship would otherwise make every object look dangling.
        if (!relationship)
            return nullptr;
        comparisons.append(foundation::Predicate::predicateWithFormat(
            relationship->isToMany() ? QStringLiteral("%K.@count == 0") : QStringLiteral("%K == NULL"), {name}));
    }
    // An object dangles only when it has no owner at all, so the tests are joined with AND. A
    // to-one "shelf" and a to-many "lists" give shelf == NULL AND lists.@count == 0.
    return foundation::Predicate::andPredicateWithSubpredicates(comparisons);
}

int TWManagedObjectClass::valueTypeForKey(const QString &key) const
{
    // A sorting key reports the type of its plain key, even where a class works out a different
    // value to sort by.
    if (key.endsWith(TWKeySuffixForSorting))
        return valueTypeForKey(TW::keyPathFromKeyPathForSorting(key));
    const coredata::EntityDescription *entityDescription = entity();
    const coredata::AttributeDescription *attribute = entityDescription ? entityDescription->attribute(key) : nullptr;
    if (!attribute)
        return TWMediumValueTypeNone;
    switch (attribute->attributeType()) {
    case coredata::AttributeType::String:
        // The model stores a composite string as an ordinary string; only the suffix of the key
        // tells the two apart.
        return key.endsWith(TWKeySuffixCompositeString) ? TWMediumValueTypeCompositeString : TWMediumValueTypeString;
    case coredata::AttributeType::Decimal:
    case coredata::AttributeType::Double:
    case coredata::AttributeType::Float:
        return TWMediumValueTypeDecimal;
    case coredata::AttributeType::Integer16:
    case coredata::AttributeType::Integer32:
    case coredata::AttributeType::Integer64:
        return TWMediumValueTypeInteger;
    case coredata::AttributeType::Boolean:
        return TWMediumValueTypeBoolean;
    case coredata::AttributeType::Date:
        return TWMediumValueTypeDate;
    // These two kinds share the answer of an unknown key. Naming them instead of using a default
    // label lets a compiler warn when a new attribute type isn't handled.
    case coredata::AttributeType::Binary:
    case coredata::AttributeType::Transformable:
        break;
    }
    return TWMediumValueTypeNone;
}

bool TWManagedObjectClass::isValueEditableAtKey(const QString &key) const
{
    if (key.endsWith(TWKeySuffixForSorting))
        return isValueEditableAtKey(TW::keyPathFromKeyPathForSorting(key));
    const coredata::EntityDescription *entityDescription = entity();
    const coredata::AttributeDescription *attribute = entityDescription ? entityDescription->attribute(key) : nullptr;
    // Only the presence of the marker counts, not its value. A key that is no attribute, such as a
    // relationship, is not editable.
    return attribute && !attribute->userInfo().contains(QStringLiteral("isNotEditableByUser"));
}

int TWManagedObjectClass::roleForKey(const QString &) const
{
    // The neutral role, which roleForKeyPath also gives for a path it can't follow.
    return TWMediumKeyRoleOther;
}

template <class Answer>
int TWManagedObjectClass::followKeyPath(const QString &keyPath, Answer answerForKey, int fallback) const
{
    QString rest;
    // A null rest marks the last key. For "owner.shelf.title" the first call hands "shelf.title"
    // to the class that owner leads to, the next call hands on "title", and the third answers for
    // it.
    const QString firstKey = BKKeyPathSplitFirstKey(keyPath, &rest);
    if (rest.isNull())
        return answerForKey(*this, firstKey);
    const coredata::EntityDescription *entityDescription = entity();
    const coredata::RelationshipDescription *relationship =
        entityDescription ? entityDescription->relationship(firstKey) : nullptr;
    const TWManagedObjectClass *destinationClass =
        relationship ? classForEntity(relationship->destinationEntity()) : nullptr;
    // A key that is no relationship, or a destination whose class isn't in the table, ends the
    // walk with the caller's fallback and not with an exception.
    if (!destinationClass)
        return fallback;
    return destinationClass->followKeyPath(rest, answerForKey, fallback);
}

int TWManagedObjectClass::valueTypeForKeyPath(const QString &keyPath) const
{
    return followKeyPath(
        keyPath, [](const TWManagedObjectClass &c, const QString &key) { return c.valueTypeForKey(key); },
        TWMediumValueTypeNone);
}

bool TWManagedObjectClass::isValueEditableAtKeyPath(const QString &keyPath) const
{
    // The shared walk returns an int, so the boolean travels as 0 or 1, and a path that can't be
    // followed counts as not editable.
    return followKeyPath(
        keyPath, [](const TWManagedObjectClass &c, const QString &key) { return int(c.isValueEditableAtKey(key)); }, 0);
}

int TWManagedObjectClass::roleForKeyPath(const QString &keyPath) const
{
    return followKeyPath(
        keyPath, [](const TWManagedObjectClass &c, const QString &key) { return c.roleForKey(key); },
        TWMediumKeyRoleOther);
}

const coredata::PropertyDescription *TWManagedObjectClass::deepestPropertyAtKeyPath(const QString &keyPath,
                                                                                    QString *remainingKeyPath) const
{
    const QStringList keys = keyPath.split(u'.');
    const coredata::EntityDescription *current = entity();
    const coredata::PropertyDescription *found = nullptr;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const coredata::PropertyDescription *property = current ? current->propertiesByName().value(keys[i]) : nullptr;
        // The walk stops at the first key the current entity doesn't have. For "owner.bogus.title"
        // it returns the owner relationship and leaves "bogus.title" as the remainder.
        if (!property) {
            if (remainingKeyPath) {
                const QString rest = keys.mid(i).join(u'.');
                *remainingKeyPath = rest.isEmpty() ? QString() : rest;
            }
            return found;
        }
        found = property;
        if (!property->isAttribute())
            current = static_cast<const coredata::RelationshipDescription *>(property)->destinationEntity();
    }
    // A null remainder tells the caller that the whole path was matched; propertyAtKeyPath depends
    // on it.
    if (remainingKeyPath)
        *remainingKeyPath = QString();
    return found;
}

const coredata::PropertyDescription *TWManagedObjectClass::propertyAtKeyPath(const QString &keyPath) const
{
    QString rest;
    const coredata::PropertyDescription *property = deepestPropertyAtKeyPath(keyPath, &rest);
    // A partly matched path is no answer here, so the deepest property is dropped unless nothing
    // remains.
    return rest.isNull() ? property : nullptr;
}

QVariant TWManagedObjectClass::defaultValueForKeyPath(const QString &keyPath) const
{
    // A key of the class's own entity, asked for every nil value read, is answered from its attribute at once: the
    // memo's lock and lookups cost more.
    if (!keyPath.contains(u'.')) {
        const coredata::EntityDescription *entityDescription = entity();
        const coredata::PropertyDescription *property =
            entityDescription ? entityDescription->propertiesByName().value(keyPath) : nullptr;
        return property && property->isAttribute()
                   ? defaultValueForAttribute(*static_cast<const coredata::AttributeDescription *>(property))
                   : QVariant();
    }
    // A path across relationships means a walk through several entities, so its answer is worth
    // keeping. One that ends at a relationship or doesn't resolve is kept as null.
    return memoized(&defaultValueToken, keyPath, [this, keyPath] {
        const coredata::PropertyDescription *property = propertyAtKeyPath(keyPath);
        if (!property || !property->isAttribute())
            return QVariant();
        return defaultValueForAttribute(*static_cast<const coredata::AttributeDescription *>(property));
    });
}

QVariant TWManagedObjectClass::defaultValueForAttribute(const coredata::AttributeDescription &attribute)
{
    // A string attribute without a default in the model still answers a string, so text readers
    // needn't handle null. Other types without a default stay null.
    if (attribute.defaultValue().isNull() && attribute.attributeType() == coredata::AttributeType::String)
        return QStringLiteral("");
    return attribute.defaultValue();
}

QSet<QString> TWManagedObjectClass::modeledPropertyNamesAffectingValuesForKey(const QString &key) const
{
    // Traces a key back to properties of the model. When no property is called "titleForSorting",
    // it leads to "title", and that one name is the result. A key the model does hold is its own
    // whole answer.
    const QVariant names = memoized(&affectingPropertyNamesToken, key, [this, key] {
        QSet<QString> result;
        const coredata::EntityDescription *entityDescription = entity();
        if (entityDescription && entityDescription->propertiesByName().contains(key)) {
            result.insert(key);
        } else {
            // Each dependency is resolved by this same method until it reaches modeled names, so
            // declared dependencies must lead there without a loop.
            for (const QString &keyPath : keyPathsForValuesAffectingValueForKey(key))
                // A key path across a relationship names no property of this entity; guard against a key that
                // declares itself.
                if (!keyPath.contains(u'.') && keyPath != key)
                    result.unite(modeledPropertyNamesAffectingValuesForKey(keyPath));
        }
        // The memo holds QVariants, so the set is stored as a list and rebuilt on the way out; its
        // order means nothing.
        return QVariant(QStringList(result.cbegin(), result.cend()));
    });
    const QStringList list = names.toStringList();
    return QSet<QString>(list.cbegin(), list.cend());
}

foundation::SortDescriptor TWManagedObjectClass::sortDescriptorWithKey(const QString &key, bool ascending) const
{
    // Asking for "title" sorts by "titleForSorting", so each object can offer its own sorting
    // value and otherwise gives the plain one through valueForKey.
    return foundation::SortDescriptor(TW::keyPathForSorting(key), ascending,
                                      foundation::SortDescriptor::Comparison::NaturalCompare);
}
