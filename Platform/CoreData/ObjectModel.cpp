/*
 * Turns a JSON object model into a linked graph of entity, attribute and relationship descriptions
 * and answers lookups on it. Loading reads entities in file order and keeps references between
 * them as plain names; resolve then turns the names into pointers, in passes that build on each
 * other: parents, inherited properties and their indexes, destinations and inverses, version
 * hashes. The model owns the entities and they own their properties, so a pointer handed out lasts
 * only as long as its model. Attribute values are brought to one variant type per attribute type.
 * Fetch templates, object factories and row preparations can still be replaced after loading.
 */
#include "ObjectModel.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRegularExpression>

namespace coredata {

namespace {

// Maps the type names of the JSON to the enum, and attributeTypeName searches the same table
// backwards, so each type needs exactly one name. The names also go into the version hashes:
// renaming one changes the hash of every entity with a stored attribute of that type.
const QHash<QString, AttributeType> &attributeTypesByName()
{
    static const QHash<QString, AttributeType> types{
        {QStringLiteral("string"), AttributeType::String},        {QStringLiteral("integer16"), AttributeType::Integer16},
        {QStringLiteral("integer32"), AttributeType::Integer32},  {QStringLiteral("integer64"), AttributeType::Integer64},
        {QStringLiteral("double"), AttributeType::Double},        {QStringLiteral("float"), AttributeType::Float},
        {QStringLiteral("boolean"), AttributeType::Boolean},      {QStringLiteral("date"), AttributeType::Date},
        {QStringLiteral("binary"), AttributeType::Binary},        {QStringLiteral("transformable"), AttributeType::Transformable},
        {QStringLiteral("decimal"), AttributeType::Decimal},
    };
    return types;
}

// The table is a function-local static, so it is built once, on first use, even when several
// threads load models at the same time.
const QHash<QString, DeleteRule> &deleteRulesByName()
{
    static const QHash<QString, DeleteRule> rules{{QStringLiteral("noAction"), DeleteRule::NoAction},
                                                  {QStringLiteral("nullify"), DeleteRule::Nullify},
                                                  {QStringLiteral("cascade"), DeleteRule::Cascade},
                                                  {QStringLiteral("deny"), DeleteRule::Deny}};
    return rules;
}

// Converts a JSON default to the variant type that normalizedTypeId gives for the attribute type,
// so the two switches have to agree. A value of the wrong JSON kind isn't reported: the string "7"
// as an integer default becomes 0.
QVariant defaultValueOfType(const QJsonValue &value, AttributeType type)
{
    // A key missing from the JSON object reads as undefined, so an absent default and an explicit
    // null both end as an invalid variant.
    if (value.isNull() || value.isUndefined())
        return {};
    switch (type) {
    case AttributeType::String:
        return value.toString();
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        // The cast to qint64 drops a fraction, so 3.9 becomes 3, and gives the variant the
        // LongLong type that isNormalizedValue looks for.
        return qint64(value.toDouble());
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        return value.toDouble();
    case AttributeType::Boolean:
        return value.toBool();
    case AttributeType::Date:
        return QDateTime::fromString(value.toString(), Qt::ISODateWithMs);
    case AttributeType::Binary:
        return QByteArray::fromBase64(value.toString().toLatin1());
    case AttributeType::Transformable:
        return value.toVariant();
    }
    return {};
}

// The type of the values normalizedValue answers for an attribute type; unknown for transformable values.
int normalizedTypeId(AttributeType type)
{
    switch (type) {
    case AttributeType::String:
        return QMetaType::QString;
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return QMetaType::LongLong;
    case AttributeType::Boolean:
        return QMetaType::Bool;
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        return QMetaType::Double;
    case AttributeType::Date:
        return QMetaType::QDateTime;
    case AttributeType::Binary:
        return QMetaType::QByteArray;
    case AttributeType::Transformable:
        // Transformable values may have any type, so there is no single id to answer;
        // isNormalizedValue tests for this case before it compares ids.
        break;
    }
    return QMetaType::UnknownType;
}

// Names become table and column names, so they are plain identifiers.
bool isIdentifier(const QString &name)
{
    // "first_name" and "_id" pass, while "2nd", "a-b" and the empty string fail. A "|" can't occur
    // in a name either, which keeps the "|"-separated property text hashed in resolve unambiguous.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return identifier.match(name).hasMatch();
}

// Builds the one error used for every loading failure; domain, code and description are fixed and
// only the reason differs.
foundation::Error modelError(const QString &reason)
{
    return foundation::Error(foundation::CocoaErrorDomain, 134020,
                             {{foundation::LocalizedDescriptionKey, QStringLiteral("The object model couldn’t be loaded.")},
                              {foundation::LocalizedFailureReasonErrorKey, reason}});
}

} // namespace

// An invalid variant counts as normalized because normalizedValue gives it back as it is. A
// variant that has a type but is null does not, since normalizedValue replaces it with an invalid
// one. For an integer attribute a qint64 5 passes, while an int 5 fails because its type id is
// Int, not LongLong.
bool AttributeDescription::isNormalizedValue(const QVariant &value) const
{
    if (!value.isValid())
        return true;
    return !value.isNull() && (m_type == AttributeType::Transformable || value.typeId() == normalizedTypeId(m_type));
}

// Both kinds of null become an invalid variant first, so the conversions below can't turn a
// missing value into 0, false or an empty string. A value already of the right type is returned
// without conversion. Otherwise an int 5 becomes a qint64 5 and the string "42" in an integer
// attribute becomes 42; text that isn't a number becomes 0, with no error.
QVariant AttributeDescription::normalizedValue(const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    if (isNormalizedValue(value))
        return value;
    switch (m_type) {
    case AttributeType::String:
        return value.toString();
    // All integer widths share qint64, so equal numbers compare equal whichever width the
    // attribute declares. The value isn't narrowed to that width.
    case AttributeType::Integer16:
    case AttributeType::Integer32:
    case AttributeType::Integer64:
        return value.toLongLong();
    case AttributeType::Boolean:
        return value.toBool();
    case AttributeType::Double:
    case AttributeType::Float:
    case AttributeType::Decimal:
        return value.toDouble();
    case AttributeType::Date:
        return value.toDateTime();
    case AttributeType::Binary:
        return value.toByteArray();
    case AttributeType::Transformable:
        return value;
    }
    return value;
}

// Searches the name table by value, which is linear but the table is tiny. The result is part of
// the text hashed for each stored attribute.
QString attributeTypeName(AttributeType type)
{
    return attributeTypesByName().key(type);
}

// Lists an entity before its subentities and finishes one branch before the next: with A above B
// and C, and B above D, the result is A, B, D, C. The recursion ends because resolve rejects
// parent cycles.
QList<const EntityDescription *> EntityDescription::selfAndDescendants() const
{
    QList<const EntityDescription *> result{this};
    for (const EntityDescription *sub : m_subentities)
        result += sub->selfAndDescendants();
    return result;
}

// An entity without a parent is its own root, so the result is never null.
const EntityDescription *EntityDescription::rootEntity() const
{
    const EntityDescription *root = this;
    while (root->m_superentity)
        root = root->m_superentity;
    return root;
}

// Walks up from this entity, which counts as its own kind. Entities are compared by address, so
// the entity of the same name in another model, even in a copy of this one, doesn't match. A null
// argument gives false.
bool EntityDescription::isKindOfEntity(const EntityDescription *other) const
{
    for (const EntityDescription *entity = this; entity; entity = entity->m_superentity)
        if (entity == other)
            return true;
    return false;
}

// Answers null both for an unknown name and for a name that belongs to a relationship. Inherited
// attributes are found too, because the table is filled from the whole parent chain. The
// isAttribute test is what makes the static_cast valid.
const AttributeDescription *EntityDescription::attribute(const QString &name) const
{
    const PropertyDescription *property = m_propertiesByName.value(name);
    return property && property->isAttribute() ? static_cast<const AttributeDescription *>(property) : nullptr;
}

const RelationshipDescription *EntityDescription::relationship(const QString &name) const
{
    const PropertyDescription *property = m_propertiesByName.value(name);
    return property && !property->isAttribute() ? static_cast<const RelationshipDescription *>(property) : nullptr;
}

// The keys are in the order of attributes(), so the key at position i names the attribute whose
// index() is i.
QStringList EntityDescription::attributeKeys() const
{
    QStringList keys;
    for (const AttributeDescription *attribute : m_allAttributes)
        keys.append(attribute->name());
    return keys;
}

// Reports only a failure to open the file itself; problems in the content are reported by load. On
// success the error is left untouched.
std::shared_ptr<ManagedObjectModel> ManagedObjectModel::modelFromFile(const QString &path, foundation::Error *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = modelError(QStringLiteral("The file “%1” couldn’t be opened.").arg(path));
        return nullptr;
    }
    return modelFromJSON(file.readAll(), error);
}

