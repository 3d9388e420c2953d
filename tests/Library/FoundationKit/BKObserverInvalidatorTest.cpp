/*
 * Checks that observers tied to an owner are invalidated when that owner goes away, and before the
 * owner's own destructor body runs. The tests attach a counting adopter, and in one case real
 * notification and key-value observers, to a Shelf, then destroy the Shelf and look at the flags
 * and counters left behind. Shelf runs a hook inside its destructor, which lets a test see the
 * state at that exact moment. Observers report back to the invalidator at the end of their own
 * invalidation, so manual invalidation and owner teardown take the same path.
 */
#include "BKObserverInvalidator.h"
#include "BKAutoInvalidation.h"
#include "BKKeyValueObserver.h"
#include "BKNotificationObserver.h"
#include "KeyValueObject.h"
#include "LifetimeOwner.h"
#include "NotificationCenter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using foundation::LifetimeOwner;
using foundation::Owned;

// An adopter that counts its invalidations and can do something while being invalidated.
class CountingObserver : public BKAutoInvalidation {
public:
    // May be called by a test or by the invalidator. The flag is set before anything else happens,
    // so a repeated or nested call returns early and the counter records completed invalidations,
    // not calls.
    void invalidate() override
    {
        if (m_invalidated.exchange(true))
            return;
        ++invalidations;
        // A plain field, so a test reads it only after joining the thread that may have written
        // it.
        thread = std::this_thread::get_id();
        if (whileInvalidating)
            whileInvalidating();
        // Makes the owner let go of this observer when invalidate() was called by hand; without it
        // the attached count would not fall.
        BKObserverInvalidator::observerDidInvalidate(this);
    }
    bool isInvalidated() const { return m_invalidated; }

    std::atomic<int> invalidations = 0;
    std::thread::id thread;
    std::function<void()> whileInvalidating;

private:
    std::atomic<bool> m_invalidated = false;
};

// An owner whose destructor body runs a test's hook. The hook is a member, so it is still alive
// while the body executes.
class Shelf : public LifetimeOwner {
public:
    ~Shelf() override
    {
        if (atFirstStatementOfDestructor)
            atFirstStatementOfDestructor();
    }
    std::function<void()> atFirstStatementOfDestructor;
};

class Note : public foundation::KeyValueObject {
public:
    QVariant valueForKey(const QString &key) const override
    {
        // Serves the one observed key from the field and leaves other keys to the base class.
        // Setting the field announces nothing; a test sends the will/did change pair itself.
        return key == QLatin1String("text") ? QVariant(text) : KeyValueObject::valueForKey(key);
    }
    QString text;
};

const QString shelfChanged = QStringLiteral("ShelfChangedNotification");

TEST(BKObserverInvalidatorTest, OwnerTeardownInvalidatesEveryObserverBeforeItsDestructorAndNothingRunsAfterwards)
{
    Note note;
    int actions = 0;
    // Held by a raw pointer so that the test decides the exact point of destruction with delete.
    auto *shelf = new Owned<Shelf>;
    const auto notificationObserver = BKNotificationObserver::observerForName(
        shelfChanged, nullptr, *shelf, [&](auto *, auto *, auto &) { ++actions; });
    const auto keyValueObserver = BKKeyValueObserver::observerWithKeyPath(QStringLiteral("text"), note, *shelf,
                                                                          [&](auto *, auto *, auto &) { ++actions; });
    const auto counting = std::make_shared<CountingObserver>();
    BKObserverInvalidator::attachObserver(counting, *shelf);
    // Two of the three were attached by the factory functions, which received the shelf as owner;
    // just the counting one was attached by hand.
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(*shelf), 3u);

    foundation::NotificationCenter::defaultCenter().postNotification(shelfChanged);
    EXPECT_EQ(actions, 1);

    // Declared outside the hook because the shelf is gone when the result is compared. If the hook
    // never ran, the vector would stay empty and differ from the three expected values.
    std::vector<bool> seenInDestructor;
    shelf->atFirstStatementOfDestructor = [&] {
        seenInDestructor = {notificationObserver->isInvalidated(), keyValueObserver->isInvalidated(),
                            counting->isInvalidated()};
    };
    delete shelf;
    EXPECT_EQ(seenInDestructor, (std::vector<bool>{true, true, true}));
    EXPECT_EQ(counting->invalidations, 1);

    // Tries the three ways an action could still start: a posted notification, a key-value change
    // and a direct fireAction. The count must stay at the 1 reached before the delete.
    foundation::NotificationCenter::defaultCenter().postNotification(shelfChanged);
    note.willChangeValueForKey(QStringLiteral("text"));
    note.didChangeValueForKey(QStringLiteral("text"));
    notificationObserver->fireAction(nullptr);
    EXPECT_EQ(actions, 1);
}

