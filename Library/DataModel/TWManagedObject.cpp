/*
 * Gives persistent objects a UUID identity and answers key reads and writes by the library's
 * conventions. Inserting, fetching, changing, deleting and faulting keep the context's UUID index
 * up to date, and setValueForKey uses that index to turn UUIDs back into related objects. Reads go
 * through valueForKey, which tries the dictionary saved at deletion, then the suffix keys, then
 * the stored value and last the default. Code that must tell a stored nil from a default reads
 * through platformValueForKey instead. prepareForDeletion saves the dictionary that reads after a
 * deletion depend on.
 */
#include "TWManagedObject.h"

#include "BKStringExtensions.h"
#include "Exception.h"
#include "KeyValueCodingException.h"
#include "NotificationCenter.h"
#include "ObjectModel.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWManagedObjectContext.h"

#include <QtCore/QLocale>
#include <QtCore/QMutex>

namespace {

const QString uuidStringKey = QStringLiteral("uuidString");
const QString lastModificationDateKey = QStringLiteral("lastModificationDate");

// Relationships whose destination is no TWManagedObject are logged once per name for the life of the process.
void logSkippedRelationshipOnce(const QString &relationshipName)
{
    // Every thread shares these two, so the lookup and the insert happen under one lock; otherwise
    // two threads could both miss the name and log it twice.
    static QMutex mutex;
    static QSet<QString> logged;
    QMutexLocker locker(&mutex);
    if (logged.contains(relationshipName))
        return;
    logged.insert(relationshipName);
    foundation::logToSystem(foundation::stringWithFormat(
        QStringLiteral(
            "%s Relationship %@ destination is not an TWManagedObject (which provides uuidString); skipping"),
        "-[TWManagedObject attributeDictionaryExcludingRelationships:]", relationshipName));
}

QVariant uuidStringOf(const std::shared_ptr<coredata::ManagedObject> &object)
{
    // Null for a null object or one of another class, so a caller that takes toString() of it gets
    // an empty string.
    const auto managed = std::dynamic_pointer_cast<TWManagedObject>(object);
    return managed ? QVariant(managed->uuidString()) : QVariant();
}

} // namespace

TWManagedObject::TWManagedObject() = default;

TWManagedObject::~TWManagedObject() = default;

const TWManagedObjectClass &TWManagedObject::classObject()
{
    // The null superclass ends the upward walks of TWManagedObjectClass. As a function static it
    // keeps one address for the life of the process, which matters because isSubclassOfClass
    // compares class objects by address.
    static const TWManagedObjectClass managedObjectClass(QStringLiteral("TWManagedObject"), nullptr);
    return managedObjectClass;
}

const foundation::KeyValuePropertyTable &TWManagedObject::keyValuePropertyTable()
{
    static const foundation::KeyValuePropertyTable table =
        foundation::KeyValuePropertyTable()
            .property(QStringLiteral("stillExistsInDatabase"), &TWManagedObject::stillExistsInDatabase)
            .property(QStringLiteral("entityName"), &TWManagedObject::entityName);
    return table;
}

const foundation::KeyValuePropertyTable *TWManagedObject::keyValueProperties() const
{
    return &keyValuePropertyTable();
}

const TWManagedObjectClass &TWManagedObject::objectClass() const
{
    // The table lookup is needed once per object. A class name the table doesn't hold is
    // remembered as the root class object, so it isn't looked up again either.
    if (m_objectClass)
        return *m_objectClass;
    const TWManagedObjectClass *found = TWManagedObjectClass::classForEntity(entity());
    // Not remembered before the object has its entity.
    if (entity())
        m_objectClass = found ? found : &classObject();
    return found ? *found : classObject();
}

QString TWManagedObject::uuidString() const
{
    return valueForKey(uuidStringKey).toString();
}

void TWManagedObject::setUuidString(const QString &uuidString)
{
    setValueForKey(uuidString, uuidStringKey);
}

QDateTime TWManagedObject::lastModificationDate() const
{
    return valueForKey(lastModificationDateKey).toDateTime();
}

void TWManagedObject::setLastModificationDate(const QDateTime &date)
{
    // An invalid QDateTime becomes a null value, so the attribute is stored as nil and not as a
    // date that can't be read.
    setValueForKey(date.isValid() ? QVariant(date) : QVariant(), lastModificationDateKey);
}

TWManagedObjectContext *TWManagedObject::limanagedObjectContext() const
{
    return dynamic_cast<TWManagedObjectContext *>(managedObjectContext());
}

QString TWManagedObject::entityName() const
{
    return entity() ? entity()->name() : QString();
}

bool TWManagedObject::stillExistsInDatabase() const
{
    return !isDeleted() && managedObjectContext();
}

