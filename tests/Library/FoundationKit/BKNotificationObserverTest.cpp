/*
 * Checks observers that run an action for notifications, filtered by name and sender, until they
 * are invalidated or their owner ends. Most tests post on the fixture's centre and count or log
 * what the action hears. The delicate part is invalidate(): it waits for an action running on
 * another thread, but must not wait when the action itself calls it.
 */
#include "BKNotificationObserver.h"
#include "BKObserverInvalidator.h"
#include "LifetimeOwner.h"
#include "NotificationCenter.h"

#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

using foundation::LifetimeOwner;
using foundation::Notification;
using foundation::NotificationCenter;

class Window : public LifetimeOwner {};

// Each test posts on a centre of its own, so observers of other tests never hear it.
class BKNotificationObserverTest : public ::testing::Test {
protected:
    NotificationCenter center;
    // Declared after center and so destroyed first, which lets go of the attached observers while
    // the centre still exists.
    foundation::Owned<Window> window;
};

TEST_F(BKNotificationObserverTest, ActionThatInvalidatesItsOwnObserverReturnsAndNeverRunsAgain)
{
    int runs = 0;
    const auto observer = BKNotificationObserver::observerForName(
        QStringLiteral("Ping"), nullptr, window, center,
        [&runs](const Notification *notification, LifetimeOwner *owner, BKNotificationObserver &self) {
            ++runs;
            EXPECT_EQ(notification->name, QStringLiteral("Ping"));
            EXPECT_NE(owner, nullptr);
            // Called from inside the running action. Waiting for that action to finish would block
            // this thread on itself, so the call has to return at once.
            self.invalidate();
            EXPECT_TRUE(self.isInvalidated());
        });
    center.postNotification(QStringLiteral("Ping"));
    center.postNotification(QStringLiteral("Ping"));
    // Posting and firing by hand are separate ways to the action, and both must be closed: runs
    // stays 1 after the second post and after this call.
    observer->fireAction(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(window), 0u);
}

