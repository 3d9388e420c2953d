/*
 * Checks that a skeleton, which names date fields without fixing their order, becomes the pattern
 * a locale uses, and that a formatter built from it writes a date accordingly. patternForSkeleton
 * is tested directly beside the formatter, so a wrong pattern can be told from wrong formatting.
 * The second test covers the time zone and the null and empty inputs.
 */
#include "DateSkeletonFormatter.h"

#include <gtest/gtest.h>

using appkit::DateSkeletonFormatter;

namespace {

// Patterns and texts as the CLDR tables publish them for these locales (availableFormats MMMd and y, the
// stand-alone abbreviated weekday, which in German has no full stop); the generator keeps a skeleton's field widths.
TEST(DateSkeletonFormatterTest, SkeletonsBecomeTheLocalesOwnPatterns)
{
    struct Case {
        const char *locale;
        QString skeleton;
        QString pattern;
        QString text; // of Friday 12 March 2010, 15:00 UTC
    };
    // The same skeleton dLLL puts the day second in en_US and first in de_DE, and the stand-alone
    // LLL comes back as MMM because a day stands beside it.
    const Case cases[] = {
        {"en_US", QStringLiteral("dLLL"), QStringLiteral("MMM d"), QStringLiteral("Mar 12")},
        {"de_DE", QStringLiteral("dLLL"), QStringLiteral("d. MMM"), QStringLiteral("12. März")},
        {"ja_JP", QStringLiteral("dLLL"), QStringLiteral("M月d日"), QStringLiteral("3月12日")},
        {"en_US", QStringLiteral("ccc"), QStringLiteral("ccc"), QStringLiteral("Fri")},
        {"de_DE", QStringLiteral("ccc"), QStringLiteral("ccc"), QStringLiteral("Fr")},
        {"en_US", QStringLiteral("yyy"), QStringLiteral("yyy"), QStringLiteral("2010")},
    };
    const QDateTime date(QDate(2010, 3, 12), QTime(15, 0), QTimeZone::utc());
    for (const Case &test : cases) {
        const QLocale locale(QString::fromLatin1(test.locale));
        EXPECT_EQ(DateSkeletonFormatter::patternForSkeleton(test.skeleton, locale), test.pattern)
            << test.locale << " " << test.skeleton.toStdString();
        const DateSkeletonFormatter formatter(test.skeleton, locale, QTimeZone::utc());
        EXPECT_EQ(formatter.stringFromDate(date), test.text) << test.locale << " " << test.skeleton.toStdString();
    }
}

TEST(DateSkeletonFormatterTest, TheFormatterShowsTheDayOfItsTimeZone)
{
    // Tokyo is nine hours ahead, so 23:30 UTC on the 12th is already 08:30 on the 13th there.
    const QDateTime lateUtc(QDate(2010, 3, 12), QTime(23, 30), QTimeZone::utc());
    const DateSkeletonFormatter tokyo(QStringLiteral("dLLL"), QLocale(QStringLiteral("en_US")),
                                      QTimeZone("Asia/Tokyo"));
    EXPECT_EQ(tokyo.stringFromDate(lateUtc), QStringLiteral("Mar 13"));
    // A null date gives an empty string.
    EXPECT_EQ(tokyo.stringFromDate(QDateTime()), QString());
    const DateSkeletonFormatter empty(QString(), QLocale(QStringLiteral("en_US")));
    EXPECT_FALSE(empty.isValid());
}

} // namespace
