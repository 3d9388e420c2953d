#pragma once

#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <initializer_list>
#include <utility>

// One emptiness test for every kind of value, and dictionaries that leave empty values out. Safe on any thread.
namespace BK {

// NO for a missing value, null, an empty string, data or collection, and a number within 1e-12 of zero (so false
// too); YES for every other value (dates, URLs, " ", ...).
bool isNonEmpty(const QVariant &value);

// The receiver's key-value coding answers for the keys, leaving out the ones that are not non-empty. A key the
// receiver does not answer raises foundation::KeyValueCodingException, as asking it directly would.
QVariantMap dictionaryWithNonEmptyValuesForKeys(const QVariant &receiver, const QStringList &keys);

// The key-object pairs whose object is non-empty; an empty object is skipped and the pairs after it still count.
QVariantMap dictionaryWithKeysAndNonEmptyObjects(std::initializer_list<std::pair<QString, QVariant>> keysAndObjects);

} // namespace BK
