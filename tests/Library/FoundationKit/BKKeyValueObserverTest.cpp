/*
 * Observes the title of small key-value objects and checks when the action runs, what it is given
 * and what ends the observation. Item is the observed side and Controller the owner side; both
 * derive from LifetimeOwner, so destroying either can end an observer. Tests that need to choose
 * the moment of destruction create these objects with new and delete them midway. Besides
 * isInvalidated(), the tests count the observers attached to an object to see that nothing stays
 * behind. The last test runs an action and the owner's destruction on two threads.
 */
#include "BKKeyValueObserver.h"
#include "BKObserverInvalidator.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"
#include "LifetimeOwner.h"

#include <QtCore/QMutex>
#include <QtCore/QStringList>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using foundation::KeyValueChange;
using foundation::KeyValueObject;
using foundation::KeyValueObservingOption;
using foundation::LifetimeOwner;
using foundation::Owned;

// An observed object that tells its observers before it goes.
class Item : public KeyValueObject, public LifetimeOwner {
public:
    QString title() const { return m_title; }
    void setTitle(const QString &title)
    {
        // The assignment runs inside changeValueForKey(), which is what lets observers hear of it;
        // setting m_title directly would go unnoticed.
        changeValueForKey(QStringLiteral("title"), [&] { m_title = title; });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Built once, on the first call, and shared by all items; the pointer returned stays valid
        // because the table is static.
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable().property(QStringLiteral("title"), &Item::title, &Item::setTitle);
        return &table;
    }

private:
    QString m_title;
};

// An owner that can report when its destructor body begins. The hook is optional, and an empty one
// is skipped.
class Controller : public LifetimeOwner {
public:
    ~Controller() override
    {
        if (atFirstStatementOfDestructor)
            atFirstStatementOfDestructor();
    }
    std::function<void()> atFirstStatementOfDestructor;
};

TEST(BKKeyValueObserverTest, InitialOptionRunsOnceDuringCreationWithTheObservedObject)
{
    Owned<Controller> controller;
    Owned<Item> item;
    // Set before observing, so the initial run has a value to deliver.
    item.setTitle(QStringLiteral("Dune"));
    QStringList seen;
    const auto observer = BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("title"), item, controller, KeyValueObservingOption::Initial | KeyValueObservingOption::New,
        [&](const KeyValueChange *change, LifetimeOwner *owner, BKKeyValueObserver &self) {
            EXPECT_EQ(owner, &controller);
            EXPECT_EQ(self.changingObject(), &item);
            EXPECT_EQ(self.keyPath(), QStringLiteral("title"));
            seen.append(change->newValue.toString());
        });
    // The action has already run when creation returns, without any change to the title since.
    EXPECT_EQ(seen, QStringList{QStringLiteral("Dune")});
    // The changing object is set only while the action runs.
    EXPECT_EQ(observer->changingObject(), nullptr);
    item.setTitle(QStringLiteral("Emma"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("Dune"), QStringLiteral("Emma")}));
}

TEST(BKKeyValueObserverTest, ObserverOfTwoObjectsOutlivesTheFirstAndEndsWithTheSecond)
{
    Owned<Controller> controller;
    // On the heap, so that the test can end each object's life separately.
    auto *first = new Owned<Item>;
    auto *second = new Owned<Item>;
    QList<KeyValueObject *> changed;
    const auto observer =
        BKKeyValueObserver::observerWithKeyPath(QStringLiteral("title"), {first, second}, controller, {},
                                                [&](const KeyValueChange *, LifetimeOwner *, BKKeyValueObserver &self) {
                                                    changed.append(self.changingObject());
                                                });
    // The description names the number of objects; after the first is deleted it switches to the
    // wording for a single one.
    EXPECT_TRUE(observer->description().contains(QStringLiteral("observing 'title' of 2 objects (including <")));
    first->setTitle(QStringLiteral("a"));
    // Only its address is compared once it is gone.
    const auto firstAddress = reinterpret_cast<quintptr>(first);
    delete first;
    EXPECT_FALSE(observer->isInvalidated());
    second->setTitle(QStringLiteral("b"));
    ASSERT_EQ(changed.size(), 2);
    // Comparing integers makes no base class adjustment, so the match needs the KeyValueObject
    // part to start where the Owned<Item> does. Item names it as its first base.
    EXPECT_EQ(reinterpret_cast<quintptr>(changed.at(0)), firstAddress);
    EXPECT_EQ(changed.at(1), second);
    EXPECT_TRUE(observer->description().contains(QStringLiteral("observing 'title' of <")));
    // With its last object gone the observer ends by itself and also detaches from the controller,
    // which is still alive.
    delete second;
    EXPECT_TRUE(observer->isInvalidated());
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(controller), 0u);
}

