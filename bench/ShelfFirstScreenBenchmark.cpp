// The first screen of a large library: opening it through the document as the application does and showing the
// Library shelf in the list style, until its table has painted its first rows, against plain SQLite reading the
// same rows with the columns the shelf sorts and shows.
// Run: QT_QPA_PLATFORM=offscreen build/bench/ShelfFirstScreenBenchmark [--items=N] [--runs=R] [--data=FOLDER]
//      (100 000 items, 5 runs by default; --data reuses the library GenerateLibrary wrote into FOLDER, or writes
//      one there first)
//
// Reports, as medians over the runs: how long the opening call holds the main thread, the time until the window
// has been shown, and the time until the Library shelf's table has painted rows (its viewport's first paint with
// rows, and the pass of the event loop that painted it), and the time until every row of the shelf is in the list
// (a large shelf shows its first page while the rest is read; a run whose first page is not the start of the whole
// arranged shelf fails). The ratio of the first screen to plain SQLite is printed last.

#include "ArrayController.h"
#include "BenchmarkArguments.h"
#include "BenchmarkStatistics.h"
#include "LibraryDocument.h"
#include "ObjectModel.h"
#include "TWApplication.h"
#include "TWApplicationMain.h"
#include "TWDocumentController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWShelfSourceViewController.h"
#include "TWSourceViewController.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtWidgets/QAbstractItemView>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using bench::median;

namespace {

int itemCount = 100000;
int runCount = 5;

// Seconds of each run, by figure.
QMap<QString, QList<double>> samples;
QMap<QString, QList<double>> rowCounts;

// Watches every paint for the first one of a table inside the displayed source's view that has rows.
class FirstRowsPaintWatcher : public QObject {
public:
    explicit FirstRowsPaintWatcher(LibraryDocument *document) : m_document(document) {}
    bool painted() const { return m_rows > 0; }
    int rows() const { return m_rows; }
    QString sourceTitle() const { return m_sourceTitle; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || painted() || !watched->isWidgetType())
            return false;
        auto *viewport = static_cast<QWidget *>(watched);
        auto *table = qobject_cast<QAbstractItemView *>(viewport->parentWidget());
        if (!table || table->viewport() != viewport || !table->model() || table->model()->rowCount() == 0)
            return false;
        const auto &source = m_document->displayedSource();
        if (!source || !source->isViewLoaded() || !source->view()->isAncestorOf(table))
            return false;
        m_rows = table->model()->rowCount();
        m_sourceTitle = source->title();
        return false;
    }

private:
    LibraryDocument *m_document;
    int m_rows = 0;
    QString m_sourceTitle;
};

