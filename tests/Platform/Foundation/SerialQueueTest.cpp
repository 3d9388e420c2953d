#include "SerialQueue.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>

using foundation::SerialQueue;

TEST(SerialQueueTest, RunsItemsOneAtATimeInOrderUnderItsLabel)
{
    QMutex mutex;
    QList<int> order;
    QStringList threadNames;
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
