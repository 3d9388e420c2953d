/*
 * Checks that the search index gives the same ranked answers however it was built or changed. A
 * JSON fixture holds the items and, for each query, the recorded rows; SetUp loads it, and the
 * first two tests build indexes from its items and pass them to expectAnswers, which runs the
 * recorded queries again and compares row by row. Writer and comparison both get their rows from
 * answersOf, so a recorded row and a fresh one have the same layout. The last test does without
 * recorded answers and takes the scores of a small index as the standard for a large one.
 */
#include "TWMediaSearchIndex.h"
#include "TWMediaSearchIndexEntry.h"
#include "TWMediaSearchQuery.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The ranked answers of a table of queries over a varied library, as the first index (lists of entries per term)
// answered them. Set BRAMBLY_WRITE_SEARCH_RANKING to a path to write the fixture again on purpose; writing into an
// existing file adds the property names a run chose to the ones it holds, as ties between keys may go either way.
const QString fixturePath = QStringLiteral(TEST_DATA_DIR "/TWMediaSearchRanking.json");
// Serves both as an attribute key in the generated items and as the custom key in the tiers. The
// fixture records it too, so a change here makes SetUp fail until the fixture is written again.
const QString customField = QStringLiteral("__user__00000000-0000-0000-0000-0000000000AA");

// The fixture must hold as many rows as this list has queries, so adding or removing one means
// writing the fixture again.
const QStringList queries = {
    // one word, exact and in several keys
    "dune", "herbert", "moon", "light", "jazz", "signed", "attic", "teen", "english",
    // two and three words
    "dune herbert", "moon light", "herbert messiah", "river garden shadow", "blue note",
    // prefixes and suffixes
    "her", "herb", "moo", "sun", "lan", "ert", "set", "house", "ight",
    // accents, case and width
    "jose", "José", "GARCIA", "márquez", "francoise", "FRANÇOISE", "ærø", "aero", "straße", "ｄｕｎｅ", "cafe",
    // numbers
    "2001", "451", "2", "978", "house 12", "0",
    // key terms
    "by: herbert", "by: jose", "title: dune", "subtitle: dawn", "dune type:books", "type: movies moon", "type:music",
    "color: dark red", "colour: white", "color: navy blue moon", "genre: jazz", "track: blue", "actor: lopez",
    "isbn: 978", "series: foundation", "publisher: house", "notes: signed copy", "language: english", "edition: first",
    "platform: switch", "format: paperback", "location: attic", "by: herbert dune", "title: moon by: herbert",
    // nothing or not everything
    "", "zzzz", "dune zzzz", "type:books", "color: purple"};

// Many words start or end others: "Sun" starts "Sunset" and "Sunlight", and "Philherbert" ends
// like "Herbert" among the people. Words are picked by position, so reordering the list also
// changes what the generator makes.
const QStringList &vocabulary()
{
    static const QStringList words = {
        "Dune",   "Messiah", "Moon",     "Moonlight", "Light",    "Sunset",     "Sun",       "River",
        "Garden", "Shadow",  "Herb",     "Herbal",    "Lantern",  "Café",       "Ærø",       "Straße",
        "2001",   "451",     "Blue",     "Note",      "Dawn",     "Harbour",    "Crown",     "Ember",
        "Tower",  "Compass", "Orchard",  "Citadel",   "Voyage",   "Whispers",   "Clockwork", "Odyssey",
        "Éclair", "Niño",    "Señorita", "ｄｕｎｅ",  "Sunlight", "Lighthouse", "Gardens",   "Philherbert"};
    return words;
}

const QStringList &people()
{
    static const QStringList names = {
        "Frank Herbert",   "Brian Herbert",  "José Saramago",  "Gabriel García Márquez", "Françoise Sagan",
        "Ursula Le Guin",  "Jennifer Lopez", "Miles Davis",    "Herbie Hancock",         "Ann Leckie",
        "Jo Walton",       "Ted Chiang",     "Nnedi Okorafor", "Stanisław Lem",          "Björk Guðmundsdóttir",
        "Herbertson Smith"};
    return names;
}

QString pick(QRandomGenerator &random, const QStringList &list)
{
    // The list must not be empty. The upper bound of bounded() is exclusive, so the last index can
    // be drawn but not passed.
    return list.at(int(random.bounded(quint32(list.size()))));
}

