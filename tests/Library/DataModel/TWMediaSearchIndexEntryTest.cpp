/*
 * Tests that pin how media items become weighted index entries and how a search ranks them. Items
 * are plain dictionaries: one path hands them to the enumeration and looks at single entries, the
 * other builds an index and runs a query against it. Both paths take their keys from the same
 * tiers, so the weights checked in the first test explain the orders checked in the later ones. A
 * score starts from the weight of the key's tier, falls for a second line in some lists and for a
 * partial word match, and ties are settled by UUID.
 */
#include "TWMediaSearchIndexEntry.h"
#include "TWMediaSearchIndex.h"
#include "TWMediaSearchQuery.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

const QString book = QStringLiteral("Book");
const QString movie = QStringLiteral("Movie");
// The tier builder places this key in tier 1, behind the titles and creators of tier 0 and ahead
// of the series number.
const QString customField = QStringLiteral("__user__00000000-0000-0000-0000-0000000000AA");

// Shared by entriesOf and indexOf, so both weigh a key alike. Changing the keys here shifts the
// powers of e that the tests spell out.
TWMediaSearchQuery::MediumKeyTiers tiers()
{
    return TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys({customField});
}

// Keeps a term beside its entry, because the enumeration hands the two over as separate arguments.
struct Occurrence {
    QString term;
    TWMediaSearchIndexEntry entry;
};

// The lambda refers to the local list, so this relies on the enumeration making its calls before
// it returns. Repeated words stay as separate occurrences.
QList<Occurrence> entriesOf(const QVariantMap &item)
{
    QList<Occurrence> occurrences;
    TWMediaSearchQuery::enumerateMediaSearchIndexEntriesForAttributeDictionary(
        item, tiers(), [&](const QString &term, const TWMediaSearchIndexEntry &entry) {
            occurrences.append({term, entry});
        });
    return occurrences;
}

// The library's index over the items, as the index keeper builds it.
TWMediaSearchIndex indexOf(const QList<QVariantMap> &items)
{
    return TWMediaSearchIndex::indexWithAttributeDictionaries(items, tiers());
}

// The UUID and type are inserted after the copy, so they win over equal keys in values. The UUID
// is read as Latin-1, which limits it to plain ASCII text here.
QVariantMap item(const char *uuid, const QString &type, const QVariantMap &values)
{
    QVariantMap dictionary = values;
    dictionary.insert(QStringLiteral("uuidString"), QLatin1String(uuid));
    dictionary.insert(QStringLiteral("type"), type);
    return dictionary;
}

QList<TWMediaSearchIndexEntry> search(const TWMediaSearchIndex &index, const char *text)
{
    return TWMediaSearchQuery(QString::fromUtf8(text)).resultsUsingIndexedSearchTerms(index);
}

// Keeps the order of the results, so comparing the list checks the ranking as well as which items
// were found.
QStringList uuidsOf(const QList<TWMediaSearchIndexEntry> &results)
{
    QStringList uuids;
    for (const TWMediaSearchIndexEntry &result : results)
        uuids.append(result.uuidString());
    return uuids;
}

