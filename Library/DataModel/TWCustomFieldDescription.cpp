/*
 * Describes a user-defined field by a name and a UUID, and converts it to and from the dictionary
 * form in which it is stored. The UUID alone makes the property key, so renaming a field does not
 * cut it off from its values. Named access through valueForKey() and setValueForKey() goes to the
 * same fields and setters.
 */
#include "TWCustomFieldDescription.h"

#include <QtCore/QHashFunctions>

QString TWUUIDStringFromUUID(const QUuid &uuid)
{
    if (uuid.isNull())
        return {};
    // Keys are compared as text, so the case is part of the format: another case would no longer
    // match keys already stored.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

TWCustomFieldDescription::TWCustomFieldDescription() : m_uuid(QUuid::createUuid()) {}

bool TWCustomFieldDescription::keyIsCustomField(const QString &key)
{
    return key.startsWith(TWCustomFieldKeyPrefix);
}

std::shared_ptr<TWCustomFieldDescription>
TWCustomFieldDescription::customFieldDescriptionWithAttributeDictionary(const QVariantMap &attributeDictionary)
{
    auto description = std::make_shared<TWCustomFieldDescription>();
    const QVariant uuidString = attributeDictionary.value(TWCustomFieldUUIDStringKey);
    // Only a string in the canonical form becomes an identity: these dictionaries also come from shared files.
    QUuid uuid;
    if (uuidString.typeId() == QMetaType::QString)
        uuid = QUuid::fromString(uuidString.toString());
    // Assigned even when null, to replace the random UUID from the constructor; an unreadable
    // entry must not turn into a new identity.
    description->m_uuid = uuid;
    const QVariant name = attributeDictionary.value(TWCustomFieldNameKey);
    description->m_name = name.typeId() == QMetaType::QString ? name.toString() : QString();
    return description;
}

void TWCustomFieldDescription::setName(const QString &name)
{
    changeValueForKey(TWCustomFieldNameKey, [&] { m_name = name; });
}

void TWCustomFieldDescription::setUUID(const QUuid &uuid)
{
    changeValueForKey(QStringLiteral("UUID"), [&] { m_uuid = uuid; });
}

QString TWCustomFieldDescription::propertyName() const
{
    if (m_uuid.isNull())
        return {};
    return TWCustomFieldKeyPrefix + TWUUIDStringFromUUID(m_uuid);
}

QVariantMap TWCustomFieldDescription::attributeDictionary() const
{
    QVariantMap dictionary;
    if (!m_uuid.isNull())
        dictionary.insert(TWCustomFieldUUIDStringKey, TWUUIDStringFromUUID(m_uuid));
    // A null and an empty name are both left out, so an empty name comes back as null when the
    // dictionary is read again.
    if (!m_name.isEmpty())
        dictionary.insert(TWCustomFieldNameKey, m_name);
    return dictionary;
}

bool TWCustomFieldDescription::isEqual(const TWCustomFieldDescription &other) const
{
    if (this == &other)
        return true;
    if (typeid(*this) != typeid(other))
        return false;
    // Two nameless fields differ even with the same UUID, but a nameless field still equals itself
    // through the identity test above.
    if (m_name.isNull() || other.m_name.isNull() || m_name != other.m_name)
        return false;
    return m_uuid == other.m_uuid;
}

size_t TWCustomFieldDescription::hash() const
{
    // Built from the two values isEqual() compares, so equal fields hash alike. Changing either
    // one while the field is in a hashed container would make it unfindable there.
    return qHash(m_name) ^ qHash(m_uuid);
}

QVariant TWCustomFieldDescription::valueForKey(const QString &key) const
{
    if (key == TWCustomFieldNameKey)
        return m_name.isNull() ? QVariant() : QVariant(m_name);
    if (key == QLatin1String("UUID"))
        return m_uuid.isNull() ? QVariant() : QVariant(m_uuid);
    if (key == QLatin1String("propertyName")) {
        const QString property = propertyName();
        return property.isNull() ? QVariant() : QVariant(property);
    }
    if (key == QLatin1String("attributeDictionary"))
        return attributeDictionary();
    return KeyValueObject::valueForKey(key);
}

void TWCustomFieldDescription::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == TWCustomFieldNameKey) {
        setName(foundation::isNil(value) ? QString() : value.toString());
        return;
    }
    if (key == QLatin1String("UUID")) {
        setUUID(foundation::isNil(value) ? QUuid() : value.value<QUuid>());
        return;
    }
    // The derived keys "propertyName" and "attributeDictionary" have no setter, so they also end
    // up in the base class.
    KeyValueObject::setValueForKey(value, key);
}
