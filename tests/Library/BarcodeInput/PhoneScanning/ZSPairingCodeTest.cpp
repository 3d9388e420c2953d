/*
 * Checks the 13-digit pairing code: how random codes are built, which strings are accepted, what
 * the masked form shows and how codes compare. A random code starts with 99, has the version
 * digits 1, 3 and 7 at positions 2, 5 and 8, random digits at seven positions and an EAN-13 check
 * digit at the end. Parsing asks for 13 digits and a right check digit; reading the version asks
 * for the layout too.
 */
#include "ZSPairingCode.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

namespace {

TEST(ZSPairingCode, RandomCodesFollowTheLayoutAndUseEveryDigit)
{
    // Over 2,000 codes each random position shows every digit (a stuck or biased digit would not).
    QList<QSet<QChar>> digitsSeen(13);
    // With evenly spread digits, the chance that one of the seven random positions misses a digit
    // in 2000 draws is about 10^-90, so the test does not fail by accident.
    for (int i = 0; i < 2000; ++i) {
        const ZSPairingCode code = ZSPairingCode::randomPairingCode();
        const QString digits = code.codeString();
        ASSERT_EQ(digits.size(), 13);
        EXPECT_TRUE(digits.startsWith(QStringLiteral("991")));
        EXPECT_EQ(digits.at(5), u'3');
        EXPECT_EQ(digits.at(8), u'7');
        ASSERT_TRUE(ZSPairingCode::initWithString(digits).has_value()) << digits.toStdString();
        EXPECT_EQ(ZSPairingCode::versionFromScannedString(digits), QStringLiteral("137"));

        const QString masked = code.publicString();
        ASSERT_EQ(masked.size(), 13);
        // Four random digits are masked and the check digit with them; left visible, it would give
        // away one of the four once the other three were guessed.
        for (int position : {4, 7, 10, 11, 12})
            EXPECT_EQ(masked.at(position), u'-');
        for (int position : {0, 1, 2, 3, 5, 6, 8, 9})
            EXPECT_EQ(masked.at(position), digits.at(position));
        EXPECT_TRUE(code.matchesPublicString(masked));
        for (int position = 0; position < 13; ++position)
            digitsSeen[position].insert(digits.at(position));
    }
    for (int position : {3, 4, 6, 7, 9, 10, 11})
        EXPECT_EQ(digitsSeen[position].size(), 10) << "position " << position;
}

TEST(ZSPairingCode, AcceptsExactlyThirteenDigitsWithTheirCheckDigit)
{
    const struct {
        const char *text;
        bool accepted;
    } cases[] = {
        {"9780306406157", true},       // a product barcode: accepted, though not a pairing code
        {"9912435678901", true},       // layout and check digit right
        {"978030640615", false},       // twelve digits
        {"9780306406158", false},      // wrong check digit
        {"978030640615712345", false}, // eighteen digits
        {"97803064O6157", false},      // a letter where a digit belongs
        {"", false},
    };
    for (const auto &c : cases) {
        const auto code = ZSPairingCode::initWithString(QString::fromLatin1(c.text));
        EXPECT_EQ(code.has_value(), c.accepted) << c.text;
        if (code)
            EXPECT_EQ(code->codeString(), QString::fromLatin1(c.text));
    }
}

TEST(ZSPairingCode, VersionOnlyFromCodesThatFollowTheLayout)
{
    const struct {
        const char *text;
        const char *version; // null: none
    } cases[] = {
        {"9912435678901", "137"},   {"9780306406157", nullptr}, // does not start with 99
        {"9912345678909", nullptr},                             // the version positions spell 147
        {"9912435678902", nullptr},                             // wrong check digit
        {"991243567890", nullptr},
    };
    // For 9912435678901 positions 2, 5 and 8 hold 1, 3 and 7. A null entry in the table expects an
    // empty result.
    for (const auto &c : cases)
        EXPECT_EQ(ZSPairingCode::versionFromScannedString(QString::fromLatin1(c.text)),
                  c.version ? QString::fromLatin1(c.version) : QString())
            << c.text;
}

TEST(ZSPairingCode, EqualityHashAndDescription)
{
    const auto a = ZSPairingCode::initWithString(QStringLiteral("9912435678901"));
    const auto b = ZSPairingCode::initWithString(QStringLiteral("9912435678901"));
    const auto other = ZSPairingCode::initWithString(QStringLiteral("9780306406157"));
    ASSERT_TRUE(a && b && other);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(qHash(*a), qHash(*b));
    EXPECT_FALSE(*a == *other);
    EXPECT_EQ(a->publicString(), QStringLiteral("9912-35-78---"));
    EXPECT_EQ(a->description(), QStringLiteral("<ZSPairingCode 9912435678901>"));
    // The set works only if equal codes hash alike: a and b fall together, which leaves two
    // entries.
    QSet<ZSPairingCode> set{*a, *b, *other};
    EXPECT_EQ(set.size(), 2);
}

} // namespace
