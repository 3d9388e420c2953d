#pragma once

#include "ManagedObject.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariantMap>

#include <memory>

// The base of the scanner stores' objects, which the desktop and the companion phone replicate to each other: every
// object has a UUID and a modification date, and describes itself as an attribute dictionary (its attributes that
// differ from their defaults, the UUID included) for the change bundles. Made by its context as
// foundation::makeOwned<Class>() through the scanner object model; used on its context's thread only.
class ZSManagedObject : public coredata::ManagedObject {
public:
    static inline const QString UuidStringKey = QStringLiteral("uuidString");
    static inline const QString LastModificationDateKey = QStringLiteral("lastModificationDate");

    // The scanner object model, built once per process with the classes of its entities.
    static std::shared_ptr<const coredata::ManagedObjectModel> managedObjectModel();

    QString uuidString() const { return typedValue<QString>(UuidStringKey); }
    void setUuidString(const QString &uuidString) { setOptionalValue(UuidStringKey, uuidString); }
    QDateTime lastModificationDate() const { return typedValue<QDateTime>(LastModificationDateKey); }
    void setLastModificationDate(const QDateTime &date) { setOptionalValue(LastModificationDateKey, date); }

    QVariantMap attributeDictionary() const;

    // A fresh UUID and the current time.
    void awakeFromInsert() override;

protected:
    // A null string, data or date is stored as nil, so it counts as the default and the peer reads it as missing.
    template <class T> void setOptionalValue(const QString &key, const T &value)
    {
        setValueForKey(value.isNull() ? QVariant() : QVariant::fromValue(value), key);
    }
};

using ZSManagedObjectPtr = std::shared_ptr<ZSManagedObject>;