// A key in tier n weighs e^(-n/4): the custom field in tier 1 gets e^(-0.25), genres in tier 3
// e^(-0.75), the age in tier 8 e^(-2). A second line takes another 1/6 off the exponent for
// creators and colours, and 1/12 for genres, while both tracks stay at e^(-1.25).
TEST(TWMediaSearchIndexEntry, EntriesWeighTierLineAndColourPosition)
{
    const QVariantMap dune = item("U1", book,
                                  {
                                      {"title", "Dune"},
                                      {"creatorsCompositeString", "Frank Herbert\nBrian Herbert"},
                                      {"coverImageColorsCompositeString", "Dark Red\nwhite"},
                                      {"genresCompositeString", "Fiction\nEpic"},
                                      {"tracksCompositeString", "one\ntwo"},
                                      {"audienceRecommendedAgeSingularString", "teen"},
                                      {"numberInSeries", 2},
                                      {customField, "Attic"},
                                      {"pages", 412},
                                  });
    // Grouped under term and property, as in "herbert/creatorsCompositeString", so a word found on
    // two lines collects two relevances in line order.
    QHash<QString, QList<double>> relevances;
    for (const Occurrence &occurrence : entriesOf(dune)) {
        EXPECT_EQ(occurrence.entry.uuidString(), QStringLiteral("U1"));
        EXPECT_EQ(occurrence.entry.mediaType(), book);
        relevances[occurrence.term + u'/' + occurrence.entry.propertyName()].append(occurrence.entry.relevance());
    }
    const double e = std::exp(1.0);
    struct Case {
        QString termAndKey;
        QList<double> expected;
    };
    const QList<Case> cases = {
        {"dune/title", {1}},
        // A word that occurs twice gives two entries; the second creator weighs e^(-1/6).
        {"herbert/creatorsCompositeString", {1, std::pow(e, -1.0 / 6)}},
        {"brian/creatorsCompositeString", {std::pow(e, -1.0 / 6)}},
        {"dark red/coverImageColorsCompositeString", {1}},
        {"white/coverImageColorsCompositeString", {std::pow(e, -1.0 / 6)}},
        {"attic/" + customField, {std::pow(e, -0.25)}},
        {"2/numberInSeries", {std::pow(e, -0.5)}},
        {"fiction/genresCompositeString", {std::pow(e, -0.75)}},
        {"epic/genresCompositeString", {std::pow(e, -0.75 - 1.0 / 12)}},
        {"one/tracksCompositeString", {std::pow(e, -1.25)}},
        {"two/tracksCompositeString", {std::pow(e, -1.25)}},
        {"teen/audienceRecommendedAgeSingularString", {std::pow(e, -2)}},
    };
    for (const Case &c : cases) {
        const QList<double> found = relevances.value(c.termAndKey);
        // A term that was not indexed gives an empty list and fails here. The check has to be
        // fatal, because the loop below reads both lists by the same position.
        ASSERT_EQ(found.size(), c.expected.size()) << c.termAndKey.toStdString();
        for (qsizetype i = 0; i < found.size(); ++i)
            EXPECT_NEAR(found.at(i), c.expected.at(i), 1e-12) << c.termAndKey.toStdString();
    }
    // Keys outside the tiers are not indexed.
    EXPECT_FALSE(relevances.contains(QStringLiteral("412/pages")));
    // With neither uuidString nor type the item yields no entries, though its title alone would
    // give a term.
    EXPECT_TRUE(entriesOf(QVariantMap{{"title", "Dune"}}).isEmpty());

    const TWMediaSearchIndexEntry entry(QStringLiteral("U1"), book, QStringLiteral("title"), 0.5);
    // The copy differs from the entry in its relevance alone. 0.5 and 0.25 are exact in binary, so
    // plain equality works.
    EXPECT_EQ(entry.indexEntryWithRelevance(0.25),
              TWMediaSearchIndexEntry(QStringLiteral("U1"), book, QStringLiteral("title"), 0.25));
    // The relevance is printed with two decimals, 0.5 as 0.50. What follows "0x" can differ
    // between runs, so only the two ends of the text are compared.
    EXPECT_TRUE(entry.description().endsWith(
        QStringLiteral(" uuidString=U1 mediaType=Book propertyName=title relevance=0.50>")));
    EXPECT_TRUE(entry.description().startsWith(QStringLiteral("<TWMediaSearchIndexEntry 0x")));
}

// A whole word keeps its full score, a longer word that begins with the search word is multiplied
// by e^(-1/6), and one that only contains it further on by e^(-2/6). E has both an exact and a
// partial hit in its title, yet appears once, with the exact score of 1.
TEST(TWMediaSearchIndexEntry, RankingPrefersProminentAndExactWords)
{
    const TWMediaSearchIndex index = indexOf({
        item("A", book, {{"creatorsCompositeString", "Kevin Anderson\nBrian Herbert"}}),
        item("B", book, {{"creatorsCompositeString", "Frank Herbert"}}),
        item("C", book, {{"title", "Herbertson"}}),
        item("D", book, {{"title", "Philherbert"}}),
        item("E", book, {{"title", "Herbert Herbertson"}}),
        item("F", book, {{"coverImageColorsCompositeString", "herbert"}}),
    });
    const QList<TWMediaSearchIndexEntry> results = search(index, "Herbert");
    // F is absent because its only match is a colour. C and A tie at e^(-1/6), C for a partial
    // word and A for its second creator line, and C goes first by UUID.
    ASSERT_EQ(uuidsOf(results), QStringList({"E", "B", "C", "A", "D"}));
    const double exact = results.at(0).relevance();
    EXPECT_DOUBLE_EQ(exact, 1);
    EXPECT_DOUBLE_EQ(results.at(1).relevance(), 1);
    EXPECT_NEAR(results.at(2).relevance(), std::exp(-1.0 / 6), 1e-12);
    EXPECT_NEAR(results.at(2).relevance(), 0.846, 5e-4);
    EXPECT_NEAR(results.at(3).relevance(), std::exp(-1.0 / 6), 1e-12);
    EXPECT_NEAR(results.at(4).relevance(), std::exp(-2.0 / 6), 1e-12);
    EXPECT_NEAR(results.at(4).relevance(), 0.717, 5e-4);
    EXPECT_EQ(results.at(1).propertyName(), QStringLiteral("creatorsCompositeString"));
    EXPECT_EQ(results.at(1).mediaType(), book);

    // Equal scores: descending UUID (E before B above, both exact).
    EXPECT_GT(results.at(0).uuidString(), results.at(1).uuidString());
}