// Joins one to `most` picks with newlines, the form the composite string attributes take. With
// most = 3, bounded(3) gives 0 to 2 and so 1 to 3 lines; the same pick may come twice.
QString pickLines(QRandomGenerator &random, const QStringList &list, quint32 most)
{
    QStringList lines;
    for (quint32 line = 0, count = 1 + random.bounded(most); line < count; ++line)
        lines.append(pick(random, list));
    return lines.join(u'\n');
}

// A few hundred items of every type, with words shared between keys, repeated words, prefixes and suffixes of
// other words, accents, numbers, colours and a custom field.
QJsonArray generatedItems()
{
    // The fixed seed repeats the same sequence of draws on each run. One more or one fewer draw
    // shifts all values after it, so even a small change below yields a different library. Only
    // writeFixture generates items; the tests read them from the fixture.
    QRandomGenerator random(20261214);
    const QStringList types = {"Book", "Movie", "Music", "VideoGame"};
    const QStringList genres = {"Science Fiction", "Fantasy", "Jazz", "Drama", "Blue Jazz", "Poetry", "Adventure"};
    const QStringList colours = {"dark red", "white", "navy blue", "black", "Dark Red", "gold"};
    QJsonArray items;
    for (int item = 0; item < 320; ++item) {
        QStringList title;
        for (quint32 word = 0, count = 1 + random.bounded(4u); word < count; ++word)
            title.append(pick(random, vocabulary()));
        // The item number fills the last twelve digits and keeps the UUIDs unique: item 7 ends in
        // "-000000000007". The four random hex digits in front make the order of the UUIDs differ
        // from the order of insertion, which matters where equal scores are ordered by UUID.
        QJsonObject values{
            {"uuidString", QStringLiteral("%1-4A5B-8C9D-%2")
                               .arg(random.bounded(0x10000u), 4, 16, QLatin1Char('0'))
                               .arg(item, 12, 10, QLatin1Char('0'))
                               .toUpper()},
            {"type", pick(random, types)},
            {"title", title.join(u' ')},
        };
        // The caller has already drawn the value when the chance is taken, so a value that is
        // dropped still uses up its random numbers. With oneIn = 1, bounded(1) can only give 0 and
        // the key is always set.
        const auto sometimes = [&](const char *key, const QString &value, quint32 oneIn = 3) {
            if (random.bounded(oneIn) == 0)
                values.insert(QLatin1String(key), value);
        };
        sometimes("creatorsCompositeString", pickLines(random, people(), 3), 1);
        sometimes("subtitle", pick(random, vocabulary()) + u' ' + pick(random, vocabulary()), 4);
        sometimes("coverImageColorsCompositeString", pickLines(random, colours, 3), 2);
        sometimes("genresCompositeString", pickLines(random, genres, 3), 2);
        sometimes("publishersCompositeString", QStringLiteral("House %1").arg(random.bounded(20u)), 2);
        sometimes("notes", QStringLiteral("Signed copy, %1 edition").arg(pick(random, vocabulary())), 4);
        sometimes("tracksCompositeString", pickLines(random, vocabulary(), 4), 4);
        sometimes("actorsCompositeString", pickLines(random, people(), 3), 4);
        sometimes("seriesSingularString", random.bounded(2u) ? "Foundation" : "Dune Chronicles", 5);
        // Padding to seven digits keeps the length constant: a draw of 42 gives "9780000042".
        sometimes("isbn", QStringLiteral("978%1").arg(random.bounded(100000u), 7, 10, QLatin1Char('0')), 3);
        sometimes("languagesCompositeString", random.bounded(2u) ? "English\nFrench" : "Español", 4);
        sometimes("editionsCompositeString", "First\nSecond", 6);
        sometimes("platformsCompositeString", "Switch\nPC", 6);
        sometimes("formatSingularString", "Paperback", 5);
        sometimes("locationSingularString", "Attic shelf", 6);
        sometimes("audienceRecommendedAgeSingularString", "teen", 8);
        sometimes(customField.toLatin1().constData(), QStringLiteral("Attic ") + pick(random, vocabulary()), 6);
        // Stored as a number rather than a string, from 0 to 4, so that the index also meets
        // numeric attributes, zero among them.
        if (random.bounded(4u) == 0)
            values.insert(QStringLiteral("numberInSeries"), int(random.bounded(5u)));
        items.append(values);
    }
    return items;
}