void BM_FirstScreen(benchmark::State &state)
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
        FirstRowsPaintWatcher watcher(document);
        qApp->installEventFilter(&watcher);
        // As the application does once a library document is open.
        document->makeWindowControllers();
        document->windowForSheet()->show();
        const double shown = clock.nsecsElapsed() / 1e9;
        // The paint happens inside a pass of the event loop; the pass that painted has flushed the window too.
        while (!watcher.painted() && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double firstScreen = clock.nsecsElapsed() / 1e9;
        qApp->removeEventFilter(&watcher);
        if (!watcher.painted()) {
            state.SkipWithError("the shelf never painted rows");
            return;
        }
        // A large shelf shows its first page while the rest is read: then until every row is in.
        const auto shelf = std::dynamic_pointer_cast<TWShelfSourceViewController>(document->displayedSource());
        const QVariantList firstRows = shelf && shelf->shelfMediaArrayController()
                                           ? shelf->shelfMediaArrayController()->arrangedObjects()
                                           : QVariantList();
        while (shelf && shelf->isFetchingMedia() && clock.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const double allRows = clock.nsecsElapsed() / 1e9;
        // The rows painted first must be the first of the whole shelf, in the same order.
        if (!shelf || !shelf->shelfMediaArrayController() ||
            shelf->shelfMediaArrayController()->arrangedObjects().mid(0, firstRows.size()) != firstRows) {
            state.SkipWithError("the rows painted first are not the first of the arranged shelf");
            return;
        }
        samples[QStringLiteral("all rows in")].append(allRows);
        if (shelf && shelf->shelfMediaArrayController())
            rowCounts[QStringLiteral("shelf rows at the end")].append(shelf->shelfMediaArrayController()->rowCount());
        state.SetIterationTime(firstScreen);
        samples[QStringLiteral("opening call")].append(openingCall);
        samples[QStringLiteral("window shown")].append(shown);
        samples[QStringLiteral("first rows painted")].append(firstScreen);
        rowCounts[QStringLiteral("shelf rows first painted")].append(watcher.rows());
        std::printf("  run: %s shows %d rows after %.1f ms\n", qPrintable(watcher.sourceTitle()), watcher.rows(),
                    firstScreen * 1000);
        document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// One row as the list shows and sorts it, held compactly.
struct PlainRow {
    qint64 primaryKey;
    QString title, creators, series, uuid, type;
    double publishDate, creationDate, rating;
};

// The Library shelf's rows: the physical media of the library's root shelf, with the columns the shelf sorts by
// (creators, title, then creators, series, publication date, creation date, UUID) and shows (title, creators,
// kind, rating).
void BM_PlainSQLite(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(LibraryDocument::libraryDatabaseURL().toLocalFile());
    const coredata::ManagedObjectModel &model = *TWLibraryManagedObjectContext::managedObjectModel();
    const coredata::EntityDescription *physical = model.entity(QStringLiteral("PhysicalMedium"));
    const coredata::EntityDescription *library = model.entity(QStringLiteral("Library"));
    QStringList kinds;
    for (const coredata::EntityDescription *entity : physical->selfAndDescendants())
        kinds.append(QLatin1Char('\'') + entity->name() + QLatin1Char('\''));
    const QByteArray query =
        QStringLiteral("SELECT pk, title, creatorsCompositeString, seriesSingularString, uuidString, type, "
                       "publishDate, creationDate, rating FROM \"%1\" WHERE ent IN (%2) AND rootShelf = ? "
                       "AND \"rootShelf.ent\" = 'Library'")
            .arg(physical->rootEntity()->name(), kinds.join(QLatin1Char(',')))
            .toUtf8();
    const QByteArray libraryQuery =
        QStringLiteral("SELECT pk FROM \"%1\" WHERE ent = 'Library'").arg(library->rootEntity()->name()).toUtf8();
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        sqlite3 *db = nullptr;
        sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, libraryQuery.constData(), -1, &statement, nullptr);
        const qint64 libraryKey = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
        sqlite3_finalize(statement);
        if (sqlite3_prepare_v2(db, query.constData(), -1, &statement, nullptr) != SQLITE_OK) {
            state.SkipWithError(sqlite3_errmsg(db));
            sqlite3_close(db);
            return;
        }
        sqlite3_bind_int64(statement, 1, libraryKey);
        const auto text = [statement](int column) {
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
            return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(statement, column)) : QString();
        };
        std::vector<PlainRow> rows;
        rows.reserve(itemCount);
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(statement, 0), text(1), text(2), text(3), text(4), text(5),
                            sqlite3_column_double(statement, 6), sqlite3_column_double(statement, 7),
                            sqlite3_column_double(statement, 8)});
        sqlite3_finalize(statement);
        sqlite3_close(db);
        const double seconds = clock.nsecsElapsed() / 1e9;
        state.SetIterationTime(seconds);
        samples[QStringLiteral("plain SQLite")].append(seconds);
        rowCounts[QStringLiteral("plain SQLite rows")].append(double(rows.size()));
        benchmark::DoNotOptimize(rows.data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    bench::LibraryBenchmarkArguments arguments = bench::readLibraryBenchmarkArguments(argc, argv, "--runs", runCount);
    itemCount = arguments.itemCount;
    runCount = arguments.repeatCount;
    // The defaults the application registers at launch, with the shelves in the list style.
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    TWPrepareUserDefaultsForLaunch(defaults);
    defaults.setObjectForKey(1, QStringLiteral("TWShelfSourceViewStyle"));
    TWApplication application(arguments.remainingCount, arguments.remaining.data());
    benchmark::Initialize(&arguments.remainingCount, arguments.remaining.data());
    bench::useOrGenerateLibrary(itemCount);
    benchmark::RegisterBenchmark("LibraryShelf/firstScreen", BM_FirstScreen)
        ->UseManualTime()
        ->Iterations(runCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PlainSQLite/read", BM_PlainSQLite)
        ->UseManualTime()
        ->Iterations(runCount)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\nMedians of %d runs:\n", runCount);
    for (auto it = rowCounts.cbegin(); it != rowCounts.cend(); ++it)
        std::printf("  %-28s %10.0f\n", qPrintable(it.key()), median(it.value()));
    for (auto it = samples.cbegin(); it != samples.cend(); ++it)
        std::printf("  %-28s %10.1f ms\n", qPrintable(it.key()), median(it.value()) * 1000);
    const double firstScreen = median(samples.value(QStringLiteral("first rows painted")));
    const double plain = median(samples.value(QStringLiteral("plain SQLite")));
    std::printf("first screen / plain SQLite: %.2f\n", plain > 0 ? firstScreen / plain : 0.0);
    return 0;
}