TEST(BKObserverInvalidatorTest, ObserverInvalidatedByHandLeavesItsOwnerAtOnceAndIsNotInvalidatedAgain)
{
    auto owner = foundation::makeOwned<Shelf>();
    const auto early = std::make_shared<CountingObserver>();
    const auto late = std::make_shared<CountingObserver>();
    BKObserverInvalidator::attachObserver(early, *owner);
    BKObserverInvalidator::attachObserver(late, *owner);

    early->invalidate();
    // Two were attached and one withdrew, so the owner holds one before it is destroyed.
    EXPECT_EQ(BKObserverInvalidator::attachedObserverCount(*owner), 1u);
    owner.reset();
    EXPECT_EQ(early->invalidations, 1);
    EXPECT_EQ(late->invalidations, 1);
    // Detaching what is no longer attached, or was never attached, does nothing.
    BKObserverInvalidator::observerDidInvalidate(early.get());
    BKObserverInvalidator::observerDidInvalidate(nullptr);
}

TEST(BKObserverInvalidatorTest, TheAttachedObserverIsKeptAliveByItsOwner)
{
    std::weak_ptr<CountingObserver> weak;
    auto owner = foundation::makeOwned<Shelf>();
    {
        // The only strong reference in the test ends with this block, so the weak pointer can stay
        // valid afterwards only if the owner's side holds one.
        const auto observer = std::make_shared<CountingObserver>();
        weak = observer;
        BKObserverInvalidator::attachObserver(observer, *owner);
    }
    EXPECT_FALSE(weak.expired());
    owner.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(BKObserverInvalidatorTest, ThreadsAttachingToOneFreshOwnerShareOneInvalidator)
{
    // The race concerns the first attachment to an owner, so one owner gives one chance; repeating
    // with fresh owners gives fifty.
    for (int round = 0; round < 50; ++round) {
        auto owner = foundation::makeOwned<Shelf>();
        std::vector<std::shared_ptr<CountingObserver>> observers(4);
        std::atomic<int> ready = 0;
        std::vector<std::thread> threads;
        for (auto &observer : observers) {
            observer = std::make_shared<CountingObserver>();
            // The shared pointer is captured by value, giving the thread its own reference. The
            // vector already has its final size of 4, so reading size() while the loop fills in
            // elements is harmless.
            threads.emplace_back([&, observer] {
                ++ready;
                // Spins until all four threads have started, so that their attach calls overlap as
                // closely as possible.
                while (ready < int(observers.size())) {
                }
                BKObserverInvalidator::attachObserver(observer, *owner);
            });
        }
        for (auto &thread : threads)
            thread.join();
        // If two threads had each created an invalidator for the owner, observers held by the
        // losing one would be absent from this count.
        ASSERT_EQ(BKObserverInvalidator::attachedObserverCount(*owner), observers.size());
        owner.reset();
        for (const auto &observer : observers)
            ASSERT_EQ(observer->invalidations, 1);
    }
}

TEST(BKObserverInvalidatorTest, ObserversAreInvalidatedOnTheThreadThatReleasesTheOwnerLast)
{
    auto owner = foundation::makeOwned<Shelf>();
    const auto observer = std::make_shared<CountingObserver>();
    BKObserverInvalidator::attachObserver(observer, *owner);
    std::thread::id releasingThread;
    // Ownership moves into the thread's closure, so reset() there is the last release; the lambda
    // is mutable because reset() changes the captured pointer. Joining at once orders the writes
    // before the checks below.
    std::thread([&releasingThread, owner = std::move(owner)]() mutable {
        releasingThread = std::this_thread::get_id();
        owner.reset();
    }).join();
    EXPECT_EQ(observer->thread, releasingThread);
    EXPECT_EQ(observer->invalidations, 1);
}

TEST(BKObserverInvalidatorTest, ObserverAttachedDuringTeardownIsInvalidatedBeforeTheDestructorToo)
{
    bool lateInvalidatedInDestructor = false;
    const auto late = std::make_shared<CountingObserver>();
    {
        Owned<Shelf> shelf;
        const auto first = std::make_shared<CountingObserver>();
        // Attaches a second observer from inside the first one's invalidation, when the owner's
        // teardown is already under way.
        first->whileInvalidating = [&] { BKObserverInvalidator::attachObserver(late, shelf); };
        BKObserverInvalidator::attachObserver(first, shelf);
        shelf.atFirstStatementOfDestructor = [&] { lateInvalidatedInDestructor = late->isInvalidated(); };
    }
    EXPECT_TRUE(lateInvalidatedInDestructor);
    EXPECT_EQ(late->invalidations, 1);
}

TEST(BKObserverInvalidatorTest, ObserverAttachedAfterTheOwnersTeardownIsInvalidatedAtOnce)
{
    const auto late = std::make_shared<CountingObserver>();
    bool attachedAtOnce = false;
    {
        Owned<Shelf> shelf;
        // The destructor body runs after the owner's observers have been dealt with, so an
        // attachment here has no later teardown to wait for. The flag is read directly after the
        // call to show that attaching itself invalidated the observer.
        shelf.atFirstStatementOfDestructor = [&] {
            BKObserverInvalidator::attachObserver(late, shelf);
            attachedAtOnce = late->isInvalidated();
        };
    }
    EXPECT_TRUE(attachedAtOnce);
}

} // namespace