// The writer and the tests must build with the same tiers, or their scores could not be compared.
TWMediaSearchQuery::MediumKeyTiers tiers()
{
    return TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys({customField});
}

QList<QVariantMap> dictionariesOf(const QJsonArray &items)
{
    QList<QVariantMap> dictionaries;
    for (const QJsonValue &item : items)
        dictionaries.append(item.toObject().toVariantMap());
    return dictionaries;
}

// One row per result, in rank order: UUID at 0, type at 1, property names at 2, relevance at 3.
// The property name sits in an array of its own because a recorded row may list several accepted
// names there.
QJsonArray answersOf(const TWMediaSearchIndex &index, const QString &query)
{
    QJsonArray answers;
    for (const TWMediaSearchIndexEntry &result : TWMediaSearchQuery(query).resultsUsingIndexedSearchTerms(index))
        answers.append(
            QJsonArray{result.uuidString(), result.mediaType(), QJsonArray{result.propertyName()}, result.relevance()});
    return answers;
}

// A file that can't be opened or holds no JSON object gives an empty object. The writer takes that
// as having no earlier answers, while SetUp fails on it.
QJsonObject readFixture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Another run's answers with this run's property names added where they differ.
QJsonArray mergedAnswers(const QJsonArray &earlier, const QJsonArray &now)
{
    // Rows are paired by rank, which makes sense only for lists of equal length. Otherwise the new
    // answers replace the earlier ones whole.
    if (earlier.size() != now.size())
        return now;
    QJsonArray merged;
    for (qsizetype row = 0; row < now.size(); ++row) {
        // UUID, type and score stay as first recorded and only the names grow: an earlier
        // ["title"] and a current "subtitle" become ["title", "subtitle"]. A name already listed
        // is not added twice.
        QJsonArray answer = earlier.at(row).toArray();
        const QJsonArray current = now.at(row).toArray();
        QJsonArray properties = answer.at(2).toArray();
        if (!properties.contains(current.at(2).toArray().first()))
            properties.append(current.at(2).toArray().first());
        answer.replace(2, properties);
        merged.append(answer);
    }
    return merged;
}

void writeFixture(const QString &path)
{
    // Has to be read before the file is opened for writing below, as Truncate empties it.
    const QJsonObject earlier = readFixture(path);
    QJsonObject fixture{{"customFieldKeys", QJsonArray{customField}}, {"items", generatedItems()}};
    const TWMediaSearchIndex index =
        TWMediaSearchIndex::indexWithAttributeDictionaries(dictionariesOf(fixture.value("items").toArray()), tiers());
    QJsonArray table;
    for (const QString &query : queries) {
        QJsonArray answers = answersOf(index, query);
        // Earlier rows are matched by the text of the query, not by position, so the table can be
        // reordered. A query new to the table keeps just this run's answers, and one no longer in
        // it drops out of the fixture.
        for (const QJsonValue &row : earlier.value("queries").toArray()) {
            if (row.toObject().value("query").toString() == query)
                answers = mergedAnswers(row.toObject().value("answers").toArray(), answers);
        }
        table.append(QJsonObject{{"query", query}, {"answers", answers}});
    }
    fixture.insert("queries", table);
    QFile file(path);
    // A failed ASSERT returns from this function alone; SetUp then goes on to load the usual
    // fixture.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(fixture).toJson(QJsonDocument::Indented));
}

// The recorded answers without the items that are not in `uuidStrings`: the score of an item does not depend on
// the others.
QJsonArray answersAmong(const QJsonArray &answers, const QSet<QString> &uuidStrings)
{
    // Keeps the recorded order, so the rows that remain are still in rank order.
    QJsonArray kept;
    for (const QJsonValue &answer : answers) {
        if (uuidStrings.contains(answer.toArray().at(0).toString()))
            kept.append(answer);
    }
    return kept;
}

