#include "SortDescriptor.h"

#include "Error.h"
#include "KeyValueCoding.h"
#include "KeyValueComparison.h"
#include "Predicate.h"
#include "PropertyList.h"
#include "StringFolding.h"

#include <algorithm>
#include <numeric>

namespace foundation {

namespace {

const QString CompareSelector = QStringLiteral("compare:");
const QString NaturalCompareSelector = QStringLiteral("bk_naturalCompare:");

// Kinds of values in the order mixed collections sort in; every pair of values has an order, which a stable sort
// needs.
int kindRank(const QVariant &value)
{
    if (isNil(value))
        return 0;
    if (isNumberValue(value))
        return 1;
    if (isStringValue(value))
        return 2;
    if (isDateValue(value))
        return 3;
    if (value.metaType().id() == QMetaType::QByteArray)
        return 4;
    return 5;
}

int compareValuesForSorting(const QVariant &a, const QVariant &b, SortDescriptor::Comparison comparison)
{
    const int rankA = kindRank(a), rankB = kindRank(b);
    if (rankA != rankB)
        return rankA < rankB ? -1 : 1;
    if (rankA == 2 && comparison == SortDescriptor::Comparison::NaturalCompare) {
        const int order = localizedStandardCompare(a.toString(), b.toString());
        return order < 0 ? -1 : order > 0 ? 1 : 0;
    }
    return compareValues(a, b).value_or(0);
}

QVariant readKeyPath(const QVariant &object, const QString &keyPath)
{
    try {
        return valueForKeyPath(object, keyPath);
    } catch (const KeyValueCodingException &) {
        return {};
    }
}

Error archiveError(const QString &reason)
{
    return Error(CocoaErrorDomain, PredicateArchiveErrorCode,
                 {{LocalizedDescriptionKey, QStringLiteral("The stored sort order cannot be read: %1.").arg(reason)}});
}

} // namespace

SortDescriptor::SortDescriptor(QString key, bool ascending, Comparison comparison)
    : m_key(std::move(key)), m_ascending(ascending), m_comparison(comparison)
{}

QString SortDescriptor::selectorName() const
{
    return m_comparison == Comparison::NaturalCompare ? NaturalCompareSelector : CompareSelector;
}

SortDescriptor SortDescriptor::reversedSortDescriptor() const
{
    return SortDescriptor(m_key, !m_ascending, m_comparison);
}

int SortDescriptor::compareObject(const QVariant &a, const QVariant &b) const
{
    const int order = compareValuesForSorting(readKeyPath(a, m_key), readKeyPath(b, m_key), m_comparison);
    return m_ascending ? order : -order;
}

QVariantList SortDescriptor::sortedArrayUsingDescriptors(const QVariantList &objects,
                                                         const QList<SortDescriptor> &descriptors)
{
    const qsizetype count = objects.size(), keys = descriptors.size();
    QVariantList values; // row-major: one row of key values per object
    values.reserve(count * keys);
    for (const QVariant &object : objects) {
        for (const SortDescriptor &descriptor : descriptors)
            values.append(readKeyPath(object, descriptor.m_key));
    }
    std::vector<qsizetype> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype x, qsizetype y) {
        for (qsizetype key = 0; key < keys; ++key) {
            const SortDescriptor &descriptor = descriptors[key];
            const int result =
                compareValuesForSorting(values[x * keys + key], values[y * keys + key], descriptor.m_comparison);
            if (result != 0)
                return descriptor.m_ascending ? result < 0 : result > 0;
        }
        return false;
    });
    QVariantList sorted;
    sorted.reserve(count);
    for (const qsizetype index : order)
        sorted.append(objects[index]);
    return sorted;
}

QVariantMap SortDescriptor::archivedPropertyList() const
{
    return {{QStringLiteral("key"), m_key},
            {QStringLiteral("ascending"), m_ascending},
            {QStringLiteral("selector"), selectorName()}};
}

std::optional<SortDescriptor> SortDescriptor::fromArchivedPropertyList(const QVariant &propertyList, Error *error)
{
    const auto refuse = [&](const QString &reason) -> std::optional<SortDescriptor> {
        if (error)
            *error = archiveError(reason);
        return std::nullopt;
    };
    const std::optional<QVariantMap> map = propertyListValue<QVariantMap>(propertyList);
    if (!map)
        return refuse(QStringLiteral("a sort descriptor must be a dictionary"));
    const std::optional<QString> key = propertyListValue<QString>(*map, QStringLiteral("key"));
    if (!key || !isWellFormedKeyPath(*key))
        return refuse(QStringLiteral("bad key path"));
    const std::optional<bool> ascending = propertyListValue<bool>(*map, QStringLiteral("ascending"));
    if (!ascending)
        return refuse(QStringLiteral("“ascending” must be a boolean"));
    QString selector = CompareSelector;
    if (map->contains(QStringLiteral("selector")))
        selector = propertyListValue<QString>(*map, QStringLiteral("selector")).value_or(QString());
    if (selector != CompareSelector && selector != NaturalCompareSelector)
        return refuse(QStringLiteral("unknown comparison “%1”").arg(selector));
    return SortDescriptor(*key, *ascending,
                          selector == NaturalCompareSelector ? Comparison::NaturalCompare : Comparison::Compare);
}
QVariantList SortDescriptor::archivedPropertyList(const QList<SortDescriptor> &descriptors)
{
    QVariantList list;
    for (const SortDescriptor &descriptor : descriptors)
        list.append(descriptor.archivedPropertyList());
    return list;
}

std::optional<QList<SortDescriptor>> SortDescriptor::listFromArchivedPropertyList(const QVariant &propertyList,
                                                                                  Error *error)
{
    const std::optional<QVariantList> list = propertyListValue<QVariantList>(propertyList);
    if (!list) {
        if (error)
            *error = archiveError(QStringLiteral("sort descriptors must be an array"));
        return std::nullopt;
    }
    QList<SortDescriptor> descriptors;
    for (const QVariant &element : *list) {
        const std::optional<SortDescriptor> descriptor = fromArchivedPropertyList(element, error);
        if (!descriptor)
            return std::nullopt;
        descriptors.append(*descriptor);
    }
    return descriptors;
}

} // namespace foundation
