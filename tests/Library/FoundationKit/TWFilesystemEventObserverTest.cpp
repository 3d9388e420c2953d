/*
 * Checks an observer that watches directory trees and answers a burst of changes with one action
 * after 2 seconds. Two clocks are involved: file events need real time and a running event loop,
 * which deliverEvents provides, while the latency timer moves only through advanceManualClock. A
 * test step therefore changes files, delivers the events and then advances the clock, in that
 * order. The observer is tied to an owner and falls silent once it is invalidated or the owner is
 * gone.
 */
#include "TWFilesystemEventObserver.h"
#include "BKObserverInvalidator.h"
#include "Dispatch.h"
#include "LifetimeOwner.h"
#include "Timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using foundation::Timer;

class Mirror : public foundation::LifetimeOwner {};

// Timers run on the manual clock, so the latency is checked exactly; the kernel's events still arrive in real time
// through the event loop.
class TWFilesystemEventObserverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("sub/deeper")));
        // The clock mode is a static setting that outlasts the fixture, so TearDown must switch it
        // back.
        Timer::setManualClock(true);
    }
    void TearDown() override { Timer::setManualClock(false); }

    // An empty list stands for the test folder. The result is null when a path can't be watched.
    std::shared_ptr<TWFilesystemEventObserver> observe(QStringList paths = {})
    {
        if (paths.isEmpty())
            paths.append(folder.path());
        return TWFilesystemEventObserver::observerForDirectoryPaths(
            paths, mirror, [this](foundation::LifetimeOwner *owner, TWFilesystemEventObserver &) {
                EXPECT_EQ(owner, &mirror);
                ++actions;
                // Joining with the old value makes one call on a wrong thread stick until the test
                // looks.
                onMainThread = onMainThread && foundation::isMainThread();
            });
    }

    // Lets the event loop read what the kernel reported.
    static void deliverEvents()
    {
        // Runs for the full 200 ms and doesn't stop at the first event, because nothing tells
        // which one is the last.
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 200)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    // Appending makes a second write to the same file change its content. A failed ASSERT leaves
    // this helper but not the calling test.
    static void write(const QString &path, const QByteArray &content = "x")
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
        file.write(content);
    }

    // Members are destroyed in reverse order, so mirror goes first and stops its observers before
    // folder deletes the watched tree.
    QTemporaryDir folder;
    foundation::Owned<Mirror> mirror;
    int actions = 0;
    bool onMainThread = true;
};

TEST_F(TWFilesystemEventObserverTest, BurstDeepInTheTreeGivesOneActionAfterTheLatency)
{
    const auto observer = observe();
    ASSERT_TRUE(observer);
    const QString deeper = folder.filePath(QStringLiteral("sub/deeper"));
    for (int index = 0; index < 20; ++index)
        write(QStringLiteral("%1/file%2.txt").arg(deeper).arg(index));
    deliverEvents();
    // The timer has started with the delivered events: 1990 ms must not be enough, and 10 ms more
    // make the full 2000.
    Timer::advanceManualClock(std::chrono::milliseconds(1990));
    EXPECT_EQ(actions, 0);
    Timer::advanceManualClock(std::chrono::milliseconds(10));
    EXPECT_EQ(actions, 1);
    EXPECT_TRUE(onMainThread);

    // A changed file's content counts too, and starts a new period.
    write(deeper + QStringLiteral("/file3.txt"), "more");
    deliverEvents();
    Timer::advanceManualClock(std::chrono::milliseconds(2000));
    EXPECT_EQ(actions, 2);

    // A second call must do no harm. Afterwards neither new file events nor a direct fireAction
    // may run the action, and the owner must have dropped the observer.
    observer->invalidate();
    observer->invalidate();
    write(deeper + QStringLiteral("/after.txt"));
    deliverEvents();
    Timer::advanceManualClock(std::chrono::milliseconds(5000));
    observer->fireAction();
    EXPECT_EQ(actions, 2);
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(mirror), 0u);
}

TEST_F(TWFilesystemEventObserverTest, FoldersMadeLaterAreWatchedToo)
{
    const auto observer = observe();
    ASSERT_TRUE(observer);
    // inner can appear before new is being watched, and then brings no event of its own. The write
    // to late.txt below shows that it is watched all the same.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("new/inner")));
    deliverEvents();
    Timer::advanceManualClock(std::chrono::milliseconds(2000));
    EXPECT_EQ(actions, 1);

    write(folder.filePath(QStringLiteral("new/inner/late.txt")));
    deliverEvents();
    Timer::advanceManualClock(std::chrono::milliseconds(2000));
    EXPECT_EQ(actions, 2);

    // A folder moved in from outside brings its tree.
    QTemporaryDir outside;
    ASSERT_TRUE(QDir(outside.path()).mkpath(QStringLiteral("moved/below")));
    // The rename is one change at the top folder, with no events for what lies beneath, so the
    // observer has to search the moved tree itself.
    ASSERT_TRUE(QDir().rename(outside.filePath(QStringLiteral("moved")), folder.filePath(QStringLiteral("moved"))));
    deliverEvents();
    Timer::advanceManualClock(std::chrono::milliseconds(2000));
    EXPECT_EQ(actions, 3);
    write(folder.filePath(QStringLiteral("moved/below/x.txt")));
    deliverEvents();
    Timer::advanceManualClock(std::chrono::milliseconds(2000));
    EXPECT_EQ(actions, 4);
}

TEST_F(TWFilesystemEventObserverTest, OwnerTeardownStopsTheObserver)
{
    // Declared outside the block so that the observer object outlives its owner. The change
    // delivered inside leaves an action waiting for its latency, and the owner's end must cancel
    // it.
    std::shared_ptr<TWFilesystemEventObserver> observer;
    {
        foundation::Owned<Mirror> owner;
        observer = TWFilesystemEventObserver::observerForDirectoryPaths({folder.path()}, owner,
                                                                        [this](auto *, auto &) { ++actions; });
        ASSERT_TRUE(observer);
        write(folder.filePath(QStringLiteral("sub/a.txt")));
        deliverEvents();
    }
    EXPECT_TRUE(observer->isInvalidated());
    Timer::advanceManualClock(std::chrono::milliseconds(5000));
    EXPECT_EQ(actions, 0);
}

TEST_F(TWFilesystemEventObserverTest, PathsThatCannotBeWatchedGiveNoObserver)
{
    const QString file = folder.filePath(QStringLiteral("plain.txt"));
    write(file);
    // A missing path, a plain file, and a good folder beside a missing one: a single bad path
    // spoils the whole list.
    for (const QStringList &paths : {QStringList{folder.filePath(QStringLiteral("missing"))}, QStringList{file},
                                     QStringList{folder.path(), folder.filePath(QStringLiteral("missing"))}}) {
        EXPECT_FALSE(observe(paths)) << paths.join(QLatin1Char(' ')).toStdString();
    }
    // observe would replace an empty list with the test folder, so the factory is called directly.
    EXPECT_FALSE(TWFilesystemEventObserver::observerForDirectoryPaths({}, mirror, [](auto *, auto &) {}));
    // The refused attempts must leave nothing attached to the owner.
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(mirror), 0u);
}

} // namespace
