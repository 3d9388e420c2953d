#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <optional>
#include <type_traits>

namespace foundation {

// Property-list values are plain QVariants: QString, QByteArray, QDateTime, qint64 (quint64 above the signed
// range), double, bool, QVariantList and QVariantMap, and QVariant::fromValue(nullptr) for null (binary only).
// Readers produce exactly these; writers also take the other integer and floating types, QStringList as an
// array and an invalid QVariant as null. What QVariant lacks is kept here: telling the property-list type of
// a value, and reading a value only when it has the expected type. Any thread.
enum class PropertyListType {
    Unsupported, // any other QVariant type (QUrl, QColor, ...)
    Null,
    String,
    Data,
    Date,
    Integer,
    Real,
    Boolean,
    Array,
    Dictionary,
};

PropertyListType propertyListType(const QVariant &value);

inline QVariant propertyListNull()
{
    return QVariant::fromValue(nullptr);
}

// Deep equality that keeps the types apart: 1, 1.0 and true differ, "1" and 1 differ. Integers compare by
// value whatever their C++ type, dates as instants, and NaN equals NaN.
bool propertyListsEqual(const QVariant &a, const QVariant &b);

// Deep check: every nested value has a property-list type; null is allowed only when `allowNull`.
bool isPropertyList(const QVariant &value, bool allowNull);

namespace detail {
std::optional<qint64> signedInteger(const QVariant &value);
std::optional<quint64> unsignedInteger(const QVariant &value);
} // namespace detail

// The value when it has the property-list type of T, else nullopt: a value of the wrong type reads as
// missing and is never converted (a number is not a string, "YES" is not a boolean, a boolean is not an
// integer). T is one of QString, QByteArray, QDateTime, qint64, quint64, double, bool, QVariantList,
// QVariantMap; an integer outside T's range reads as missing.
template <typename T> std::optional<T> propertyListValue(const QVariant &value)
{
    const PropertyListType type = propertyListType(value);
    if constexpr (std::is_same_v<T, QString>) {
        if (type == PropertyListType::String)
            return value.toString();
    } else if constexpr (std::is_same_v<T, QByteArray>) {
        if (type == PropertyListType::Data)
            return value.toByteArray();
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        if (type == PropertyListType::Date)
            return value.toDateTime();
    } else if constexpr (std::is_same_v<T, qint64>) {
        return detail::signedInteger(value);
    } else if constexpr (std::is_same_v<T, quint64>) {
        return detail::unsignedInteger(value);
    } else if constexpr (std::is_same_v<T, double>) {
        if (type == PropertyListType::Real)
            return value.toDouble();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (type == PropertyListType::Boolean)
            return value.toBool();
    } else if constexpr (std::is_same_v<T, QVariantList>) {
        if (type == PropertyListType::Array)
            return value.toList();
    } else if constexpr (std::is_same_v<T, QVariantMap>) {
        if (type == PropertyListType::Dictionary)
            return value.toMap();
    } else {
        static_assert(!sizeof(T), "not a property-list value type");
    }
    return std::nullopt;
}

template <typename T> std::optional<T> propertyListValue(const QVariantMap &dictionary, const QString &key)
{
    const auto found = dictionary.constFind(key);
    return found == dictionary.constEnd() ? std::nullopt : propertyListValue<T>(*found);
}

} // namespace foundation
