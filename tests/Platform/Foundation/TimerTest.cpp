/*
 * Tests one-shot and repeating timers, mostly on a manual clock that moves only when a test
 * advances it, so due times can be checked to the millisecond without waiting. The tests cover
 * firing order, invalidation, firing by hand and run loop modes. The last test uses the real clock
 * and the Qt event loop instead.
 */
#include "Timer.h"

#include "RunLoop.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using foundation::RunLoop;
using foundation::Timer;
using namespace std::chrono_literals;

namespace {

// The clock switch is static and so shared by all tests. TearDown must turn it off again, or the
// real-time test would wait on a clock that nobody advances.
class ManualClockTimerTest : public ::testing::Test {
protected:
    void SetUp() override { Timer::setManualClock(true); }
    void TearDown() override { Timer::setManualClock(false); }
};

} // namespace

TEST_F(ManualClockTimerTest, OneShotTimerFiresOnceWhenDue)
{
    int fired = 0;
    const auto start = Timer::now();
    const auto timer = Timer::scheduledTimer(100ms, false, [&] { ++fired; });
    EXPECT_EQ(timer->fireTime(), start + 100ms);

    Timer::advanceManualClock(99ms);
    EXPECT_EQ(fired, 0);
    EXPECT_TRUE(timer->isValid());
    Timer::advanceManualClock(1ms);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->isValid());
    Timer::advanceManualClock(1000ms);
    EXPECT_EQ(fired, 1);
}

TEST_F(ManualClockTimerTest, TimersFireInTimeOrderThenSchedulingOrder)
{
    QStringList fired;
    Timer::scheduledTimer(30ms, false, [&] { fired << "30 first"; });
    Timer::scheduledTimer(10ms, false, [&] { fired << "10"; });
    Timer::scheduledTimer(30ms, false, [&] { fired << "30 second"; });
    // This call takes a point in time instead of a delay. Being overdue doesn't run the action at
    // once; even an advance of 0ms is needed to give it its chance.
    Timer::scheduledTimer(Timer::now() - 5s, [&] { fired << "past"; });
    Timer::advanceManualClock(0ms);
    EXPECT_EQ(fired, QStringList{"past"}) << "a fire time in the past fires at the next opportunity";
    Timer::advanceManualClock(1h);
    EXPECT_EQ(fired, (QStringList{"past", "10", "30 first", "30 second"}));
}

TEST_F(ManualClockTimerTest, RepeatingTimerKeepsFiringUntilInvalidatedByItsOwnAction)
{
    int fired = 0;
    // Declared before the timer is created so that the action can reach it. Capturing it by
    // reference also keeps the action from owning its own timer.
    std::shared_ptr<Timer> timer;
    timer = Timer::scheduledTimer(100ms, true, [&] {
        if (++fired == 3)
            timer->invalidate();
    });
    Timer::advanceManualClock(250ms);
    EXPECT_EQ(fired, 2);
    // The clock goes from 250ms to 1250ms, which would allow ten more firings, but the one at
    // 300ms is the third and invalidates the timer.
    Timer::advanceManualClock(1000ms);
    EXPECT_EQ(fired, 3);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(ManualClockTimerTest, InvalidatedTimerNeverFiresAndReleasesItsAction)
{
    auto state = std::make_shared<int>(0);
    std::weak_ptr<int> watch = state;
    const auto timer = Timer::scheduledTimer(10ms, false, [state] { ++*state; });
    // From here the action holds the only strong reference, so the expired watch proves that the
    // action was destroyed though the timer object still exists.
    state.reset();
    timer->invalidate();
    timer->invalidate();
    Timer::advanceManualClock(1s);
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(timer->isValid());
}

TEST_F(ManualClockTimerTest, FiringByHandRunsTheActionAndEndsAOneShotTimer)
{
    int fired = 0;
    const auto oneShot = Timer::scheduledTimer(1h, false, [&] { ++fired; });
    oneShot->fire();
    EXPECT_FALSE(oneShot->isValid());
    const auto repeating = Timer::scheduledTimer(1h, true, [&] { ++fired; });
    repeating->fire();
    EXPECT_TRUE(repeating->isValid());
    // The count of 3 is one firing by hand for each timer plus the repeating timer's scheduled
    // one.
    Timer::advanceManualClock(1h);
    EXPECT_EQ(fired, 3);
    repeating->invalidate();
}

TEST_F(ManualClockTimerTest, DefaultModeTimerWaitsOutsideTheDefaultModeAndKeepsItsRhythm)
{
    int defaultFired = 0;
    int commonFired = 0;
    const auto start = Timer::now();
    const auto repeating = Timer::scheduledTimer(100ms, true, [&] { ++defaultFired; });
    Timer::scheduledTimer(
        100ms, false, [&] { ++commonFired; }, Timer::Modes::Common);
    {
        // Until this scope ends, the default-mode timer is held back, although its times at 100,
        // 200 and 300ms pass.
        RunLoop::ModeScope modal(RunLoop::Mode::ModalPanel);
        Timer::advanceManualClock(350ms);
        QCoreApplication::processEvents();
        EXPECT_EQ(defaultFired, 0);
        EXPECT_EQ(commonFired, 1);
    }
    // Leaving the scope lets the overdue timer run from the event loop, so the test has to pump
    // events. With the clock at 350ms it fires once, and its next time is 400ms, still on the
    // original 100ms grid.
    ASSERT_TRUE(QTest::qWaitFor([&] { return defaultFired > 0; }, 1000));
    EXPECT_EQ(defaultFired, 1) << "missed repetitions are not made up";
    EXPECT_EQ(repeating->fireTime(), start + 400ms);
    Timer::advanceManualClock(50ms);
    EXPECT_EQ(defaultFired, 2);
    repeating->invalidate();
}

TEST(TimerTest, FiresOnTheEventLoopByTheSteadyClock)
{
    bool fired = false;
    const auto started = Timer::now();
    Timer::scheduledTimer(20ms, false, [&] { fired = true; });
    // The 2000ms is only an upper limit for slow machines; the real check is that no less than
    // 20ms passed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fired; }, 2000));
    EXPECT_GE(Timer::now() - started, 20ms);
}
