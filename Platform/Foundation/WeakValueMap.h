#pragma once

#include <QtCore/QHash>

#include <algorithm>
#include <memory>

namespace foundation {

// Maps keys (held strongly) to objects held weakly, or to a null placeholder that marks a key as known to have no
// object. An entry whose object has gone reads as no entry at all. Not synchronised: callers lock.
template <class Key, class T> class WeakValueMap {
public:
    enum class State { Absent, Placeholder, Live };

    void setObject(const Key &key, const std::shared_ptr<T> &object)
    {
        if (!object) {
            remove(key);
            return;
        }
        m_entries.insert(key, Entry{object, false});
        sweepWhenGrown();
    }
    void setPlaceholder(const Key &key)
    {
        m_entries.insert(key, Entry{{}, true});
        sweepWhenGrown();
    }
    void remove(const Key &key) { m_entries.remove(key); }
    void clear()
    {
        m_entries.clear();
        m_sizeAfterSweep = 0;
    }

    State state(const Key &key) const
    {
        const auto found = m_entries.constFind(key);
        if (found == m_entries.cend())
            return State::Absent;
        if (found->placeholder)
            return State::Placeholder;
        return found->object.expired() ? State::Absent : State::Live;
    }
    bool isPlaceholder(const Key &key) const { return state(key) == State::Placeholder; }
    // The live object under `key`; null for a placeholder, a missing key or an object that has gone.
    std::shared_ptr<T> object(const Key &key) const
    {
        const auto found = m_entries.constFind(key);
        return found == m_entries.cend() ? nullptr : found->object.lock();
    }

    // Entries with a live object or a placeholder.
    qsizetype count() const
    {
        qsizetype live = 0;
        for (const Entry &entry : m_entries)
            live += entry.placeholder || !entry.object.expired();
        return live;
    }

private:
    struct Entry {
        std::weak_ptr<T> object;
        bool placeholder = false;
    };

    // Gone objects leave their entries behind; drop them whenever the table has doubled, so it stays in proportion
    // to what is alive at an amortised constant cost.
    void sweepWhenGrown()
    {
        if (m_entries.size() < 2 * std::max<qsizetype>(m_sizeAfterSweep, 16))
            return;
        m_entries.removeIf(
            [](const auto &entry) { return !entry.value().placeholder && entry.value().object.expired(); });
        m_sizeAfterSweep = m_entries.size();
    }

    QHash<Key, Entry> m_entries;
    qsizetype m_sizeAfterSweep = 0;
};

} // namespace foundation