// A model that fails halfway holds partly linked entities, so it is dropped here and callers see
// either a complete model or null.
std::shared_ptr<ManagedObjectModel> ManagedObjectModel::modelFromJSON(const QByteArray &json, foundation::Error *error)
{
    auto model = std::make_shared<ManagedObjectModel>();
    if (!model->load(json, error))
        return nullptr;
    return model;
}

// Parses the kept JSON again instead of copying the entities, because these point at each other
// and at their model. The copy therefore has its own description objects, and pointers from one
// model must not be mixed with the other's.
std::shared_ptr<ManagedObjectModel> ManagedObjectModel::copy() const
{
    auto model = std::make_shared<ManagedObjectModel>();
    model->load(m_json, nullptr);
    // Assigned after load, so templates set since loading replace the ones just read from the
    // JSON.
    model->m_fetchRequestTemplates = m_fetchRequestTemplates;
    model->m_factories = m_factories;
    model->m_rowPreparations = m_rowPreparations;
    return model;
}

// Fills an empty model and must run once per object: nothing is cleared first, so a second run
// would find its own entity names already used. On failure the model is left half filled.
bool ManagedObjectModel::load(const QByteArray &json, foundation::Error *error)
{
    // Kept for copy, which builds its model from these bytes.
    m_json = json;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    // Returns false so that each check below can set the error and leave in one statement; callers
    // may pass a null error.
    const auto fail = [&](const QString &reason) {
        if (error)
            *error = modelError(reason);
        return false;
    };
    if (!document.isObject())
        return fail(parseError.errorString());
    const QJsonObject root = document.object();
    m_versionIdentifier = root.value(QStringLiteral("versionIdentifier")).toString();
    for (const QJsonValue &entityValue : root.value(QStringLiteral("entities")).toArray()) {
        const QJsonObject object = entityValue.toObject();
        // Each entity is allocated on its own, so its address stays the same when m_entities
        // grows. The name table, the properties and the other entities hold that address.
        auto entity = std::make_unique<EntityDescription>();
        entity->m_name = object.value(QStringLiteral("name")).toString();
        entity->m_className = object.value(QStringLiteral("className")).toString();
        entity->m_superentityName = object.value(QStringLiteral("parent")).toString();
        entity->m_abstract = object.value(QStringLiteral("abstract")).toBool();
        entity->m_userInfo = object.value(QStringLiteral("userInfo")).toObject().toVariantMap();
        // A plain back pointer: the model has to stay at this address and outlive the use of its
        // entities.
        entity->m_model = this;
        if (!isIdentifier(entity->m_name) || m_entitiesByName.contains(entity->m_name))
            return fail(QStringLiteral("An entity has an invalid name or a name used twice: “%1”.").arg(entity->m_name));
        for (const QJsonValue &value : object.value(QStringLiteral("attributes")).toArray()) {
            const QJsonObject a = value.toObject();
            auto attribute = std::make_unique<AttributeDescription>();
            attribute->m_name = a.value(QStringLiteral("name")).toString();
            const QString typeName = a.value(QStringLiteral("type")).toString();
            // The lookup needs this check because value() answers the enum's first member, String,
            // for an unknown name, and a misspelled type would pass as a string.
            if (!attributeTypesByName().contains(typeName))
                return fail(QStringLiteral("The attribute “%1.%2” has an unknown type “%3”.")
                                .arg(entity->m_name, attribute->m_name, typeName));
            attribute->m_type = attributeTypesByName().value(typeName);
            // Properties are optional unless the JSON says otherwise; the same default is used for
            // relationships.
            attribute->m_optional = a.value(QStringLiteral("optional")).toBool(true);
            attribute->m_transient = a.value(QStringLiteral("transient")).toBool(false);
            attribute->m_indexed = a.value(QStringLiteral("indexed")).toBool(false);
            attribute->m_userInfo = a.value(QStringLiteral("userInfo")).toObject().toVariantMap();
            attribute->m_valueTransformerName = a.value(QStringLiteral("valueTransformerName")).toString();
            attribute->m_defaultValue = defaultValueOfType(a.value(QStringLiteral("default")), attribute->m_type);
            attribute->m_entity = entity.get();
            entity->m_ownProperties.push_back(std::move(attribute));
        }
        for (const QJsonValue &value : object.value(QStringLiteral("relationships")).toArray()) {
            const QJsonObject r = value.toObject();
            auto relationship = std::make_unique<RelationshipDescription>();
            relationship->m_name = r.value(QStringLiteral("name")).toString();
            relationship->m_destinationName = r.value(QStringLiteral("destination")).toString();
            relationship->m_inverseName = r.value(QStringLiteral("inverse")).toString();
            relationship->m_toMany = r.value(QStringLiteral("toMany")).toBool(false);
            relationship->m_ordered = r.value(QStringLiteral("ordered")).toBool(false);
            relationship->m_optional = r.value(QStringLiteral("optional")).toBool(true);
            relationship->m_transient = r.value(QStringLiteral("transient")).toBool(false);
            // The default limits follow from the flags read above, so those must be read first.
            // With "toMany": true and "optional": false the minimum is 1 and the maximum 0, which
            // means at least one and no upper limit. An optional to-one gets 0 and 1.
            relationship->m_minCount = r.value(QStringLiteral("minCount")).toInt(relationship->m_optional ? 0 : 1);
            relationship->m_maxCount = r.value(QStringLiteral("maxCount")).toInt(relationship->m_toMany ? 0 : 1);
            relationship->m_userInfo = r.value(QStringLiteral("userInfo")).toObject().toVariantMap();
            // A missing rule means nullify, but a rule that is present and unknown fails the load.
            const QString rule = r.value(QStringLiteral("deleteRule")).toString(QStringLiteral("nullify"));
            if (!deleteRulesByName().contains(rule))
                return fail(QStringLiteral("The relationship “%1.%2” has an unknown delete rule “%3”.")
                                .arg(entity->m_name, relationship->m_name, rule));
            relationship->m_deleteRule = deleteRulesByName().value(rule);
            relationship->m_entity = entity.get();
            entity->m_ownProperties.push_back(std::move(relationship));
        }
        // Attributes and relationships are checked together. Names used twice are left to resolve,
        // since a clash may also come from an ancestor that hasn't been read yet.
        for (const auto &property : entity->m_ownProperties)
            if (!isIdentifier(property->name()))
                return fail(QStringLiteral("The entity “%1” has a property with an invalid name “%2”.")
                                .arg(entity->m_name, property->name()));
        m_entitiesByName.insert(entity->m_name, entity.get());
        m_entities.push_back(std::move(entity));
    }
    for (const QJsonValue &value : root.value(QStringLiteral("fetchRequestTemplates")).toArray()) {
        const QJsonObject t = value.toObject();
        // Of two templates with the same name the later one wins.
        m_fetchRequestTemplates.insert(t.value(QStringLiteral("name")).toString(),
                                       {t.value(QStringLiteral("entity")).toString(),
                                        t.value(QStringLiteral("predicate")).toString()});
    }
    QString problem;
    // Runs after every entity is read, so an entity may name a parent or destination that comes
    // later in the file.
    if (!resolve(&problem))
        return fail(problem);
    return true;
}

