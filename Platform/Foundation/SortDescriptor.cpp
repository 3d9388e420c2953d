#include "SortDescriptor.h"

#include "Dispatch.h"
#include "Error.h"
#include "KeyValueCoding.h"
#include "KeyValueComparison.h"
#include "Predicate.h"
#include "PropertyList.h"
#include "StringFolding.h"

#include <QtCore/QCollator>
#include <QtCore/QHash>

#include <algorithm>
#include <functional>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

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

QVariant readKeyPath(const QVariant &object, const QStringList &keys)
{
    try {
        return valueForKeyPath(object, keys);
    } catch (const KeyValueCodingException &) {
        return {};
    }
}

// Runs work(first, end) over [0, count) in chunks on a few threads, or at once on this one when count is small.
void runInParallelChunks(qsizetype count, const std::function<void(qsizetype, qsizetype)> &work)
{
    constexpr qsizetype smallestChunk = 2048;
    const qsizetype threads =
        std::clamp<qsizetype>(count / smallestChunk, 1, std::max(1u, std::thread::hardware_concurrency()));
    if (threads == 1) {
        work(0, count);
        return;
    }
    std::vector<std::thread> workers;
    const qsizetype chunk = (count + threads - 1) / threads;
    for (qsizetype first = chunk; first < count; first += chunk)
        workers.emplace_back(work, first, std::min(count, first + chunk));
    work(0, std::min(count, chunk));
    for (std::thread &worker : workers)
        worker.join();
}

// std::sort on a few threads when there are many items: each sorts a chunk, and the sorted runs are merged.
template <class Less> void sortInParallelChunks(std::vector<qsizetype> &items, Less less)
{
    const qsizetype count = qsizetype(items.size());
    std::mutex lock;
    std::vector<qsizetype> bounds;
    runInParallelChunks(count, [&](qsizetype begin, qsizetype end) {
        std::sort(items.begin() + begin, items.begin() + end, less);
        const std::lock_guard locker(lock);
        bounds.push_back(begin);
    });
    std::sort(bounds.begin(), bounds.end());
    bounds.push_back(count);
    // Runs [bounds[i], bounds[i + 1]), merged two by two until one is left, the pairs of a round side by side.
    while (bounds.size() > 2) {
        concurrentlyPerform(qsizetype(bounds.size() - 1) / 2, [&](qsizetype pair) {
            const size_t i = size_t(pair) * 2;
            std::inplace_merge(items.begin() + bounds[i], items.begin() + bounds[i + 1], items.begin() + bounds[i + 2],
                               less);
        });
        std::vector<qsizetype> merged;
        for (size_t i = 0; i + 1 < bounds.size(); i += 2)
            merged.push_back(bounds[i]);
        merged.push_back(count);
        bounds = std::move(merged);
    }
}

// One key of a sort over a list of objects. Values are read only for the objects that reach this key: all of them
// for the first key, those tied on the earlier keys for the later ones. Strings in natural order are given their
// place among the distinct strings, found once by their collation keys, so the sort compares numbers.
class SortColumn {
public:
    SortColumn(const QVariantList &objects, const QString &keyPath, bool ascending, bool natural)
        : m_objects(objects), m_keys(keyPath.split(u'.')), m_ascending(ascending), m_natural(natural),
          m_values(objects.size()), m_ranks(objects.size()), m_stringPlaces(natural ? objects.size() : 0)
    {}

    // Values are read on this thread (objects answer their keys there); collation keys are made on several threads
    // when there are many.
    void prepare(const std::vector<qsizetype> &rows)
    {
        std::vector<qsizetype> stringRows;
        m_orderIsPacked = true;
        for (const qsizetype row : rows) {
            m_values[row] = readKeyPath(m_objects[row], m_keys);
            m_ranks[row] = kindRank(m_values[row]);
            if (m_natural && m_ranks[row] == stringRank)
                stringRows.push_back(row);
            else if (m_ranks[row] != nilRank)
                m_orderIsPacked = false;
        }
        if (!stringRows.empty())
            placeStrings(stringRows);
    }

