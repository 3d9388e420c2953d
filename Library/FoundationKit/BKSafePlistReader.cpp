/*
 * Wraps a dictionary so that values are checked for their type when read. Parsed data goes through
 * the same dictionary check as a ready-made value, so a reader exists only over a real dictionary.
 */
#include "BKSafePlistReader.h"

#include "KeyValueCoding.h"
#include "PropertyListSerialization.h"

std::optional<BKSafePlistReader> BKSafePlistReader::initWithDictionary(const QVariant &object)
{
    const auto dictionary = foundation::propertyListValue<QVariantMap>(object);
    if (!dictionary)
        return std::nullopt;
    return BKSafePlistReader(*dictionary);
}

std::optional<BKSafePlistReader> BKSafePlistReader::initWithPlistData(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    return initWithDictionary(foundation::PropertyListSerialization::propertyListWithData(data));
}

// Unlike the typed accessors, this goes through key-value coding and does not check the type of
// the answer.
QVariant BKSafePlistReader::valueForKey(const QString &key) const
{
    return foundation::valueForKey(QVariant(m_dictionary), key);
}

QVariant BKSafePlistReader::numberForKey(const QString &key) const
{
    // The stored value is returned unchanged, so a caller can still tell an integer from a real or
    // a boolean.
    const QVariant value = m_dictionary.value(key);
    switch (foundation::propertyListType(value)) {
    case foundation::PropertyListType::Integer:
    case foundation::PropertyListType::Real:
    case foundation::PropertyListType::Boolean:
        return value;
    default:
        return {};
    }
}

bool BKSafePlistReader::boolForKey(const QString &key) const
{
    const QVariant number = numberForKey(key);
    if (!number.isValid())
        return false;
    // Reals are compared with zero directly, so 0.5 reads as true.
    if (foundation::propertyListType(number) == foundation::PropertyListType::Real)
        return number.toDouble() != 0;
    return number.toBool();
}

std::optional<BKSafePlistReader> BKSafePlistReader::safeReaderWithDictionaryForKey(const QString &key) const
{
    const auto dictionary = dictionaryForKey(key);
    if (!dictionary)
        return std::nullopt;
    // The nested reader holds its own dictionary and may outlive this one.
    return BKSafePlistReader(*dictionary);
}
