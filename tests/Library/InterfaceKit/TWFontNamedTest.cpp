/*
 * Asks for fonts by PostScript name and checks which family, weight and size come back. Known
 * names must lead to a given substitute, and an unknown one to the system font, still at the
 * requested size.
 */
#include "TWFontNamed.h"

#include <QtGui/QFontInfo>
#include <gtest/gtest.h>

// The substitutes must be installed, or the stamps would silently fall back to whatever the machine has.
TEST(TWFontNamed, NamedFontsResolveToInstalledFamilies)
{
    const struct {
        const char *postScriptName;
        const char *family;
        bool bold;
    } cases[] = {
        {"Courier-Bold", "Liberation Mono", true},
        {"AmericanTypewriter-Bold", "Liberation Mono", true},
        {"Helvetica", "Liberation Sans", false},
    };
    for (const auto &entry : cases) {
        const QFont font = TWFontNamed(QString::fromLatin1(entry.postScriptName), 20);
        // QFont repeats what was requested, while QFontInfo tells what the machine really matched,
        // so only the latter shows that the family is installed.
        const QFontInfo resolved(font);
        EXPECT_EQ(resolved.family(), QString::fromLatin1(entry.family)) << entry.postScriptName;
        EXPECT_EQ(resolved.bold(), entry.bold) << entry.postScriptName;
        EXPECT_EQ(font.pointSizeF(), 20);
    }
}

TEST(TWFontNamed, UnknownNameGivesTheSystemFontAtTheSize)
{
    const QFont font = TWFontNamed(QStringLiteral("NoSuchFont-Bold"), 9);
    EXPECT_EQ(font.family(), TWSystemFont(9).family());
    EXPECT_EQ(font.pointSizeF(), 9);
}
