/*
 * Tests a map that refers to its objects weakly and can also hold placeholders, which stand for a
 * key without any object. The shared_ptrs in each test decide how long an object lives, and the
 * map's answers have to follow them.
 */
#include "WeakValueMap.h"

#include <QtCore/QString>
#include <gtest/gtest.h>

using foundation::WeakValueMap;
using State = WeakValueMap<QString, int>::State;

TEST(WeakValueMapTest, DistinguishesLiveObjectsPlaceholdersAndGoneObjects)
{
    WeakValueMap<QString, int> map;
    auto live = std::make_shared<int>(1);
    auto doomed = std::make_shared<int>(2);
    map.setObject(QStringLiteral("live"), live);
    map.setObject(QStringLiteral("doomed"), doomed);
    map.setPlaceholder(QStringLiteral("given up"));
    // Drops the sole owner, so the entry turns Absent without any call to the map.
    doomed.reset();

    EXPECT_EQ(map.state(QStringLiteral("live")), State::Live);
    EXPECT_EQ(map.object(QStringLiteral("live")), live);
    EXPECT_EQ(map.state(QStringLiteral("doomed")), State::Absent);
    EXPECT_EQ(map.object(QStringLiteral("doomed")), nullptr);
    EXPECT_EQ(map.state(QStringLiteral("given up")), State::Placeholder);
    EXPECT_TRUE(map.isPlaceholder(QStringLiteral("given up")));
    EXPECT_EQ(map.object(QStringLiteral("given up")), nullptr);
    EXPECT_EQ(map.state(QStringLiteral("never")), State::Absent);
    // "live" and "given up" count; "doomed" no longer does.
    EXPECT_EQ(map.count(), 2);

    map.setObject(QStringLiteral("given up"), live);
    EXPECT_EQ(map.state(QStringLiteral("given up")), State::Live);
    // Setting null leaves the key Absent, not a placeholder.
    map.setObject(QStringLiteral("given up"), nullptr);
    EXPECT_EQ(map.state(QStringLiteral("given up")), State::Absent);
    map.remove(QStringLiteral("live"));
    EXPECT_EQ(map.state(QStringLiteral("live")), State::Absent);
    // One owner remains, the local variable, although the object had been stored under two keys.
    EXPECT_EQ(live.use_count(), 1) << "the map never holds an object strongly";
}

TEST(WeakValueMapTest, GoneEntriesAreSweptWhileLiveOnesAndPlaceholdersStay)
{
    WeakValueMap<QString, int> map;
    auto keeper = std::make_shared<int>(0);
    map.setObject(QStringLiteral("keeper"), keeper);
    map.setPlaceholder(QStringLiteral("placeholder"));
    for (int i = 0; i < 10000; ++i)
        map.setObject(QString::number(i), std::make_shared<int>(i)); // gone at once
    // The 10000 temporaries each died with their own statement, leaving the keeper and the
    // placeholder.
    EXPECT_EQ(map.count(), 2);
    EXPECT_EQ(map.object(QStringLiteral("keeper")), keeper);
    EXPECT_TRUE(map.isPlaceholder(QStringLiteral("placeholder")));
    map.clear();
    EXPECT_EQ(map.state(QStringLiteral("keeper")), State::Absent);
}
