/*
 * Keeps unique values in a list and, where the type allows it, a hash map from each value to its
 * position in that list. Every change ends in insert(), removeAt() or clear(), which keep the two
 * in step. Elements are handed out as const only, because changing one in place would leave a
 * stale key in the map.
 */
#pragma once

#include <QtCore/QList>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <unordered_map>

namespace foundation {

// True when std::hash can be called for the type; a type without it makes the test false instead
// of breaking the build.
template <class T>
concept StdHashable = requires(const T &value)
{
    {
        std::hash<T>{}(value)
        } -> std::convertible_to<std::size_t>;
};

// A set that keeps its elements in the order they were added (or inserted), so iteration, texts and archives are
// the same every time. Elements are compared by value; elements std::hash knows are indexed, others (dictionaries)
// are searched. Not synchronised.
template <class T> class OrderedSet {
public:
    using const_iterator = typename QList<T>::const_iterator;

    OrderedSet() = default;
    OrderedSet(std::initializer_list<T> values)
    {
        for (const T &value : values)
            append(value);
    }
    static OrderedSet fromList(const QList<T> &values)
    {
        OrderedSet set;
        // A repeated value keeps its first place: b, a, b becomes b, a.
        for (const T &value : values)
            set.append(value);
        return set;
    }

    qsizetype count() const { return m_values.size(); }
    bool isEmpty() const { return m_values.isEmpty(); }
    const T &at(qsizetype index) const { return m_values.at(index); }
    const T &first() const { return m_values.first(); }
    const T &last() const { return m_values.last(); }
    const QList<T> &values() const { return m_values; }
    const_iterator begin() const { return m_values.cbegin(); }
    const_iterator end() const { return m_values.cend(); }

    qsizetype indexOf(const T &value) const
    {
        if constexpr (StdHashable<T>) {
            const auto found = m_index.find(value);
            return found == m_index.end() ? -1 : found->second;
        } else {
            return m_values.indexOf(value);
        }
    }
    bool contains(const T &value) const { return indexOf(value) >= 0; }

    // False, and no change, when the element is already there.
    bool append(const T &value) { return insert(m_values.size(), value); }
    bool insert(qsizetype index, const T &value)
    {
        if (contains(value))
            return false;
        m_values.insert(index, value);
        // Elements behind the new one have moved: X inserted at 1 into A, B, C rewrites positions
        // 1 to 3, an append only its own. The index must lie between 0 and count().
        reindexFrom(index);
        return true;
    }
    bool remove(const T &value)
    {
        const qsizetype index = indexOf(value);
        if (index < 0)
            return false;
        removeAt(index);
        return true;
    }
    void removeAt(qsizetype index)
    {
        // Must come before the list changes, since the element at the index is the key to erase.
        if constexpr (StdHashable<T>)
            m_index.erase(m_values.at(index));
        m_values.removeAt(index);
        reindexFrom(index);
    }
    void unite(const OrderedSet &other)
    {
        for (const T &value : other)
            append(value);
    }
    void clear()
    {
        m_values.clear();
        if constexpr (StdHashable<T>)
            m_index.clear();
    }

    // Equal elements in the same order.
    friend bool operator==(const OrderedSet &a, const OrderedSet &b) { return a.m_values == b.m_values; }

private:
    void reindexFrom(qsizetype index)
    {
        if constexpr (StdHashable<T>) {
            for (qsizetype i = index; i < m_values.size(); ++i)
                m_index[m_values.at(i)] = i;
        }
    }

    QList<T> m_values;
    // Without a hash this is an unused null pointer, so code that touches it must sit behind if
    // constexpr.
    std::conditional_t<StdHashable<T>, std::unordered_map<T, qsizetype>, std::nullptr_t> m_index{};
};

} // namespace foundation
