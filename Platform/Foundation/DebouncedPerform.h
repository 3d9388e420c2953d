#pragma once

#include "Timer.h"

#include <functional>
#include <memory>

namespace foundation {

// Runs an action once after a delay; asking again before it ran cancels the earlier request, so a burst of requests
// runs the action once, a delay after the last. The owner keeps it; destroying it cancels. Main thread only.
class DebouncedPerform {
public:
    explicit DebouncedPerform(std::function<void()> action, Timer::Modes modes = Timer::Modes::Default);
    ~DebouncedPerform();
    DebouncedPerform(const DebouncedPerform &) = delete;
    DebouncedPerform &operator=(const DebouncedPerform &) = delete;

    void perform(Timer::Duration delay);
    void cancel();
    bool isScheduled() const;

private:
    std::function<void()> m_action;
    Timer::Modes m_modes;
    std::shared_ptr<Timer> m_timer;
};

} // namespace foundation
