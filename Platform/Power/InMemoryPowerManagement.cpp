/*
 * Simulates inhibitors and time-outs in memory, with all data in one mutex-guarded State. Taking
 * an inhibitor records its reason under a fresh number, and destroying it removes that record.
 * Time-outs are only stored; no clock runs, and lapseTimeouts calls their callbacks on the calling
 * thread.
 */
#include "InMemoryPowerManagement.h"

#include <QtCore/QMap>

#include <utility>
#include <vector>

namespace power {

struct InMemoryPowerManagement::State {
    mutable QMutex mutex;
    bool available = true;
    int inhibitCount = 0;
    int lastInhibitorNumber = 0;
    // Keyed by the rising inhibitor number, so values() lists the oldest first, and two inhibitors
    // with the same reason stay separate.
    QMap<int, QString> heldReasons;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timeouts;
};

namespace {

// Tells the state when it is released, like closing a real inhibitor's descriptor.
class InMemoryInhibitor final : public PowerManagement::Inhibitor {
public:
    explicit InMemoryInhibitor(std::function<void()> release) : m_release(std::move(release)) {}
    ~InMemoryInhibitor() override { m_release(); }

private:
    std::function<void()> m_release;
};

} // namespace

InMemoryPowerManagement::InMemoryPowerManagement() : m_state(std::make_shared<State>()) {}

InMemoryPowerManagement::~InMemoryPowerManagement() = default;

void InMemoryPowerManagement::setAvailable(bool available)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->available = available;
}

int InMemoryPowerManagement::inhibitCount() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->inhibitCount;
}

QStringList InMemoryPowerManagement::heldInhibitorReasons() const
{
    QMutexLocker locker(&m_state->mutex);
    return m_state->heldReasons.values();
}

QList<std::chrono::milliseconds> InMemoryPowerManagement::pendingTimeouts() const
{
    QMutexLocker locker(&m_state->mutex);
    QList<std::chrono::milliseconds> timeouts;
    for (const auto &entry : m_state->timeouts)
        timeouts.append(entry.first);
    return timeouts;
}

void InMemoryPowerManagement::lapseTimeouts()
{
    decltype(State::timeouts) timeouts;
    {
        QMutexLocker locker(&m_state->mutex);
        // The list is taken out under the lock and run after it is released, because the mutex is
        // not recursive and a callback may call back into this object. A time-out scheduled by a
        // callback waits for the next lapse.
        timeouts.swap(m_state->timeouts);
    }
    for (const auto &entry : timeouts)
        entry.second();
}

std::unique_ptr<PowerManagement::Inhibitor> InMemoryPowerManagement::inhibitIdleSleep(const QString &why, int *error)
{
    QMutexLocker locker(&m_state->mutex);
    // A refusal leaves the count and the held reasons untouched.
    if (!m_state->available) {
        *error = PowerNotAvailable;
        return nullptr;
    }
    ++m_state->inhibitCount;
    const int number = ++m_state->lastInhibitorNumber;
    m_state->heldReasons.insert(number, why);
    *error = PowerSuccess;
    // Capturing the shared pointer by value keeps the state alive until the inhibitor is released,
    // even after this object has gone.
    return std::make_unique<InMemoryInhibitor>([state = m_state, number] {
        QMutexLocker stateLocker(&state->mutex);
        state->heldReasons.remove(number);
    });
}

void InMemoryPowerManagement::scheduleTimeout(std::chrono::milliseconds timeout, std::function<void()> lapse)
{
    QMutexLocker locker(&m_state->mutex);
    m_state->timeouts.emplace_back(timeout, std::move(lapse));
}

} // namespace power