TEST(TWMediaSearchIndexEntry, EqualScoresRankByDescendingUUIDWhereverTheyDiffer)
{
    // Alike at the start, apart at the start, shorter than others, beyond ASCII, in either case.
    const QStringList uuids = {"ABCD-2", "ABCD-10", "ABCE", "AB", "ABCD", "ABC\u00e9", "abcd", "ABCD-10-1", "B"};
    // Built without item(), which would read the bytes of the accented letter as Latin-1 and so
    // store a different UUID.
    QList<QVariantMap> items;
    for (const QString &uuid : uuids)
        items.append({{"uuidString", uuid}, {"type", book}, {"title", "Dune"}});
    QStringList descending = uuids;
    // QString compares by UTF-16 code unit, so "abcd" comes first, then "B", and "ABCD-2" stands
    // before "ABCD-10-1" and "ABCD-10". The search has to break its ties by the same comparison.
    std::sort(descending.begin(), descending.end(), std::greater<>());
    EXPECT_EQ(uuidsOf(search(indexOf(items), "dune")), descending);
}

// A result must match all words of the query, though each word may match in a different property.
TEST(TWMediaSearchIndexEntry, EveryTermMustMatch)
{
    const TWMediaSearchIndex index = indexOf({
        item("A", book, {{"title", "Dune"}, {"creatorsCompositeString", "Frank Herbert"}}),
        item("B", book, {{"title", "Dune"}}),
        item("C", movie, {{"title", "Dune"}, {"creatorsCompositeString", "David Lynch"}, {"notes", "herbert"}}),
        item("D", book, {{"title", "Red"}, {"coverImageColorsCompositeString", "white\ndark red"}}),
        item("E", book, {{"coverImageColorsCompositeString", "dark red"}}),
    });
    const QList<TWMediaSearchIndexEntry> both = search(index, "dune herbert");
    ASSERT_EQ(uuidsOf(both), QStringList({"A", "C"}));
    // The geometric mean of the words' scores: a tier-4 note weighs e^(-1).
    EXPECT_NEAR(both.at(1).relevance(), std::sqrt(std::exp(-1.0)), 1e-12);
    // C matched "dune" in its title with 1 and "herbert" in its notes with e^(-1); the result
    // names the title. Its score is the root of 1 * e^(-1), about 0.607.
    EXPECT_EQ(both.at(1).propertyName(), QStringLiteral("title"));
    EXPECT_EQ(uuidsOf(search(index, "dune herbert type:books")), QStringList{"A"});
    // The key term narrows "herbert" to the creators, so C, which has it only in its notes, drops
    // out.
    EXPECT_EQ(uuidsOf(search(index, "dune by: herbert")), QStringList{"A"});

    // Colours match whole names, and unkeyed words never search colours.
    const QList<TWMediaSearchIndexEntry> red = search(index, "color: Dark Red");
    // E has the colour on its first line and scores 1; D has it on the second and loses e^(-1/6).
    ASSERT_EQ(uuidsOf(red), QStringList({"E", "D"}));
    EXPECT_NEAR(red.at(1).relevance(), std::exp(-1.0 / 6), 1e-12);
    EXPECT_EQ(uuidsOf(search(index, "red")), QStringList{"D"});
    // The indexed colour term is the whole name "dark red", so a part of it finds nothing, unlike
    // a part of a title word.
    EXPECT_TRUE(search(index, "color: red").isEmpty());

    // A type only narrows what other words have found. On its own it gives the index nothing to
    // look up.
    EXPECT_TRUE(search(index, "type:books").isEmpty());
    EXPECT_TRUE(search(index, "").isEmpty());
    EXPECT_TRUE(search(index, "dune zzzz").isEmpty());
}

} // namespace