// Links the entities in four passes over the whole model. Each pass relies on the earlier ones
// being finished for every entity, not just the current one, so the loops can't be merged. Stops
// at the first problem and describes it in `problem`, which must not be null.
bool ManagedObjectModel::resolve(QString *problem)
{
    for (const auto &entity : m_entities) {
        if (entity->m_superentityName.isEmpty())
            continue;
        // The name table holds const pointers for its readers; the entity itself belongs to this
        // model and isn't const, so the cast is valid for adding a subentity.
        EntityDescription *parent = const_cast<EntityDescription *>(m_entitiesByName.value(entity->m_superentityName));
        if (!parent) {
            *problem = QStringLiteral("The entity “%1” names an unknown parent “%2”.").arg(entity->m_name, entity->m_superentityName);
            return false;
        }
        entity->m_superentity = parent;
        parent->m_subentities.append(entity.get());
    }
    for (const auto &entity : m_entities) {
        // A parent chain longer than the number of entities has a cycle.
        int depth = 0;
        // Has to come before the chain is built, as that loop would never end on a cycle. With two
        // entities that name each other as parent, the count reaches 3, exceeds 2 and the load
        // fails.
        for (const EntityDescription *e = entity.get(); e; e = e->m_superentity)
            if (++depth > int(m_entities.size())) {
                *problem = QStringLiteral("The entity “%1” is its own ancestor.").arg(entity->m_name);
                return false;
            }
        // Prepending puts the root first, so inherited properties get the lowest positions. If
        // Animal has name and age and Dog below it adds breed, Dog's chain is Animal, Dog and the
        // attribute indexes are 0, 1 and 2.
        QList<const EntityDescription *> chain;
        for (const EntityDescription *e = entity.get(); e; e = e->m_superentity)
            chain.prepend(e);
        for (const EntityDescription *e : chain)
            for (const auto &property : e->m_ownProperties) {
                // The table already holds the ancestors' properties, so this rejects redeclaring
                // an inherited name as well as a name used twice in one entity.
                if (entity->m_propertiesByName.contains(property->name())) {
                    *problem = QStringLiteral("The entity “%1” has two properties named “%2”.").arg(entity->m_name, property->name());
                    return false;
                }
                entity->m_allProperties.append(property.get());
                entity->m_propertiesByName.insert(property->name(), property.get());
                // Ancestors' properties come first, so an index is the same in every entity that has the property.
                if (property->isAttribute()) {
                    // An inherited attribute is assigned its index again for each descendant, each
                    // time with the same number. Attributes and relationships are counted
                    // separately, so both start at 0.
                    static_cast<AttributeDescription *>(property.get())->m_index = int(entity->m_allAttributes.size());
                    entity->m_allAttributes.append(static_cast<const AttributeDescription *>(property.get()));
                } else {
                    static_cast<RelationshipDescription *>(property.get())->m_index = int(entity->m_allRelationships.size());
                    entity->m_allRelationships.append(static_cast<const RelationshipDescription *>(property.get()));
                }
            }
    }
    for (const auto &entity : m_entities)
        for (const auto &property : entity->m_ownProperties) {
            if (property->isAttribute())
                continue;
            auto *relationship = static_cast<RelationshipDescription *>(property.get());
            relationship->m_destination = m_entitiesByName.value(relationship->m_destinationName);
            if (!relationship->m_destination) {
                *problem = QStringLiteral("The relationship “%1.%2” names an unknown entity “%3”.")
                               .arg(entity->m_name, relationship->name(), relationship->m_destinationName);
                return false;
            }
            // Without an inverse name the relationship is one-way and its inverse stays null.
            if (relationship->m_inverseName.isEmpty())
                continue;
            // Looks in the destination's full property table, so the inverse may be inherited.
            // This is why the previous pass must be complete for all entities, including those
            // later in the list.
            relationship->m_inverse = relationship->m_destination->relationship(relationship->m_inverseName);
            if (!relationship->m_inverse || relationship->m_inverse->m_inverseName != relationship->name()) {
                *problem = QStringLiteral("The relationship “%1.%2” names an inverse “%3” that does not name it back.")
                               .arg(entity->m_name, relationship->name(), relationship->m_inverseName);
                return false;
            }
        }
    // The hash covers inherited properties too, so changing a stored property changes the hash of
    // its entity and of every entity below. Defaults, indexes, delete rules, count limits,
    // ordering and class names aren't included, so changing them leaves a store's metadata
    // matching. The order of declaration does count.
    for (const auto &entity : m_entities) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(entity->m_name.toUtf8());
        // The length is given because a view made from the literal alone would stop at the zero
        // byte and add nothing. The separator keeps the name apart from the parent's name.
        hash.addData(QByteArrayView("\0", 1));
        hash.addData(entity->m_superentityName.toUtf8());
        hash.addData(entity->m_abstract ? "A" : "C");
        for (const PropertyDescription *property : entity->m_allProperties) {
            // Adding or removing a transient property leaves the hash as it was, so existing
            // stores still match.
            if (property->isTransient())
                continue;
            // A required string attribute title gives "title|r|string"; an optional to-many books
            // to Book with the inverse author gives "books|o|Book|author|many". Any change to this
            // format changes the hashes, and stores written before would no longer match their
            // model.
            QString shape = property->name() + QLatin1Char('|') + (property->isOptional() ? u'o' : u'r');
            if (property->isAttribute()) {
                shape += QLatin1Char('|') + attributeTypeName(static_cast<const AttributeDescription *>(property)->attributeType());
            } else {
                const auto *relationship = static_cast<const RelationshipDescription *>(property);
                shape += QStringLiteral("|%1|%2|%3").arg(relationship->m_destinationName, relationship->m_inverseName,
                                                          relationship->m_toMany ? QStringLiteral("many") : QStringLiteral("one"));
            }
            hash.addData(shape.toUtf8());
            hash.addData(QByteArrayView("\0", 1));
        }
        entity->m_versionHash = hash.result();
    }
    return true;
}

