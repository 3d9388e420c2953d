/*
 * Tests a work manager that passes items to a work block on another thread and lets a new list
 * replace what is left of the old one. Timing is controlled with two promises: the block signals
 * when it has reached a chosen item and then waits until the test releases it, so lists can be
 * changed while an item is known to be running. Results are read from a log guarded by a mutex. To
 * show that a dropped item didn't run, the tests queue a later item and check that nothing comes
 * before it.
 */
#include "JQWorkManager.h"

#include <QtCore/QMutex>
#include <QtCore/QStringList>
#include <QtCore/QWaitCondition>

#include <gtest/gtest.h>

#include <future>

namespace {

struct Cover {
    QString name;
};

std::shared_ptr<Cover> cover(const char *name)
{
    return std::make_shared<Cover>(Cover{QString::fromLatin1(name)});
}

// The names processed, in order, with a wait for a given count; optionally holds the work on one item.
class ProcessedLog {
public:
    void append(const QString &name)
    {
        QMutexLocker locker(&m_mutex);
        m_names.append(name);
        m_changed.wakeAll();
    }
    // The names once there are `count` of them (or after five seconds, which fails the comparison).
    QStringList waitFor(qsizetype count)
    {
        QMutexLocker locker(&m_mutex);
        // Looping covers spurious wake-ups and appends that don't yet reach the count. The five
        // seconds start again with each wake-up. On a timeout the shorter list is returned.
        while (m_names.size() < count) {
            if (!m_changed.wait(&m_mutex, QDeadlineTimer(5000)))
                break;
        }
        return m_names;
    }

private:
    QMutex m_mutex;
    QWaitCondition m_changed;
    QStringList m_names;
};

class JQWorkManagerTest : public ::testing::Test {
protected:
    JQWorkManager::WorkBlock recordingBlock()
    {
        // The block uses the fixture's members from the worker thread. Each manager is local to a
        // test body, so it is gone before the fixture is.
        return [this](const JQWorkManager::Item &item) {
            const auto processed = std::static_pointer_cast<Cover>(item);
            // Compares pointers, not names. With holdOn left null no item is held, and tests that
            // want one must set it before handing over the list.
            if (processed == holdOn) {
                // A promise can be fulfilled once only, so the held item must not be processed
                // twice in a test.
                holding.set_value();
                released.wait();
            }
            log.append(processed->name);
        };
    }

    ProcessedLog log;
    std::shared_ptr<Cover> holdOn;
    std::promise<void> holding;
    std::promise<void> release;
    // Declared after release because members are initialised in that order and this one takes its
    // future from it.
    std::shared_future<void> released = release.get_future().share();
};

TEST_F(JQWorkManagerTest, NewListTakesOverAfterTheRunningItem)
{
    const auto a = cover("a");
    holdOn = a;
    JQWorkManager manager(QStringLiteral("covers"), recordingBlock());
    manager.setWorkItems({a, cover("b"), cover("c")});
    // From here on a is inside the block, so the next list is sure to arrive while it runs.
    holding.get_future().wait();
    manager.setWorkItems({cover("d")});
    release.set_value();
    EXPECT_EQ(log.waitFor(2), (QStringList{QStringLiteral("a"), QStringLiteral("d")}));
    // A later list comes after d, so b and c, had they run, would show before it.
    manager.setWorkItems({cover("e")});
    EXPECT_EQ(log.waitFor(3), (QStringList{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("e")}));
}

TEST_F(JQWorkManagerTest, ItemsAreProcessedOnceUntilMarkedForReprocessing)
{
    const auto a = cover("a");
    const auto b = cover("b");
    JQWorkManager manager(QStringLiteral("covers"), recordingBlock());
    // An item the manager has never processed can't be marked, and the call says so by returning
    // false.
    EXPECT_FALSE(manager.noteWorkItemNeedsReprocessing(a));
    manager.setWorkItems({a, b});
    // Handing over the same list again adds no work, whether or not its items have run by then.
    manager.setWorkItems({a, b});
    EXPECT_EQ(log.waitFor(2), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    EXPECT_TRUE(manager.noteWorkItemNeedsReprocessing(a));
    EXPECT_TRUE(manager.noteWorkItemNeedsReprocessing(b));
    // Both marked items run once more, in the order of the new list rather than the order in which
    // they were marked.
    manager.setWorkItems({b, a});
    EXPECT_EQ(log.waitFor(4),
              (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("b"), QStringLiteral("a")}));

    // Marked, but in no list: not processed until a list contains it.
    EXPECT_TRUE(manager.noteWorkItemNeedsReprocessing(a));
    manager.setWorkItems({cover("c")});
    EXPECT_EQ(log.waitFor(5).last(), QStringLiteral("c"));
    manager.setWorkItems({a});
    const QStringList names = log.waitFor(6);
    EXPECT_EQ(names.mid(4), (QStringList{QStringLiteral("c"), QStringLiteral("a")}));
    EXPECT_FALSE(manager.noteWorkItemNeedsReprocessing(nullptr));
}

TEST_F(JQWorkManagerTest, AnEmptyListStopsAfterTheCurrentItem)
{
    const auto a = cover("a");
    holdOn = a;
    JQWorkManager manager(QStringLiteral("covers"), recordingBlock());
    manager.setWorkItems({a, cover("b")});
    holding.get_future().wait();
    // An empty list drops b but can't interrupt a, which is still held. The item z queued later
    // would come after b in the log if b had run.
    manager.setWorkItems({});
    release.set_value();
    EXPECT_EQ(log.waitFor(1), QStringList{QStringLiteral("a")});
    manager.setWorkItems({cover("z")});
    EXPECT_EQ(log.waitFor(2), (QStringList{QStringLiteral("a"), QStringLiteral("z")}));
}

TEST_F(JQWorkManagerTest, DestroyingTheManagerWaitsForTheRunningItemAndDropsTheRest)
{
    const auto a = cover("a");
    holdOn = a;
    // Held by pointer so that the test can choose the moment of destruction.
    auto manager = std::make_unique<JQWorkManager>(QStringLiteral("covers"), recordingBlock());
    manager->setWorkItems({a, cover("b")});
    holding.get_future().wait();
    // The release has to come from another thread, because reset() blocks this one until a has
    // finished. The pause lets the destructor begin waiting first.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.set_value();
    });
    manager.reset();
    // The work block ended before the destructor returned, and nothing ran after it.
    EXPECT_EQ(log.waitFor(0), QStringList{QStringLiteral("a")});
    // A thread must be joined before its object is destroyed, or the program is terminated.
    releaser.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.waitFor(0), QStringList{QStringLiteral("a")});
}

} // namespace
