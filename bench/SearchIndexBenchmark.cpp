// Ranking through the in-memory search index against a ranked linear scan of the same items (each item's folded
// words held compactly beside it, scored and sorted exactly as the index does), and the index build on one and on
// several threads, in the same run. Medians of several runs; inputs are made before any clock starts.
// Run: build/bench/SearchIndexBenchmark [--items=N]   (100 000 items by default)

#include "BenchmarkStatistics.h"
#include "TWMediaSearchIndex.h"
#include "TWMediaSearchIndexKeeper.h"
#include "TWMediaSearchQuery.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// Set once from the command line in main, before generateItems reads it, and at least 1.
int itemCount = 100000;
// Each benchmark is registered with one iteration and this many repetitions, so every repetition
// adds one sample to its list in secondsByName.
constexpr int runs = 7;
QList<QVariantMap> items;
// Each build replaces this index, and QueryIndex searches whatever the last build left, so a build
// has to run before the query.
TWMediaSearchIndex searchIndex;
QMap<QString, QList<double>> secondsByName;
// Both counts come from the last repetition of their benchmark; main compares them for its exit
// status.
qsizetype indexedMatches = 0;
qsizetype scannedMatches = 0;
// Two words that occur together in a small share of the items.
const QString twoWordQuery = QStringLiteral("lantern herbert");

const QStringList &titleWords()
{
    static const QStringList words = {
        "dune",       "messiah", "children", "winter",    "lantern", "river",     "garden",    "shadow",
        "empire",     "silver",  "harbour",  "mountain",  "crown",   "island",    "forest",    "whisper",
        "engine",     "glass",   "storm",    "orchard",   "library", "citadel",   "voyage",    "ember",
        "meadow",     "compass", "tower",    "ocean",     "falcon",  "thread",    "cathedral", "desert",
        "lighthouse", "kingdom", "feather",  "clockwork", "harvest", "labyrinth", "comet",     "archive"};
    return words;
}

const QStringList &names()
{
    static const QStringList words = {"Frank Herbert", "Ursula Le Guin",  "Iain Banks",     "Octavia Butler",
                                      "Brian Herbert", "Terry Pratchett", "Ann Leckie",     "Gene Wolfe",
                                      "Jo Walton",     "Ted Chiang",      "Susanna Clarke", "Kim Robinson",
                                      "Lois Bujold",   "Jack Vance",      "Nnedi Okorafor", "Martha Wells"};
    return words;
}

// The upper limit of bounded is exclusive, so the position is valid for any list that is not
// empty. Each call advances the shared generator: adding, dropping or moving a draw changes all
// the data generated after it.
QString pick(QRandomGenerator &random, const QStringList &list)
{
    return list.at(int(random.bounded(quint32(list.size()))));
}

// Items shaped like a real library: titles of one to four words, one to three creators, genres, a publisher,
// sometimes notes, and identifiers.
void generateItems()
{
    // The fixed seed gives the same items on every run with the same item count, so timings and
    // match counts can be compared between runs.
    QRandomGenerator random(20261214);
    const QStringList types = {"Book", "Movie", "Music", "VideoGame"};
    const QStringList genres = {"Science Fiction", "Fantasy", "History", "Drama", "Jazz", "Adventure", "Poetry"};
    items.clear();
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        QStringList title;
        // The limit n is drawn once, in the loop's initializer, and not again on each pass. A draw
        // of 3 gives n = 4 and so four words; the same word may be picked twice.
        for (quint32 w = 0, n = 1 + random.bounded(4u); w < n; ++w)
            title.append(pick(random, titleWords()));
        QStringList creators;
        for (quint32 c = 0, n = 1 + random.bounded(3u); c < n; ++c)
            creators.append(pick(random, names()));
        // The identifier is the item's number as eight upper-case hexadecimal digits, so item 255
        // gets 000000FF. That makes it unique, and the equal width makes string order the same as
        // number order, which the ranking's tie-break relies on.
        QVariantMap item{
            {"uuidString", QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper()},
            {"type", pick(random, types)},
            {"title", title.join(u' ')},
            {"creatorsCompositeString", creators.join(u'\n')},
            {"genresCompositeString", pick(random, genres) + u'\n' + pick(random, genres)},
            {"publishersCompositeString", QStringLiteral("House %1").arg(random.bounded(500u))},
            {"isbn", QStringLiteral("978%1").arg(random.bounded(1000000000u), 10, 10, QLatin1Char('0'))},
        };
        // Three items in four have no notes key at all, rather than an empty one.
        if (random.bounded(4u) == 0)
            item.insert(QStringLiteral("notes"),
                        QStringLiteral("Signed copy, %1 edition").arg(pick(random, titleWords())));
        items.append(item);
    }
}

