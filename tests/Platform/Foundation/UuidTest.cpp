/*
 * Checks the generator of UUID strings and the test for their canonical form, 8-4-4-4-12
 * hexadecimal digits with hyphens and no braces.
 */
#include "Uuid.h"

#include <QtCore/QSet>
#include <gtest/gtest.h>

using namespace foundation;

TEST(UuidTest, NewUuidsAreCanonicalUpperCaseAndDistinct)
{
    QSet<QString> seen;
    for (int i = 0; i < 100; ++i) {
        const QString uuid = uuidString();
        EXPECT_TRUE(isCanonicalUuidString(uuid)) << qPrintable(uuid);
        // Needs its own check, as the canonical test lets lower case through too.
        EXPECT_EQ(uuid, uuid.toUpper());
        seen.insert(uuid);
    }
    // A set drops duplicates, so 100 entries mean no repeats.
    EXPECT_EQ(seen.size(), 100);
}

TEST(UuidTest, OnlyTheCanonicalFormPasses)
{
    const struct {
        const char *text;
        bool canonical;
    } cases[] = {
        {"1B4E28BA-2FA1-11D2-883F-0016D3CCA427", true},    {"1b4e28ba-2fa1-11d2-883f-0016d3cca427", true},
        {"{1B4E28BA-2FA1-11D2-883F-0016D3CCA427}", false}, {"1B4E28BA2FA111D2883F0016D3CCA427", false},
        {"1B4E28BA-2FA1-11D2-883F-0016D3CCA42", false},    {"1B4E28BA-2FA1-11D2-883F-0016D3CCA4277", false},
        {"1B4E28BA-2FA1-11D2-883F_0016D3CCA427", false},   {"1B4E28BA-2FA1-11D2-883G-0016D3CCA427", false},
        {"../../../../etc/passwd-0016D3CCA427xx", false},  {"", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isCanonicalUuidString(QString::fromLatin1(c.text)), c.canonical) << c.text;
    // Kept out of the table because Latin-1 cannot carry this character, which Unicode counts as a
    // digit.
    EXPECT_FALSE(isCanonicalUuidString(QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA42\u0661")))
        << "an Arabic-Indic digit";
}
