// Typing a two-word query into the search field of a window over a large library: the time from each key event to
// the popover showing the local results for the text so far, beside the search index's answer alone for the same
// text.
// Run: QT_QPA_PLATFORM=offscreen build/bench/SearchKeystrokeBenchmark [--items=N] [--runs=R] [--data=FOLDER]
//      (100 000 items, 5 runs of the whole query by default; --data reuses a library GenerateLibrary wrote)
//
// Reports the median and 99th percentile over every keystroke of every run, in milliseconds, for both figures.

#include "BenchmarkArguments.h"
#include "BenchmarkStatistics.h"
#include "LibraryDocument.h"
#include "LibraryDocumentSearchHelper.h"
#include "PiecewiseFetch.h"
#include "Popover.h"
#include "TWApplication.h"
#include "TWApplicationMain.h"
#include "TWDocumentController.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryWindow.h"
#include "TWManagedAbstractMedium.h"
#include "TWMediaSearchField.h"
#include "TWMediaSearchIndexKeeper.h"
#include "TWMediaSearchQuery.h"
#include "TWSearchResultsViewController.h"
#include "TWTitlebarAccessoryViewController.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

QList<double> keyToResults;
QList<double> indexAlone;
QString typedQuery;

// Two words of an item's title, so every keystroke has matches to show.
QString twoWordQuery(LibraryDocument &document)
{
    for (const auto &object : document.media())
        if (const auto *medium = dynamic_cast<const TWManagedAbstractMedium *>(object.get())) {
            const QStringList words = medium->title().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() >= 2 && words[0].size() > 2 && words[1].size() > 2)
                return words[0] + QLatin1Char(' ') + words[1];
        }
    return QStringLiteral("the long");
}

void BM_Keystrokes(benchmark::State &state)
{
    TWDocumentController controller;
    foundation::Error error;
    auto *document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
    if (!document) {
        state.SkipWithError("the library did not open");
        return;
    }
    document->makeWindowControllers();
    auto *window = document->windowController()->window();
    window->resize(1200, 800);
    window->show();
    LibraryDocumentSearchHelper *helper = document->searchHelper();
    helper->createMediaSearchIndexIfNecessary();
    QElapsedTimer wait;
    wait.start();
    while (!helper->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("a"))) && wait.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    // Typing is timed over a settled window: every shelf has read its items, the search has looked up the index's
    // items and what opening changed is saved (opening has its own benchmarks).
    while ((coredata::PiecewiseFetch::runningCount() > 0 || helper->isLookingUpIndexedMedia()) &&
           wait.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (document->libraryManagedObjectContext()->hasChanges())
        document->libraryManagedObjectContext()->saveAndRaiseOnError();
    QCoreApplication::processEvents();
    auto *field = qobject_cast<TWMediaSearchField *>(
        document->windowController()->outlets().titlebarAccessoryViewController->searchField());
    typedQuery = twoWordQuery(*document);

    for (auto _ : state) {
        window->makeFirstResponder(field);
        field->clearSearchQuery();
        QCoreApplication::processEvents();
        double runTime = 0;
        for (qsizetype i = 0; i < typedQuery.size(); ++i) {
            const QString character = typedQuery.mid(i, 1);
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, character);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, character);
            QElapsedTimer clock;
            clock.start();
            QApplication::sendEvent(field, &press);
            QApplication::sendEvent(field, &release);
            // The pass of the event loop that lays out and paints the popover with the new rows.
            QCoreApplication::processEvents();
            const double shown = clock.nsecsElapsed() / 1e9;
            keyToResults.append(shown);
            runTime += shown;

            const TWMediaSearchQuery query(typedQuery.left(i + 1));
            clock.restart();
            // As the popover asks it: ranked item numbers.
            const auto results = helper->mediaSearchIndexKeeper()->rankedItemsForMediaSearchQuery(query);
            indexAlone.append(clock.nsecsElapsed() / 1e9);
            benchmark::DoNotOptimize(results);
        }
        state.SetIterationTime(runTime);
        if (!helper->popoverIsVisible() || !helper->searchResultsViewController()) {
            state.SkipWithError("the popover did not show");
            return;
        }
        std::printf("  run: \"%s\" shows %lld rows\n", qPrintable(typedQuery),
                    qint64(helper->searchResultsViewController()->contentRowCount()));
    }
    // Closed with the application, after the figures are printed.
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    bench::LibraryBenchmarkArguments arguments = bench::readLibraryBenchmarkArguments(argc, argv, "--runs", 5);
    TWPrepareUserDefaultsForLaunch(foundation::UserDefaults::standard());
    TWApplication application(arguments.remainingCount, arguments.remaining.data());
    benchmark::Initialize(&arguments.remainingCount, arguments.remaining.data());
    bench::useOrGenerateLibrary(arguments.itemCount);
    benchmark::RegisterBenchmark("SearchField/typeTwoWords", BM_Keystrokes)
        ->UseManualTime()
        ->Iterations(arguments.repeatCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n\"%s\", %lld keystrokes:\n", qPrintable(typedQuery), qint64(keyToResults.size()));
    std::printf("  %-34s median %8.2f ms   p99 %8.2f ms\n", "key event to results shown",
                bench::median(keyToResults) * 1000, bench::percentile(keyToResults, 0.99) * 1000);
    std::printf("  %-34s median %8.2f ms   p99 %8.2f ms\n", "index query alone", bench::median(indexAlone) * 1000,
                bench::percentile(indexAlone, 0.99) * 1000);
    return 0;
}
