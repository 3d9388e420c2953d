/*
 * Pins down two string helpers with tables of inputs and exact results: folding, which removes the
 * case, accent and width differences picked by option flags, and a natural-order comparison that
 * ignores case. The comparison is also called from several threads at once. That test changes the
 * process-wide default locale, so it sets the locale before its first comparison and puts the
 * system locale back at the end.
 */
#include "StringFolding.h"

#include <QtCore/QLocale>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace foundation;

TEST(StringFoldingTest, FoldsTheDifferencesTheOptionsName)
{
    const FoldingOptions all =
        FoldingOption::CaseInsensitive | FoldingOption::DiacriticInsensitive | FoldingOption::WidthInsensitive;
    struct Case {
        QString input;
        FoldingOptions options;
        QString expected;
    };
    // Half-width katakana carry the voicing mark as a separate character. Width folding joins the
    // pair into one letter, and adding diacritic folding then drops the mark, so the same input
    // has two expected results.
    const Case cases[] = {
        {QStringLiteral("Café"), FoldingOption::DiacriticInsensitive, QStringLiteral("Cafe")},
        {QStringLiteral("Cafe\u0301"), {}, QStringLiteral("Café")}, // composed even without options
        {QStringLiteral("ÉCOLE Ångström"), FoldingOption::CaseInsensitive, QStringLiteral("école ångström")},
        {QStringLiteral("ÉCOLE Ångström"), all, QStringLiteral("ecole angstrom")},
        {QStringLiteral("Ｂｒａｍｂｌｙ　３"), FoldingOption::WidthInsensitive, QStringLiteral("Brambly 3")},
        {QStringLiteral("Ｂｒａｍｂｌｙ"), all, QStringLiteral("brambly")},
        {QStringLiteral("ｶﾞ"), FoldingOption::WidthInsensitive, QStringLiteral("ガ")},
        {QStringLiteral("ｶﾞ"), all, QStringLiteral("カ")},
        {QStringLiteral("Ｂ"), FoldingOption::CaseInsensitive, QStringLiteral("ｂ")}, // width kept
        {QStringLiteral("İstanbul"), all, QStringLiteral("istanbul")},
        {QStringLiteral("한국어"), all, QStringLiteral("한국어")},   // Hangul syllables come back composed
        {QStringLiteral("Øresund"), all, QStringLiteral("øresund")}, // a letter, not a letter with a mark
        {QStringLiteral("STRASSE Straße"), FoldingOption::CaseInsensitive, QStringLiteral("strasse straße")},
        {QString(), all, QString()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(foldedString(c.input, c.options), c.expected) << qPrintable(c.input);
}

TEST(StringFoldingTest, LocalizedStandardCompareIsNaturalAndCaseInsensitive)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    struct Case {
        QString a;
        QString b;
        int sign;
    };
    // Runs of digits compare by value: 010 counts as ten and sorts after 9, although the character
    // 0 comes before 9.
    const Case cases[] = {
        {QStringLiteral("File 9"), QStringLiteral("File 10"), -1},
        {QStringLiteral("x2"), QStringLiteral("x10"), -1},
        {QStringLiteral("Volume 010"), QStringLiteral("Volume 9"), 1},
        {QStringLiteral("avocado"), QStringLiteral("Banana"), -1},
        {QStringLiteral("Zebra"), QStringLiteral("avocado"), 1},
        {QStringLiteral("title"), QStringLiteral("TITLE"), 0},
        {QStringLiteral("élan"), QStringLiteral("elan"), 1},
        {QString(), QStringLiteral("a"), -1},
    };
    // Reduces a result to -1, 0 or 1, so the tables don't depend on its magnitude.
    const auto sign = [](int value) { return (value > 0) - (value < 0); };
    for (const Case &c : cases) {
        EXPECT_EQ(sign(localizedStandardCompare(c.a, c.b)), c.sign) << qPrintable(c.a) << " vs " << qPrintable(c.b);
        // Swapping the operands must flip the sign, and equal strings must stay at 0.
        EXPECT_EQ(sign(localizedStandardCompare(c.b, c.a)), -c.sign) << qPrintable(c.b) << " vs " << qPrintable(c.a);
    }

    // Atomic because four threads add to it. Each pair, such as "Item 9" and "item 10", must
    // compare as negative; otherwise the condition adds 1. The total is read only after the joins.
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i)
                wrong += localizedStandardCompare(QStringLiteral("Item %1").arg(i),
                                                  QStringLiteral("item %1").arg(i + 1)) >= 0;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
    QLocale::setDefault(QLocale::system());
}
