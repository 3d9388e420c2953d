#pragma once

#include <chrono>
#include <functional>
#include <mutex>

// Lets catalogue requests leave the process at least one second apart, whichever thread sends them. Reads a
// monotonic clock, so a change of the wall clock neither stalls nor hurries it. Any thread; wait() blocks.
class AmazonRequestThrottle {
public:
    using Clock = std::chrono::steady_clock;
    using NowFunction = std::function<Clock::time_point()>;
    using SleepUntilFunction = std::function<void(Clock::time_point)>;

    static constexpr std::chrono::milliseconds interval{1000};

    // The process-wide throttle that every catalogue request passes.
    static AmazonRequestThrottle &shared();

    explicit AmazonRequestThrottle(NowFunction now = {}, SleepUntilFunction sleepUntil = {});

    // Returns when the caller may send its request.
    void wait();

private:
    NowFunction m_now;
    SleepUntilFunction m_sleepUntil;
    std::mutex m_mutex;
    Clock::time_point m_lastRequest;
};
