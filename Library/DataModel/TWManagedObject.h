#pragma once

#include "KeyValuePropertyTable.h"
#include "ManagedObject.h"
#include "TWManagedObjectClass.h"
#include "TWMediumKeyPathHolder.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <memory>

class TWManagedObjectContext;

// Posted with the object just before a managed object is deleted.
inline const QString TWManagedObjectWillDeleteNotificationName =
    QStringLiteral("TWManagedObjectWillDeleteNotificationName");

// A dictionary describing one object: its non-default attribute values by name (always with "uuidString"), and
// unless left out its relationships as "<name>AsUUIDStringOrStrings" -> the related object's uuidString (to-one)
// or a list of them (to-many). The form in which undo, the pasteboard, duplication and the search index carry an
// object.
using TWAttributeDictionary = QVariantMap;

// The root of every persistent class of the library: an object with a UUID identity that its context indexes, key
// conventions (suffix keys, defaults instead of nil), values still readable after deletion, and the attribute
// dictionary. Made by its context through the entity-to-class table (as foundation::makeOwned<Class>()); used on
// its context's thread only.
class TWManagedObject : public coredata::ManagedObject {
public:
    TWManagedObject();
    ~TWManagedObject() override;

    // The class side of TWManagedObject; subclasses declare their own classObject() with their class object.
    static const TWManagedObjectClass &classObject();
    // What the class works out from a row's stored values when a fetch reads many rows (see
    // coredata::ManagedObjectModel::RowPreparation); subclasses that have something declare their own. None here.
    static coredata::ManagedObjectModel::RowPreparation rowPreparation() { return {}; }
    // The keys TWManagedObject answers through accessors; subclasses' tables inherit it.
    static const foundation::KeyValuePropertyTable &keyValuePropertyTable();
    // The class object of this object's class, from its entity (TWManagedObject's when the table has none).
    const TWManagedObjectClass &objectClass() const;

    QString uuidString() const;
    void setUuidString(const QString &uuidString);
    QDateTime lastModificationDate() const;
    void setLastModificationDate(const QDateTime &date);

    // The object's context as the application's context class; null once it has none.
    TWManagedObjectContext *limanagedObjectContext() const;
    QString entityName() const;
    // False once the object is deleted or has no context. Observable under "stillExistsInDatabase".
    bool stillExistsInDatabase() const;

    void awakeFromInsert() override;
    void awakeFromFetch() override;
    void willTurnIntoFault() override;
    void prepareForDeletion() override;

    // After deletion a key of the saved attribute dictionary answers from it; "xAsUUIDStringOrStrings" answers the
    // uuidString(s) of relationship x; "xForSorting" answers the class's own key of that name, else x; other keys
    // the stored value, or the class's default for the key when that is nil.
    QVariant valueForKey(const QString &key) const override;
    // "xAsUUIDStringOrStrings" sets relationship x to the objects found by UUID (unknown UUIDs are left out);
    // other keys as usual.
    void setValueForKey(const QVariant &value, const QString &key) override;
    QStringList keyPathsForValuesAffectingValueForKey(const QString &key) const override;

    TWAttributeDictionary attributeDictionary() const;
    TWAttributeDictionary attributeDictionaryExcludingRelationships() const;
    // Raises foundation::Exception (NSGenericException) for an entity property that is neither attribute nor
    // relationship.
    virtual TWAttributeDictionary attributeDictionaryExcludingRelationships(bool excludeRelationships) const;
    // Whether attribute dictionaries leave the value out: nil, or the attribute's default.
    static bool attributeDictionaryOmitsValue(const coredata::AttributeDescription &attribute, const QVariant &value);

    // Sets every entry except "uuidString", the named attributes and "…AsUUIDStringOrStrings" keys.
    void setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(const QVariantMap &dictionary,
                                                                        const QSet<QString> &skipAttributesNamed = {});

    // The strings the object offers for matching the key: the class's own "<key>StringsForMatching" key, else the
    // lines of a composite string, else the value's description in the current locale; none for nil.
    QStringList valueStringsForMatchingForKey(const QString &key) const;

protected:
    // For typed getters of object-valued attributes: after deletion the saved value (null when the attribute had
    // its default), otherwise the stored value.
    QVariant generatedGetterValue(const QString &key) const;
    // The saved attribute dictionary, once the object is about to be deleted.
    const std::optional<TWAttributeDictionary> &savedAttributeDictionaryBeforeDeletion() const
    {
        return m_savedAttributeDictionaryBeforeDeletion;
    }
    const foundation::KeyValuePropertyTable *keyValueProperties() const override;
    // Keeps the context's UUID index in step with "uuidString" on every path that changes it.
    void attributeValueDidChange(const coredata::AttributeDescription &attribute, const QVariant &oldValue,
                                 const QVariant &newValue) override;

private:
    QVariant platformValueForKey(const QString &key) const;

    std::optional<TWAttributeDictionary> m_savedAttributeDictionaryBeforeDeletion;
    mutable const TWManagedObjectClass *m_objectClass = nullptr;
};

using TWManagedObjectPtr = std::shared_ptr<TWManagedObject>;