    // Whether every prepared row's order is told by packedOrder: nil, or a string in natural order (a shelf's keys).
    bool orderIsPacked() const { return m_orderIsPacked; }
    // A number that orders the row as compare() does, when orderIsPacked.
    quint64 packedOrder(qsizetype row) const
    {
        return m_ranks[row] == nilRank ? 0 : quint64(stringRank) << 48 | quint64(m_stringPlaces[row]);
    }
    bool isAscending() const { return m_ascending; }

    // Lets go of the values read, on several threads when they are strings (each lies with the object that made it;
    // other values may be the last hold on something this thread must let go of).
    void releaseValues()
    {
        if (!m_orderIsPacked)
            return;
        runInParallelChunks(qsizetype(m_values.size()), [this](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                m_values[size_t(i)] = QVariant();
        });
    }

    // Negative, zero or positive, ascending.
    int compare(qsizetype x, qsizetype y) const
    {
        if (m_ranks[x] != m_ranks[y])
            return m_ranks[x] < m_ranks[y] ? -1 : 1;
        if (m_natural && m_ranks[x] == stringRank)
            return m_stringPlaces[x] < m_stringPlaces[y] ? -1 : m_stringPlaces[x] > m_stringPlaces[y] ? 1 : 0;
        return compareValuesForSorting(m_values[x], m_values[y], SortDescriptor::Comparison::Compare);
    }
    bool orderedBefore(qsizetype x, qsizetype y) const
    {
        const int order = compare(x, y);
        return m_ascending ? order < 0 : order > 0;
    }

private:
    // Equal strings share one collation key and one place: a shelf's first key (its creators) repeats a lot.
    void placeStrings(const std::vector<qsizetype> &rows)
    {
        QHash<QString, qsizetype> distinctIndexes;
        distinctIndexes.reserve(rows.size());
        std::vector<QString> distinct;
        std::vector<qsizetype> distinctOfRow(rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            // Only strings come here: read in place, not converted.
            const QString &string = *static_cast<const QString *>(m_values[rows[i]].constData());
            auto found = distinctIndexes.constFind(string);
            if (found == distinctIndexes.cend()) {
                found = distinctIndexes.insert(string, qsizetype(distinct.size()));
                distinct.push_back(string);
            }
            distinctOfRow[i] = *found;
        }
        std::vector<std::optional<QCollatorSortKey>> keys(distinct.size());
        runInParallelChunks(qsizetype(distinct.size()), [&](qsizetype begin, qsizetype end) {
            // One look at the locale per chunk: the default locale is shared, and reading it per string would have
            // the threads wait on each other.
            const QCollator &collator = localizedStandardCollator();
            for (qsizetype i = begin; i < end; ++i)
                keys[i].emplace(collator.sortKey(distinct[i]));
        });
        std::vector<qsizetype> byKey(distinct.size());
        std::iota(byKey.begin(), byKey.end(), 0);
        sortInParallelChunks(byKey, [&](qsizetype a, qsizetype b) { return keys[a]->compare(*keys[b]) < 0; });
        // Strings the collation holds equal share a place. The keys are compared with their neighbours, and let go
        // of, on several threads too: each lies where it was made.
        const qsizetype distinctCount = qsizetype(byKey.size());
        std::vector<char> startsPlace(byKey.size());
        runInParallelChunks(distinctCount, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = std::max<qsizetype>(begin, 1); i < end; ++i)
                startsPlace[i] = keys[byKey[i - 1]]->compare(*keys[byKey[i]]) != 0;
        });
        runInParallelChunks(distinctCount, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i)
                keys[i].reset();
        });
        std::vector<qsizetype> places(distinct.size());
        qsizetype place = 0;
        for (size_t i = 0; i < byKey.size(); ++i) {
            place += startsPlace[i];
            places[byKey[i]] = place;
        }
        for (size_t i = 0; i < rows.size(); ++i)
            m_stringPlaces[rows[i]] = places[distinctOfRow[i]];
    }

    static constexpr int nilRank = 0;
    static constexpr int stringRank = 2;
    const QVariantList &m_objects;
    QStringList m_keys;
    bool m_ascending;
    bool m_natural;
    std::vector<QVariant> m_values;
    std::vector<int> m_ranks;
    std::vector<qsizetype> m_stringPlaces;
    bool m_orderIsPacked = false;
};

