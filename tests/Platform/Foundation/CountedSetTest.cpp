/*
 * Feeds a counted collection of strings with repeats, then removes, re-adds and clears, comparing
 * counts and iteration order between the steps.
 */
#include "CountedSet.h"

#include <gtest/gtest.h>

using foundation::CountedSet;

TEST(CountedSetTest, CountsAdditionsAndRemovalsAndIteratesInFirstAdditionOrder)
{
    CountedSet<QString> set;
    for (const char *type : {"book", "movie", "book", "game", "book", "movie"})
        set.add(QString::fromLatin1(type));
    // Six additions but three distinct elements: repeats raise an element's own count, not the
    // size.
    EXPECT_EQ(set.count(), 3);
    EXPECT_EQ(set.countForObject(QStringLiteral("book")), 3);
    EXPECT_EQ(set.countForObject(QStringLiteral("movie")), 2);
    EXPECT_EQ(set.countForObject(QStringLiteral("music")), 0);
    EXPECT_EQ(set.values(), (QList<QString>{"book", "movie", "game"}));

    // "game" was added once, so one removal takes it out. "music" was never added, so nothing may
    // change. "book" drops from 3 to 2 and stays.
    set.remove(QStringLiteral("game"));
    set.remove(QStringLiteral("music"));
    set.remove(QStringLiteral("book"));
    EXPECT_FALSE(set.contains(QStringLiteral("game")));
    EXPECT_EQ(set.countForObject(QStringLiteral("book")), 2);
    EXPECT_EQ(set.countForObject(QStringLiteral("movie")), 2) << "counts stay with their element after removals";

    set.add(QStringLiteral("game"));
    QStringList iterated;
    for (const QString &element : set)
        iterated << element;
    EXPECT_EQ(iterated, (QStringList{"book", "movie", "game"})) << "an element that left comes back at the end";

    set.clear();
    EXPECT_TRUE(set.isEmpty());
}
