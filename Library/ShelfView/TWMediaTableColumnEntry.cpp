/*
 * Converts one stored column to and from a property list map, refusing a map without a usable key
 * but merely dropping a width it cannot use.
 */
#include "TWMediaTableColumnEntry.h"

#include <cmath>

std::optional<TWMediaTableColumnEntry> TWMediaTableColumnEntry::fromPropertyList(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant key = map.value(keyKey);
    if (key.typeId() != QMetaType::QString || key.toString().isEmpty())
        return std::nullopt;
    TWMediaTableColumnEntry entry{key.toString(), std::nullopt};
    const QVariant width = map.value(widthKey);
    bool isNumber = false;
    switch (width.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        isNumber = true;
        break;
    default:
        break;
    }
    // A stored width that is not a finite, non-negative number is no width.
    if (isNumber && std::isfinite(width.toDouble()) && width.toDouble() >= 0)
        entry.width = width.toDouble();
    return entry;
}

QVariantMap TWMediaTableColumnEntry::propertyList() const
{
    QVariantMap map{{keyKey, key}};
    // An unset width writes no entry, so reading the map back gives an equal column.
    if (width)
        map.insert(widthKey, *width);
    return map;
}
