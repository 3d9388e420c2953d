/*
 * Runs the string helpers through tables of inputs and expected outputs, covering names, titles,
 * capitals, splitting, character sets, URL and calendar escaping, four-character codes and paths.
 * Most helpers are pure functions from string to string or list, so the tests share no state and
 * may run in any order. The tables fix the edge cases callers depend on, such as empty input,
 * characters outside the basic plane and text of exactly one line's length. Encoders with a
 * matching decoder are checked in both directions.
 */
#include "BKStringExtensions.h"

#include <KeyValueCoding.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One table row for helpers that take a single string; helpers with more arguments or a list
// result declare a local struct instead.
struct Case {
    QString input;
    QString expected;
};

TEST(BKStringExtensionsTest, OrdersNamesLastNameFirst)
{
    // The last word moves to the front, followed by a comma. A recognised suffix or a part in
    // parentheses is not a surname by itself, so it takes the word before it along: "King III"
    // moves as one. Text with nothing to move, such as a single word or a name ending in a space,
    // stays as it is.
    const Case cases[] = {
        {"John Smith", "Smith, John"},
        {"John Smith Jr.", "Smith Jr., John"},
        {"John Smith, Jr.", "Smith, Jr., John"},
        {"John Smith (editor)", "Smith (editor), John"},
        {"John Ronald Reuel Tolkien", "Tolkien, John Ronald Reuel"},
        {"Martin Luther King III", "King III, Martin Luther"},
        {"John Smith jr.", "jr., John Smith"}, // suffixes match exactly, case included
        {"Smith, John", "Smith, John"},
        {"Cher", "Cher"},
        {"John ", "John "},
        {"", ""},
        {" Smith", "Smith"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BK::stringByOrderingLastNameFirst(c.input), c.expected) << c.input.toStdString();
}

TEST(BKStringExtensionsTest, RemovesLeadingArticlesOfTheLanguage)
{
    // The article must be a whole word, so Theory keeps its first three letters, and letter case
    // does not matter. Articles belong to the given language: Der goes in German, while The stays
    // there. An unknown language changes nothing, and a code with a suffix such as no_NB still
    // finds its articles.
    const struct {
        QString title;
        QString language;
        QString expected;
    } cases[] = {
        {"The Hobbit", "en", "Hobbit"},
        {"the hobbit", "en", "hobbit"},
        {"THE HOBBIT", "en", "HOBBIT"},
        {"Theory of Everything", "en", "Theory of Everything"},
        {"A Tale of Two Cities", "en", "Tale of Two Cities"},
        {"The Hobbit", "xx", "The Hobbit"},
        {"The Hobbit", "de", "The Hobbit"},
        {"Der Zauberberg", "de", "Zauberberg"},
        {"L'Étranger", "fr", "Étranger"},
        {"L\u2019Étranger", "fr", "Étranger"},
        {"L'Étranger", "en", "L'Étranger"},
        {"Les Misérables", "fr", "Misérables"},
        {"Den siste", "no_NB", "siste"},
        {"The, Hobbit", "en", "Hobbit"}, // the punctuation after the article goes with it
        {"  The Hobbit", "en", "Hobbit"},
        {"The", "en", ""},
        {"", "en", ""},
        // Long titles: the next word may start beyond the first few dozen characters.
        {"The" + QString(70, u' ') + "Hobbit", "en", "Hobbit"},
        {"The" + QString(59, u' ') + "Hobbit", "en", "Hobbit"},
        {"The Hobbit, or There and Back Again, being the long way round and home again", "en",
         "Hobbit, or There and Back Again, being the long way round and home again"},
        {QString(70, u'x') + " The", "en", QString(70, u'x') + " The"},
        {"Der" + QString(61, u'-') + "Zauberberg", "de", "Zauberberg"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BK::stringByRemovingCommonPrefixedArticlesForLanguage(c.title, c.language), c.expected)
            << c.title.toStdString() << " / " << c.language.toStdString();
    }
}

TEST(BKStringExtensionsTest, CleansUpCapitalisationWordByWord)
{
    // Words wholly in capitals are left alone and lower-case words gain a capital. In mixed words
    // a run of capitals keeps just its first one: in hELLO the E stays and LLO is lowered, giving
    // hEllo, with the small h untouched. Spacing is preserved, doubled and trailing spaces
    // included.
    const Case cases[] = {
        {"McDONALD", "McDonald"},         {"NASA", "NASA"},   {"R2-D2", "R2-D2"},
        {"hello world", "Hello World"},   {"hELLO", "hEllo"}, {"the LORD of the RINGS", "The LORD Of The RINGS"},
        {"two  spaces ", "Two  Spaces "}, {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BK::iCapitalizedString(c.input), c.expected) << c.input.toStdString();
}

TEST(BKStringExtensionsTest, SplitsCompositeStringsAtEveryLineBreakCharacter)
{
    // Null and empty strings give an empty list, not a list holding one empty string.
    EXPECT_EQ(BK::componentsSeparatedByLinefeed(QString()), QStringList());
    EXPECT_EQ(BK::componentsSeparatedByLinefeed(QStringLiteral("")), QStringList());
    EXPECT_EQ(BK::componentsSeparatedByLinefeed(QStringLiteral("a")), QStringList{"a"});
    // Carriage return and line feed count as two separate breaks, which leaves an empty component
    // between them.
    EXPECT_EQ(BK::componentsSeparatedByLinefeed(QStringLiteral("a\r\nb")), (QStringList{"a", "", "b"}));
    EXPECT_EQ(BK::componentsSeparatedByLinefeed(QStringLiteral("a\nb\rc\u2028d\u2029e\u0085f\vg\fh")),
              (QStringList{"a", "b", "c", "d", "e", "f", "g", "h"}));
    // A trailing break is followed by an empty last component, so joining the list again would
    // restore the break.
    EXPECT_EQ(BK::componentsSeparatedByLinefeed(QStringLiteral("a\n")), (QStringList{"a", ""}));

    // Key paths reach the components too.
    EXPECT_EQ(foundation::valueForKeyPath(QStringLiteral("Anna\nBen"), QStringLiteral("componentsSeparatedByLinefeed")),
              QVariant(QVariantList{"Anna", "Ben"}));

    EXPECT_EQ(BK::firstCompositeStringComponent(QStringLiteral("Anna\nBen")), QStringLiteral("Anna"));
    EXPECT_EQ(BK::firstCompositeStringComponent(QStringLiteral("Anna\u2028Ben")), QStringLiteral("Anna"));
    EXPECT_EQ(BK::firstCompositeStringComponent(QStringLiteral("Anna Ben")), QStringLiteral("Anna Ben"));
    // A leading break makes the first component empty; the search does not move on to Ben.
    EXPECT_EQ(BK::firstCompositeStringComponent(QStringLiteral("\nBen")), QStringLiteral(""));
}

TEST(BKStringExtensionsTest, SplitsWordsKeepingQuotedPhrases)
{
    // Spaces separate words outside quotes only. A quote also ends the word before it, so a"b c"d
    // gives three parts without any space around the quotes. An unclosed quote runs to the end of
    // the text, phrases are trimmed, empty parts are dropped, and a tab is not a separator.
    const struct {
        QString input;
        QStringList expected;
    } cases[] = {
        {R"(lord of "the rings")", {"lord", "of", "the rings"}},
        {R"(  a   b  )", {"a", "b"}},
        {R"("one phrase)", {"one phrase"}},
        {R"(a "" b)", {"a", "b"}},
        {R"(a"b c"d)", {"a", "b c", "d"}},
        {R"(" lead" x)", {"lead", "x"}},
        {"tab\tstays", {"tab\tstays"}},
        {"", {}},
        {"\"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BK::componentsSeparatedIntoWordsConsideringQuotes(c.input), c.expected) << c.input.toStdString();
}

TEST(BKStringExtensionsTest, RemovesAndReplacesCharactersOfASet)
{
    // A set is a predicate over whole code points, not UTF-16 units, so it can name characters
    // beyond U+FFFF.
    const BK::CharacterSet digits = [](char32_t c) { return c >= U'0' && c <= U'9'; };
    const BK::CharacterSet emoji = [](char32_t c) { return c == U'\U0001F600'; };
    EXPECT_EQ(BK::stringByRemovingCharactersInSet(QStringLiteral("a1b22c"), digits), QStringLiteral("abc"));
    // Replacement works character by character: the two adjacent digits become two marks, not one.
    EXPECT_EQ(BK::stringByReplacingCharactersInSet(QStringLiteral("a1b22c"), digits, u'#'), QStringLiteral("a#b##c"));
    EXPECT_EQ(BK::stringByRemovingCharactersInSet(QStringLiteral("x\U0001F600y"), emoji), QStringLiteral("xy"));
    // The emoji takes two UTF-16 units but is one character, so a single underscore replaces it.
    // Working unit by unit would leave two marks or half a pair.
    EXPECT_EQ(BK::stringByReplacingCharactersInSet(QStringLiteral("x\U0001F600y"), emoji, u'_'), QStringLiteral("x_y"));

    // Without a character of the set the argument itself comes back, sharing its data.
    const QString plain = QString::fromLatin1("plain");
    EXPECT_TRUE(BK::stringByRemovingCharactersInSet(plain, digits).isSharedWith(plain));
    EXPECT_TRUE(BK::stringByReplacingCharactersInSet(plain, digits, u'#').isSharedWith(plain));
}

TEST(BKStringExtensionsTest, ContainsIgnoringCaseButNeverTheEmptyString)
{
    EXPECT_TRUE(BK::containsStringCaseInsensitive(QStringLiteral("The Hobbit"), QStringLiteral("hOBB")));
    EXPECT_FALSE(BK::containsStringCaseInsensitive(QStringLiteral("The Hobbit"), QStringLiteral("Shire")));
    // Differs from QString::contains, which finds the empty string in any text.
    EXPECT_FALSE(BK::containsStringCaseInsensitive(QStringLiteral("The Hobbit"), QStringLiteral("")));
    EXPECT_FALSE(BK::containsStringCaseInsensitive(QStringLiteral(""), QString()));
}

TEST(BKStringExtensionsTest, MakesCanonicalRandomUUIDs)
{
    // Anchored at both ends and limited to upper-case hex digits, so the braces and small letters
    // of QUuid's default text form would fail.
    const QRegularExpression canonical(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    const QString first = BK::stringWithRandomUUID();
    EXPECT_TRUE(canonical.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, BK::stringWithRandomUUID());
}

// Letters, digits and the four marks - . _ ~ pass through; the rest is written as percent escapes
// of its UTF-8 bytes. A space becomes %20, not a plus sign, and é takes two bytes and so two
// escapes.
TEST(BKStringExtensionsTest, EscapesURLQueryValues)
{
    // Expected values from Python: urllib.parse.quote(text, safe='').
    EXPECT_EQ(
        BK::stringEncodedForURLQueryParameter(QStringLiteral("a b&c=d/e?f#g[h]i!j*k'l(m)n;o:p@q+r$s,t%u\"v-w.x_y~zé")),
        QStringLiteral("a%20b%26c%3Dd%2Fe%3Ff%23g%5Bh%5Di%21j%2Ak%27l%28m%29n%3Bo%3Ap%40q%2Br%24s%2Ct%25u%22v-w."
                       "x_y~z%C3%A9"));
    EXPECT_EQ(BK::stringEncodedForURLQueryParameter(QStringLiteral("")), QStringLiteral(""));
}

TEST(BKStringExtensionsTest, EscapesCalendarTextAndFoldsFromTheEnd)
{
    // The expected value is a raw string, so its \n is a backslash and a letter: a real line break
    // must not survive in the encoded text.
    EXPECT_EQ(BK::vcalEncoded(QStringLiteral("a,b;c\"d\\e\nf")), QStringLiteral(R"(a\,b\;c\"d\\e\nf)"));

    // Lines are filled with 60 characters counted from the end, so the remainder comes first: 130
    // gives 10, 60 and 60.
    const QString encoded = BK::vcalEncoded(QString(130, u'a'));
    const QStringList lines = encoded.split(QStringLiteral("\r\n "));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0].size(), 10);
    EXPECT_EQ(lines[1].size(), 60);
    EXPECT_EQ(lines[2].size(), 60);

    // Exact multiples must not produce an empty first line: 60 characters stay unfolded and 120
    // give two lines.
    EXPECT_EQ(BK::vcalEncoded(QString(60, u'a')), QString(60, u'a'));
    EXPECT_EQ(BK::vcalEncoded(QString(120, u'a')).split(QStringLiteral("\r\n ")).size(), 2);
    // Escapes count toward the line length: 31 commas become 62 characters.
    EXPECT_EQ(BK::vcalEncoded(QString(31, u',')).split(QStringLiteral("\r\n ")).value(0), QStringLiteral("\\,"));
}

TEST(BKStringExtensionsTest, FoldingNeverSplitsASurrogatePair)
{
    // 62 UTF-16 units whose fold point (index 2) falls inside the emoji at index 1.
    const QString text = QStringLiteral("a\U0001F600") + QString(59, u'a');
    const QStringList lines = BK::vcalEncoded(text).split(QStringLiteral("\r\n "));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("a"));
    // The fold moves one unit towards the start, to index 1, so the second line holds 61 units:
    // keeping the pair whole outranks the line length.
    EXPECT_EQ(lines[1], text.mid(1));
}

TEST(BKStringExtensionsTest, DecodesCalendarText)
{
    // A backslash is dropped and the character after it kept, except that n becomes a line break.
    // A backslash with nothing after it has no partner and stays.
    const Case cases[] = {
        {R"(a\,b\;c\"d\\e\nf)", "a,b;c\"d\\e\nf"},
        {"x\\", "x\\"},
        {R"(\x)", "x"},
        {"plain", "plain"},
        {"a\r\n b", "a\r\n b"}, // folding is left in place
    };
    for (const Case &c : cases)
        EXPECT_EQ(BK::vcalDecoded(c.input), c.expected) << c.input.toStdString();

    // Its 37 characters grow by six escapes to 43, below the fold length of 60. The round trip
    // depends on that, because decoding does not undo folds.
    const QString original = QStringLiteral("Notes, with; \"quotes\" and \\ and\nlines");
    EXPECT_EQ(BK::vcalDecoded(BK::vcalEncoded(original)), original);
}

TEST(BKStringExtensionsTest, ConvertsFourCharacterCodesInMacOSRoman)
{
    // Byte values from Python's mac_roman codec.
    EXPECT_EQ(BK::stringWithOSType(0x54455854), QStringLiteral("TEXT"));
    // The first character sits in the highest byte: 80 is Ä, 42 is B, 43 is C and A9 is ©.
    EXPECT_EQ(BK::stringWithOSType(0x804243A9), QStringLiteral("ÄBC©"));
    EXPECT_EQ(BK::OSType(QStringLiteral("TEXT")), 0x54455854u);
    EXPECT_EQ(BK::OSType(QStringLiteral("ÄBC©")), 0x804243A9u);
    // Zero means that no code could be made, either because the text is not exactly four
    // characters long or because one of them has no Mac OS Roman byte.
    EXPECT_EQ(BK::OSType(QStringLiteral("abc")), 0u);
    EXPECT_EQ(BK::OSType(QStringLiteral("abcde")), 0u);
    EXPECT_EQ(BK::OSType(QStringLiteral("ab\u4E2Dc")), 0u); // not in Mac OS Roman
    EXPECT_EQ(BK::OSType(QStringLiteral("")), 0u);
}

TEST(BKStringExtensionsTest, ResolvesSymbolicLinksInPaths)
{
    QTemporaryDir folder;
    // The temporary folder may itself lie behind a symbolic link. Taking its canonical path first
    // keeps that link from making the expected path differ from the resolved one.
    const QString root = QDir(folder.path()).canonicalPath();
    QDir(root).mkpath(QStringLiteral("real"));
    QFile::link(root + QStringLiteral("/real"), root + QStringLiteral("/link"));
    // A link to a link, so resolving one step would stop at /link and fail the comparison.
    QFile::link(root + QStringLiteral("/link"), root + QStringLiteral("/link2"));
    // No file.txt is ever created: the existing part of the path is resolved and the missing last
    // component is kept.
    EXPECT_EQ(BK::stringByResolvingAliasesInPath(root + QStringLiteral("/link2/file.txt")),
              root + QStringLiteral("/real/file.txt"));
    EXPECT_EQ(BK::stringByResolvingAliasesInPath(QString()), QString());
}

} // namespace