// Compares the index's answer to each recorded query with the recorded rows of the items in
// `uuidStrings`. `way` names how the index was built, for the failure messages. A failed ASSERT
// ends this comparison but not the test that called it.
void expectAnswers(const TWMediaSearchIndex &index, const QJsonObject &fixture, const QSet<QString> &uuidStrings,
                   const char *way)
{
    const QJsonArray table = fixture.value("queries").toArray();
    // Catches a query list that was changed without writing the fixture again. Only the counts are
    // compared; the queries that run are those in the fixture.
    ASSERT_EQ(table.size(), queries.size());
    for (const QJsonValue &row : table) {
        const QString query = row.toObject().value("query").toString();
        const QJsonArray expected = answersAmong(row.toObject().value("answers").toArray(), uuidStrings);
        const QJsonArray actual = answersOf(index, query);
        // Stops before the loop when the lengths differ, since the loop reads both lists at the
        // same rank.
        ASSERT_EQ(actual.size(), expected.size()) << way << ": " << query.toStdString();
        for (qsizetype rank = 0; rank < actual.size(); ++rank) {
            const QJsonArray want = expected.at(rank).toArray();
            const QJsonArray got = actual.at(rank).toArray();
            const std::string where = std::string(way) + ": " + query.toStdString() + " #" + std::to_string(rank);
            EXPECT_EQ(got.at(0), want.at(0)) << where;
            EXPECT_EQ(got.at(1), want.at(1)) << where;
            // When several keys score the same, which one is reported may vary, so any of the
            // recorded names will do.
            EXPECT_TRUE(want.at(2).toArray().contains(got.at(2).toArray().first()))
                << where << " " << got.at(2).toArray().first().toString().toStdString();
            // Exactly: the same arithmetic in the same order gives the same bits.
            EXPECT_EQ(got.at(3).toDouble(), want.at(3).toDouble()) << where;
        }
    }
}

// Loads the recorded library anew for each test, so a test may build and change its own indexes
// without affecting the next.
class TWMediaSearchRanking : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The rewrite goes to the path in the variable, but the tests below still read
        // fixturePath. Unless both are the same file, this run is compared with the old fixture.
        if (const QString out = qEnvironmentVariable("BRAMBLY_WRITE_SEARCH_RANKING"); !out.isEmpty())
            writeFixture(out);
        fixture = readFixture(fixturePath);
        ASSERT_FALSE(fixture.isEmpty()) << fixturePath.toStdString();
        ASSERT_EQ(fixture.value("customFieldKeys").toArray(), QJsonArray{customField});
        items = dictionariesOf(fixture.value("items").toArray());
        // Passing the complete set to expectAnswers filters out no recorded row, which is what a
        // test with all items in its index needs.
        for (const QVariantMap &item : std::as_const(items))
            everyItem.insert(item.value(QStringLiteral("uuidString")).toString());
    }

    QJsonObject fixture;
    QList<QVariantMap> items;
    QSet<QString> everyItem;
};

TEST_F(TWMediaSearchRanking, EveryWayOfBuildingAnswersAsRecorded)
{
    // The last argument sets how many threads build the index. One and three must agree to the
    // last bit of every score.
    expectAnswers(TWMediaSearchIndex::indexWithAttributeDictionaries(items, tiers(), 1), fixture, everyItem,
                  "one thread");
    expectAnswers(TWMediaSearchIndex::indexWithAttributeDictionaries(items, tiers(), 3), fixture, everyItem,
                  "three threads");
    // As changes arrive: every new term goes into the sorted arrays one at a time.
    TWMediaSearchIndex itemByItem(tiers());
    for (const QVariantMap &item : std::as_const(items))
        itemByItem.addIndexEntriesForAttributeDictionary(item);
    expectAnswers(itemByItem, fixture, everyItem, "item by item");
    // With the one-letter answers ranked ahead ("2" and "0" are among the queries).
    const TWMediaSearchIndex ahead = TWMediaSearchIndex::indexWithAttributeDictionaries(items, tiers(), 2);
    // Called on a const index: it may prepare answers in advance but must not change what any
    // query returns.
    ahead.rankOneLetterWordsAhead();
    expectAnswers(ahead, fixture, everyItem, "one-letter words ranked ahead");

    // A table whose queries find nothing would prove nothing.
    qsizetype answered = 0;
    for (const QJsonValue &row : fixture.value("queries").toArray())
        answered += row.toObject().value("answers").toArray().isEmpty() ? 0 : 1;
    // The table has 69 queries, so 69 * 2 / 3 = 46 and at least 47 of them must have an answer
    // recorded.
    EXPECT_GT(answered, queries.size() * 2 / 3);
}

