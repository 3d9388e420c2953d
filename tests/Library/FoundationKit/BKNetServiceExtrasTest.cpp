/*
 * Checks helpers for network service names of the form "identifier|readable name": splitting them,
 * ordering them by the readable part, and shortening a name so that it fits into 63 bytes of
 * UTF-8.
 */
#include "BKNetServiceExtras.h"

#include <gtest/gtest.h>

namespace {

TEST(BKNetServiceExtrasTest, SplitsServiceNames)
{
    // Only the first bar separates; the second one stays in the readable part.
    const QString name = QStringLiteral("6F1C-22|Anna's Library|old");
    EXPECT_EQ(BK::netServiceNameLibraryUUIDPortion(name), QStringLiteral("6F1C-22"));
    EXPECT_EQ(BK::netServiceNameHumanReadablePortion(name), QStringLiteral("Anna's Library|old"));
    // Without a bar both portions are empty; the text is not taken for a readable name.
    EXPECT_EQ(BK::netServiceNameLibraryUUIDPortion(QStringLiteral("no bar")), QStringLiteral(""));
    EXPECT_EQ(BK::netServiceNameHumanReadablePortion(QStringLiteral("no bar")), QStringLiteral(""));
}

TEST(BKNetServiceExtrasTest, ComparesReadableNamesFirst)
{
    EXPECT_EQ(BK::netServiceNameCompareHumanReadablePortionFirst(QStringLiteral("B|anna"), QStringLiteral("A|Ben")),
              -1);
    // The readable parts differ only in case, so the part before the bar decides, and B comes
    // after A.
    EXPECT_EQ(BK::netServiceNameCompareHumanReadablePortionFirst(QStringLiteral("B|anna"), QStringLiteral("A|ANNA")),
              1);
    EXPECT_EQ(BK::netServiceNameCompareHumanReadablePortionFirst(QStringLiteral("A|anna"), QStringLiteral("A|anna")),
              0);
}

TEST(BKNetServiceExtrasTest, TruncatesNamesToFitAServiceName)
{
    EXPECT_EQ(BK::stringWithEverythingAfterPossesiveTruncated(QStringLiteral("Anna's Library")),
              QStringLiteral("Anna"));
    EXPECT_EQ(BK::stringWithEverythingAfterPossesiveTruncated(QStringLiteral("Annas Library")),
              QStringLiteral("Annas Library"));
    // The possessive is cut although the full name, at 14 bytes, would fit.
    EXPECT_EQ(BK::stringPossiblyTruncatedTo63OctetsForNetServiceName(QStringLiteral("Anna's Library")),
              QStringLiteral("Anna"));
    // Cutting leaves nothing here, and a dash stands in for the empty name.
    EXPECT_EQ(BK::stringPossiblyTruncatedTo63OctetsForNetServiceName(QStringLiteral("'s ")), QStringLiteral("-"));
    // Up to 55 bytes pass unchanged. One more is cut back to 55 and gains an ellipsis of 3 bytes,
    // 58 in all.
    EXPECT_EQ(BK::stringPossiblyTruncatedTo63OctetsForNetServiceName(QString(55, u'a')), QString(55, u'a'));
    EXPECT_EQ(BK::stringPossiblyTruncatedTo63OctetsForNetServiceName(QString(56, u'a')),
              QString(55, u'a') + QStringLiteral("\u2026"));

    // 20 emoji are 80 bytes: whole ones are dropped until 13 (52 bytes) remain, and the result is valid UTF-8.
    QString emoji;
    for (int i = 0; i < 20; ++i)
        emoji += QStringLiteral("\U0001F600");
    const QString cut = BK::stringPossiblyTruncatedTo63OctetsForNetServiceName(emoji);
    // Each emoji takes two QChars, so 13 of them are 26. They fill 52 bytes, or 55 with the
    // ellipsis; a fourteenth would bring the text to 56, over the 55 allowed.
    EXPECT_EQ(cut, emoji.left(26) + QStringLiteral("\u2026"));
    EXPECT_LE(cut.toUtf8().size(), 63);
    EXPECT_EQ(QString::fromUtf8(cut.toUtf8()), cut);
}

} // namespace
