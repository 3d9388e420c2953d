// Scrolling a large list with the keyboard: a media table over 100 000 items of a generated library, shown
// offscreen, is paged down with the Page Down key from the top, and each frame's paint of the table's viewport is
// timed. The baseline is a plain table with Qt's standard delegate over the same array controller, paged the same way.
// Run: QT_QPA_PLATFORM=offscreen build/bench/MediaTablePaintBenchmark [--items=N] [--pages=P] [--data=FOLDER]
//      (100 000 items and 300 pages by default; --data reuses the library GenerateLibrary wrote into FOLDER, or
//      writes one there first)
//
// Reports the median and the 99th percentile of the frame paint times of both tables; the ratio of the medians is
// printed last.

#include "ArrayController.h"
#include "BenchmarkArguments.h"
#include "BenchmarkStatistics.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "TWApplication.h"
#include "TWApplicationMain.h"
#include "TWCoverImageCache.h"
#include "TWDocumentController.h"
#include "TWMediaListTableCellView.h"
#include "TWMediaTableView.h"
#include "TestEnvironment.h"
#include "UserDefaults.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>

#include <algorithm>
#include <cstdio>

namespace {

int pageCount = 300;

const QStringList columnKeyPaths{QStringLiteral("title"), QStringLiteral("creatorsCompositeString"),
                                 QStringLiteral("type"), QStringLiteral("rating")};

// Pages down from the top, timing the synchronous paint of each frame; the work that arrives between frames (the
// covers decoded on workers) is handed in untimed, as the event loop would between two key presses.
QList<double> pageDownFrameTimes(QTableView &table)
{
    table.scrollToTop();
    table.setFocus();
    QCoreApplication::processEvents();
    QList<double> frames;
    for (int page = 0; page < pageCount; ++page) {
        QKeyEvent pageDown(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QCoreApplication::sendEvent(&table, &pageDown);
        QElapsedTimer clock;
        clock.start();
        table.viewport()->repaint();
        frames.append(clock.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
    }
    return frames;
}

void report(const char *name, const QList<double> &frames)
{
    std::printf("%-28s frames %lld  median %.2f ms  99th percentile %.2f ms  longest %.2f ms\n", name,
                static_cast<long long>(frames.size()), bench::median(frames), bench::percentile(frames, 0.99),
                frames.isEmpty() ? 0.0 : *std::max_element(frames.begin(), frames.end()));
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    bench::LibraryBenchmarkArguments arguments = bench::readLibraryBenchmarkArguments(argc, argv, "--pages", pageCount);
    pageCount = arguments.repeatCount;
    TWPrepareUserDefaultsForLaunch(foundation::UserDefaults::standard());
    TWApplication application(arguments.remainingCount, arguments.remaining.data());
    bench::useOrGenerateLibrary(arguments.itemCount);
    TWDocumentController controller;
    foundation::Error error;
    auto *document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
    if (!document) {
        std::printf("The library did not open: %s\n", qPrintable(error.debugDescription()));
        return 1;
    }
    QVariantList content;
    for (const auto &medium : document->physicalMedia())
        content.append(foundation::objectValue(medium));
    std::printf("%lld items\n", static_cast<long long>(content.size()));

    appkit::ArrayController items;
    items.setColumnKeyPaths(columnKeyPaths);
    items.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("titleForSorting"))});
    items.setContent(content);

    // The same size and rows for both: 42-point rows (the medium row size) in a 900 × 700 window.
    TWMediaTableView mediaTable;
    mediaTable.setModel(&items);
    for (int column = 0; column < columnKeyPaths.size(); ++column) {
        TWMediaListTableCellView *cell =
            TWMediaListTableCellView::makeTableCellViewForMediaTableView(&mediaTable, columnKeyPaths.at(column));
        if (cell)
            cell->adjustSizeForMediaTableViewRowSizeStyle(2);
        mediaTable.setCellForColumn(column, cell);
    }
    mediaTable.setTableRowOutBadgeFontSize(12);
    QTableView plainTable;
    plainTable.setModel(&items);
    for (QTableView *table : {static_cast<QTableView *>(&mediaTable), &plainTable}) {
        table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        table->verticalHeader()->setDefaultSectionSize(42);
        table->setColumnWidth(0, 320);
        table->resize(900, 700);
        table->show();
    }
    QCoreApplication::processEvents();

    const QList<double> media = pageDownFrameTimes(mediaTable);
    const QList<double> plain = pageDownFrameTimes(plainTable);
    report("media table", media);
    report("plain table (baseline)", plain);
    std::printf("ratio of medians, media table / plain table: %.2f\n",
                bench::median(plain) > 0 ? bench::median(media) / bench::median(plain) : 0.0);
    document->close();
    return 0;
}
