/*
 * Checks that frame image names are ordered by the number after their last dash, first pair by
 * pair and then as the predicate of a sort.
 */
#include "TWFramePathComparison.h"

#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <algorithm>

TEST(TWFramePathComparison, ComparesTheNumberAfterTheLastDash)
{
    // The result is compared exactly, so a plain difference such as 10 - 2 = 8 would fail even
    // with the right sign. The row with twenty nines is too large for a 64-bit integer and must
    // still sort after 1, not wrap round or fall back to 0.
    const struct {
        const char *left;
        const char *right;
        int order;
    } cases[] = {
        {"importing-2.png", "importing-10.png", -1},
        {"importing-10.png", "importing-2.png", 1},
        {"importing-7.png", "importing-7.png", 0},
        {"hud-radiowaves-1.png", "hud-radiowaves-12.png", -1},
        // Only the number counts, not the rest of the name or the extension.
        {"a-3.png", "b-3.tiff", 0},
        {"frames/importing-9", "importing-11.png", -1},
        // A last part that is no number counts as 0; digits count up to the first other character.
        {"importing-x.png", "importing-1.png", -1},
        {"importing-4b.png", "importing-3.png", 1},
        {"importing.png", "importing-1.png", -1},
        {"importing-99999999999999999999.png", "importing-1.png", 1},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(TW::compareFramePath(QString::fromLatin1(entry.left), QString::fromLatin1(entry.right)), entry.order)
            << entry.left << " vs " << entry.right;
}

TEST(TWFramePathComparison, SortsTwelveFramesInNumericOrder)
{
    QStringList names;
    for (int number = 1; number <= 12; ++number)
        names.append(QStringLiteral("importing-%1.png").arg(number));
    std::sort(names.begin(), names.end()); // name order: 1, 10, 11, 12, 2, ...
    ASSERT_EQ(names.at(1), QStringLiteral("importing-10.png"));
    // The test is "less than 0" because std::sort needs a strict order; "at most 0" would call
    // equal names smaller than each other.
    std::sort(names.begin(), names.end(),
              [](const QString &a, const QString &b) { return TW::compareFramePath(a, b) < 0; });
    for (int index = 0; index < 12; ++index)
        EXPECT_EQ(names.at(index), QStringLiteral("importing-%1.png").arg(index + 1));
}
