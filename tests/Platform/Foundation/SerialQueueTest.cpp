/*
 * Checks that a queue runs its items singly and in order, finishes them after the queue object is
 * gone, and accepts synchronous dispatch from pool threads and from its own items. Items run on
 * other threads, so what they report goes through atomics, a mutex or a semaphore, and timeouts
 * turn a hang into a failure.
 */
#include "SerialQueue.h"

#include <QtCore/QMutex>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>

using foundation::SerialQueue;

TEST(SerialQueueTest, RunsItemsOneAtATimeInOrderUnderItsLabel)
{
    QMutex mutex;
    QList<int> order;
    QStringList threadNames;
    // An item raises `active` on entry and lowers it on exit, so a value above 1 means that two
    // ran together. The sleep in between widens the window in which an overlap would show.
    std::atomic<int> active = 0;
    std::atomic<int> overlaps = 0;
    std::atomic<int> notCurrent = 0;
    SerialQueue queue(QStringLiteral("com.bramblykestrane.test.serial"));
    for (int i = 0; i < 40; ++i) {
        queue.dispatchAsync([&, i] {
            if (++active > 1)
                ++overlaps;
            if (!queue.isCurrent())
                ++notCurrent;
            QThread::usleep(200);
            {
                QMutexLocker locker(&mutex);
                order << i;
                threadNames << QThread::currentThread()->objectName();
            }
            --active;
        });
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            QMutexLocker locker(&mutex);
            return order.size() == 40;
        },
        5000));
    QList<int> expected;
    for (int i = 0; i < 40; ++i)
        expected << i;
    EXPECT_EQ(order, expected);
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(notCurrent, 0);
    EXPECT_EQ(threadNames.count(queue.label()), 40);
    EXPECT_FALSE(queue.isCurrent());
}

TEST(SerialQueueTest, PendingWorkOutlivesTheQueueObject)
{
    // Declared outside the block because items go on counting here after the queue object is
    // destroyed.
    std::atomic<int> ran = 0;
    {
        SerialQueue queue(QStringLiteral("short-lived"));
        for (int i = 0; i < 5; ++i)
            queue.dispatchAsync([&] {
                QThread::msleep(2);
                ++ran;
            });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran == 5; }, 5000));
}

TEST(SerialQueueTest, DispatchSyncFromEveryPoolThreadFinishes)
{
    // Each caller holds a pool thread while its queue's item needs one to run on.
    const int callers = QThreadPool::globalInstance()->maxThreadCount();
    // Held by a shared pointer: if the wait below times out and the test returns, callers still
    // blocked in the pool keep their queues and counters.
    struct Shared {
        std::vector<std::unique_ptr<SerialQueue>> queues;
        std::atomic<int> ran = 0;
        std::atomic<int> ranOffQueue = 0;
        QSemaphore finished;
    };
    auto shared = std::make_shared<Shared>();
    for (int i = 0; i < callers; ++i)
        shared->queues.push_back(std::make_unique<SerialQueue>(QStringLiteral("com.bramblykestrane.test.sync")));
    for (int i = 0; i < callers; ++i)
        QThreadPool::globalInstance()->start([shared, i] {
            SerialQueue &queue = *shared->queues[i];
            queue.dispatchSync([&] {
                ++shared->ran;
                if (!queue.isCurrent())
                    ++shared->ranOffQueue;
                // Already on the queue: runs at once instead of waiting for itself.
                queue.dispatchSync([&] { ++shared->ran; });
            });
            shared->finished.release();
        });
    ASSERT_TRUE(shared->finished.tryAcquire(callers, 20000));
    // Two per caller, the outer item and the one dispatched from inside it: 8 callers give 16.
    EXPECT_EQ(shared->ran, 2 * callers);
    EXPECT_EQ(shared->ranOffQueue, 0);
}