void TWManagedObject::awakeFromInsert()
{
    coredata::ManagedObject::awakeFromInsert();
    // Setting the UUID goes through setValueForKey, so attributeValueDidChange enters the new
    // object in the context's index. insertManagedObjectWithAttributeDictionary replaces this
    // random UUID with the one it was given.
    setUuidString(BK::stringWithRandomUUID());
    setLastModificationDate(QDateTime::currentDateTime());
}

void TWManagedObject::awakeFromFetch()
{
    coredata::ManagedObject::awakeFromFetch();
    // Read once for every object fetched, so straight from storage: a waking object is neither deleted nor a fault,
    // and no class answers these keys itself.
    const auto stored = [this](const QString &key) {
        // A nil primitive value falls back to the full lookup, which also brings in the class's
        // default.
        const QVariant value = primitiveValueForKey(key);
        return foundation::isNil(value) ? valueForKey(key) : value;
    };
    // The last argument is the UUID being given up, and a waking object gives up none.
    if (TWManagedObjectContext *context = limanagedObjectContext())
        context->registerUUID(stored(uuidStringKey).toString(), this, {});
    // Only an object stored without a valid date gets one here; setting it on every fetch would
    // overwrite the real modification dates.
    if (!stored(lastModificationDateKey).toDateTime().isValid())
        setLastModificationDate(QDateTime::currentDateTime());
}

void TWManagedObject::willTurnIntoFault()
{
    // Turning into a fault drops unsaved changes: an unsaved UUID goes back to the saved one, and an object whose
    // deletion was not saved takes its UUID back.
    TWManagedObjectContext *context = limanagedObjectContext();
    // An inserted object has no saved UUID to return to, so it is left out. When a change from "A"
    // to "B" is dropped, the call registers "A" and gives up "B". A deleted object gives up
    // nothing here, because prepareForDeletion already did that. Both values are read before the
    // base call, while the unsaved one is still there.
    if (context && !isInserted() && (isDeleted() || (isUpdated() && changedValues().contains(uuidStringKey)))) {
        const QString saved = committedValuesForKeys({uuidStringKey}).value(uuidStringKey).toString();
        context->registerUUID(saved, this, isDeleted() ? QString() : platformValueForKey(uuidStringKey).toString());
    }
    coredata::ManagedObject::willTurnIntoFault();
}

void TWManagedObject::prepareForDeletion()
{
    // Observers hear of the deletion before the saved dictionary is made and the index entry is
    // dropped.
    foundation::NotificationCenter::defaultCenter().postNotification(TWManagedObjectWillDeleteNotificationName, this);
    // The object reads as gone from here on; views that show it watch this key.
    willChangeValueForKey(QStringLiteral("stillExistsInDatabase"));
    // Collected before the base class's own preparation, with relationships included, because
    // valueForKey and generatedGetterValue answer from this copy once the object is deleted.
    m_savedAttributeDictionaryBeforeDeletion = attributeDictionary();
    didChangeValueForKey(QStringLiteral("stillExistsInDatabase"));
    // An empty new UUID with the current one as the old releases the index entry. If the deletion
    // is never saved, willTurnIntoFault registers the UUID again.
    if (TWManagedObjectContext *context = limanagedObjectContext())
        context->registerUUID({}, this, uuidString());
    coredata::ManagedObject::prepareForDeletion();
}

void TWManagedObject::attributeValueDidChange(const coredata::AttributeDescription &attribute, const QVariant &oldValue,
                                              const QVariant &newValue)
{
    coredata::ManagedObject::attributeValueDidChange(attribute, oldValue, newValue);
    // A deleted object has given up its UUID and claims no other.
    if (attribute.name() != uuidStringKey || isDeleted())
        return;
    // Passing both UUIDs lets one call drop the old entry and add the new one.
    if (TWManagedObjectContext *context = limanagedObjectContext())
        context->registerUUID(newValue.toString(), this, oldValue.toString());
}

QVariant TWManagedObject::platformValueForKey(const QString &key) const
{
    // The qualified call skips the override below: no saved dictionary, no suffix keys, no
    // defaults. A nil comes back as nil, which valueForKey and the dictionary code need to tell
    // when a default applies.
    return coredata::ManagedObject::valueForKey(key);
}