// The tiers are worked out on the first call only. prepareScan makes that call before any clock
// starts, so no timed build pays for it, and both sides work from the same fields and relevances.
TWMediaSearchQuery::MediumKeyTiers tiers()
{
    static const auto keyTiers = TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys({});
    return keyTiers;
}

// The scan's side: every item with its folded words, keys and relevances, held compactly beside it.
struct ScannedOccurrence {
    QString term;
    // The position of the key's name in scannedKeys; sixteen bits keep the occurrence small and
    // allow 65 536 different keys.
    quint16 key;
    double relevance;
};
// Grows only at the end, because the occurrences refer to its entries by position.
QStringList scannedKeys;
struct ScannedItem {
    QString uuidString;
    QString mediaType;
    std::vector<ScannedOccurrence> occurrences;
};
std::vector<ScannedItem> scannedItems;

// Needs the generated items, and appends to scannedItems and scannedKeys without clearing them, so
// it is meant to run once.
void prepareScan()
{
    // Remembers the folded form of each text, so a word found in thousands of items is folded once
    // and its occurrences share one string buffer.
    QHash<QString, QString> folded;
    scannedItems.reserve(items.size());
    for (const QVariantMap &item : std::as_const(items)) {
        ScannedItem scanned{item.value("uuidString").toString(), item.value("type").toString(), {}};
        TWMediaSearchQuery::enumerateSearchableTextOfAttributeDictionary(
            item, tiers(), [&](const QString &key, QStringView text, double relevance) {
                auto term = folded.find(text.toString());
                if (term == folded.end())
                    term = folded.insert(text.toString(), TWMediaSearchQuery::foldedSearchWord(text.toString()));
                // A key seen for the first time takes the next free number: the first gets 0, the
                // next new one 1. A linear search will do, since the list holds only distinct
                // field names and this part is not timed.
                qsizetype keyNumber = scannedKeys.indexOf(key);
                if (keyNumber < 0) {
                    keyNumber = scannedKeys.size();
                    scannedKeys.append(key);
                }
                scanned.occurrences.push_back({*term, quint16(keyNumber), relevance});
            });
        scannedItems.push_back(std::move(scanned));
    }
}

// The same ranking as the index's, one item at a time: per word the best of exact, prefix and suffix matches in
// the searched keys; the geometric mean over the words; best first, ties by descending UUID.
QList<TWMediaSearchIndexEntry> rankByScanning(const QStringList &words)
{
    // One flag for each key number, so the inner loop tests a position instead of comparing names.
    // Words from the cover image colours are stored with the others but skipped when matching.
    std::vector<bool> searchedKeys;
    for (const QString &key : std::as_const(scannedKeys))
        searchedKeys.push_back(key != QStringLiteral("coverImageColorsCompositeString"));
    // Indexed by pass: an exact match keeps its full relevance, a prefix match about 0.846 of it
    // and a suffix match about 0.717.
    const double factors[] = {1, std::exp(-1.0 / 6), std::exp(-2.0 / 6)};
    QList<TWMediaSearchIndexEntry> results;
    for (const ScannedItem &item : scannedItems) {
        double product = 1;
        double strongest = 0;
        int strongestKey = -1;
        bool everyWord = true;
        for (const QString &word : words) {
            // Starting below zero lets a match with relevance 0 still count as a match.
            double best = -1;
            int bestKey = -1;
            for (const ScannedOccurrence &occurrence : item.occurrences) {
                // A term that differs from the word and is no longer than it can neither begin nor
                // end with it, so the size test rules it out before the text comparisons. For the
                // word "land", "land" gives 0, "landing" 1 and "island" 2. A term that both begins
                // and ends with the word counts as a prefix match.
                const int pass = occurrence.term == word                 ? 0
                                 : occurrence.term.size() <= word.size() ? -1
                                 : occurrence.term.startsWith(word)      ? 1
                                 : occurrence.term.endsWith(word)        ? 2
                                                                         : -1;
                if (pass < 0 || !searchedKeys[occurrence.key])
                    continue;
                const double score = occurrence.relevance * factors[pass];
                // The strict comparison keeps the first key found when two score the same.
                if (score > best) {
                    best = score;
                    bestKey = occurrence.key;
                }
            }
            // Every word has to match somewhere in the item, so one miss drops it and the
            // remaining words need no look.
            if (bestKey < 0) {
                everyWord = false;
                break;
            }
            product *= best;
            // The result names the key of the best-scoring single word. With word scores of 0.9
            // and 0.4 the relevance is the square root of 0.36, which is 0.6, and the key is that
            // of the 0.9 match. The list of words must not be empty, or no key would be set.
            if (strongestKey < 0 || best > strongest) {
                strongest = best;
                strongestKey = bestKey;
            }
        }
        if (everyWord)
            results.append(TWMediaSearchIndexEntry(item.uuidString, item.mediaType, scannedKeys.at(strongestKey),
                                                   std::pow(product, 1.0 / double(words.size()))));
    }
    // Identifiers are unique, so no two entries compare as equal and the order is fully determined
    // even though std::sort is not stable.
    std::sort(results.begin(), results.end(), [](const TWMediaSearchIndexEntry &a, const TWMediaSearchIndexEntry &b) {
        if (a.relevance() != b.relevance())
            return a.relevance() > b.relevance();
        return a.uuidString() > b.uuidString();
    });
    return results;
}

