#pragma once

#include "KeyValueObject.h"
#include "LifetimeOwner.h"
#include "ManagedObjectID.h"
#include "ObjectModel.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QSharedDataPointer>

#include <functional>
#include <memory>
#include <optional>

namespace coredata {

class ManagedObjectContext;

// One value as an object's storage holds it, read without making a QVariant. The string and the variant point into
// the storage and stay valid until it changes.
struct StoredValue {
    enum class Kind : quint8 { Nil, Integer, Real, Date, Boolean, String, Variant };
    Kind kind = Kind::Nil;
    qint64 integer = 0; // an integer; a date in milliseconds since the epoch, in UTC; a boolean as 0 or 1
    double real = 0;
    QStringView string;
    const QVariant *variant = nullptr; // binary and transformable values, and any kept as it came
};

// The attribute values of one object, held by type so that a loaded object stays small: integers, reals and
// dates in 8-byte cells, booleans and nils in bits, the row's strings packed into one buffer, and binary and
// transformable values (or the rare value a cell cannot hold exactly, such as a local-time date) as QVariants.
// Read and written as QVariants in each attribute's normalized form; copies share their storage until one
// changes. Owned by its object; used on its thread only.
class AttributeStorage {
public:
    AttributeStorage();
    // Every value nil.
    explicit AttributeStorage(const EntityDescription *entity);
    // Values by attribute index, as a store row holds them.
    AttributeStorage(const EntityDescription *entity, const QList<QVariant> &values);
    AttributeStorage(const AttributeStorage &other);
    AttributeStorage(AttributeStorage &&other) noexcept;
    AttributeStorage &operator=(const AttributeStorage &other);
    AttributeStorage &operator=(AttributeStorage &&other) noexcept;
    ~AttributeStorage();

