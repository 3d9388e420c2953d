/*
 * Checks the functions that turn call numbers, Dewey numbers and language names into values fit
 * for sorting. Most tests run a table of inputs through one function and name the failing input in
 * the message. The call number keys are also used in a real sort, which shows that comparing them
 * as plain strings gives shelf order. The language tests depend on the process-wide default
 * locale, so their fixture sets it before each test and puts the system's back afterwards.
 */
#include "TWMediumSortKeys.h"

#include <QtCore/QLocale>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The fixed-width fields fill 80 columns, padded with spaces, and the remaining text starts at
// column 80. Remainders are therefore compared with each other and never with a field.
QString padded(const QString &fields, const QString &rest)
{
    return fields.leftJustified(80, u' ') + rest;
}

TEST(TWMediumSortKeys, LibraryOfCongressCallNumbersBecomeFixedWidthKeys)
{
    struct Case {
        const char *callNumber;
        QString key;
    };
    // Class letters take four columns from the left, the whole number four from the right, the
    // decimals two. A cutter has four columns for letters, ten digits filled up with zeros and one
    // for a suffix, so J38 becomes "J   3800000000 ". Longer parts are cut, as ABCDEF is to ABCD.
    // A number of five digits doesn't fit its field and goes to the remainder whole, and text that
    // doesn't start with capital letters comes back unchanged.
    const Case cases[] = {
        {"QA76.73.J38 2005", padded("QA  |  76|.73|J   3800000000 |", "2005")},
        // A one-digit decimal is read as an integer and widened, so .5 lies between .45 and .55.
        {"QA76.5", padded("QA  |  76|.50", "")},
        {"QA76.A1", padded("QA  |  76|.00|A   1000000000 |", "")},
        {"PS3545.I345.W2x 1990 v.2", padded("PS  |3545|.00|I   3450000000 |W   2000000000x|", "1990 v.2")},
        {"PS3545.5.I34x.W2", padded("PS  |3545|.50|I   3400000000x|W   2000000000 |", "")},
        {"ABCDEF1.2.Gabcdef12345678901234", padded("ABCD|   1|.20|Gabc1234567890 |", "")},
        {"QA76.73.J", padded("QA  |  76|.73|J   ", "")},
        {"QA.5", padded("QA  |", ".5")},
        {"QA12345.6", padded("QA  |", "12345.6")},
        {"123 ABC", "123 ABC"},
        {"qa76", "qa76"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TW::libraryOfCongressCallNumberForSorting(QString::fromUtf8(c.callNumber)), c.key) << c.callNumber;
    // A null and an empty QString compare equal, so the table above can't tell them apart and null
    // needs its own check.
    EXPECT_TRUE(TW::libraryOfCongressCallNumberForSorting(QString()).isNull());
}

TEST(TWMediumSortKeys, LibraryOfCongressKeysSortAsTheShelvesDo)
{
    // Sorting the raw strings would put QA76 before QA9, because '7' precedes '9'. In the keys the
    // numbers are right-aligned, "   9" against "  76", and a space sorts before any digit.
    const QStringList shelfOrder = {
        "B12.3", "QA9.1", "QA76.45", "QA76.5", "QA76.55", "QA76.73.J38 2005", "QA76.73.P98 1999", "QA760.1"};
    QStringList sorted = shelfOrder;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return TW::libraryOfCongressCallNumberForSorting(a) < TW::libraryOfCongressCallNumberForSorting(b);
    });
    EXPECT_EQ(sorted, shelfOrder);
}

TEST(TWMediumSortKeys, DeweyNumbersGetEightDecimals)
{
    struct Case {
        const char *dewey;
        const char *key;
    };
    // The decimals are filled up to eight, so 813.54 becomes 813.54000000 and whatever follows the
    // number stays behind it. Leading spaces are dropped, and text that doesn't start with a
    // number is left as it is.
    const Case cases[] = {
        {"813.54 KIN", "813.54000000 KIN"},
        {"  5", "5.00000000"},
        {"741.5973", "741.59730000"},
        {"FIC", "FIC"},
        {"B ROW", "B ROW"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TW::deweyDecimalForSorting(QString::fromUtf8(c.dewey)), QString::fromUtf8(c.key)) << c.dewey;
    EXPECT_TRUE(TW::deweyDecimalForSorting(QString()).isNull());
    EXPECT_TRUE(TW::deweyDecimalForSorting(QStringLiteral("")).isNull());
}

class TWDominantLanguage : public ::testing::Test {
protected:
    // Language names are looked up in the default locale, so the results would otherwise depend on
    // the machine that runs the tests.
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(TWDominantLanguage, TheLanguagesTextDecidesBeforeTheMarketplace)
{
    struct Case {
        const char *languages;
        const char *countryCode;
        const char *marketplaceLanguage;
        const char *expected;
    };
    // The fields are the languages text, the country code, the marketplace's language and the
    // expected code. A country code of zz with an empty marketplace language leaves the current
    // locale, en_US here, as the last resort.
    const Case cases[] = {
        // Named in the current locale, whatever the marketplace.
        {"English\nGerman", "de", "de", "en"},
        // Named in the marketplace's locale, compared without case and accents.
        {"Deutsch", "de", "de", "de"},
        {"FRANCAIS (Original)", "fr", "fr", "fr"},
        // The longest name that fits wins over a shorter one that also fits.
        {"Norwegian Nynorsk", "us", "en", "nn"},
        {"Norwegian", "us", "en", "no"},
        // No name fits: the marketplace's language, else the current locale's.
        {"Xyzzy", "de", "de", "de"},
        {"", "de", "de", "de"},
        {"", "zz", "", "en"},
        {"Japanese", "zz", "", "ja"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            TW::dominantLanguageCodeForLanguages(QString::fromUtf8(c.languages), c.countryCode, c.marketplaceLanguage),
            QString::fromUtf8(c.expected))
            << c.languages << " / " << c.countryCode;
}

TEST_F(TWDominantLanguage, TheCurrentLocaleNamesTheLanguagesToo)
{
    // Replaces the English default from SetUp. "Englisch" is neither an English name nor helped by
    // the us marketplace, so it can be matched through the German locale alone. TearDown undoes
    // the change.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(TW::dominantLanguageCodeForLanguages("Englisch", "us", "en"), "en");
    EXPECT_EQ(TW::dominantLanguageCodeForLanguages("Französisch", "us", "en"), "fr");
    EXPECT_EQ(TW::dominantLanguageCodeForLanguages("", "zz", ""), "de");
}

} // namespace
