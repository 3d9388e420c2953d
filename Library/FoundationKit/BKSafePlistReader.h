#pragma once

#include "PropertyList.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <optional>

// Type-checked reading of a dictionary that came from outside (property-list files and data, stub files,
// notification information, service replies): a value answers only when it has the type asked for, and reads as
// missing otherwise; nothing is ever converted. Immutable, so a reader may be shared between threads.
class BKSafePlistReader {
public:
    // A reader over a copy of the value when it is a dictionary; none otherwise.
    static std::optional<BKSafePlistReader> initWithDictionary(const QVariant &object);
    // Parses binary, XML or OpenStep property-list data; a reader when the root is a dictionary, none when it is
    // anything else or the data does not parse.
    static std::optional<BKSafePlistReader> initWithPlistData(const QByteArray &data);

    // The raw value of any type; invalid when missing.
    QVariant objectForKey(const QString &key) const { return m_dictionary.value(key); }
    QVariant operator[](const QString &key) const { return objectForKey(key); }
    // Key-value coding on the dictionary ("@count" included).
    QVariant valueForKey(const QString &key) const;
    qsizetype count() const { return m_dictionary.size(); }
    // Iterates over the keys.
    QVariantMap::key_iterator begin() const { return m_dictionary.keyBegin(); }
    QVariantMap::key_iterator end() const { return m_dictionary.keyEnd(); }

    // The value when it has the property-list type of T (see foundation::propertyListValue), else none.
    template <typename T> std::optional<T> objectForKeyOfClass(const QString &key) const
    {
        return foundation::propertyListValue<T>(m_dictionary, key);
    }
    std::optional<QVariantList> arrayForKey(const QString &key) const { return objectForKeyOfClass<QVariantList>(key); }
    std::optional<QString> stringForKey(const QString &key) const { return objectForKeyOfClass<QString>(key); }
    std::optional<QByteArray> dataForKey(const QString &key) const { return objectForKeyOfClass<QByteArray>(key); }
    std::optional<QVariantMap> dictionaryForKey(const QString &key) const
    {
        return objectForKeyOfClass<QVariantMap>(key);
    }
    // An integer, real or boolean value as it is stored; invalid for anything else. Booleans are numbers here.
    QVariant numberForKey(const QString &key) const;
    // NO unless the value is a number other than zero (so "YES" reads as NO).
    bool boolForKey(const QString &key) const;
    std::optional<BKSafePlistReader> safeReaderWithDictionaryForKey(const QString &key) const;

    const QVariantMap &dictionary() const { return m_dictionary; }

private:
    explicit BKSafePlistReader(QVariantMap dictionary) : m_dictionary(std::move(dictionary)) {}

    QVariantMap m_dictionary;
};
