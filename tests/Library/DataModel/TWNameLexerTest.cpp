/*
 * Checks how a text with one name per line is split into full name, last name, given names and
 * initials, and how trailing punctuation is removed. Expected results are written as NameParts and
 * turned into the same dictionaries that the lexer returns, so a missing key and an empty value
 * count as different. The tests also cover names for which no given part, or no name at all,
 * remains.
 */
#include "TWNameLexer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Null partial texts stand for a dictionary with only the full and the last name.
struct NameParts {
    const char *fullName;
    const char *lastName;
    // Null leaves both partial keys out of the dictionary, while "" puts them in with empty text.
    // The table uses the first for a line that is a single word and the second for names like "Dr.
    // Smith", whose title was removed.
    const char *partialName = nullptr;
    const char *partialInitial = nullptr;
};

QVariantMap dictionary(const NameParts &parts)
{
    QVariantMap map{{TWNameLexer::fullNameKey, QString::fromUtf8(parts.fullName)},
                    {TWNameLexer::lastNameKey, QString::fromUtf8(parts.lastName)}};
    // One check covers both keys, so a case that gives a partial name must give its initials as
    // well.
    if (parts.partialName) {
        map.insert(TWNameLexer::partialNameKey, QString::fromUtf8(parts.partialName));
        map.insert(TWNameLexer::partialInitialKey, QString::fromUtf8(parts.partialInitial));
    }
    return map;
}

TEST(TWNameLexerTest, SplitsNamesIntoCitationParts)
{
    // Particles such as "de la" join the last name unless nothing precedes them: in "van Gogh" the
    // first word becomes the given name. Titles and degrees are dropped, yet "Dr." alone is kept
    // and "MD PhD" gives no entry. Jr and III stay in the full name but not in the last name. A
    // letter outside the basic plane must give a whole character as its initial, not half of a
    // surrogate pair.
    const struct {
        const char *names;
        std::vector<NameParts> expected;
    } cases[] = {
        {"Vincent van Gogh", {{"Vincent van Gogh", "van Gogh", "Vincent", "V."}}},
        {"Jean de la Fontaine", {{"Jean de la Fontaine", "de la Fontaine", "Jean", "J."}}},
        {"Anne Marie van Dyck", {{"Anne Marie van Dyck", "van Dyck", "Anne Marie", "A.M."}}},
        {"van Gogh", {{"van Gogh", "Gogh", "van", "v."}}},
        // A particle with punctuation attached is a plain word.
        {"Anna van. Dyck", {{"Anna van. Dyck", "Dyck", "Anna van.", "A.v."}}},
        {"Martin Luther King, Jr.", {{"Martin Luther King Jr", "King", "Martin Luther", "M.L."}}},
        {"John Smith III", {{"John Smith III", "Smith", "John", "J."}}},
        {"Sir Elton John KBE", {{"Elton John", "John", "Elton", "E."}}},
        {"Jane Doe, Ph.D.", {{"Jane Doe", "Doe", "Jane", "J."}}},
        {"Mr. Ms. Smith", {{"Smith", "Smith", "", ""}}},
        {"Dr. Smith", {{"Smith", "Smith", "", ""}}},
        {"Dr. Smith Jr.", {{"Smith Jr", "Smith", "", ""}}},
        {"Jane Smith MS MBA Esq.", {{"Jane Smith", "Smith", "Jane", "J."}}},
        {"Dr.", {{"Dr.", "Dr."}}},
        {"Smith,", {{"Smith,", "Smith,"}}},
        {"MD PhD", {}},
        {"Smith,John", {{"Smith, John", "John", "Smith,", "S."}}},
        {"Smith ,   Jr.", {{"Smith Jr", "Smith", "", ""}}},
        {"Émile  Zola!?", {{"Émile Zola", "Zola", "Émile", "É."}}},
        {"A B\nC", {{"A B", "B", "A", "A."}, {"C", "C"}}},
        {"\n   \n\t\nA B\n", {{"A B", "B", "A", "A."}}},
        // Only horizontal space separates words; other line breaks stay inside them.
        {"A\u00a0B\u2003C", {{"A B C", "C", "A B", "A.B."}}},
        {"A\rB", {{"A\rB", "A\rB"}}},
        {"\U0001D504lice Smith", {{"\U0001D504lice Smith", "Smith", "\U0001D504lice", "\U0001D504."}}},
        {"", {}},
    };
    for (const auto &c : cases) {
        QList<QVariantMap> expected;
        for (const NameParts &parts : c.expected)
            expected.append(dictionary(parts));
        // The same "." separates the initials and ends them, so Anne Marie gives "A" "." "M" ".",
        // which is "A.M.".
        EXPECT_EQ(TWNameLexer::namePartDictionariesFromCompositeString(QString::fromUtf8(c.names), QStringLiteral("."),
                                                                       QStringLiteral(".")),
                  expected)
            << c.names;
    }
}

TEST(TWNameLexerTest, JoinsInitialsWithTheGivenSeparatorAndTerminator)
{
    // Takes the initials of the first name in the result. An empty result gives an invalid
    // QVariant, so a lexer that finds no name fails the comparison without crashing.
    const auto initials = [](const char *name, const char *separator, const char *terminator) {
        return TWNameLexer::namePartDictionariesFromCompositeString(
                   QString::fromUtf8(name), QString::fromUtf8(separator), QString::fromUtf8(terminator))
            .value(0)
            .value(TWNameLexer::partialInitialKey);
    };
    // The separator goes between initials and the terminator after the last one: "M" + ". " + "L"
    // + "." gives "M. L.".
    EXPECT_EQ(initials("Martin Luther King", ". ", "."), QStringLiteral("M. L."));
    EXPECT_EQ(initials("Martin Luther King", "", ""), QStringLiteral("ML"));
    // With the title removed no given name remains, so the text is empty and no lone terminator is
    // written.
    EXPECT_EQ(initials("Dr. King", ". ", "."), QString());
}

TEST(TWNameLexerTest, RemovesTrailingPunctuationOfTheLastWordOnly)
{
    // "King," keeps its comma because it isn't the last word, and a last word made of punctuation
    // alone is removed from the list. Marks inside a word, as in O'Brien, stay. The final two
    // cases lie outside the basic plane: the emoji is a symbol and stays, the other is punctuation
    // and goes, so surrogate pairs must be judged as one character.
    const struct {
        QStringList words;
        QStringList expected;
    } cases[] = {
        {{}, {}},
        {{QStringLiteral("King,"), QStringLiteral("Jr.),")}, {QStringLiteral("King,"), QStringLiteral("Jr")}},
        {{QStringLiteral("King"), QStringLiteral("«…»")}, {QStringLiteral("King")}},
        {{QStringLiteral("O'Brien-")}, {QStringLiteral("O'Brien")}},
        {{QStringLiteral("Smith\U0001F600")}, {QStringLiteral("Smith\U0001F600")}},
        {{QStringLiteral("Smith\U00010100")}, {QStringLiteral("Smith")}},
    };
    for (const auto &c : cases) {
        // The function edits the list it is given, so it works on a copy and the message can still
        // show the original words.
        QStringList words = c.words;
        TWNameLexer::removeTrailingPunctuationFromLastNamePart(words);
        EXPECT_EQ(words, c.expected) << c.words.join(u'|').toStdString();
    }
}

} // namespace
