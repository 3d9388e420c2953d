/*
 * Builds a name and UUID pair from a key-value object or a dictionary, and writes it back under
 * the same two keys.
 */
#include "ZSFuzzyYourShelf.h"

#include "KeyValueObject.h"
#include "PropertyList.h"

namespace {
const QString nameKey = QStringLiteral("name");
const QString uuidStringKey = QStringLiteral("uuidString");

QString stringOrEmpty(const QVariant &value)
{
    // A value that does not read as a string falls back here, so neither factory can fail.
    return foundation::propertyListValue<QString>(value).value_or(QString(u""_qs));
}
} // namespace

ZSFuzzyYourShelf ZSFuzzyYourShelf::fuzzyYourShelfWithKeyValueContainer(const foundation::KeyValueObject &container)
{
    return ZSFuzzyYourShelf(stringOrEmpty(container.valueForKey(nameKey)),
                            stringOrEmpty(container.valueForKey(uuidStringKey)));
}

ZSFuzzyYourShelf ZSFuzzyYourShelf::fuzzyYourShelfWithDictionary(const QVariantMap &dictionary)
{
    return ZSFuzzyYourShelf(stringOrEmpty(dictionary.value(nameKey)), stringOrEmpty(dictionary.value(uuidStringKey)));
}

QVariantMap ZSFuzzyYourShelf::dictionaryRepresentation() const
{
    // Both keys are written even when their strings are empty.
    return {{nameKey, m_name}, {uuidStringKey, m_uuidString}};
}
