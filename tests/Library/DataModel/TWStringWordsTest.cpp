#include "TWStringWords.h"

#include <gtest/gtest.h>

namespace {

// Letters outside the Basic Multilingual Plane are two UTF-16 units each: Gothic, Deseret and mathematical bold.
TEST(TWStringWords, LettersBeyondTheBasicPlaneMakeWords)
{
    const struct {
        const char16_t *text;
        QStringList words;
    } cases[] = {
        {u"\U00010330\U00010331 and \U00010332", {u"\U00010330\U00010331"_qs, u"and"_qs, u"\U00010332"_qs}},
        {u"\U00010400\U00010428", {u"\U00010400\U00010428"_qs}},
        {u"(\U0001D400\U0001D401)", {u"\U0001D400\U0001D401"_qs}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TW::wordsOfString(QString::fromUtf16(c.text)), c.words) << QString::fromUtf16(c.text).toStdString();
}

} // namespace
