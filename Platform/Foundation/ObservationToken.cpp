/*
 * Runs an observation's action with the mutex held, so invalidating from another thread waits for
 * a running action, and none starts afterwards.
 */
#include "ObservationToken.h"

namespace foundation {

ObservationToken::ObservationToken(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}

ObservationToken::~ObservationToken()
{
    invalidate();
}

void ObservationToken::fire(const std::function<void()> &action)
{
    QMutexLocker locker(&m_mutex);
    if (!m_invalidated)
        action();
}

void ObservationToken::invalidate()
{
    std::function<void()> cancel;
    {
        QMutexLocker locker(&m_mutex);
        if (m_invalidated)
            return;
        m_invalidated = true;
        cancel = std::exchange(m_cancel, nullptr);
    }
    // Called once and outside the lock, so the cancel function may ask isInvalidated without
    // deadlocking.
    if (cancel)
        cancel();
    detachFromOwner();
}

bool ObservationToken::isInvalidated() const
{
    QMutexLocker locker(&m_mutex);
    return m_invalidated;
}

} // namespace foundation
