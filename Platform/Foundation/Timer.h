#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace foundation {

// A timer on the main thread's event loop. A default-mode timer that comes due while the loop runs another mode
// (a modal window or session, an open menu) waits and fires as soon as the default mode resumes; a common-mode
// timer fires in every mode. A repeating timer that fell behind fires once and keeps its rhythm. The loop keeps a
// scheduled timer alive until it is invalidated or, for a one-shot timer, has fired. Main thread only.
class Timer {
public:
    using Clock = std::chrono::steady_clock;
    using TimePoint = Clock::time_point;
    using Duration = std::chrono::milliseconds;
    enum class Modes { Default, Common };

    static std::shared_ptr<Timer> scheduledTimer(Duration interval, bool repeats, std::function<void()> action,
                                                 Modes modes = Modes::Default);
    // A fire time in the past fires at the next opportunity.
    static std::shared_ptr<Timer> scheduledTimer(TimePoint fireTime, std::function<void()> action,
                                                 Modes modes = Modes::Default);

    ~Timer();
    Timer(const Timer &) = delete;
    Timer &operator=(const Timer &) = delete;

    void invalidate();
    bool isValid() const { return m_valid; }
    // Runs the action now; a one-shot timer is then invalidated, a repeating one keeps its schedule.
    void fire();
    TimePoint fireTime() const { return m_fireTime; }
    Duration interval() const { return m_interval; }
    Modes modes() const { return m_modes; }

    // The time timers run on: the steady clock, or the manual clock while tests use it.
    static TimePoint now();
    // Tests: a clock that moves only when advanced. Advancing fires, in order and honouring the modes, every
    // timer that comes due on the way, as if the time had passed.
    static void setManualClock(bool manual);
    static void advanceManualClock(Duration duration);

private:
    struct Scheduler;
    class Passkey {
        friend class Timer;
        Passkey() = default;
    };

public:
    Timer(Passkey, TimePoint fireTime, Duration interval, bool repeats, std::function<void()> action, Modes modes);

private:
    TimePoint m_fireTime;
    Duration m_interval;
    bool m_repeats;
    bool m_valid = true;
    Modes m_modes;
    std::function<void()> m_action;
    std::uint64_t m_sequence = 0;
};

} // namespace foundation
