/*
 * Tests for how a search string is parsed and what is derived from it. Parsing yields words
 * grouped by the medium key they apply to; query equality, the required media type, the text for a
 * store search and the filter predicate are then checked against whole search strings. The
 * remaining tests cover rewriting a search string for one key, the tiers of keys that unkeyed
 * words search, and the cleaning of the table that maps key terms to keys. They are mostly tables
 * of cases, so a new rule usually means a new row.
 */
#include "TWMediaSearchQuery.h"
#include "BKSafePlistReader.h"
#include "LibraryDocumentMediumKeys.h"
#include "Predicate.h"
#include "TWCustomFieldDescription.h"

#include <gtest/gtest.h>

namespace {

using foundation::Predicate;
using Words = TWMediaSearchQuery::WordsByMediumKey;

const QString creators = QStringLiteral("creatorsCompositeString");
const QString colors = QStringLiteral("coverImageColorsCompositeString");

// A key term applies to all words after it until the next key term, so in "by: herbert dune" both
// words are creators. Words are folded to lower case without diacritics, and repeated words are
// kept. A key term with no words after it leaves no entry in the map.
TEST(TWMediaSearchQuery, WordsGoToTheKeyOfTheTermBeforeThem)
{
    struct Case {
        const char *text;
        Words words;
    };
    const QList<Case> cases = {
        {"dune by: herbert", {{"", {"dune"}}, {creators, {"herbert"}}}},
        {"by: herbert dune", {{creators, {"herbert", "dune"}}}},
        {"by:herbert dune", {{creators, {"herbert", "dune"}}}},
        {"BY: Herbert", {{creators, {"herbert"}}}},
        // Key terms ignore width but keep their diacritics.
        {"ｂｙ: herbert", {{creators, {"herbert"}}}},
        {"bý: herbert", {{"", {"herbert"}}}},
        // A term that names no key drops its own text; the words after it are unkeyed.
        {"zzz:dune", {{"", {"dune"}}}},
        {"by: herbert zzz: dune", {{creators, {"herbert"}}, {"", {"dune"}}}},
        {"Crème CREME", {{"", {"creme", "creme"}}}},
        {"  \t ", {}},
        {"by:", {}},
    };
    for (const Case &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        // The static parser and a constructed query must agree, so each case goes through both.
        EXPECT_EQ(TWMediaSearchQuery::searchWordsByMediumKeyFromSearchString(text), c.words) << c.text;
        EXPECT_EQ(TWMediaSearchQuery(text).searchWordsByMediumKey(), c.words) << c.text;
    }
}

// Equality looks at the parsed words and ignores case, spacing and punctuation. Equal queries must
// hash alike to work as hash keys, yet each keeps the text it was given, so two equal queries can
// differ in searchString().
TEST(TWMediaSearchQuery, QueriesAreEqualByTheirWords)
{
    const TWMediaSearchQuery a(QStringLiteral("Dune  HERBERT"));
    const TWMediaSearchQuery b(QStringLiteral("dune, herbert"));
    const TWMediaSearchQuery c(QStringLiteral("dune by: herbert"));
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    EXPECT_FALSE(a == c);
    EXPECT_EQ(a.searchString(), QStringLiteral("Dune  HERBERT"));
}

// All words under the type term together must name one type. "type: Book dune" asks for a type
// called "book dune" and so chooses none, while "video game" and "Video Games" both give
// VideoGame. No match leaves the type empty.
TEST(TWMediaSearchQuery, TypeWordsChooseANativeMediaType)
{
    struct Case {
        const char *text;
        const char *type;
    };
    const QList<Case> cases = {
        {"type:books", "Book"},
        {"type: Book dune", ""},
        {"type:video game", "VideoGame"},
        {"TYPE: Video Games", "VideoGame"},
        {"type:vinyl", ""},
        {"dune", ""},
        {"type:toy", "Toy"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWMediaSearchQuery(QLatin1String(c.text)).requiredMediaType(), QLatin1String(c.type)) << c.text;

    // Both sides must agree word by word, in order and in full: "video" alone does not match
    // "Video Game".
    EXPECT_TRUE(
        TWMediaSearchQuery::searchWordsMatchOrderedWordsInString({"video", "game"}, QStringLiteral("Video Game")));
    EXPECT_FALSE(
        TWMediaSearchQuery::searchWordsMatchOrderedWordsInString({"game", "video"}, QStringLiteral("Video Game")));
    EXPECT_FALSE(TWMediaSearchQuery::searchWordsMatchOrderedWordsInString({"video"}, QStringLiteral("Video Game")));
    // No words against no text is not a match, so a query without a type cannot match a type
    // without a name.
    EXPECT_FALSE(TWMediaSearchQuery::searchWordsMatchOrderedWordsInString({}, QString()));
}

// Words under a creator term are kept but lose the term itself, while type and colour words are
// dropped along with theirs.
TEST(TWMediaSearchQuery, StoreTextLeavesOutTypeAndColours)
{
    EXPECT_EQ(TWMediaSearchQuery(QStringLiteral("dune type:books by: herbert color: red")).searchStringForAmazon(),
              QStringLiteral("dune herbert"));
    // Text written without spaces stays without them.
    EXPECT_EQ(TWMediaSearchQuery(QStringLiteral("東京")).searchStringForAmazon(), QStringLiteral("東京"));
    EXPECT_EQ(TWMediaSearchQuery(QStringLiteral("type:books")).searchStringForAmazon(), QString());
}

// The filter is an And over the words of the query, and each word brings its own list of
// alternatives, one for each key it may match. That is why "dune herbert" can find one word in the
// title and the other among the creators.
TEST(TWMediaSearchQuery, FilterPredicateTestsEveryTierKeyPerWord)
{
    auto field = std::make_shared<TWCustomFieldDescription>();
    field->setName(QStringLiteral("Shelf code"));
    // The lambda holds its own shared pointer to the field, so the field lives as long as the
    // document's keys do.
    const LibraryDocumentMediumKeys document([field] { return QList<TWCustomFieldDescriptionPtr>{field}; });

    const auto predicate = TWMediaSearchQuery(QStringLiteral("dune")).filterPredicateWithLibraryDocument(document);
    ASSERT_EQ(predicate->compoundPredicateType(), Predicate::CompoundType::And);
    ASSERT_EQ(predicate->subpredicates().size(), 1);
    const auto &alternatives = predicate->subpredicates().first()->subpredicates();
    // The expected number of alternatives is taken from the tiers, custom field included, so
    // adding a key to a tier needs no change here.
    QStringList tierKeys;
    for (const QStringList &tier :
         TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(document))
        tierKeys += tier;
    ASSERT_EQ(alternatives.size(), tierKeys.size());
    for (const auto &alternative : alternatives) {
        const QString key = alternative->leftExpression()->keyPath();
        // Keys such as isbn are compared as a whole, which is why "044101" does not find
        // 0441013597 in the cases below. The other keys accept a part and ignore case and accents,
        // so "dune" finds "DÜNE Messiah".
        if (TWMediaSearchQuery::isExactMatchKey(key)) {
            EXPECT_EQ(alternative->predicateOperatorType(), Predicate::Operator::EqualTo) << key.toStdString();
        } else {
            EXPECT_EQ(alternative->predicateOperatorType(), Predicate::Operator::Contains) << key.toStdString();
            EXPECT_EQ(alternative->options(),
                      Predicate::Options(Predicate::Option::CaseInsensitive) | Predicate::Option::DiacriticInsensitive);
        }
    }

    struct Case {
        const char *text;
        QVariantMap medium;
        bool matches;
    };
    // A colour is compared as a full name against the lines of the list: "dark red" equals the
    // second line, "red dark" equals none.
    const QList<Case> cases = {
        {"dune", {{"title", "DÜNE Messiah"}}, true},
        {"dune", {{"notes", "a dune"}}, true},
        {"dune", {{field->propertyName(), "Dune shelf"}}, true},
        {"0441013597", {{"isbn", "0441013597"}}, true},
        // Exact-match keys do not match parts.
        {"044101", {{"isbn", "0441013597"}}, false},
        {"dune herbert", {{"title", "Dune"}}, false},
        {"dune herbert", {{"title", "Dune"}, {"creatorsCompositeString", "Frank Herbert"}}, true},
        {"by: dune", {{"title", "Dune"}}, false},
        {"color: dark red", {{"coverImageColorsCompositeString", "white\nDark Red"}}, true},
        {"color: red dark", {{"coverImageColorsCompositeString", "white\nDark Red"}}, false},
        // The type is not part of the filter; no words filter nothing.
        {"type:movies", {{"type", "Book"}}, true},
        {"", {}, true},
    };
    for (const Case &c : cases) {
        const auto filter = TWMediaSearchQuery(QString::fromUtf8(c.text)).filterPredicateWithLibraryDocument(document);
        EXPECT_EQ(filter->evaluateWithObject(c.medium), c.matches) << c.text;
    }
}

// The new value replaces all words of the key, keeps its own case and leaves the rest of the text
// alone: "by:herbert brian" becomes "by:Frank". The spacing after an existing key term is kept. A
// new key term goes to the end, unkeyed words go to the front, and a value without text removes
// the key term together with its words.
TEST(TWMediaSearchQuery, RewritingReplacesOneKeysValue)
{
    struct Case {
        const char *value;
        QString key;
        const char *text;
        const char *result;
    };
    // The colon in "Fr:ank" is dropped, because it would otherwise turn the first half of the
    // value into a key term when the text is parsed again.
    const QList<Case> cases = {
        {"", creators, "dune by: herbert frank", "dune"},
        {"Frank", creators, "dune by: herbert", "dune by: Frank"},
        {"Frank", creators, "dune by:herbert brian type:books", "dune by:Frank type:books"},
        {"Frank", creators, "dune", "dune by:Frank"},
        // A key term with no word after it yet takes the value itself.
        {"Frank", creators, "dune by:", "dune by:Frank"},
        {"Frank", creators, "dune BY: ", "dune BY: Frank"},
        {"Frank", creators, "by: zzz: dune", "by: Frank zzz: dune"},
        {"Fr:ank", creators, "", "by:Frank"},
        {"Dark Red", colors, "dune", "dune color:Dark Red"},
        {"Messiah", "", "dune chapterhouse by: herbert", "Messiah by: herbert"},
        {"", "", "dune chapterhouse by: herbert", "by: herbert"},
        {"Messiah", "", "by: herbert", "Messiah by: herbert"},
        // A key without a key term can only be given as an unkeyed word.
        {"7", QStringLiteral("numberInSeries"), "dune", "7 dune"},
        {"", creators, "dune", "dune"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TWMediaSearchQuery::searchStringByReplacingValue(QString::fromUtf8(c.value), c.key,
                                                                   QString::fromUtf8(c.text)),
                  QString::fromUtf8(c.result))
            << c.value << " / " << c.key.toStdString() << " / " << c.text;
}

// A key's place in the list sets its weight in the index, so moving a key between tiers changes
// the ranking of results.
TEST(TWMediaSearchQuery, TiersPlaceEveryKeyOnceAndFollowTheCustomFields)
{
    const QString field1 = QStringLiteral("__user__00000000-0000-0000-0000-000000000001");
    const QString field2 = QStringLiteral("__user__00000000-0000-0000-0000-000000000002");
    const auto tiers = TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys({field1});
    ASSERT_EQ(tiers.size(), 9);
    EXPECT_EQ(tiers.at(0), QStringList({"title", "subtitle", "creatorsCompositeString"}));
    EXPECT_EQ(tiers.at(1), QStringList{field1});
    for (const char *personList :
         {"actorsCompositeString", "cinematographersCompositeString", "composersCompositeString",
          "conductorsCompositeString", "illustratorsCompositeString", "screenwritersCompositeString",
          "genresCompositeString"})
        EXPECT_TRUE(tiers.at(3).contains(QLatin1String(personList))) << personList;
    // Creators already stand in tier 0; listing them with the other people as well would give them
    // two weights.
    EXPECT_FALSE(tiers.at(3).contains(creators));
    EXPECT_EQ(tiers.at(8), QStringList{"audienceRecommendedAgeSingularString"});
    // One set across all tiers, so a key repeated in a different tier is caught as well as one
    // repeated within a tier.
    QSet<QString> seen;
    for (const QStringList &tier : tiers) {
        for (const QString &key : tier) {
            EXPECT_FALSE(seen.contains(key)) << key.toStdString();
            seen.insert(key);
        }
    }

    // A field defined later is searched too, and a title given again as a field is placed once.
    const auto later = TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys({field1, field2});
    EXPECT_EQ(later.at(1), QStringList({field1, field2}));
    // The title keeps its place in tier 0, and tier 1 stays as an empty list instead of vanishing,
    // so the tiers after it keep their numbers and weights.
    EXPECT_EQ(
        TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys({QStringLiteral("title")}).at(1),
        QStringList());
    const QSet<QString> watched = TWMediaSearchQuery::mediumKeyPathsUsedForSearch(later);
    // Colours are watched although unkeyed words do not search them, since a colour term does.
    EXPECT_TRUE(watched.contains(colors));
    EXPECT_TRUE(watched.contains(field2));
    // The type is not in this set, so code that watches for changes has to add it if it narrows
    // results by type.
    EXPECT_FALSE(watched.contains(QStringLiteral("type")));
}

TEST(TWMediaSearchQuery, SyntaxResourceIsSanitised)
{
    EXPECT_EQ(TWMediaSearchQuery::colonTermForMediumKey(creators), QStringLiteral("by"));
    EXPECT_EQ(TWMediaSearchQuery::mediumKeyForFoldedColonTerm(QStringLiteral("by")), creators);
    // A key without a key term gives a null string.
    EXPECT_TRUE(TWMediaSearchQuery::colonTermForMediumKey(QStringLiteral("pages")).isNull());

    // One entry for each kind of bad input. The title list loses the number and the two-word term
    // but keeps "title" and "name"; subtitle loses its only term and with it the whole key.
    const auto resource = BKSafePlistReader::initWithDictionary(QVariantMap{
        {"title", QVariantList{"title", 5, "two words", "name"}},
        {"notAKey", QVariantList{"x"}},
        {"notes", "not an array"},
        {"subtitle", QVariantList{"two words"}},
    });
    testing::internal::CaptureStderr();
    const auto sanitized = TWMediaSearchQuery::sanitizedColonSyntaxDictionary(resource, QStringLiteral("syntax.plist"));
    const std::string log = testing::internal::GetCapturedStderr();
    // Needed before the optional is read in the next check.
    ASSERT_TRUE(sanitized);
    EXPECT_EQ(*sanitized, (QMap<QString, QStringList>{{"title", {"title", "name"}}}));
    EXPECT_NE(log.find("syntax.plist: Illegal media key, skipping: notAKey"), std::string::npos) << log;
    EXPECT_NE(log.find("syntax.plist: Term \"two words\" is not one word; skipping"), std::string::npos) << log;
    EXPECT_NE(log.find("syntax.plist: Term is not string, skipping: 5"), std::string::npos) << log;

    // Reading the captured text ended the first capture, so a second one has to be started for
    // this call.
    testing::internal::CaptureStderr();
    // A resource that could not be loaded gives no table at all, as opposed to an empty one, and
    // says so in the log.
    EXPECT_FALSE(TWMediaSearchQuery::sanitizedColonSyntaxDictionary(std::nullopt, QStringLiteral("syntax.plist")));
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "syntax.plist: Error loading from bundle, search syntax is disabled"),
              std::string::npos);
}

} // namespace
