// Ranking through the in-memory search index against a plain linear scan of the same items with the search
// filter predicate, in the same run. Run: build/bench/SearchIndexBenchmark [--items=N]   (100 000 items by default)

#include "LibraryDocumentMediumKeys.h"
#include "Predicate.h"
#include "TWMediaSearchIndexEntry.h"
#include "TWMediaSearchQuery.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QMap>
#include <QtCore/QRandomGenerator>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

int itemCount = 100000;
QList<QVariantMap> items;
TWMediaSearchIndex searchIndex;
QMap<QString, double> secondsByName;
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

QString pick(QRandomGenerator &random, const QStringList &list)
{
    return list.at(int(random.bounded(quint32(list.size()))));
}

// Items shaped like a real library: titles of one to four words, one to three creators, genres, a publisher,
// sometimes notes, and identifiers.
void generateItems()
{
    QRandomGenerator random(20261214);
    const QStringList types = {"Book", "Movie", "Music", "VideoGame"};
    const QStringList genres = {"Science Fiction", "Fantasy", "History", "Drama", "Jazz", "Adventure", "Poetry"};
    items.clear();
    items.reserve(itemCount);
    for (int i = 0; i < itemCount; ++i) {
        QStringList title;
        for (quint32 w = 0, n = 1 + random.bounded(4u); w < n; ++w)
            title.append(pick(random, titleWords()));
        QStringList creators;
        for (quint32 c = 0, n = 1 + random.bounded(3u); c < n; ++c)
            creators.append(pick(random, names()));
        QVariantMap item{
            {"uuidString", QStringLiteral("%1").arg(i, 8, 16, QLatin1Char('0')).toUpper()},
            {"type", pick(random, types)},
            {"title", title.join(u' ')},
            {"creatorsCompositeString", creators.join(u'\n')},
            {"genresCompositeString", pick(random, genres) + u'\n' + pick(random, genres)},
            {"publishersCompositeString", QStringLiteral("House %1").arg(random.bounded(500u))},
            {"isbn", QStringLiteral("978%1").arg(random.bounded(1000000000u), 10, 10, QLatin1Char('0'))},
        };
        if (random.bounded(4u) == 0)
            item.insert(QStringLiteral("notes"),
                        QStringLiteral("Signed copy, %1 edition").arg(pick(random, titleWords())));
        items.append(item);
    }
}

TWMediaSearchQuery::MediumKeyTiers tiers()
{
    static const auto keyTiers = TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithCustomFieldKeys({});
    return keyTiers;
}

void record(benchmark::State &state, const QString &name, double seconds)
{
    state.SetIterationTime(seconds);
    secondsByName.insert(name, seconds);
}

void BuildIndex(benchmark::State &state)
{
    const TWMediaSearchQuery::MediumKeyTiers keyTiers = tiers();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TWMediaSearchIndex index;
        for (const QVariantMap &item : std::as_const(items)) {
            TWMediaSearchQuery::enumerateMediaSearchIndexEntriesForAttributeDictionary(
                item, keyTiers,
                [&](const QString &term, const TWMediaSearchIndexEntry &entry) { index[term].append(entry); });
        }
        record(state, QStringLiteral("build index"), clock.nsecsElapsed() / 1e9);
        searchIndex = std::move(index);
    }
    state.counters["terms"] = double(searchIndex.size());
}

void QueryIndex(benchmark::State &state)
{
    const TWMediaSearchQuery query(twoWordQuery);
    const TWMediaSearchQuery::MediumKeyTiers keyTiers = tiers();
    constexpr int repetitions = 10;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        for (int r = 0; r < repetitions; ++r)
            indexedMatches = query.resultsUsingIndexedSearchTerms(searchIndex, keyTiers).size();
        record(state, QStringLiteral("two-word query"), clock.nsecsElapsed() / 1e9 / repetitions);
    }
    state.counters["matches"] = double(indexedMatches);
}

void ScanLinearly(benchmark::State &state)
{
    const LibraryDocumentMediumKeys document;
    const auto filter = TWMediaSearchQuery(twoWordQuery).filterPredicateWithLibraryDocument(document);
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        qsizetype matches = 0;
        for (const QVariantMap &item : std::as_const(items)) {
            if (filter->evaluateWithObject(item))
                ++matches;
        }
        scannedMatches = matches;
        record(state, QStringLiteral("linear scan"), clock.nsecsElapsed() / 1e9);
    }
    state.counters["matches"] = double(scannedMatches);
}

void printRatios()
{
    const double build = secondsByName.value(QStringLiteral("build index"));
    const double query = secondsByName.value(QStringLiteral("two-word query"));
    const double scan = secondsByName.value(QStringLiteral("linear scan"));
    std::printf("\n%d items, %lld distinct terms; query \"%s\":\n", itemCount, qlonglong(searchIndex.size()),
                qPrintable(twoWordQuery));
    std::printf("  build index            %9.3f s\n", build);
    std::printf("  ranked query (index)   %9.4f s   %lld items\n", query, qlonglong(indexedMatches));
    std::printf("  linear scan (filter)   %9.4f s   %lld items   scan / query %6.1f\n", scan, qlonglong(scannedMatches),
                query > 0 ? scan / query : 0.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    for (int i = 1; i < argc; ++i)
        if (qstrncmp(argv[i], "--items=", 8) == 0)
            itemCount = qMax(1, atoi(argv[i] + 8));
    generateItems();
    benchmark::Initialize(&argc, argv);
    const auto add = [](const char *name, void (*function)(benchmark::State &)) {
        benchmark::RegisterBenchmark(name, function)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
    };
    add("SearchIndex/build", BuildIndex);
    add("SearchIndex/twoWordQuery", QueryIndex);
    add("SearchIndex/linearScan", ScanLinearly);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