// Hands the time to the benchmark library for its own report and keeps a copy for printRatios,
// which runs after the library has shut down. Both take seconds.
void record(benchmark::State &state, const QString &name, double seconds)
{
    state.SetIterationTime(seconds);
    secondsByName[name].append(seconds);
}

double median(const QString &name)
{
    return bench::median(secondsByName.value(name));
}

void BuildIndex(benchmark::State &state, int threads, const QString &name)
{
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TWMediaSearchIndex index = TWMediaSearchIndex::indexWithAttributeDictionaries(items, tiers(), threads);
        // The clock is read before the new index is moved into place, so freeing the previous one
        // is not part of the time.
        record(state, name, clock.nsecsElapsed() / 1e9);
        searchIndex = std::move(index);
    }
    state.counters["terms"] = double(searchIndex.termCount());
}

void QueryIndex(benchmark::State &state)
{
    // The query is parsed once, outside the loop, so only the ranked lookup is timed.
    const TWMediaSearchQuery query(twoWordQuery);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // The temporary result list is freed before the clock is read; ScanLinearly does the same,
        // so both times include that cost.
        indexedMatches = query.resultsUsingIndexedSearchTerms(searchIndex).size();
        record(state, QStringLiteral("two-word query"), clock.nsecsElapsed() / 1e9);
    }
    state.counters["matches"] = double(indexedMatches);
}

void ScanLinearly(benchmark::State &state)
{
    // Taking the words from the query object, instead of splitting the text here, makes both sides
    // search for the same words.
    const QStringList words = TWMediaSearchQuery(twoWordQuery).searchWordsByMediumKey().value(QString());
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        scannedMatches = rankByScanning(words).size();
        record(state, QStringLiteral("linear scan"), clock.nsecsElapsed() / 1e9);
    }
    state.counters["matches"] = double(scannedMatches);
}

void printRatios(int threads)
{
    const double build = median(QStringLiteral("build index"));
    const double buildOnOne = median(QStringLiteral("build index, one thread"));
    const double query = median(QStringLiteral("two-word query"));
    const double scan = median(QStringLiteral("linear scan"));
    std::printf("\n%d items, %lld distinct terms; query \"%s\"; medians of %d runs:\n", itemCount,
                qlonglong(searchIndex.termCount()), qPrintable(twoWordQuery), runs);
    std::printf("  build index, 1 thread     %9.3f s\n", buildOnOne);
    std::printf("  build index, %d threads    %9.3f s\n", threads, build);
    std::printf("  ranked query (index)      %9.2f ms   %lld items\n", query * 1e3, qlonglong(indexedMatches));
    std::printf("  ranked linear scan        %9.2f ms   %lld items\n", scan * 1e3, qlonglong(scannedMatches));
    // A ratio above 1 means the threads helped: 4 s on one thread against 1 s on several prints
    // 4.0. A median of zero prints 0.0 instead of dividing by it.
    std::printf("  build 1 thread / %d threads  %6.1f\n", threads, build > 0 ? buildOnOne / build : 0.0);
    std::printf("  scan / query              %6.1f\n", query > 0 ? scan / query : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    // Adding 8 skips the characters of "--items=". Text that is not a number reads as 0 and is
    // raised to 1, and the last such argument wins.
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--items=", 8) == 0)
            itemCount = qMax(1, atoi(argv[i] + 8));
    generateItems();
    prepareScan();
    const int threads = TWMediaSearchIndexKeeper::buildThreadCount();
    benchmark::Initialize(&argc, argv);
    // The function parameter is generic because both lambdas and plain functions are registered.
    // Manual time makes the library report what record hands it instead of its own measurement of
    // the loop.
    const auto add = [](const char *name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Iterations(1)
            ->Repetitions(runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    // Benchmarks run in the order they are registered by default, so both builds come before the
    // query that needs their index.
    add("SearchIndex/buildOneThread",
        [](benchmark::State &state) { BuildIndex(state, 1, QStringLiteral("build index, one thread")); });
    add("SearchIndex/build",
        [threads](benchmark::State &state) { BuildIndex(state, threads, QStringLiteral("build index")); });
    add("SearchIndex/twoWordQuery", QueryIndex);
    add("SearchIndex/rankedLinearScan", ScanLinearly);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios(threads);
    // The exit status is 0 only if the index and the scan found the same number of items; their
    // order and relevances are not compared.
    return indexedMatches == scannedMatches ? 0 : 1;
}
