// Opening a large library through LibraryDocument against plain SQLite reading the same rows.
// Run: build/bench/LibraryOpeningBenchmark [--items=N] [--runs=R] [--data=FOLDER]
//      (100 000 items, 5 runs by default; --data reuses the library GenerateLibrary wrote into FOLDER)
//
// Reports, as medians over the runs: how long the opening call holds the main thread, the longest gap between
// the ticks of a 1 ms main-thread timer from then until both indexes are ready, the time until the items are
// indexed (the window is usable), the time until search answers (its index built at once, as a query typed at
// once would have it), and plain SQLite reading the rows the item index needs and filing them under the same two
// keys. The ratio of usable to plain SQLite is printed last.

#include "BenchmarkArguments.h"
#include "BenchmarkStatistics.h"
#include "LibraryDocument.h"
#include "LibraryDocumentSearchHelper.h"
#include "LibraryDocumentUniqueMediaHelper.h"
#include "NotificationCenter.h"
#include "TWApplication.h"
#include "TWDocumentController.h"
#include "TWMediaSearchIndexKeeper.h"
#include "TWMediaSearchQuery.h"
#include "TestEnvironment.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QHash>
#include <QtCore/QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>

using bench::median;

namespace {

int itemCount = 100000;
int runCount = 5;

// Seconds of each run, by figure.
QMap<QString, QList<double>> samples;

void BM_OpenThroughLibraryDocument(benchmark::State &state)
{
    for (auto _ : state) {
        TWDocumentController controller;
        QElapsedTimer clock;
        clock.start();
        foundation::Error error;
        auto *document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        const double openingCall = clock.nsecsElapsed() / 1e9;
        if (!document) {
            state.SkipWithError("the library did not open");
            return;
        }
        LibraryDocumentUniqueMediaHelper *uniqueMedia = document->uniqueMediaHelper();
        LibraryDocumentSearchHelper *search = document->searchHelper();

        // The longest the event loop went without serving a 1 ms timer.
        qint64 lastTick = clock.nsecsElapsed();
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
        });
        ticker.start();
        // As a query typed at once would: the index is built now rather than after its delay.
        search->createMediaSearchIndexIfNecessary();
        double uniqueMediaReady = uniqueMedia->isReady() ? openingCall : -1;
        double searchAnswers = -1;
        const auto searchAnswersNow = [&] {
            if (searchAnswers < 0 && search->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("dune"))))
                searchAnswers = clock.nsecsElapsed() / 1e9;
        };
        const foundation::NotificationCenter::Token searchUpdates =
            foundation::NotificationCenter::defaultCenter().addObserver(
                LibraryDocumentSearchIndexDidUpdateNotification, search,
                [&](const foundation::Notification &) { searchAnswersNow(); });
        while ((uniqueMediaReady < 0 || searchAnswers < 0) && clock.elapsed() < 600000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (uniqueMediaReady < 0 && uniqueMedia->isReady())
                uniqueMediaReady = clock.nsecsElapsed() / 1e9;
        }
        foundation::NotificationCenter::defaultCenter().removeObserver(searchUpdates);
        ticker.stop();
        state.SetIterationTime(uniqueMediaReady);
        samples[QStringLiteral("opening call")].append(openingCall);
        samples[QStringLiteral("longest stall after it")].append(longestGap / 1e9);
        samples[QStringLiteral("usable (items indexed)")].append(uniqueMediaReady);
        samples[QStringLiteral("search answers")].append(searchAnswers);
        document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The same rows, the columns the index needs, filed under the same two keys.
void BM_PlainSQLite(benchmark::State &state)
{
    const QByteArray path = LibraryDocument::libraryDatabaseURL().toLocalFile().toUtf8();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT pk, ent, uuidString, title, creatorsCompositeString, type, asin, countryCode, "
                           "rating, amazonProductGroup, rootShelf FROM AbstractMedium",
                           -1, &statement, nullptr);
        const auto text = [statement](int column) {
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column)) : QString();
        };
        QHash<QString, QStringList> uniqueKeys, storeKeys;
        QHash<QString, qint64> primaryKeys;
        uniqueKeys.reserve(itemCount * 2);
        storeKeys.reserve(itemCount * 2);
        primaryKeys.reserve(itemCount * 2);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const QString uuid = text(2);
            primaryKeys.insert(uuid, sqlite3_column_int64(statement, 0));
            uniqueKeys[LibraryDocumentUniqueMediaHelper::uniqueMediaKeyFromTitle(text(3), text(4), text(5))].append(
                uuid);
            storeKeys[LibraryDocumentUniqueMediaHelper::amazonMediaKeyFromAsin(text(6), text(7))].append(uuid);
            benchmark::DoNotOptimize(sqlite3_column_double(statement, 8));
            benchmark::DoNotOptimize(text(9));
            benchmark::DoNotOptimize(sqlite3_column_int64(statement, 10));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        samples[QStringLiteral("plain SQLite")].append(seconds);
        benchmark::DoNotOptimize(uniqueKeys.size() + storeKeys.size());
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    bench::LibraryBenchmarkArguments arguments = bench::readLibraryBenchmarkArguments(argc, argv, "--runs", runCount);
    itemCount = arguments.itemCount;
    runCount = arguments.repeatCount;
    TWApplication application(arguments.remainingCount, arguments.remaining.data());
    benchmark::Initialize(&arguments.remainingCount, arguments.remaining.data());
    bench::useOrGenerateLibrary(itemCount);
    benchmark::RegisterBenchmark("LibraryDocument/open", BM_OpenThroughLibraryDocument)
        ->UseManualTime()
        ->Iterations(runCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainSQLite/read", BM_PlainSQLite)
        ->UseManualTime()
        ->Iterations(runCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians of %d runs, %d items:\n", runCount, itemCount);
    for (auto it = samples.cbegin(); it != samples.cend(); ++it)
        std::printf("  %-28s %10.1f ms\n", qPrintable(it.key()), median(it.value()) * 1000);
    const double usable = median(samples.value(QStringLiteral("usable (items indexed)")));
    const double plain = median(samples.value(QStringLiteral("plain SQLite")));
    std::printf("usable / plain SQLite: %.2f\n", plain > 0 ? usable / plain : 0.0);
    return 0;
}
