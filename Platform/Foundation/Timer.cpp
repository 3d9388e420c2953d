/*
 * Runs timers from one shared Scheduler, which sets a single QTimer for the earliest of them. On
 * waking, fireDue takes the due timers off the list and runs them, or parks default-mode timers
 * while the run loop is in another mode, until fireWaiting runs them. The lists have no lock, and
 * scheduledTimer asserts the main thread. With the manual clock on, the QTimer is stopped and
 * advanceManualClock fires what falls due.
 */
#include "Timer.h"

#include "Dispatch.h"
#include "RunLoop.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

#include <algorithm>
#include <limits>
#include <vector>

namespace foundation {

// Keeps the scheduled timers in fire order and wakes the loop for the first one with a single QTimer.
struct Timer::Scheduler {
    std::vector<std::shared_ptr<Timer>> scheduled; // by fire time, then by scheduling order
    std::vector<std::shared_ptr<Timer>> waitingForDefaultMode;
    std::uint64_t lastSequence = 0;
    // Becomes null when the application object deletes the QTimer, and rearm then makes a new one
    // if there is an application.
    QPointer<QTimer> wake;
    // Zero while no end-of-pass action is registered.
    RunLoop::Token modeCheck = 0;
    bool manual = false;
    TimePoint manualNow;

    static Scheduler &instance()
    {
        static Scheduler *scheduler = new Scheduler;
        return *scheduler;
    }

    // A repeating timer gets a new sequence number each time it returns, so it goes behind timers
    // already set for the same moment.
    void schedule(const std::shared_ptr<Timer> &timer)
    {
        timer->m_sequence = ++lastSequence;
        const auto position =
            std::upper_bound(scheduled.begin(), scheduled.end(), timer, [](const auto &a, const auto &b) {
                return a->m_fireTime < b->m_fireTime ||
                       (a->m_fireTime == b->m_fireTime && a->m_sequence < b->m_sequence);
            });
        scheduled.insert(position, timer);
        rearm();
    }

    void unschedule(const Timer *timer)
    {
        const auto isTimer = [timer](const std::shared_ptr<Timer> &candidate) { return candidate.get() == timer; };
        std::erase_if(scheduled, isTimer);
        std::erase_if(waitingForDefaultMode, isTimer);
        rearm();
    }

    void rearm()
    {
        if (!wake) {
            if (!QCoreApplication::instance())
                return;
            wake = new QTimer(QCoreApplication::instance());
            wake->setSingleShot(true);
            wake->setTimerType(Qt::PreciseTimer);
            QObject::connect(wake, &QTimer::timeout, wake, [this] { fireDue(now()); });
        }
        if (manual || scheduled.empty()) {
            wake->stop();
            return;
        }
        // Rounded up, as a wake before the fire time would find nothing due. An overdue timer
        // gives a negative rest, which becomes 0.
        const auto remaining = std::chrono::ceil<Duration>(scheduled.front()->m_fireTime - now());
        wake->start(std::max(remaining, Duration(0)));
    }

    void fireDue(TimePoint time)
    {
        // The front is read afresh each round, because an action may schedule or invalidate
        // timers.
        while (!scheduled.empty() && scheduled.front()->m_fireTime <= time) {
            const std::shared_ptr<Timer> timer = scheduled.front();
            scheduled.erase(scheduled.begin());
            if (timer->m_modes == Modes::Default && RunLoop::currentMode() != RunLoop::Mode::Default)
                waitForDefaultMode(timer);
            else
                run(timer, time);
        }
        rearm();
    }

    void run(const std::shared_ptr<Timer> &timer, TimePoint time)
    {
        if (timer->m_repeats) {
            // Missed shots are skipped, not made up: with interval 10, due at 100 and run at 125,
            // missed is 2 and the next fire time 130. It is later than the given time, so
            // fireDue's loop can end.
            const auto missed = (time - timer->m_fireTime) / timer->m_interval;
            timer->m_fireTime += (missed + 1) * timer->m_interval;
            schedule(timer);
        } else {
            // Cleared before the action runs, so calling fire() from inside it does nothing.
            timer->m_valid = false;
        }
        // A copy, so that the action may invalidate its own timer.
        const std::function<void()> action = timer->m_action;
        if (!timer->m_repeats)
            timer->m_action = nullptr;
        action();
    }

