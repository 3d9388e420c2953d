/*
 * Checks that the throttle keeps requests one second apart, without real waiting. The fake clock
 * stands still until a test advances it or the throttle sleeps, and recorded sleeps show when the
 * throttle held a request back.
 */
#include "AmazonRequestThrottle.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// A monotonic clock that moves only when the throttle sleeps or the test says so.
struct FakeTime {
    AmazonRequestThrottle::Clock::time_point now{std::chrono::hours(100)};
    std::vector<AmazonRequestThrottle::Clock::time_point> sleeps;

    // Both callbacks keep a pointer to this object, so it has to outlive the throttle and stay
    // where it is.
    AmazonRequestThrottle throttle()
    {
        return AmazonRequestThrottle([this] { return now; },
                                     [this](AmazonRequestThrottle::Clock::time_point due) {
                                         sleeps.push_back(due);
                                         // Sleeping jumps straight to the due time.
                                         now = due;
                                     });
    }
};

} // namespace

TEST(RequestThrottleTest, FirstRequestPassesAtOnceAndLaterOnesWaitOutTheSecond)
{
    FakeTime time;
    auto throttle = time.throttle();
    const auto start = time.now;
    throttle.wait();
    EXPECT_TRUE(time.sleeps.empty());

    time.now += 300ms;
    throttle.wait();
    ASSERT_EQ(time.sleeps.size(), 1u);
    // The second request comes 300 ms after the first, so 700 ms of the second remain.
    EXPECT_EQ(time.sleeps[0] - (start + 300ms), 700ms);

    time.now += 2s;
    throttle.wait();
    // Two seconds exceed the gap, so no sleep is added.
    EXPECT_EQ(time.sleeps.size(), 1u);
}

TEST(RequestThrottleTest, BackToBackRequestsAreSpacedOneSecondApart)
{
    FakeTime time;
    auto throttle = time.throttle();
    std::vector<AmazonRequestThrottle::Clock::time_point> passed;
    for (int request = 0; request < 3; ++request) {
        throttle.wait();
        passed.push_back(time.now);
    }
    EXPECT_EQ(passed[1] - passed[0], 1s);
    EXPECT_EQ(passed[2] - passed[0], 2s);
}