QVariant TWManagedObject::valueForKey(const QString &key) const
{
    // Attributes that held nil or their default are missing from the saved dictionary, so their
    // reads go on to the code below. Keys such as "ownerAsUUIDStringOrStrings" are in it, so
    // related UUIDs stay readable.
    if (isDeleted() && m_savedAttributeDictionaryBeforeDeletion) {
        const auto found = m_savedAttributeDictionaryBeforeDeletion->constFind(key);
        if (found != m_savedAttributeDictionaryBeforeDeletion->cend())
            return *found;
    }
    // For a relationship "owner", the key "ownerAsUUIDStringOrStrings" becomes the path
    // "owner.uuidString", and the key-path lookup does the rest for to-one and to-many alike.
    if (key.endsWith(TWKeySuffixAsUUIDStringOrStrings))
        return valueForKeyPath(TW::keyPathByDeletingUUIDSuffix(key) + QStringLiteral(".uuidString"));
    if (key.endsWith(TWKeySuffixForSorting)) {
        const foundation::KeyValuePropertyTable *properties = keyValueProperties();
        // A class whose table holds this very key supplies its own sorting value. When that is
        // nil, "titleForSorting" takes the default of "title".
        if (const auto *accessor = properties ? properties->accessorForKey(key) : nullptr) {
            // The class's own key, read as platformValueForKey would but without looking it up twice more: a shelf
            // sorts by such keys, a read per item.
            const bool ownKey = accessor->get && !(entity() && entity()->propertiesByName().contains(key));
            const QVariant value = ownKey ? accessor->get(*this) : platformValueForKey(key);
            return foundation::isNil(value)
                       ? objectClass().defaultValueForKeyPath(TW::keyPathFromKeyPathForSorting(key))
                       : value;
        }
        // Without such a key the plain key is read in full, defaults included. An object that
        // doesn't know the key gives null, so one odd object doesn't stop a sort with an
        // exception.
        try {
            return valueForKey(TW::keyPathFromKeyPathForSorting(key));
        } catch (const foundation::Exception &) {
            return {};
        }
    }
    const QVariant value = platformValueForKey(key);
    if (!foundation::isNil(value))
        return value;
    if (objectClass().entity())
        return objectClass().defaultValueForKeyPath(key);
    // A class without an entity of its own (a plain TWManagedObject) answers from the object's entity.
    const coredata::AttributeDescription *attribute = entity() ? entity()->attribute(key) : nullptr;
    return attribute ? TWManagedObjectClass::defaultValueForAttribute(*attribute) : QVariant();
}

void TWManagedObject::setValueForKey(const QVariant &value, const QString &key)
{
    if (!key.endsWith(TWKeySuffixAsUUIDStringOrStrings)) {
        coredata::ManagedObject::setValueForKey(value, key);
        return;
    }
    const QString baseKey = TW::keyPathByDeletingUUIDSuffix(key);
    const coredata::RelationshipDescription *relationship = entity() ? entity()->relationship(baseKey) : nullptr;
    // The suffix has a meaning only for a relationship of the entity; with any other name, even an
    // attribute's, the key counts as undefined.
    if (!relationship) {
        setValueForUndefinedKey(value, key);
        return;
    }
    TWManagedObjectContext *context = limanagedObjectContext();
    const coredata::EntityDescription *destination = relationship->destinationEntity();
    // A value that isn't a string, or an object without a context, finds nothing. The destination
    // entity goes along so that the search is for the kind of object the relationship holds.
    const auto find = [&](const QVariant &uuid) -> std::shared_ptr<TWManagedObject> {
        if (!context || uuid.typeId() != QMetaType::QString)
            return nullptr;
        return context->managedObjectWithUUIDString(uuid.toString(), destination);
    };
    // A to-one relationship is set even when nothing was found, so the earlier object doesn't stay
    // in place after an unknown UUID.
    if (!relationship->isToMany()) {
        coredata::ManagedObject::setValueForKey(foundation::objectValue(find(value)), baseKey);
        return;
    }
    // The list replaces the whole relationship and doesn't add to it: three UUIDs of which one is
    // unknown leave two objects, and an empty list leaves none.
    QVariantList objects;
    for (const QVariant &uuid : foundation::collectionElements(value))
        if (const auto object = find(uuid))
            objects.append(foundation::objectValue(object));
    coredata::ManagedObject::setValueForKey(objects, baseKey);
}

QStringList TWManagedObject::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    QStringList keyPaths = coredata::ManagedObject::keyPathsForValuesAffectingValueForKey(key);
    // The class object is asked only when the base class lists no dependencies; it is what ties
    // "xForSorting" to "x".
    if (keyPaths.isEmpty())
        keyPaths = objectClass().keyPathsForValuesAffectingValueForKey(key);
    return keyPaths;
}

TWAttributeDictionary TWManagedObject::attributeDictionary() const
{
    // Both short forms end in the virtual overload that takes the flag, so a subclass that
    // overrides it changes both, and with them the dictionary saved at deletion.
    return attributeDictionaryExcludingRelationships(false);
}

