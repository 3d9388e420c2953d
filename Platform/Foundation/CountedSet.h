#pragma once

#include "OrderedSet.h"

namespace foundation {

// A set that counts how often each element was added; an element leaves when it has been removed as often. Its
// elements iterate in the order they were first added (again after leaving), so results built from it are stable.
// Not synchronised.
template <class T> class CountedSet {
public:
    using const_iterator = typename OrderedSet<T>::const_iterator;

    // The number of distinct elements.
    qsizetype count() const { return m_elements.count(); }
    bool isEmpty() const { return m_elements.isEmpty(); }
    bool contains(const T &value) const { return m_elements.contains(value); }
    qsizetype countForObject(const T &value) const
    {
        const qsizetype index = m_elements.indexOf(value);
        return index < 0 ? 0 : m_counts.at(index);
    }
    const QList<T> &values() const { return m_elements.values(); }
    const_iterator begin() const { return m_elements.begin(); }
    const_iterator end() const { return m_elements.end(); }

    void add(const T &value)
    {
        if (m_elements.append(value))
            m_counts.append(1);
        else
            ++m_counts[m_elements.indexOf(value)];
    }
    // Removing an element that is not there does nothing.
    void remove(const T &value)
    {
        const qsizetype index = m_elements.indexOf(value);
        if (index < 0)
            return;
        if (--m_counts[index] == 0) {
            m_elements.removeAt(index);
            m_counts.removeAt(index);
        }
    }
    void clear()
    {
        m_elements.clear();
        m_counts.clear();
    }

private:
    OrderedSet<T> m_elements;
    QList<qsizetype> m_counts; // parallel to m_elements
};

} // namespace foundation
