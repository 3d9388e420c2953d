/*
 * Sorts QVariants into the kinds a property list can hold, and checks and compares whole values by
 * those kinds. Everything rests on one classification, which looks at the stored type and attempts
 * no conversion. Validation and comparison both walk recursively through arrays and dictionaries.
 * Integers of all widths count as one kind, and the two helpers at the end bring them to 64 bits
 * so that signed and unsigned values can be compared without wrapping.
 */
#include "PropertyList.h"

#include "PropertyListSerialization.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace foundation {

// Goes by the exact stored type: a string of digits stays a String, a bool is not an Integer, and
// containers other than those listed, such as QVariantHash, are Unsupported.
PropertyListType propertyListType(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return PropertyListType::Null;
    case QMetaType::QString:
        return PropertyListType::String;
    case QMetaType::QByteArray:
        return PropertyListType::Data;
    case QMetaType::QDateTime:
        // A null date has no instant to store.
        return value.toDateTime().isValid() ? PropertyListType::Date : PropertyListType::Unsupported;
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return PropertyListType::Integer;
    case QMetaType::Float:
    case QMetaType::Double:
        return PropertyListType::Real;
    case QMetaType::Bool:
        return PropertyListType::Boolean;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return PropertyListType::Array;
    case QMetaType::QVariantMap:
        return PropertyListType::Dictionary;
    default:
        return PropertyListType::Unsupported;
    }
}

namespace {

// Containers pass allowNull on, so it holds at every level. The outermost value has depth 0, and a
// value deeper than MaximumDepth makes the whole answer false, which also bounds the recursion.
bool isPropertyList(const QVariant &value, bool allowNull, int depth)
{
    if (depth > PropertyListSerialization::MaximumDepth)
        return false;
    switch (propertyListType(value)) {
    case PropertyListType::Unsupported:
        return false;
    case PropertyListType::Null:
        return allowNull;
    case PropertyListType::Array:
        // Its elements can be nothing but strings, so there is no need to convert the list and
        // walk it.
        if (value.metaType().id() == QMetaType::QStringList)
            return true;
        for (const QVariant &element : value.toList()) {
            if (!isPropertyList(element, allowNull, depth + 1))
                return false;
        }
        return true;
    case PropertyListType::Dictionary:
        for (const QVariant &element : value.toMap()) {
            if (!isPropertyList(element, allowNull, depth + 1))
                return false;
        }
        return true;
    default:
        return true;
    }
}

bool isUnsignedMetaType(int id)
{
    return id == QMetaType::UShort || id == QMetaType::UInt || id == QMetaType::ULong || id == QMetaType::ULongLong;
}

} // namespace

bool isPropertyList(const QVariant &value, bool allowNull)
{
    return isPropertyList(value, allowNull, 0);
}

// Kinds must match before values are compared, so the integer 1 and the real 1.0 differ, while an
// int 1 and a quint64 1 are equal.
bool propertyListsEqual(const QVariant &a, const QVariant &b)
{
    const PropertyListType type = propertyListType(a);
    if (type != propertyListType(b))
        return false;
    switch (type) {
    case PropertyListType::Unsupported:
        return a == b;
    case PropertyListType::Null:
        return true;
    case PropertyListType::Integer:
        // Both views must agree, and a number that does not fit a view is empty there. For -1 and
        // 18446744073709551615 the signed views are -1 and empty, so they differ; two numbers
        // above the signed range are both empty there and the unsigned view decides.
        return detail::signedInteger(a) == detail::signedInteger(b) &&
               detail::unsignedInteger(a) == detail::unsignedInteger(b);
    case PropertyListType::Real: {
        const double x = a.toDouble();
        const double y = b.toDouble();
        // NaN is unequal to itself under ==, so without the second test a list holding one would
        // not equal its own copy.
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case PropertyListType::Array: {
        // A QStringList and a QVariantList with the same strings become equal lists here.
        // std::equal is given both ends, so lists of different length compare unequal.
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        return std::equal(x.cbegin(), x.cend(), y.cbegin(), y.cend(), propertyListsEqual);
    }
    case PropertyListType::Dictionary: {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        if (x.size() != y.size())
            return false;
        // QVariantMap iterates in key order, so equal maps have equal keys at each step. The size
        // check above is what allows the loop to test only the end of x.
        for (auto i = x.cbegin(), j = y.cbegin(); i != x.cend(); ++i, ++j) {
            if (i.key() != j.key() || !propertyListsEqual(i.value(), j.value()))
                return false;
        }
        return true;
    }
    case PropertyListType::String:
        return a.toString() == b.toString();
    case PropertyListType::Data:
        return a.toByteArray() == b.toByteArray();
    case PropertyListType::Date:
        return a.toDateTime() == b.toDateTime();
    case PropertyListType::Boolean:
        return a.toBool() == b.toBool();
    }
    return false;
}

namespace detail {

// Empty for anything but an Integer and for unsigned values above the qint64 maximum, which would
// otherwise turn negative.
std::optional<qint64> signedInteger(const QVariant &value)
{
    if (propertyListType(value) != PropertyListType::Integer)
        return std::nullopt;
    if (isUnsignedMetaType(value.metaType().id())) {
        const quint64 number = value.toULongLong();
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    return value.toLongLong();
}

// The counterpart for unsigned numbers: empty for negative values, so that -1 does not become the
// largest quint64.
std::optional<quint64> unsignedInteger(const QVariant &value)
{
    if (propertyListType(value) != PropertyListType::Integer)
        return std::nullopt;
    if (isUnsignedMetaType(value.metaType().id()))
        return value.toULongLong();
    const qint64 number = value.toLongLong();
    if (number < 0)
        return std::nullopt;
    return quint64(number);
}

} // namespace detail

} // namespace foundation
