#pragma once

#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace foundation {
class KeyValueObject;
}

// A loose reference to a user shelf by name and UUID, as the phone names the shelves a scan should land on; either
// may be out of date. A plain value; any thread.
class ZSFuzzyYourShelf {
public:
    ZSFuzzyYourShelf(const QString &name, const QString &uuidString) : m_name(name), m_uuidString(uuidString) {}

    // From anything answering "name" and "uuidString" (a shelf, for one); a missing value becomes "".
    static ZSFuzzyYourShelf fuzzyYourShelfWithKeyValueContainer(const foundation::KeyValueObject &container);
    // From {"name", "uuidString"}; a missing value or one that is not a string becomes "".
    static ZSFuzzyYourShelf fuzzyYourShelfWithDictionary(const QVariantMap &dictionary);

    const QString &name() const { return m_name; }
    const QString &uuidString() const { return m_uuidString; }
    QVariantMap dictionaryRepresentation() const;

private:
    QString m_name;
    QString m_uuidString;
};
