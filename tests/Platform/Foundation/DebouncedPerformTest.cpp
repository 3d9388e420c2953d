/*
 * Drives a delayed, restartable action by a manual clock, so time passes when a test advances it
 * and not by waiting. The fixture turns that clock on before a test and off afterwards, because
 * the switch is static and would otherwise carry over into later tests.
 */
#include "DebouncedPerform.h"

#include <gtest/gtest.h>

using foundation::DebouncedPerform;
using foundation::Timer;
using namespace std::chrono_literals;

namespace {

class DebouncedPerformTest : public ::testing::Test {
protected:
    void SetUp() override { Timer::setManualClock(true); }
    void TearDown() override { Timer::setManualClock(false); }
};

} // namespace

TEST_F(DebouncedPerformTest, BurstRunsTheActionOnceADelayAfterTheLastRequest)
{
    int runs = 0;
    DebouncedPerform perform([&] { ++runs; });
    perform.perform(100ms);
    Timer::advanceManualClock(60ms);
    perform.perform(100ms);
    Timer::advanceManualClock(60ms);
    perform.perform(100ms);
    // The last request came at 120 ms, so the action is due at 220 ms: 219 is too early, 220 runs
    // it.
    Timer::advanceManualClock(99ms);
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(perform.isScheduled());
    Timer::advanceManualClock(1ms);
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(perform.isScheduled());
}

TEST_F(DebouncedPerformTest, CancelAndDestructionDropTheRequest)
{
    int runs = 0;
    {
        DebouncedPerform perform([&] { ++runs; });
        perform.perform(10ms);
        perform.cancel();
        Timer::advanceManualClock(20ms);
        EXPECT_EQ(runs, 0);
        perform.perform(10ms);
    }
    Timer::advanceManualClock(20ms);
    EXPECT_EQ(runs, 0);
}

TEST_F(DebouncedPerformTest, ActionMayAskAgain)
{
    int runs = 0;
    DebouncedPerform *self = nullptr;
    DebouncedPerform perform([&] {
        if (++runs < 3)
            self->perform(10ms);
    });
    self = &perform;
    perform.perform(10ms);
    // A single advance must also fire the timers that are started while it is under way.
    Timer::advanceManualClock(100ms);
    EXPECT_EQ(runs, 3);
}