using PackedOrders = std::vector<std::pair<quint64, qsizetype>>;

// A stable sort of order[first, last) by the column; `packed` is room kept from one range to the next.
void sortRange(std::vector<qsizetype> &order, qsizetype first, qsizetype last, const SortColumn &column,
               PackedOrders &packed)
{
    if (!column.orderIsPacked()) {
        std::stable_sort(order.begin() + first, order.begin() + last,
                         [&](qsizetype x, qsizetype y) { return column.orderedBefore(x, y); });
        return;
    }
    // The rows' orders side by side: the sort then reads memory in order rather than each row's values where they
    // lie.
    packed.clear();
    for (qsizetype i = first; i < last; ++i)
        packed.emplace_back(column.packedOrder(order[i]), order[i]);
    if (column.isAscending())
        std::stable_sort(packed.begin(), packed.end(), [](const auto &x, const auto &y) { return x.first < y.first; });
    else
        std::stable_sort(packed.begin(), packed.end(), [](const auto &x, const auto &y) { return x.first > y.first; });
    for (qsizetype i = first; i < last; ++i)
        order[i] = packed[size_t(i - first)].second;
}

// A stable sort by the first column, then of each run of ties by the next column, and so on: the order of a stable
// sort by all the keys at once. Each later key is read only where the earlier ones tie, all such rows at once.
void sortByColumns(std::vector<qsizetype> &order, std::vector<SortColumn> &columns)
{
    using Range = std::pair<qsizetype, qsizetype>;
    std::vector<Range> ties{{0, qsizetype(order.size())}};
    PackedOrders packed;
    for (SortColumn &column : columns) {
        std::vector<qsizetype> rows;
        for (const auto &[first, last] : ties)
            rows.insert(rows.end(), order.begin() + first, order.begin() + last);
        column.prepare(rows);
        std::vector<Range> laterTies;
        for (const auto &[first, last] : ties) {
            sortRange(order, first, last, column, packed);
            for (qsizetype run = first; run < last;) {
                qsizetype runEnd = run + 1;
                while (runEnd < last && column.compare(order[run], order[runEnd]) == 0)
                    ++runEnd;
                if (runEnd - run > 1)
                    laterTies.emplace_back(run, runEnd);
                run = runEnd;
            }
        }
        if (laterTies.empty())
            return;
        ties = std::move(laterTies);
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
    const QStringList keys = m_key.split(u'.');
    return compareValues(readKeyPath(a, keys), readKeyPath(b, keys));
}

QVariant SortDescriptor::valueOfObject(const QVariant &object) const
{
    return readKeyPath(object, m_key.split(u'.'));
}

int SortDescriptor::compareValues(const QVariant &a, const QVariant &b) const
{
    const int order = compareValuesForSorting(a, b, m_comparison);
    return m_ascending ? order : -order;
}

QVariantList SortDescriptor::sortedArrayUsingDescriptors(QVariantList objects, const QList<SortDescriptor> &descriptors)
{
    std::vector<SortColumn> columns;
    columns.reserve(descriptors.size());
    for (const SortDescriptor &descriptor : descriptors)
        columns.emplace_back(objects, descriptor.m_key, descriptor.m_ascending,
                             descriptor.m_comparison == Comparison::NaturalCompare);
    std::vector<qsizetype> order(objects.size());
    std::iota(order.begin(), order.end(), 0);
    sortByColumns(order, columns);
    for (SortColumn &column : columns)
        column.releaseValues();
    // Moved in sorted order rather than copied: a copy touches each object's reference count, in no order the memory
    // likes.
    QVariant *elements = objects.data();
    QVariantList sorted;
    sorted.reserve(objects.size());
    for (const qsizetype index : order)
        sorted.append(std::move(elements[index]));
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
