/*
 * Keeps at most one pending one-shot timer, which each new request cancels and replaces.
 */
#include "DebouncedPerform.h"

namespace foundation {

DebouncedPerform::DebouncedPerform(std::function<void()> action, Timer::Modes modes)
    : m_action(std::move(action)), m_modes(modes)
{}

DebouncedPerform::~DebouncedPerform()
{
    cancel();
}

void DebouncedPerform::perform(Timer::Duration delay)
{
    cancel();
    m_timer = Timer::scheduledTimer(
        delay, false,
        [this] {
            // Cleared before the action runs, so a perform() made inside the action keeps the new
            // timer it stores here.
            m_timer.reset();
            m_action();
        },
        m_modes);
}

void DebouncedPerform::cancel()
{
    if (m_timer) {
        m_timer->invalidate();
        m_timer.reset();
    }
}

bool DebouncedPerform::isScheduled() const
{
    return m_timer && m_timer->isValid();
}

} // namespace foundation
