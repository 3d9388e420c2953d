/*
 * Decides whether a value counts as empty, and uses that one test to filter the dictionaries built
 * here. The test goes from specific types to general ones: strings and bytes, pointers, numbers,
 * then containers, and whatever matches none of these is non-empty.
 */
#include "BKNonEmpty.h"

#include "KeyValueComparison.h"
#include "KeyValueCoding.h"

#include <QtCore/QAssociativeIterable>
#include <QtCore/QSequentialIterable>

#include <cmath>

namespace BK {

namespace {


} // namespace

bool isNonEmpty(const QVariant &value)
{
    const int typeId = value.typeId();
    switch (typeId) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return false;
    case QMetaType::QString:
        return !value.toString().isEmpty();
    case QMetaType::QByteArray:
        return !value.toByteArray().isEmpty();
    default:
        break;
    }
    // Objects, shared or unowned: present unless the pointer is null.
    if (value.metaType() == QMetaType::fromType<foundation::KeyValueObjectPtr>() ||
        (value.metaType().flags() & QMetaType::IsPointer))
        return !foundation::isNil(value);
    // The sign does not matter: -3 is non-empty and 1e-13 is empty. NaN fails the comparison and
    // so counts as empty.
    if (foundation::isNumberValue(value))
        return std::fabs(value.toDouble()) > 1e-12;
    const QMetaType metaType = value.metaType();
    if (QMetaType::canView(metaType, QMetaType::fromType<QAssociativeIterable>()))
        return value.value<QAssociativeIterable>().size() != 0;
    if (QMetaType::canView(metaType, QMetaType::fromType<QSequentialIterable>()))
        return value.value<QSequentialIterable>().size() != 0;
    return true;
}

// The result is ordered by key, not by the order of the list, and a key listed twice appears once.
QVariantMap dictionaryWithNonEmptyValuesForKeys(const QVariant &receiver, const QStringList &keys)
{
    QVariantMap dictionary;
    for (const QString &key : keys) {
        QVariant value = foundation::valueForKey(receiver, key);
        if (isNonEmpty(value))
            dictionary.insert(key, std::move(value));
    }
    return dictionary;
}

QVariantMap dictionaryWithKeysAndNonEmptyObjects(std::initializer_list<std::pair<QString, QVariant>> keysAndObjects)
{
    QVariantMap dictionary;
    // When a key is repeated, the last non-empty object wins. The pairs ("a", 1), ("a", "") leave
    // 1, because the empty one is skipped and does not overwrite.
    for (const auto &[key, object] : keysAndObjects) {
        if (isNonEmpty(object))
            dictionary.insert(key, object);
    }
    return dictionary;
}

} // namespace BK