TEST_F(BKNotificationObserverTest, InvalidateOnAnotherThreadWaitsForTheRunningAction)
{
    // The action and the invalidating thread both append to the log, each from its own thread.
    QMutex logMutex;
    QStringList log;
    const auto record = [&](const QString &entry) {
        QMutexLocker locker(&logMutex);
        log.append(entry);
    };
    std::promise<void> started;
    // Holds the action open until the main thread lets it go, so that invalidate() is sure to meet
    // it still running.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto observer = BKNotificationObserver::observerForName(QStringLiteral("Slow"), nullptr, window, center,
                                                                  [&](const Notification *, LifetimeOwner *, auto &) {
                                                                      started.set_value();
                                                                      released.wait();
                                                                      record(QStringLiteral("action ended"));
                                                                  });

    std::thread poster([&] { center.postNotification(QStringLiteral("Slow")); });
    // Without this wait invalidate() could come before the action has begun, and would then have
    // nothing to wait for.
    started.get_future().wait();
    std::atomic<bool> invalidateReturned = false;
    std::thread invalidator([&] {
        observer->invalidate();
        // Set only once invalidate() has returned, so it stays false as long as the call is
        // blocked.
        invalidateReturned = true;
        record(QStringLiteral("invalidate returned"));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a wrong early return
    EXPECT_FALSE(invalidateReturned);
    release.set_value();
    // Both threads are joined before the log is read, so that read needs no lock.
    invalidator.join();
    poster.join();
    // The action writes its entry before it ends, and invalidate() returns only after that, which
    // fixes the order of the two entries.
    EXPECT_EQ(log, (QStringList{QStringLiteral("action ended"), QStringLiteral("invalidate returned")}));
    center.postNotification(QStringLiteral("Slow")); // would block for ever if the action still ran
}

TEST_F(BKNotificationObserverTest, ObserversForNamesFollowTheNamesAndShareTheAction)
{
    QStringList heard;
    // This call takes no centre, and the observers listen on the default one, so the test posts
    // there instead of on the fixture's.
    const auto observers = BKNotificationObserver::observersForNames(
        {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}, nullptr, window,
        [&heard](const Notification *notification, LifetimeOwner *, auto &) { heard.append(notification->name); });
    ASSERT_EQ(observers.size(), 3u);
    // Posted in another order than the names were given, with D watched by nobody: heard follows
    // the posts, while observers follows the names.
    for (const char *name : {"C", "A", "B", "D"})
        NotificationCenter::defaultCenter().postNotification(QString::fromLatin1(name));
    EXPECT_EQ(heard, (QStringList{QStringLiteral("C"), QStringLiteral("A"), QStringLiteral("B")}));
    EXPECT_TRUE(observers[0]->description().contains(QStringLiteral("observing: A,")));
    EXPECT_TRUE(observers[2]->description().contains(QStringLiteral("observing: C,")));
    // The default centre outlives the test, but heard, to which the action holds a reference, does
    // not; the observers have to end here.
    for (const auto &observer : observers)
        observer->invalidate();
}

TEST_F(BKNotificationObserverTest, NameAndSenderFilter)
{
    int sender = 0;
    int other = 0;
    QStringList fromSender;
    QStringList all;
    // Both conditions must hold. Of the three posts below only the first has this name and this
    // sender; the sender counts by its address.
    const auto senderObserver = BKNotificationObserver::observerForName(
        QStringLiteral("Changed"), &sender, window, center,
        [&](const Notification *notification, auto *, auto &) { fromSender.append(notification->name); });
    // No name and no sender means no filter, so all three posts arrive.
    const auto allObserver = BKNotificationObserver::observerForName(
        QString(), nullptr, window, center,
        [&](const Notification *notification, auto *, auto &) { all.append(notification->name); });
    center.postNotification(QStringLiteral("Changed"), &sender);
    center.postNotification(QStringLiteral("Changed"), &other);
    center.postNotification(QStringLiteral("Other"), &sender);
    EXPECT_EQ(fromSender, QStringList{QStringLiteral("Changed")});
    EXPECT_EQ(all.size(), 3);
    EXPECT_TRUE(allObserver->description().contains(QStringLiteral("observing: (all), owner: <")));
}

TEST_F(BKNotificationObserverTest, FiringByHandPassesNoNotificationAndStopsAfterInvalidate)
{
    int runs = 0;
    // Starts as a pointer that is not null and is never followed; otherwise the check for null
    // below would pass even if the action had set nothing.
    const Notification *passed = reinterpret_cast<const Notification *>(1);
    const auto observer = BKNotificationObserver::observerForName(
        QStringLiteral("X"), nullptr, window, center, [&](const Notification *notification, auto *, auto &) {
            ++runs;
            passed = notification;
        });
    observer->fireAction(nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(passed, nullptr);
    observer->invalidate();
    // A second call must have no further effect.
    observer->invalidate();
    observer->fireAction(nullptr);
    center.postNotification(QStringLiteral("X"));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(observer->description().endsWith(QStringLiteral(" (invalidated)>")));
    EXPECT_TRUE(observer->description().startsWith(QStringLiteral("<BKNotificationObserver 0x")));
}

TEST_F(BKNotificationObserverTest, DroppingTheLastReferenceOfADetachedObserverUnregistersIt)
{
    int runs = 0;
    auto observer = BKNotificationObserver::observerForName(QStringLiteral("Y"), nullptr, window, center,
                                                            [&](auto *, auto *, auto &) { ++runs; });
    // The owner keeps an attached observer alive; once detached, the creator's reference is the last.
    std::weak_ptr<BKNotificationObserver> weak = observer;
    // The post that follows still reaches the action, because the owner holds a reference of its
    // own.
    observer.reset();
    center.postNotification(QStringLiteral("Y"));
    EXPECT_EQ(runs, 1);
    // lock() gives a temporary reference that keeps the observer alive while it detaches from its
    // owner. It ends with the statement, and the observer is destroyed then.
    weak.lock()->invalidate();
    EXPECT_TRUE(weak.expired());
    center.postNotification(QStringLiteral("Y"));
    EXPECT_EQ(runs, 1);
}

} // namespace
