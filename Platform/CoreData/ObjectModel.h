#pragma once

#include "Error.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace coredata {

class AttributeStorage;
class EntityDescription;
class ManagedObject;
class ManagedObjectModel;

enum class AttributeType {
    String,
    Integer16,
    Integer32,
    Integer64,
    Double,
    Float,
    Boolean,
    Date,
    Binary,
    Transformable,
    Decimal,
};

enum class DeleteRule { NoAction, Nullify, Cascade, Deny };

// What attributes and relationships have in common. Owned by their entity, which is owned by its model.
class PropertyDescription {
public:
    virtual ~PropertyDescription() = default;
    virtual bool isAttribute() const = 0;

    const QString &name() const { return m_name; }
    bool isOptional() const { return m_optional; }
    bool isTransient() const { return m_transient; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    const EntityDescription *entity() const { return m_entity; }

protected:
    friend class ManagedObjectModel;
    QString m_name;
    bool m_optional = true;
    bool m_transient = false;
    QVariantMap m_userInfo;
    const EntityDescription *m_entity = nullptr;
};

class AttributeDescription final : public PropertyDescription {
public:
    bool isAttribute() const override { return true; }
    // The attribute's place in attributes() of its entity and of every entity below it.
    int index() const { return m_index; }
    AttributeType attributeType() const { return m_type; }
    // The model's default; a missing default reads as a null value.
    const QVariant &defaultValue() const { return m_defaultValue; }
    bool isIndexed() const { return m_indexed; }
    // The value in the one representation this attribute keeps (qint64 for integers, double for reals, ...), so
    // comparisons and change detection are exact; nil stays nil.
    QVariant normalizedValue(const QVariant &value) const;
    // Whether normalizedValue would give `value` back as it is.
    bool isNormalizedValue(const QVariant &value) const;
    const QString &valueTransformerName() const { return m_valueTransformerName; }

private:
    friend class ManagedObjectModel;
    AttributeType m_type = AttributeType::String;
    int m_index = -1;
    QVariant m_defaultValue;
    bool m_indexed = false;
    QString m_valueTransformerName;
};

class RelationshipDescription final : public PropertyDescription {
public:
    bool isAttribute() const override { return false; }
    // The relationship's place in relationships() of its entity and of every entity below it.
    int index() const { return m_index; }
    const EntityDescription *destinationEntity() const { return m_destination; }
    const RelationshipDescription *inverseRelationship() const { return m_inverse; }
    bool isToMany() const { return m_toMany; }
    bool isOrdered() const { return m_ordered; }
    // 0 means no limit; a required to-one has a minimum of 1.
    int minCount() const { return m_minCount; }
    int maxCount() const { return m_maxCount; }
    DeleteRule deleteRule() const { return m_deleteRule; }

private:
    friend class ManagedObjectModel;
    int m_index = -1;
    QString m_destinationName;
    QString m_inverseName;
    const EntityDescription *m_destination = nullptr;
    const RelationshipDescription *m_inverse = nullptr;
    bool m_toMany = false;
    bool m_ordered = false;
    int m_minCount = 0;
    int m_maxCount = 0;
    DeleteRule m_deleteRule = DeleteRule::Nullify;
};

// One entity of a model: its own and inherited properties, its place in the entity tree and the class that
// represents its objects. Owned by its model; immutable once the model is loaded, so any thread may read it.
class EntityDescription {
public:
    const QString &name() const { return m_name; }
    const QString &managedObjectClassName() const { return m_className; }
    bool isAbstract() const { return m_abstract; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    const ManagedObjectModel *managedObjectModel() const { return m_model; }

    const EntityDescription *superentity() const { return m_superentity; }
    const QList<const EntityDescription *> &subentities() const { return m_subentities; }
    // This entity and every entity below it.
    QList<const EntityDescription *> selfAndDescendants() const;
    // The topmost ancestor; all its descendants share one table.
    const EntityDescription *rootEntity() const;
    bool isKindOfEntity(const EntityDescription *other) const;

    // Own and inherited properties, inherited first, in declaration order.
    const QList<const PropertyDescription *> &properties() const { return m_allProperties; }
    const QHash<QString, const PropertyDescription *> &propertiesByName() const { return m_propertiesByName; }
    const QList<const AttributeDescription *> &attributes() const { return m_allAttributes; }
    const QList<const RelationshipDescription *> &relationships() const { return m_allRelationships; }
    const AttributeDescription *attribute(const QString &name) const;
    const RelationshipDescription *relationship(const QString &name) const;
    QStringList attributeKeys() const;

    // Changes whenever the entity's stored shape changes (names, types, optionality, relationships).
    const QByteArray &versionHash() const { return m_versionHash; }

private:
    friend class ManagedObjectModel;
    QString m_name;
    QString m_className;
    QString m_superentityName;
    bool m_abstract = false;
    QVariantMap m_userInfo;
    const ManagedObjectModel *m_model = nullptr;
    const EntityDescription *m_superentity = nullptr;
    QList<const EntityDescription *> m_subentities;
    std::vector<std::unique_ptr<PropertyDescription>> m_ownProperties;
    QList<const PropertyDescription *> m_allProperties;
    QHash<QString, const PropertyDescription *> m_propertiesByName;
    QList<const AttributeDescription *> m_allAttributes;
    QList<const RelationshipDescription *> m_allRelationships;
    QByteArray m_versionHash;
};

// A fetch stored in the model by name, with "$NAME" variables substituted when it is used.
struct FetchRequestTemplate {
    QString entityName;
    QString predicateFormat;
};

// An object model: entities, fetch request templates and the classes that represent entities.
// Loaded from a JSON resource; shared read-only by every context and coordinator that use it.
class ManagedObjectModel {
public:
    using ObjectFactory = std::function<std::shared_ptr<ManagedObject>()>;
    // What a class works out from a row's stored values alone, made on the thread that reads the rows of a large
    // fetch, so that its objects need not work it out on the context's thread; they take it in
    // ManagedObject::takeValuesPreparedFromRow. Must be safe on any thread.
    using RowPreparation = std::function<std::any(const EntityDescription &entity, const AttributeStorage &attributes)>;

