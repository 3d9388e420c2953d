/*
 * Checks that an ordered set keeps values in order of first appearance, refuses repeats and keeps
 * its index lookup in step as items are inserted and removed. It also covers element types
 * compared by value or by pointer.
 */
#include "OrderedSet.h"

#include <QtCore/QVariantMap>
#include <gtest/gtest.h>

#include <memory>

using foundation::OrderedSet;

TEST(OrderedSetTest, KeepsFirstAppearanceOrderAndIndexesAfterChanges)
{
    OrderedSet<QString> set{QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    EXPECT_EQ(set.values(), (QList<QString>{"b", "a", "c"}));
    EXPECT_FALSE(set.append(QStringLiteral("a")));
    EXPECT_TRUE(set.insert(0, QStringLiteral("z")));
    // A refused insert does not move the existing item: "c" stays last instead of going to index
    // 2.
    EXPECT_FALSE(set.insert(2, QStringLiteral("c")));
    EXPECT_EQ(set.values(), (QList<QString>{"z", "b", "a", "c"}));

    EXPECT_TRUE(set.remove(QStringLiteral("b")));
    EXPECT_FALSE(set.remove(QStringLiteral("b")));
    // Two removals shift what follows: "c" goes from index 3 to 2 to 1, so stored positions must
    // be renumbered.
    set.removeAt(0);
    EXPECT_EQ(set.values(), (QList<QString>{"a", "c"}));
    EXPECT_EQ(set.indexOf(QStringLiteral("a")), 0);
    EXPECT_EQ(set.indexOf(QStringLiteral("c")), 1);
    EXPECT_EQ(set.indexOf(QStringLiteral("z")), -1);
    EXPECT_TRUE(set.append(QStringLiteral("b")));
    EXPECT_EQ(set.indexOf(QStringLiteral("b")), 2);

    // "c" is already present and keeps index 1; "d" goes to the end.
    set.unite({QStringLiteral("c"), QStringLiteral("d")});
    EXPECT_EQ(set.values(), (QList<QString>{"a", "c", "b", "d"}));
    set.clear();
    EXPECT_TRUE(set.isEmpty());
    EXPECT_FALSE(set.contains(QStringLiteral("a")));
}

TEST(OrderedSetTest, EqualityNeedsTheSameOrder)
{
    // The repeated 1 is dropped, leaving 1, 2.
    EXPECT_EQ((OrderedSet<int>{1, 2}), OrderedSet<int>::fromList({1, 2, 1}));
    EXPECT_FALSE((OrderedSet<int>{1, 2}) == (OrderedSet<int>{2, 1}));
}

TEST(OrderedSetTest, HoldsValuesWithoutAHashLikeDictionariesAndObjectsByIdentity)
{
    const QVariantMap first{{QStringLiteral("asin"), QStringLiteral("B000")}};
    const QVariantMap second{{QStringLiteral("asin"), QStringLiteral("B001")}};
    OrderedSet<QVariantMap> dictionaries;
    dictionaries.append(first);
    dictionaries.append(second);
    // A separate map with the same content as the first counts as a repeat, so the count stays 2.
    dictionaries.append(QVariantMap{{QStringLiteral("asin"), QStringLiteral("B000")}});
    EXPECT_EQ(dictionaries.count(), 2);
    EXPECT_EQ(dictionaries.indexOf(second), 1);

    auto a = std::make_shared<int>(7);
    auto b = std::make_shared<int>(7);
    // Both pointers hold 7 but have different addresses, so a and b are distinct and only the
    // second a is dropped.
    OrderedSet<std::shared_ptr<int>> objects{a, b, a};
    EXPECT_EQ(objects.count(), 2);
    EXPECT_EQ(objects.indexOf(b), 1);
}
