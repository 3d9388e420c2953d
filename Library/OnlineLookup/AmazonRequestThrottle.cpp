/*
 * Spaces callers out by granting one send per interval: a thread claims its turn under the mutex
 * by moving the last-request time forward, or sleeps until the turn is due and tries again.
 */
#include "AmazonRequestThrottle.h"

#include <thread>

AmazonRequestThrottle &AmazonRequestThrottle::shared()
{
    static AmazonRequestThrottle throttle;
    return throttle;
}

// The last request is set one interval back, so the first wait() returns at once.
AmazonRequestThrottle::AmazonRequestThrottle(NowFunction now, SleepUntilFunction sleepUntil)
    : m_now(now ? std::move(now) : NowFunction([] { return Clock::now(); })),
      m_sleepUntil(sleepUntil ? std::move(sleepUntil)
                              : SleepUntilFunction([](Clock::time_point due) { std::this_thread::sleep_until(due); })),
      m_lastRequest(m_now() - interval)
{}

void AmazonRequestThrottle::wait()
{
    for (;;) {
        Clock::time_point due;
        {
            std::lock_guard lock(m_mutex);
            const Clock::time_point now = m_now();
            due = m_lastRequest + interval;
            // With a request granted at 5.0 s, a call at 5.3 s sleeps until 6.0 s.
            if (due <= now) {
                m_lastRequest = now;
                return;
            }
        }
        // Sleeping outside the lock; on waking the thread competes again with the others that waited.
        m_sleepUntil(due);
    }
}
