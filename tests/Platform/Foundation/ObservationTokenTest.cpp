/*
 * Checks how long a key-value observation lives: until its token is dropped or invalidated, or
 * until the owner it is bound to goes. A small Counter announces changes of its one property, and
 * the tests count or collect deliveries to see when they stop.
 */
#include "ObservationToken.h"
#include "KeyValueObject.h"
#include "KeyValuePropertyTable.h"
#include "LifetimeOwner.h"

#include <gtest/gtest.h>

#include <thread>

using namespace foundation;

namespace {

class Counter : public KeyValueObject {
public:
    int value() const { return m_value; }
    void setValue(int value)
    {
        changeValueForKey(QStringLiteral("value"), [&] { m_value = value; });
    }

protected:
    const KeyValuePropertyTable *keyValueProperties() const override
    {
        // Static, so all counters share one table and the returned pointer stays valid.
        static const KeyValuePropertyTable table =
            KeyValuePropertyTable().property(QStringLiteral("value"), &Counter::value, &Counter::setValue);
        return &table;
    }

private:
    int m_value = 0;
};

class Owner : public LifetimeOwner {};

TEST(ObservationToken, ObservationEndsWithTheTokenItsOwnerOrByHand)
{
    Counter counter;
    int seen = 0;
    const auto count = [&seen](const KeyValueChange &) { ++seen; };

    auto dropped = counter.observe(QStringLiteral("value"), {}, count);
    auto byHand = counter.observe(QStringLiteral("value"), {}, count);
    auto owner = makeOwned<Owner>();
    // Only a weak pointer is kept here, so the owner alone holds this token alive.
    std::weak_ptr<ObservationToken> ownerBound = counter.observe(QStringLiteral("value"), {}, count, owner.get());
    EXPECT_FALSE(ownerBound.expired()) << "the owner keeps it";
    EXPECT_EQ(OwnerBoundObservation::attachedObservationCount(*owner), 1u);

    counter.setValue(1);
    EXPECT_EQ(seen, 3);

    dropped.reset();
    byHand->invalidate();
    EXPECT_TRUE(byHand->isInvalidated());
    counter.setValue(2);
    // Only the observation bound to the owner is left, which adds one to the earlier three.
    EXPECT_EQ(seen, 4);

    owner.reset();
    EXPECT_TRUE(ownerBound.expired());
    counter.setValue(3);
    EXPECT_EQ(seen, 4);
}

TEST(ObservationToken, InitialDeliveryAndSelfInvalidationAndAnObjectThatWentFirst)
{
    std::shared_ptr<ObservationToken> token;
    QVariantList values;
    {
        Counter counter;
        counter.setValue(7);
        token =
            counter.observe(QStringLiteral("value"), KeyValueObservingOption::Initial | KeyValueObservingOption::New,
                            [&](const KeyValueChange &change) {
                                values.append(change.newValue);
                                // The initial delivery, with 7, runs inside observe, before the
                                // token is assigned. Waiting for 8 ensures that there is a token
                                // to invalidate; 9 then goes unseen.
                                if (change.newValue == 8)
                                    token->invalidate();
                            });
        counter.setValue(8);
        counter.setValue(9);
    }
    EXPECT_EQ(values, (QVariantList{7, 8}));
    EXPECT_TRUE(token->isInvalidated());

    // The observed object goes before the token, which may then be dropped on another thread.
    auto counter = std::make_unique<Counter>();
    auto late = counter->observe(QStringLiteral("value"), {}, [](const KeyValueChange &) {});
    counter.reset();
    // Moved into the thread, so the last reference is dropped there, after the counter is gone.
    std::thread([late = std::move(late)]() mutable { late.reset(); }).join();
}

} // namespace