TEST(BKKeyValueObserverTest, ObservingItsOwnOwnerEndsWithTheOwner)
{
    auto *item = new Owned<Item>;
    int runs = 0;
    const auto observer = BKKeyValueObserver::observerWithKeyPath(QStringLiteral("title"), *item, *item,
                                                                  [&](auto *, auto *, auto &) { ++runs; });
    // No separate watcher of the object: the owner's own teardown ends the observation.
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(*item), 1u);
    item->setTitle(QStringLiteral("x"));
    delete item;
    EXPECT_TRUE(observer->isInvalidated());
    // The one run comes from setTitle(); destroying the item does not run the action.
    EXPECT_EQ(runs, 1);
}

TEST(BKKeyValueObserverTest, FiringByHandPassesTheGivenChangeAndStopsAfterInvalidate)
{
    Owned<Controller> controller;
    Owned<Item> item;
    Owned<Item> other;
    int runs = 0;
    const KeyValueChange *passed = nullptr;
    KeyValueObject *changing = nullptr;
    const auto observer = BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("title"), item, controller, [&](const KeyValueChange *change, auto *, auto &self) {
            ++runs;
            passed = change;
            changing = self.changingObject();
        });
    // The object handed in need not be an observed one: it is passed on as the changing object,
    // together with the null change.
    observer->fireActionWithObject(&other, nullptr);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(passed, nullptr);
    EXPECT_EQ(changing, &other);
    // The second call checks that invalidating twice does no harm. Afterwards neither firing by
    // hand nor a real change runs the action, so the count stays at 1.
    observer->invalidate();
    observer->invalidate();
    observer->fireActionWithObject(&item, nullptr);
    item.setTitle(QStringLiteral("after"));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(item), 0u);
    EXPECT_TRUE(observer->description().endsWith(QStringLiteral(" (invalidated)>")));
}

TEST(BKKeyValueObserverTest, EmptyObjectListGivesNoObserver)
{
    Owned<Controller> controller;
    // With nothing to observe, creation returns null instead of an observer that is already ended.
    EXPECT_EQ(BKKeyValueObserver::observerWithKeyPath(QStringLiteral("title"), QList<KeyValueObject *>(), controller,
                                                      {}, [](auto *, auto *, auto &) {}),
              nullptr);
}

// The owner is destroyed on another thread while an action runs: the teardown waits, so the action never sees a
// destroyed owner.
TEST(BKKeyValueObserverTest, OwnerDestroyedOnAnotherThreadWaitsForTheRunningAction)
{
    // The action and the owner's destructor write to the log from different threads.
    QMutex logMutex;
    QStringList log;
    const auto record = [&](const QString &entry) {
        QMutexLocker locker(&logMutex);
        log.append(entry);
    };
    Owned<Item> item;
    auto *controller = new Owned<Controller>;
    controller->atFirstStatementOfDestructor = [&] { record(QStringLiteral("owner destructor")); };
    // The first promise tells this thread that the action is under way, and the second holds the
    // action there until the teardown has been tried.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    const auto observer = BKKeyValueObserver::observerWithKeyPath(
        QStringLiteral("title"), item, *controller, [&](auto *, LifetimeOwner *owner, auto &) {
            // A promise can be set only once, so the action must run exactly once in this test.
            started.set_value();
            released.wait();
            record(owner == controller ? QStringLiteral("action ended") : QStringLiteral("wrong owner"));
        });
    // Fired by hand: the object itself is used on one thread at a time.
    std::thread changer([&] { observer->fireActionWithObject(&item, nullptr); });
    // Deleting the owner before the action had begun would test nothing, as there would be no
    // running action to wait for.
    started.get_future().wait();
    std::thread destroyer([controller] { delete controller; });
    // The pause cannot make a correct teardown fail; it only gives a wrong one time to log the
    // destructor first.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // room for a wrong early teardown
    // Has to come before the joins: the destroyer waits for the action, and the action waits for
    // this release.
    release.set_value();
    destroyer.join();
    changer.join();
    // The order is the proof: the action finished with its owner before the destructor's first
    // statement ran.
    EXPECT_EQ(log, (QStringList{QStringLiteral("action ended"), QStringLiteral("owner destructor")}));
    EXPECT_TRUE(observer->isInvalidated());
}

} // namespace
