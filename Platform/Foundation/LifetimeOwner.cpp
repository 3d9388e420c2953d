#include "LifetimeOwner.h"

#include <QtCore/QMutex>

#include <algorithm>
#include <vector>

namespace foundation {

struct LifetimeOwner::Associations {
    QMutex mutex;
    std::vector<std::pair<const void *, std::shared_ptr<void>>> values; // in the order associated
};

LifetimeOwner::LifetimeOwner() = default;

LifetimeOwner::~LifetimeOwner()
{
    delete m_associations.load(); // empty: Owned<T> released everything and refuses new values
}

LifetimeOwner::Associations *LifetimeOwner::associations(bool create) const
{
    Associations *existing = m_associations.load(std::memory_order_acquire);
    if (existing || !create)
        return existing;
    auto *made = new Associations;
    if (m_associations.compare_exchange_strong(existing, made, std::memory_order_acq_rel))
        return made;
    delete made;
    return existing;
}

void LifetimeOwner::setAssociatedValue(const void *key, std::shared_ptr<void> value)
{
    std::shared_ptr<void> released;
    Associations *table = associations(bool(value));
    if (!table)
        return;
    QMutexLocker locker(&table->mutex);
    auto found = std::find_if(table->values.begin(), table->values.end(),
                              [key](const auto &entry) { return entry.first == key; });
    if (found != table->values.end()) {
        released = std::move(found->second);
        table->values.erase(found);
    }
    if (value && m_phase.load() != Phase::TornDown)
        table->values.emplace_back(key, std::move(value));
    else
        released = std::move(value);
    locker.unlock();
    // `released` goes here, outside the lock: its destructor may call back into the owner.
}

std::shared_ptr<void> LifetimeOwner::associatedValue(const void *key) const
{
    Associations *table = associations(false);
    if (!table)
        return {};
    QMutexLocker locker(&table->mutex);
    for (const auto &[entryKey, value] : table->values) {
        if (entryKey == key)
            return value;
    }
    return {};
}

std::shared_ptr<void> LifetimeOwner::associatedValue(const void *key,
                                                     const std::function<std::shared_ptr<void>()> &make)
{
    if (std::shared_ptr<void> existing = associatedValue(key))
        return existing;
    std::shared_ptr<void> made = make();
    Associations *table = associations(true);
    QMutexLocker locker(&table->mutex);
    for (const auto &[entryKey, value] : table->values) {
        if (entryKey == key)
            return value; // another thread was first; `made` is dropped after the lock is released
    }
    if (m_phase.load() != Phase::TornDown)
        table->values.emplace_back(key, made);
    return made;
}

void LifetimeOwner::beginTeardown()
{
    Phase expected = Phase::Alive;
    if (!m_phase.compare_exchange_strong(expected, Phase::TearingDown) && expected == Phase::TornDown)
        return;
    // Releasing a value may associate new ones (an observer made while another is invalidated): repeat until
    // nothing is left, then refuse further values.
    for (;;) {
        std::vector<std::pair<const void *, std::shared_ptr<void>>> values;
        if (Associations *table = associations(false)) {
            QMutexLocker locker(&table->mutex);
            values.swap(table->values);
            if (values.empty())
                m_phase = Phase::TornDown;
        } else {
            m_phase = Phase::TornDown;
            if (!associations(false))
                return;
            m_phase = Phase::TearingDown; // another thread made the first association meanwhile
            continue;
        }
        if (values.empty())
            return;
        while (!values.empty())
            values.pop_back();
    }
}

} // namespace foundation
