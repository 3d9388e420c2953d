#pragma once

#include "KeyValueObject.h"

#include <QtCore/QString>
#include <QtCore/QUuid>
#include <QtCore/QVariantMap>

#include <memory>

// A field the user added to the library: a name and the UUID that keys its values in every medium's
// customAttributesDictionary. The library document keeps the set of them; held by std::shared_ptr. Main thread.
class TWCustomFieldDescription : public foundation::KeyValueObject {
public:
    // Every medium key with this prefix is a custom field key.
    static inline const QString TWCustomFieldKeyPrefix = QStringLiteral("__user__");
    static inline const QString TWCustomFieldUUIDStringKey = QStringLiteral("UUIDString");
    static inline const QString TWCustomFieldNameKey = QStringLiteral("name");

    // A new field gets a new random UUID.
    TWCustomFieldDescription();

    static bool keyIsCustomField(const QString &key);
    // Missing or unreadable entries leave the property empty (a null name, a null UUID).
    static std::shared_ptr<TWCustomFieldDescription>
    customFieldDescriptionWithAttributeDictionary(const QVariantMap &attributeDictionary);

    const QString &name() const { return m_name; }
    void setName(const QString &name);
    const QUuid &UUID() const { return m_uuid; }
    void setUUID(const QUuid &uuid);

    // The field key, "__user__" and the UUID in upper-case hexadecimal with hyphens; null without a UUID.
    QString propertyName() const;
    // "UUIDString" when there is a UUID, "name" when the name is not empty.
    QVariantMap attributeDictionary() const;

    // Equal names (a null name equals nothing) and equal UUIDs (both null counts as equal).
    bool isEqual(const TWCustomFieldDescription &other) const;
    size_t hash() const;

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;

private:
    QString m_name;
    QUuid m_uuid;
};

using TWCustomFieldDescriptionPtr = std::shared_ptr<TWCustomFieldDescription>;

// The string form of a UUID used in keys and stored dictionaries.
QString TWUUIDStringFromUUID(const QUuid &uuid);