    // Reads a model file; on failure answers null and sets `error`.
    static std::shared_ptr<ManagedObjectModel> modelFromFile(const QString &path, foundation::Error *error = nullptr);
    static std::shared_ptr<ManagedObjectModel> modelFromJSON(const QByteArray &json, foundation::Error *error = nullptr);

    // A copy whose class factories can be replaced without touching this model.
    std::shared_ptr<ManagedObjectModel> copy() const;

    const QString &versionIdentifier() const { return m_versionIdentifier; }
    QList<const EntityDescription *> entities() const;
    const EntityDescription *entity(const QString &name) const;
    // Entity name -> version hash, for telling which model version a store was written with.
    QVariantMap entityVersionHashesByName() const;
    bool isConfigurationCompatibleWithStoreMetadata(const QVariantMap &metadata) const;

    std::optional<FetchRequestTemplate> fetchRequestTemplate(const QString &name) const;
    void setFetchRequestTemplate(const QString &name, const FetchRequestTemplate &fetchTemplate);

    // Objects of entities whose class name has a factory are made by it (as foundation::makeOwned<Class>());
    // others are plain managed objects. The class's row preparation, if any, goes with its factory.
    void setObjectFactory(const QString &className, ObjectFactory factory, RowPreparation preparation = {});
    ObjectFactory objectFactory(const QString &className) const;
    RowPreparation rowPreparation(const QString &className) const;

private:
    bool load(const QByteArray &json, foundation::Error *error);
    bool resolve(QString *problem);

    QString m_versionIdentifier;
    std::vector<std::unique_ptr<EntityDescription>> m_entities;
    QHash<QString, const EntityDescription *> m_entitiesByName;
    QHash<QString, FetchRequestTemplate> m_fetchRequestTemplates;
    QHash<QString, ObjectFactory> m_factories;
    QHash<QString, RowPreparation> m_rowPreparations;
    QByteArray m_json;
};

QString attributeTypeName(AttributeType type);

} // namespace coredata
