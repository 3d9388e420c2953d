/*
 * Checks on which thread and in what order blocks run when they are sent to the main thread, to
 * worker threads or into the future. Work queued for the main thread needs its event loop, so the
 * tests pump events while they wait. The blocks write to locals by reference, and the results are
 * compared once the blocks have run.
 */
#include "Dispatch.h"

#include "OperationQueue.h"
#include "Timer.h"

#include <QtCore/QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace foundation;
using namespace std::chrono_literals;

TEST(DispatchTest, MainQueueAndMainOperationQueueShareOneOrder)
{
    QStringList order;
    std::atomic<bool> offMainThread = false;
    // The two ways of queueing alternate, so separate queues would show up as a different
    // sequence.
    for (int i = 0; i < 4; ++i) {
        dispatchAsyncMain([&, i] { order << QStringLiteral("block %1").arg(i); });
        OperationQueue::mainQueue().addOperationWithBlock([&, i] {
            offMainThread = offMainThread || !isMainThread();
            order << QStringLiteral("operation %1").arg(i);
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 8; }, 2000));
    EXPECT_EQ(order, (QStringList{"block 0", "operation 0", "block 1", "operation 1", "block 2", "operation 2",
                                  "block 3", "operation 3"}));
    EXPECT_FALSE(offMainThread);
    EXPECT_EQ(OperationQueue::mainQueue().operationCount(), 0);
}

TEST(DispatchTest, SyncHopRunsOnTheMainThreadFromAnyThread)
{
    bool ranAtOnce = false;
    // Queueing the block and waiting for it would block the main thread on itself, so it has to
    // run in place.
    dispatchSyncMain([&] { ranAtOnce = isMainThread(); });
    EXPECT_TRUE(ranAtOnce) << "called on the main thread it runs at once";

    std::atomic<bool> onMain = false;
    std::atomic<bool> done = false;
    std::thread worker([&] {
        dispatchSyncMain([&] { onMain = isMainThread(); });
        done = true;
    });
    // Joining first would deadlock: the worker waits for a block that needs this thread's event
    // loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 2000));
    worker.join();
    EXPECT_TRUE(onMain);
}

TEST(DispatchTest, DelayedWorkRunsOnTheMainThreadAfterTheDelayInAnyMode)
{
    Timer::setManualClock(true);
    bool ran = false;
    dispatchAfterMain(500ms, [&] { ran = isMainThread(); });
    Timer::advanceManualClock(499ms);
    EXPECT_FALSE(ran);
    Timer::advanceManualClock(1ms);
    EXPECT_TRUE(ran);

    std::atomic<bool> fromWorker = false;
    // The join returns because the delayed call does not wait for its block.
    std::thread([&] { dispatchAfterMain(10ms, [&] { fromWorker = isMainThread(); }); }).join();
    QCoreApplication::processEvents(); // the hop that schedules it
    Timer::advanceManualClock(10ms);
    EXPECT_TRUE(fromWorker);
    Timer::setManualClock(false);
}

TEST(DispatchTest, GlobalWorkRunsOffTheMainThread)
{
    std::atomic<int> ran = 0;
    std::atomic<int> onMain = 0;
    for (auto priority : {DispatchPriority::Background, DispatchPriority::Default, DispatchPriority::UserInitiated}) {
        dispatchAsyncGlobal(
            [&] {
                // Counted before ran goes up, so once ran is 3 all three results are in onMain.
                onMain += isMainThread();
                ++ran;
            },
            priority);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 3; }, 2000));
    EXPECT_EQ(onMain, 0);
}
