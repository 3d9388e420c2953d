/*
 * Decides equality, hash and order for variants by what they hold rather than by their stored
 * type. Equality and hashing walk the kinds in the same sequence: nil, numbers, objects,
 * collections, dictionaries, and a last step for what remains; a kind added to one needs its
 * counterpart in the other. Both call themselves for nested elements. Ordering covers fewer kinds
 * and answers nothing where no order exists, so a caller must be ready for an empty result.
 */
#include "KeyValueComparison.h"

#include "KeyValueCoding.h"
#include "Predicate.h"

#include <QtCore/QDateTime>
#include <QtCore/QHashFunctions>

#include <algorithm>
#include <cmath>
#include <limits>

namespace foundation {

namespace {

// Tells whether the value fits a signed 64-bit integer, so that comparison and hashing can avoid
// rounding through double. An unsigned 64-bit value qualifies up to 9223372036854775807; one more
// and it is treated as a double.
bool isIntegral(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    case QMetaType::ULongLong:
        return value.toULongLong() <= quint64(std::numeric_limits<qint64>::max());
    default:
        return false;
    }
}

int sign(qint64 difference)
{
    return difference < 0 ? -1 : difference > 0 ? 1 : 0;
}

int compareNumbers(const QVariant &a, const QVariant &b)
{
    if (isIntegral(a) && isIntegral(b)) {
        // Compared as integers because a double cannot tell 9007199254740993 from
        // 9007199254740992. Comparing instead of subtracting also avoids overflow.
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : x > y ? 1 : 0;
}

bool isMap(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QVariantMap;
}

} // namespace

bool isNumberValue(const QVariant &value)
{
    const int type = value.metaType().id();
    return isIntegral(value) || type == QMetaType::Double || type == QMetaType::Float || type == QMetaType::ULongLong;
}

bool isStringValue(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QString;
}

bool isDateValue(const QVariant &value)
{
    return value.metaType().id() == QMetaType::QDateTime;
}

bool valuesAreEqual(const QVariant &a, const QVariant &b)
{
    const bool aNil = isNil(a), bNil = isNil(b);
    if (aNil || bNil)
        return aNil && bNil;
    // One number is enough to enter this branch, so a number against a string is unequal, with no
    // conversion: 1 and "1" differ.
    if (isNumberValue(a) || isNumberValue(b))
        return isNumberValue(a) && isNumberValue(b) && compareNumbers(a, b) == 0;
    const KeyValueObject *aObject = objectInValue(a), *bObject = objectInValue(b);
    if (aObject || bObject)
        return aObject == bObject;
    if (isCollectionValue(a) || isCollectionValue(b)) {
        if (!isCollectionValue(a) || !isCollectionValue(b))
            return false;
        const QVariantList x = a.toList(), y = b.toList();
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), valuesAreEqual);
    }
    if (isMap(a) || isMap(b)) {
        if (!isMap(a) || !isMap(b))
            return false;
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.size() != y.size())
            return false;
        for (auto entry = x.cbegin(); entry != x.cend(); ++entry) {
            const auto other = y.constFind(entry.key());
            if (other == y.cend() || !valuesAreEqual(entry.value(), other.value()))
                return false;
        }
        return true;
    }
    if (a.metaType() == QMetaType::fromType<PredicatePtr>() && b.metaType() == a.metaType()) {
        const PredicatePtr x = a.value<PredicatePtr>(), y = b.value<PredicatePtr>();
        return x == y || (x && y && x->isEqual(*y));
    }
    return a == b;
}

size_t hashOfValue(const QVariant &value, size_t seed)
{
    if (isNil(value))
        return seed;
    if (isNumberValue(value)) {
        // Numbers equal by value hash alike, whatever their type.
        if (isIntegral(value))
            return qHash(value.toLongLong(), seed);
        const double number = value.toDouble();
        // Whole doubles take the integer path, so 3.0 hashes as 3 does; 2.5 goes on to the double
        // hash. The bound keeps the cast within the range of qint64, outside which it is
        // undefined.
        if (std::isfinite(number) && number == std::floor(number) && std::abs(number) < 9.2e18)
            return qHash(qint64(number), seed);
        return qHash(number, seed);
    }
    if (const KeyValueObject *object = objectInValue(value))
        return qHash(quintptr(object), seed);
    if (isCollectionValue(value)) {
        // Each element's hash seeds the next, so order counts. The step of 31 and 1 makes nils
        // count too: from seed 0, an empty list gives 0, one nil gives 1 and two give 32.
        size_t hash = seed;
        for (const QVariant &element : value.toList())
            hash = hashOfValue(element, hash * 31 + 1);
        return hash;
    }
    if (isMap(value)) {
        const QVariantMap map = value.toMap();
        size_t hash = seed;
        for (auto entry = map.cbegin(); entry != map.cend(); ++entry)
            hash = hashOfValue(entry.value(), qHash(entry.key(), hash));
        return hash;
    }
    switch (value.metaType().id()) {
    case QMetaType::QString:
        return qHash(value.toString(), seed);
    case QMetaType::QByteArray:
        return qHash(value.toByteArray(), seed);
    case QMetaType::QDateTime:
        return qHash(value.toDateTime().toMSecsSinceEpoch(), seed);
    default:
        break;
    }
    if (value.metaType() == QMetaType::fromType<PredicatePtr>()) {
        const PredicatePtr predicate = value.value<PredicatePtr>();
        return predicate ? predicate->hash(seed) : seed;
    }
    // Other types hash by type alone: their values share one hash per seed, and valuesAreEqual has
    // to tell them apart.
    return qHash(value.metaType().id(), seed);
}

std::optional<int> compareValues(const QVariant &a, const QVariant &b)
{
    if (isNil(a) || isNil(b))
        return std::nullopt;
    if (isNumberValue(a) && isNumberValue(b))
        return compareNumbers(a, b);
    const int type = a.metaType().id();
    // Mixed numeric types were handled above; from here both values must have exactly the same
    // type.
    if (type != b.metaType().id())
        return std::nullopt;
    switch (type) {
    case QMetaType::QString:
        return sign(a.toString().compare(b.toString()));
    case QMetaType::QDateTime: {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : x > y ? 1 : 0;
    }
    case QMetaType::QByteArray:
        return sign(a.toByteArray().compare(b.toByteArray()));
    default:
        return std::nullopt;
    }
}

} // namespace foundation
