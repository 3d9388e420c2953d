/*
 * Checks a printf-like formatter against exact text, fed either by a list of variants or by
 * variadic arguments. A parameterised table covers the conversions, and separate tests cover
 * argument kinds, limits on width and precision, and the text produced for maps and lists. Formats
 * with missing arguments or unknown conversions are expected to give defined output, not to fail.
 */
#include "StringWithFormat.h"

#include <gtest/gtest.h>

#include <limits>

using foundation::stringWithFormat;

namespace {

struct FormatCase {
    const char *format;
    QVariantList arguments;
    const char *expected;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the format string when it
// describes a parameter. It has to stay in the same namespace as FormatCase to be found.
void PrintTo(const FormatCase &c, std::ostream *out)
{
    *out << '"' << c.format << '"';
}

class StringWithFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(StringWithFormatTest, FormatsLikeThePlatform)
{
    const FormatCase &c = GetParam();
    EXPECT_EQ(stringWithFormat(QString::fromUtf8(c.format), c.arguments).toStdString(), c.expected);
}

// Some rows fix less obvious rules. 2.5 under %.0f gives 2 because a tie goes to the even digit,
// and -1 under %x prints as 32 bits. Text inserted for %@ is not scanned again, so its own %@ and
// %d survive.
INSTANTIATE_TEST_SUITE_P(
    Conversions, StringWithFormatTest,
    ::testing::Values(FormatCase{"%@ has %ld items", {QStringLiteral("Shelf"), 3}, "Shelf has 3 items"},
                      FormatCase{"%lu of %d", {qulonglong(18446744073709551615ULL), -4}, "18446744073709551615 of -4"},
                      FormatCase{"%s", {QByteArray("bytes")}, "bytes"},
                      FormatCase{"%.2f|%.0f|%.1f|%.3f", {3.14159, 2.5, 0.05, 1.0}, "3.14|2|0.1|1.000"},
                      FormatCase{"%08x %X %x", {255, 0xBEEF, -1}, "000000ff BEEF ffffffff"},
                      FormatCase{"100%% sure", {}, "100% sure"},
                      FormatCase{"%2$@ before %1$@", {QStringLiteral("one"), QStringLiteral("two")}, "two before one"},
                      FormatCase{"%@", {QStringLiteral("%@ %d stays")}, "%@ %d stays"},
                      FormatCase{"two stage %%@ then %@", {QStringLiteral("x")}, "two stage %@ then x"},
                      FormatCase{"%@ and %@", {QVariant(), true}, "(null) and 1"},
                      FormatCase{"[%5d|%-5d|%+d]", {42, 42, 42}, "[   42|42   |+42]"},
                      FormatCase{"%@", {0.5}, "0.5"},
                      FormatCase{"unknown %y kept", {}, "unknown %y kept"},
                      FormatCase{"trailing %", {}, "trailing %"},
                      FormatCase{"missing %@|%d", {}, "missing (null)|0"}));

TEST(StringWithFormat, VariadicArgumentsKeepTheirKinds)
{
    const char *cString = "c";
    EXPECT_EQ(stringWithFormat(QStringLiteral("%s-%ld-%lu-%@"), cString, 5L, 6UL, QStringLiteral("x")),
              QStringLiteral("c-5-6-x"));
    // The address differs from run to run, so only the prefix is checked.
    int value = 0;
    EXPECT_TRUE(stringWithFormat(QStringLiteral("%p"), &value).startsWith(QStringLiteral("0x")));
}

TEST(StringWithFormat, CapsWidthsAndPrecisions)
{
    // The smallest int has no positive counterpart in int, so it tests how a negative width is
    // turned into a padding size.
    const int minimum = std::numeric_limits<int>::min();
    const struct {
        const char *format;
        QVariantList arguments;
        const char *shown; // the text without its padding
        // Padding stops at 10000 characters. The capped %f row is 10002 long: the leading 0, the
        // point and 10000 decimals. A negative precision counts as none given, hence the usual six
        // decimals in 0.500000, which is 8 characters.
        qsizetype size;
    } cases[] = {
        {"%2147483647d", {7}, "7", 10000},
        {"%99999999999999999999d", {7}, "7", 10000},
        {"%300000000@", {QStringLiteral("x")}, "x", 10000},
        {"%*d", {minimum, 7}, "7", 10000},
        {"%*@", {qint64(-3) << 40, QStringLiteral("x")}, "x", 10000},
        {"%.2147483647s", {QStringLiteral("abc")}, "abc", 3},
        {"%.*s", {-1, QStringLiteral("abc")}, "abc", 3},
        {"%.*s", {2, QStringLiteral("abc")}, "ab", 2},
        {"%.2147483647f", {0.5}, nullptr, 10002},
        {"%.*f", {minimum, 0.5}, "0.500000", 8},
    };
    for (const auto &c : cases) {
        const QString text = stringWithFormat(QString::fromLatin1(c.format), c.arguments);
        EXPECT_EQ(text.size(), c.size) << c.format;
        // Trimming removes padding from either side. A null entry means that only the length is
        // checked.
        if (c.shown)
            EXPECT_EQ(text.trimmed().toStdString(), c.shown) << c.format;
    }
    // A negative width from an argument pads on the right.
    EXPECT_EQ(stringWithFormat(QStringLiteral("[%*d]"), QVariantList{-3, 7}), QStringLiteral("[7  ]"));
}

TEST(StringWithFormat, DescribesCollectionsInPropertyListStyle)
{
    // QVariantMap iterates in key order, so "key" precedes "n" however the entries are listed. The
    // value containing a space is quoted, while single words are not.
    const QVariantMap map{{QStringLiteral("key"), QStringLiteral("two words")}, {QStringLiteral("n"), 1}};
    EXPECT_EQ(foundation::descriptionOfValue(map), QStringLiteral("{\n    key = \"two words\";\n    n = 1;\n}"));
    EXPECT_EQ(foundation::descriptionOfValue(QVariantList{QStringLiteral("a"), 2}),
              QStringLiteral("(\n    a,\n    2\n)"));
}

} // namespace