QList<const EntityDescription *> ManagedObjectModel::entities() const
{
    QList<const EntityDescription *> list;
    for (const auto &entity : m_entities)
        list.append(entity.get());
    return list;
}

// Answers null for an unknown name.
const EntityDescription *ManagedObjectModel::entity(const QString &name) const
{
    return m_entitiesByName.value(name);
}

QVariantMap ManagedObjectModel::entityVersionHashesByName() const
{
    QVariantMap hashes;
    for (const auto &entity : m_entities)
        hashes.insert(entity->m_name, entity->m_versionHash);
    return hashes;
}

// The maps must be equal as a whole: an entity added, removed or renamed, or a single different
// hash, makes the store incompatible. Metadata without the key reads as an empty map, which
// matches only a model without entities.
bool ManagedObjectModel::isConfigurationCompatibleWithStoreMetadata(const QVariantMap &metadata) const
{
    return metadata.value(QStringLiteral("NSStoreModelVersionHashes")).toMap() == entityVersionHashesByName();
}

// Returns a copy, so changing the result doesn't change the model.
std::optional<FetchRequestTemplate> ManagedObjectModel::fetchRequestTemplate(const QString &name) const
{
    const auto found = m_fetchRequestTemplates.constFind(name);
    if (found == m_fetchRequestTemplates.cend())
        return std::nullopt;
    return *found;
}

// Replaces a template of the same name, including one loaded from the JSON. Nothing here locks, so
// set templates before other threads read the model.
void ManagedObjectModel::setFetchRequestTemplate(const QString &name, const FetchRequestTemplate &fetchTemplate)
{
    m_fetchRequestTemplates.insert(name, fetchTemplate);
}

// Writes both tables each time, so registering a class again without a preparation also removes
// its earlier one and a factory is never paired with another's preparation. As with templates,
// register before the model is shared between threads.
void ManagedObjectModel::setObjectFactory(const QString &className, ObjectFactory factory, RowPreparation preparation)
{
    m_factories.insert(className, std::move(factory));
    m_rowPreparations.insert(className, std::move(preparation));
}

// An unregistered class name gives an empty function, which must be tested before it is called;
// rowPreparation answers the same way.
ManagedObjectModel::ObjectFactory ManagedObjectModel::objectFactory(const QString &className) const
{
    return m_factories.value(className);
}

ManagedObjectModel::RowPreparation ManagedObjectModel::rowPreparation(const QString &className) const
{
    return m_rowPreparations.value(className);
}

} // namespace coredata
