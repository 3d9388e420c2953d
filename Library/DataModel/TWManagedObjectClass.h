#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

namespace coredata {
class AttributeDescription;
class EntityDescription;
class PropertyDescription;
} // namespace coredata
namespace foundation {
class LifetimeOwner;
class Predicate;
class SortDescriptor;
} // namespace foundation

class TWManagedObject;
class TWManagedObjectContext;

// The kind of value a key holds (plain integers across all callers).
enum TWMediumValueType : int {
    TWMediumValueTypeNone = -1,
    TWMediumValueTypeString = 0,
    TWMediumValueTypeCompositeString = 1,
    TWMediumValueTypeMediaType = 2,
    TWMediumValueTypeCurrency = 3,
    TWMediumValueTypeDecimal = 4,
    TWMediumValueTypeInteger = 5,
    TWMediumValueTypeBoolean = 6,
    TWMediumValueTypeRating = 7,
    TWMediumValueTypeDate = 8,
    TWMediumValueTypeColorNames = 9,
};

// The role a key plays in display and search.
enum TWMediumKeyRole : int {
    TWMediumKeyRoleTitle = 0,
    TWMediumKeyRoleSeries = 1,
    TWMediumKeyRolePersonList = 2,
    TWMediumKeyRoleOther = 3,
};

// The class side of TWManagedObject and its subclasses: the class methods, which subclasses refine by deriving
// from their superclass's class object and overriding. Each managed-object class has one class object for the life
// of the process (its static classObject()); an object finds its own through the entity-to-class table
// (TWManagedObject::objectClass()). Answers come from the class's entity; a class without one answers as for a
// key it does not have. Memoised answers are computed once per class object; any thread.
//
//     class TWManagedShelfClass : public TWLibraryDocumentManagedObjectClass {
//     public:
//         using TWLibraryDocumentManagedObjectClass::TWLibraryDocumentManagedObjectClass;
//         int valueTypeForKey(const QString &key) const override;
//     };
//     const TWManagedShelfClass &TWManagedShelf::classObject()
//     {
//         static const TWManagedShelfClass shelfClass(QStringLiteral("TWManagedShelf"),
//                                                     &TWLibraryDocumentManagedObject::classObject(),
//                                                     QStringLiteral("Shelf"));
//         return shelfClass;
//     }
class TWManagedObjectClass {
public:
    // `entityName` empty: the class has no entity name of its own and answers its superclass's.
    TWManagedObjectClass(QString className, const TWManagedObjectClass *superclass, QString entityName = {});
    virtual ~TWManagedObjectClass();
    TWManagedObjectClass(const TWManagedObjectClass &) = delete;
    TWManagedObjectClass &operator=(const TWManagedObjectClass &) = delete;

    // The class object of the class the entity's objects are made of (entity-to-class table); null for an entity
    // whose class is not a TWManagedObject.
    static const TWManagedObjectClass *classForEntity(const coredata::EntityDescription *entity);

    const QString &className() const { return m_className; }
    const TWManagedObjectClass *superclass() const { return m_superclass; }
    // True for this class and every class below `other`.
    bool isSubclassOfClass(const TWManagedObjectClass &other) const;

    // The entity name of the class or of its nearest superclass with one; empty for TWManagedObject.
    QString entityName() const;
    // The class's entity in its model; null here. Library classes take theirs from the library model.
    virtual const coredata::EntityDescription *entity() const;

    // Objects and dictionaries.

    // The key paths whose changes change the key: the class's own declarations, else for a "ForSorting" key the
    // key without the suffix.
    virtual QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const;
    // The keys of the class's attribute dictionaries: every attribute name and every relationship name followed by
    // "AsUUIDStringOrStrings". Raises foundation::Exception (NSGenericException) for a property of another kind.
    QStringList sharedKeySetForAttributeDictionary() const;
    // Null when the dictionary has no "uuidString"; otherwise the object of this class with that UUID in the
    // context, or a new object of the class's entity, with every entry of the dictionary set on it (relationship
    // entries resolved by UUID). Keys of neither an attribute nor a relationship raise the undefined-key exception.
    std::shared_ptr<TWManagedObject> insertManagedObjectWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                                                TWManagedObjectContext &context) const;
    // The entries whose keys are attribute names of the class's entity.
    QVariantMap dictionaryWithKnownAttributesFromDictionary(const QVariantMap &dictionary) const;
    // Objects of the class whose owning relationships ("owningRelationshipsCSV" of the entity and its
    // super-entities) are all empty; null when the entity declares none, so it is never swept.
    virtual std::shared_ptr<const foundation::Predicate> predicateToFetchDanglingInstances() const;

    // Key metadata.

    virtual int valueTypeForKey(const QString &key) const;
    int valueTypeForKeyPath(const QString &keyPath) const;
    virtual bool isValueEditableAtKey(const QString &key) const;
    bool isValueEditableAtKeyPath(const QString &keyPath) const;
    virtual int roleForKey(const QString &key) const;
    int roleForKeyPath(const QString &keyPath) const;
    // The property reached by walking the key path through the model, and (when asked) the part of the path left
    // over, or a null string when the whole path was walked.
    const coredata::PropertyDescription *deepestPropertyAtKeyPath(const QString &keyPath,
                                                                  QString *remainingKeyPath = nullptr) const;
    // The property at the end of the key path; null when the walk stops early.
    const coredata::PropertyDescription *propertyAtKeyPath(const QString &keyPath) const;
    // The default of the attribute at the end of the key path; null when the path does not end in an attribute.
    virtual QVariant defaultValueForKeyPath(const QString &keyPath) const;
    // The attribute's model default; the empty string for a string attribute without one.
    static QVariant defaultValueForAttribute(const coredata::AttributeDescription &attribute);
    // Names of the entity's modelled properties whose changes can change the key's value.
    QSet<QString> modeledPropertyNamesAffectingValuesForKey(const QString &key) const;
    // A sort descriptor on the key's sort key with natural comparison.
    foundation::SortDescriptor sortDescriptorWithKey(const QString &key, bool ascending) const;

private:
    template <class Answer> int followKeyPath(const QString &keyPath, Answer answerForKey, int fallback) const;
    QVariant memoized(const void *token, const QVariant &key, const std::function<QVariant()> &generator) const;

    QString m_className;
    const TWManagedObjectClass *m_superclass;
    QString m_entityName;
    std::shared_ptr<foundation::LifetimeOwner> m_memoStorage;
};
