#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

#include <type_traits>

namespace foundation {

// Formats like the platform's format strings: %@ (an object's description), the printf conversions with flags,
// width, precision and length modifiers (%ld %lu %d %s %p %.2f %08x ...), %% and positional arguments (%2$@).
// Substituted text is never scanned again, so "%@" inside an argument stays as it is.
QString stringWithFormat(const QString &format, const QVariantList &arguments);

// The text %@ shows for a value: strings as they are, numbers plainly, lists and dictionaries in the
// platform's property-list description style, an invalid value as "(null)".
QString descriptionOfValue(const QVariant &value);

namespace detail {
template <typename T>
QVariant formatArgument(const T &value)
{
    if constexpr (std::is_same_v<T, const char *> || std::is_same_v<T, char *>)
        return QVariant(QByteArray(value));
    else if constexpr (std::is_pointer_v<T>)
        return QVariant::fromValue(const_cast<void *>(static_cast<const void *>(value)));
    else if constexpr (std::is_array_v<T>)
        return QVariant(QByteArray(value));
    else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>)
        return QVariant(qlonglong(value));
    else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>)
        return QVariant(qulonglong(value));
    else
        return QVariant::fromValue(value);
}
} // namespace detail

template <typename... Arguments>
QString stringWithFormat(const QString &format, const Arguments &...arguments)
{
    return stringWithFormat(format, QVariantList{detail::formatArgument(arguments)...});
}

} // namespace foundation