TWAttributeDictionary TWManagedObject::attributeDictionaryExcludingRelationships() const
{
    return attributeDictionaryExcludingRelationships(true);
}

bool TWManagedObject::attributeDictionaryOmitsValue(const coredata::AttributeDescription &attribute,
                                                    const QVariant &value)
{
    // With a default of 5, a stored 5 or a nil is left out and a stored 6 is kept. Nil and the
    // default can't be told apart afterwards, which is harmless to valueForKey since it answers
    // the default for both.
    return foundation::isNil(value) || value == TWManagedObjectClass::defaultValueForAttribute(attribute);
}

TWAttributeDictionary TWManagedObject::attributeDictionaryExcludingRelationships(bool excludeRelationships) const
{
    TWAttributeDictionary dictionary;
    if (!entity())
        return dictionary;
    for (const coredata::PropertyDescription *property : entity()->properties()) {
        if (property->isAttribute()) {
            const auto *attribute = static_cast<const coredata::AttributeDescription *>(property);
            const QVariant value = platformValueForKey(attribute->name());
            if (attributeDictionaryOmitsValue(*attribute, value))
                continue;
            dictionary.insert(attribute->name(), value);
            continue;
        }
        const auto *relationship = dynamic_cast<const coredata::RelationshipDescription *>(property);
        if (!relationship)
            throw foundation::Exception(
                QStringLiteral("NSGenericException"),
                QStringLiteral("Unknown NSPropertyDescription subclass: %1").arg(property->name()));
        if (excludeRelationships)
            continue;
        if (!TWManagedObjectClass::classForEntity(relationship->destinationEntity())) {
            logSkippedRelationshipOnce(relationship->name());
            continue;
        }
        const QString key = TW::keyPathWithUUIDSuffix(relationship->name());
        if (relationship->isToMany()) {
            // A to-many relationship gets an entry even when it is empty, while an empty to-one
            // gets none.
            QStringList uuids;
            for (const auto &object : objectsForRelationship(relationship->name()))
                uuids.append(uuidStringOf(object).toString());
            dictionary.insert(key, QVariantList(uuids.cbegin(), uuids.cend()));
        } else if (const auto object = objectForRelationship(relationship->name())) {
            dictionary.insert(key, uuidStringOf(object));
        }
    }
    return dictionary;
}

void TWManagedObject::setValuesForKeysExceptUUIDStringAndRelationshipsWithDictionary(
    const QVariantMap &dictionary, const QSet<QString> &skipAttributesNamed)
{
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const QString &key = it.key();
        // Identity and links stay the receiver's own, so values can be copied between objects
        // without two of them sharing a UUID. Keys missing from the dictionary are not touched.
        if (key == uuidStringKey || skipAttributesNamed.contains(key) || key.endsWith(TWKeySuffixAsUUIDStringOrStrings))
            continue;
        setValueForKey(it.value(), key);
    }
}

QStringList TWManagedObject::valueStringsForMatchingForKey(const QString &key) const
{
    const QString ownKey = key + QStringLiteral("StringsForMatching");
    const foundation::KeyValuePropertyTable *properties = keyValueProperties();
    // Checked first and read past the defaults, so a class that supplies its own strings decides
    // the whole result.
    if (properties && properties->accessorForKey(ownKey))
        return platformValueForKey(ownKey).toStringList();
    const QVariant value = valueForKey(key);
    // Composite strings are split here, before the general cases, so that each line can match by
    // itself.
    if (key.endsWith(TWKeySuffixCompositeString))
        return BK::componentsSeparatedByLinefeed(value.toString());
    if (foundation::isNil(value))
        return {};
    // Numbers read as written, without group separators, so "1999" matches a year of 1999.
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() | QLocale::OmitGroupSeparator);
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return {locale.toString(value.toDateTime(), QLocale::LongFormat)};
    case QMetaType::QDate:
        return {locale.toString(value.toDate(), QLocale::LongFormat)};
    case QMetaType::Double:
    case QMetaType::Float:
        // Gives the fewest digits that read back as the same number, so 0.1 stays 0.1; the decimal
        // sign follows the locale.
        return {locale.toString(value.toDouble(), 'g', QLocale::FloatingPointShortest)};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return {locale.toString(value.toLongLong())};
    default:
        return {foundation::descriptionOfValue(value)};
    }
}

QVariant TWManagedObject::generatedGetterValue(const QString &key) const
{
    // Unlike valueForKey, this doesn't go on to the default when the saved dictionary lacks the
    // key, so a typed getter has to accept null.
    if (isDeleted() && m_savedAttributeDictionaryBeforeDeletion)
        return m_savedAttributeDictionaryBeforeDeletion->value(key);
    return platformValueForKey(key);
}