    void waitForDefaultMode(const std::shared_ptr<Timer> &timer)
    {
        waitingForDefaultMode.push_back(timer);
        if (modeCheck)
            return;
        // Mode changes come with events (a window hides, a session ends), so the end of that pass notices them.
        modeCheck = RunLoop::addEndOfPassAction(
            [this] {
                // Posted instead of called, because fireWaiting removes this very action.
                if (RunLoop::currentMode() == RunLoop::Mode::Default)
                    dispatchAsyncMain([this] { fireWaiting(); });
            },
            std::numeric_limits<int>::max());
    }

    void fireWaiting()
    {
        // The mode may have changed again since the post; the timers then stay parked and the
        // check stays registered.
        if (RunLoop::currentMode() != RunLoop::Mode::Default)
            return;
        std::vector<std::shared_ptr<Timer>> timers;
        timers.swap(waitingForDefaultMode);
        RunLoop::removeEndOfPassAction(modeCheck);
        modeCheck = 0;
        for (const std::shared_ptr<Timer> &timer : timers) {
            // An action earlier in this loop may have invalidated a later timer, which unschedule
            // cannot find in the local list.
            if (timer->m_valid)
                run(timer, now());
        }
    }
};

Timer::Timer(Passkey, TimePoint fireTime, Duration interval, bool repeats, std::function<void()> action, Modes modes)
    : m_fireTime(fireTime), m_interval(interval), m_repeats(repeats), m_modes(modes), m_action(std::move(action))
{}

Timer::~Timer() = default;

std::shared_ptr<Timer> Timer::scheduledTimer(Duration interval, bool repeats, std::function<void()> action, Modes modes)
{
    Q_ASSERT(isMainThread());
    // A repeating timer needs an interval above zero, since run divides by it.
    interval = std::max(interval, Duration(repeats ? 1 : 0));
    auto timer = std::make_shared<Timer>(Passkey(), now() + interval, interval, repeats, std::move(action), modes);
    Scheduler::instance().schedule(timer);
    return timer;
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimePoint fireTime, std::function<void()> action, Modes modes)
{
    Q_ASSERT(isMainThread());
    auto timer = std::make_shared<Timer>(Passkey(), fireTime, Duration(0), false, std::move(action), modes);
    Scheduler::instance().schedule(timer);
    return timer;
}

void Timer::invalidate()
{
    if (!m_valid)
        return;
    m_valid = false;
    Scheduler::instance().unschedule(this);
    m_action = nullptr;
}

void Timer::fire()
{
    if (!m_valid)
        return;
    // Copied because invalidate clears m_action. A repeating timer keeps its planned fire time.
    const std::function<void()> action = m_action;
    if (!m_repeats)
        invalidate();
    action();
}

Timer::TimePoint Timer::now()
{
    const Scheduler &scheduler = Scheduler::instance();
    return scheduler.manual ? scheduler.manualNow : Clock::now();
}

void Timer::setManualClock(bool manual)
{
    Scheduler &scheduler = Scheduler::instance();
    // Manual time starts from the real time; turning it on twice does not reset it.
    if (manual && !scheduler.manual)
        scheduler.manualNow = Clock::now();
    scheduler.manual = manual;
    scheduler.rearm();
}

void Timer::advanceManualClock(Duration duration)
{
    Scheduler &scheduler = Scheduler::instance();
    Q_ASSERT(scheduler.manual);
    const TimePoint target = scheduler.manualNow + duration;
    while (!scheduler.scheduled.empty() && scheduler.scheduled.front()->m_fireTime <= target) {
        // Stepping from one fire time to the next lets each action see its own moment in now().
        // Advancing by 25 runs a new timer of interval 10 twice, at 10 and 20, where a single jump
        // would run it once. The maximum keeps an overdue timer from turning the clock back.
        scheduler.manualNow = std::max(scheduler.manualNow, scheduler.scheduled.front()->m_fireTime);
        scheduler.fireDue(scheduler.manualNow);
    }
    scheduler.manualNow = target;
}

} // namespace foundation