TEST_F(TWMediaSearchRanking, RemovedItemsLeaveTheOthersAnswersAlone)
{
    TWMediaSearchIndex index = TWMediaSearchIndex::indexWithAttributeDictionaries(items, tiers(), 2);
    // One-letter answers kept from before a change are not given after it.
    index.rankOneLetterWordsAhead();
    const qsizetype termsBefore = index.termCount();
    QSet<QString> kept;
    // Removes items 0, 3, 6 and so on: 107 of the 320 the generator makes, leaving 213 in `kept`.
    for (qsizetype item = 0; item < items.size(); ++item) {
        if (item % 3 == 0)
            index.removeIndexEntriesForAttributeDictionary(items.at(item));
        else
            kept.insert(items.at(item).value(QStringLiteral("uuidString")).toString());
    }
    // Terms only the removed items had are gone from the sorted arrays too, so prefixes and suffixes skip them.
    EXPECT_LT(index.termCount(), termsBefore);
    expectAnswers(index, fixture, kept, "a third removed");
    // Ranks ahead once more, so that adding items, like removing them, is tested against answers
    // prepared before the change.
    index.rankOneLetterWordsAhead();

    // Steps through the same items that were removed. They now enter after the others, so the
    // answers must not depend on the order of insertion.
    for (qsizetype item = 0; item < items.size(); item += 3)
        index.addIndexEntriesForAttributeDictionary(items.at(item));
    // An equal count shows that removal left no stale terms behind and that adding brought back
    // each term it had dropped.
    EXPECT_EQ(index.termCount(), termsBefore);
    expectAnswers(index, fixture, everyItem, "removed and added again");
}

TEST_F(TWMediaSearchRanking, AnAnswerOfTensOfThousandsIsInTheOrderOfOneSort)
{
    // A hundred copies of every item, each under a UUID of its own: a one-letter word finds most of them, so the
    // answer is sorted in several shares and merged.
    QList<QVariantMap> copies;
    // The inner loop takes each map by value, so giving the copy a new UUID leaves `items` as it
    // was. 320 items make 32000 copies.
    for (int copy = 0; copy < 100; ++copy)
        for (QVariantMap item : std::as_const(items)) {
            QString uuid = item.value(QStringLiteral("uuidString")).toString();
            // Overwrites characters 5 to 8, the second group of the UUID, with the copy number in
            // hex: copy 26 gives "001A". The item number at the end is untouched and still tells
            // which item a copy came from.
            uuid.replace(5, 4, QStringLiteral("%1").arg(copy, 4, 16, QLatin1Char('0')).toUpper());
            item.insert(QStringLiteral("uuidString"), uuid);
            copies.append(item);
        }
    const TWMediaSearchIndex one = TWMediaSearchIndex::indexWithAttributeDictionaries(items, tiers(), 1);
    const TWMediaSearchIndex many = TWMediaSearchIndex::indexWithAttributeDictionaries(copies, tiers(), 2);
    const TWMediaSearchQuery query(QStringLiteral("e"));

    // Each copy scores as its item does alone; ties go to the greater UUID.
    QHash<QString, TWMediaSearchIndexEntry> entryOfItem;
    // Position 14 is the last hyphen, so the key is the item number alone, such as
    // "-000000000007", and is the same for all copies of an item.
    for (const TWMediaSearchIndexEntry &entry : query.resultsUsingIndexedSearchTerms(one))
        entryOfItem.insert(entry.uuidString().mid(14), entry);
    const QList<TWMediaSearchIndexEntry> answer = query.resultsUsingIndexedSearchTerms(many);
    // An item that matches alone must match in all of its hundred copies, and no other item may
    // turn up.
    ASSERT_EQ(answer.size(), entryOfItem.size() * 100);
    ASSERT_GT(answer.size(), 20000);
    QList<std::pair<double, QString>> expected;
    for (const TWMediaSearchIndexEntry &entry : answer) {
        const auto item = entryOfItem.constFind(entry.uuidString().mid(14));
        // Must stop the test here, because the next line reads through the iterator.
        ASSERT_NE(item, entryOfItem.cend()) << entry.uuidString().toStdString();
        EXPECT_EQ(entry.relevance(), item->relevance());
        expected.append({item->relevance(), entry.uuidString()});
    }
    // Higher relevance first, then the greater UUID. As the UUIDs are unique, no two entries
    // compare equal and the expected order is the only one possible.
    std::sort(expected.begin(), expected.end(), [](const auto &a, const auto &b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    // Stops at the first wrong rank, as one misplaced entry would shift thousands of others.
    for (qsizetype rank = 0; rank < answer.size(); ++rank)
        ASSERT_EQ(answer[rank].uuidString(), expected[rank].second) << "#" << rank;
}

} // namespace