    bool isEmpty() const { return !d; }
    void clear();
    QVariant value(qsizetype index) const;
    StoredValue storedValue(qsizetype index) const;
    // Whether value(index) equals `value` (nil only nil), told without making the stored value where it can be.
    bool holds(qsizetype index, const QVariant &value) const;
    // Does nothing on empty storage (an object whose values were never read).
    void setValue(qsizetype index, const QVariant &value);
    // Sets the value unless holds(index, value); answers whether it did, with the value replaced in `old`.
    bool replaceValue(qsizetype index, const QVariant &value, QVariant *old);
    QList<QVariant> values() const;

private:
    struct Layout;
    struct Data;
    static const Layout *layoutFor(const EntityDescription *entity);
    // With the value's type worked out once by the caller.
    bool holds(qsizetype index, const QVariant &value, int typeId) const;
    void setValue(qsizetype index, const QVariant &value, int typeId);
    QSharedDataPointer<Data> d;
};

// An object of the store: the values of its entity's properties, read and written through key-value coding,
// with change tracking, faulting and relationships whose inverses are kept. Made by its context (never
// directly) and always held by std::shared_ptr; subclasses add typed accessors and lifecycle behaviour. Model
// factories make them as foundation::makeOwned<Subclass>(), so observers attached to an object end before it does.
// Used on its context's thread only.
class ManagedObject : public foundation::KeyValueObject,
                      public foundation::LifetimeOwner,
                      public std::enable_shared_from_this<ManagedObject> {
public:
    ManagedObject();
    ~ManagedObject() override;

    const EntityDescription *entity() const { return m_entity; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    const ManagedObjectID &objectID() const { return m_objectID; }

    bool isInserted() const { return m_inserted; }
    bool isUpdated() const { return !m_changedKeys.isEmpty() && !m_inserted && !m_deleted; }
    bool isDeleted() const { return m_deleted; }
    bool isFault() const { return m_fault; }
    bool hasChanges() const { return m_inserted || m_deleted || !m_changedKeys.isEmpty(); }

    // Modelled keys read and write the object's properties (with change notifications and inverse upkeep);
    // other keys go to the subclass's own key-value coding. A to-one value is an object value, a to-many value
    // a list of object values in no particular order.
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

    // The stored value without change notifications or inverse upkeep; the change is still saved.
    QVariant primitiveValueForKey(const QString &key) const;
    void setPrimitiveValueForKey(const QVariant &value, const QString &key);

    // For typed accessors of subclasses: `QString title() const { return typedValue<QString>("title"); }`.
    template <class T> T typedValue(const QString &key) const
    {
        return foundation::typedFromKeyValue<T>(valueForKey(key), key);
    }
    template <class T> void setTypedValue(const QString &key, const T &value)
    {
        setValueForKey(foundation::keyValueFromTyped(value), key);
    }

    std::shared_ptr<ManagedObject> objectForRelationship(const QString &key) const;
    QList<std::shared_ptr<ManagedObject>> objectsForRelationship(const QString &key) const;
    // The ID of the object a to-one relationship leads to, without making that object; none for no object or for
    // a key that names no to-one relationship.
    std::optional<ManagedObjectID> objectIDForToOneRelationship(const QString &key) const;
    void addObjectToRelationship(const std::shared_ptr<ManagedObject> &object, const QString &key);
    void removeObjectFromRelationship(const std::shared_ptr<ManagedObject> &object, const QString &key);

    // Keys changed since the last save, with their current values.
    QVariantMap changedValues() const;
    // Keys changed since the last objects-did-change notification, with the values they had before.
    QVariantMap changedValuesForCurrentEvent() const;
    // The values as last saved or fetched.
    QVariantMap committedValuesForKeys(const QStringList &keys) const;

    // Lifecycle: after insertion; after the values were read from the store (changes made here are not saved
    // on their own); before and after a save; before the delete rules run; around turning into a fault.
    virtual void awakeFromInsert() {}
    virtual void awakeFromFetch() {}
    virtual void willSave() {}
    virtual void didSave() {}
    virtual void prepareForDeletion() {}
    virtual void willTurnIntoFault() {}
    virtual void didTurnIntoFault() {}

protected:
    // Each time the values were read from the store, before awakeFromFetch: what the class's row preparation made
    // of them (see ManagedObjectModel::RowPreparation), or nothing when the fetch made none.
    virtual void takeValuesPreparedFromRow(std::any && /*values*/) {}
    // After an attribute's value changed: set through key-value coding or primitively, or merged from another
    // context's save; never for values read from the store. Lets a subclass keep something in step with one key
    // without observing every object; called whether or not anyone observes the key, before observers hear of it.
    virtual void attributeValueDidChange(const AttributeDescription & /*attribute*/, const QVariant & /*oldValue*/,
                                         const QVariant & /*newValue*/)
    {}

private:
    friend class ManagedObjectContext;

    struct ToMany {
        bool loaded = false;
        QList<ManagedObjectID> ids;
        QSet<const void *> members; // identities of ids, for quick membership tests
    };

    void fireFault() const;
    const PropertyDescription *propertyNamed(const QString &key) const;
    bool isModelledKey(const QString &key) const;
    const RelationshipDescription *relationshipNamed(const QString &key) const;
    std::shared_ptr<ManagedObject> resolve(const ManagedObjectID &id) const;
    ToMany &loadedToMany(const RelationshipDescription *relationship) const;

    // A value another context saved: observers hear of it and it counts among the event's changes, but it leaves
    // nothing to save.
    void takeSavedValue(const PropertyDescription *property, const QVariant &oldValue,
                        const std::function<void()> &apply);
    // The raw edits every path goes through; `notify` sends this object's change notifications.
    void recordChange(const PropertyDescription *property, const QVariant &oldValue);
    void storeAttribute(const AttributeDescription *attribute, const QVariant &value);
    void storeToOne(const RelationshipDescription *relationship, const std::optional<ManagedObjectID> &target,
                    bool notify);
    // Edits a to-many relationship between its change notifications; `objects` name an unordered change.
    void changeToMany(const RelationshipDescription *relationship, foundation::KeyValueChangeKind kind,
                      const QList<qsizetype> &indexes, const QVariantList &objects, bool notify,
                      const std::function<void(ToMany &)> &edit);
    // Appends unless given an index.
    void storeToManyInsertion(const RelationshipDescription *relationship, const ManagedObjectID &target, bool notify,
                              qsizetype index = -1);
    void storeToManyRemoval(const RelationshipDescription *relationship, const ManagedObjectID &target, bool notify);
    // Relationship edits that keep the inverse side in step.
    void setToOne(const RelationshipDescription *relationship, const std::shared_ptr<ManagedObject> &target);
    void insertIntoToMany(const RelationshipDescription *relationship, const std::shared_ptr<ManagedObject> &target,
                          qsizetype index = -1);
    // Makes an ordered relationship hold `wanted` in that order, announced as replacements where members were
    // swapped in place, else as removals and insertions by index.
    void setOrderedToMany(const RelationshipDescription *relationship,
                          const QList<std::shared_ptr<ManagedObject>> &wanted);
    void removeFromToMany(const RelationshipDescription *relationship, const std::shared_ptr<ManagedObject> &target);
    void linkInverse(const RelationshipDescription *relationship, const std::shared_ptr<ManagedObject> &target);
    void unlinkInverse(const RelationshipDescription *relationship, const std::shared_ptr<ManagedObject> &target);
    QVariant currentValue(const QString &key) const;
    QVariant currentValue(const PropertyDescription *property) const;
    void resetStorage();
    std::optional<ManagedObjectID> toOneTarget(const RelationshipDescription *relationship) const
    {
        return m_toOne.value(relationship->index());
    }

    const EntityDescription *m_entity = nullptr;
    ManagedObjectContext *m_context = nullptr; // cleared when the context goes away
    ManagedObjectID m_objectID;
    mutable bool m_fault = false;
    bool m_inserted = false;
    bool m_deleted = false;
    bool m_inAwakeFromFetch = false;
    // Inserted and waiting in its context to be announced as such.
    bool m_insertionPending = false;
    // Its place among the objects its context inserted, so that their rows are written in that order.
    quint64 m_insertionSequence = 0;
    // Values by the index of each attribute and relationship in the entity; the committed values share their
    // storage with the current ones until something changes.
    AttributeStorage m_attributes;
    QList<std::optional<ManagedObjectID>> m_toOne;
    mutable QHash<QString, ToMany> m_toMany;
    AttributeStorage m_committedAttributes;
    QList<std::optional<ManagedObjectID>> m_committedToOne;
    QSet<QString> m_changedKeys;
    QSet<QString> m_changedToManyKeys; // kept in join tables, so rewritten at save
    // Old values by property slot (attribute index, then relationship index after the attributes).
    QHash<int, QVariant> m_changedValuesForCurrentEvent;
};

using ManagedObjectPtr = std::shared_ptr<ManagedObject>;

} // namespace coredata
