// Publishing a large library as a web site: the site generator building every page of the shipped template, with
// the promised covers drawn (by a fake photograph helper that answers a plain picture at once, so the figure is the
// generator's and not the bookshelf renderer's) and the tree written to a folder, beside writing the same files'
// bytes to a folder.
// Run: QT_QPA_PLATFORM=offscreen build/bench/SiteGenerationBenchmark [--items=N] [--runs=R]
//      (10 000 items, 5 runs by default)
//
// Reports the median seconds of both and their ratio, last.

#include "BenchmarkStatistics.h"
#include "Bundle.h"
#include "Error.h"
#include "FileWrapper.h"
#include "LibraryDocumentInterface.h"
#include "TWAbstractTemplate.h"
#include "TWApplication.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPublishingHTMLFileWrapperBuilder.h"
#include "TWPublishingSiteSourceViewControllerInterface.h"
#include "TWPublishingTemplate.h"
#include "TestEnvironment.h"

#include "PersistentStoreCoordinator.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <cstdio>
#include <cstring>

namespace {

// A library in a temporary folder whose items all render as the same small picture.
class BenchDocument : public LibraryDocumentInterface {
public:
    // The order matters: the coordinator gets its SQLite store before the context is given the
    // coordinator, and the context is in place before the library is fetched, because that fetch
    // runs through it. The database file is new in a fresh temporary folder, so the fetch has no
    // library to find and inserts one.
    BenchDocument()
    {
        auto coordinator =
            std::make_shared<coredata::PersistentStoreCoordinator>(TWLibraryManagedObjectContext::managedObjectModel());
        foundation::Error error;
        coordinator->addPersistentStore(coredata::SQLiteStoreType, folder.filePath(QStringLiteral("items.sqlite")), {},
                                        &error);
        m_context = foundation::makeOwned<TWLibraryManagedObjectContext>(nullptr, nullptr);
        m_context->setPersistentStoreCoordinator(coordinator);
        attachToContext(*m_context);
        m_library = TWManagedRootShelf::fetchOrInsertInManagedObjectContext<TWManagedLibrary>(*m_context);
        m_picture = QImage(80, 120, QImage::Format_ARGB32);
        m_picture.fill(QColor(0x5a, 0x3e, 0x2b));
    }

    foundation::UndoManager *undoManager() const override { return nullptr; }
    TWLibraryManagedObjectContext *libraryManagedObjectContext() const override { return m_context.get(); }
    std::shared_ptr<TWManagedLibrary> library() const override { return m_library; }
    // The medium, the requested size and the flag are ignored: a request for any size gets the
    // whole 80 x 120 picture, so no lookup or scaling of a real cover enters the timings.
    graphics::ImageRef CGImageForMedium(const TWManagedAbstractMedium &, const QSize &, bool) const override
    {
        return graphics::Image::create(m_picture);
    }

    // Inserts `count` items on the document's library and returns them in order of insertion.
    // Values come from the index or from a generator with a fixed seed, so the same build makes
    // the same library each time and its timings can be compared. The method does not save the
    // context itself.
    TWMediaList makeItems(int count)
    {
        QRandomGenerator random(20240315);
        const QStringList words{QStringLiteral("garden"),   QStringLiteral("river"),  QStringLiteral("night"),
                                QStringLiteral("Brambles"), QStringLiteral("& Sons"), QStringLiteral("-- a tale"),
                                QStringLiteral("winter"),   QStringLiteral("kestrel")};
        TWMediaList media;
        for (int i = 0; i < count; ++i) {
            auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
                m_context->insertNewObjectForEntityForName(TWManagedPhysicalMedium::classObject().entityName()));
            medium->setValueForKey(foundation::objectValue(m_library), QStringLiteral("rootShelf"));
            // The index ends each title, so two items that draw the same words still differ, as in
            // "river night 42".
            medium->setValueForKey(
                QStringLiteral("%1 %2 %3").arg(words[random.bounded(8)], words[random.bounded(8)]).arg(i),
                QStringLiteral("title"));
            // Two lines, one creator on each: item 100 gets "Author 3" and "Editor 9". As 97 and
            // 13 share no factor, a pair comes back only after 1261 items.
            medium->setValueForKey(QStringLiteral("Author %1\nEditor %2").arg(i % 97).arg(i % 13),
                                   QStringLiteral("creatorsCompositeString"));
            medium->setValueForKey(QStringLiteral("Book"), QStringLiteral("type"));
            // bounded(11) gives 0 to 10, so ratings run from 0 to 5 in steps of a half.
            medium->setValueForKey(double(random.bounded(11)) / 2.0, QStringLiteral("rating"));
            // Years run from 1950 to 2019 and months from 1 to 12, and the first day exists in
            // every month, so each date is valid: item 75 falls on 1 April 1955.
            medium->setValueForKey(QDateTime(QDate(1950 + i % 70, 1 + i % 12, 1), QTime(12, 0)),
                                   QStringLiteral("publishDate"));
            // Pads the index with zeros to nine digits, so item 42 gets "B000000042".
            medium->setValueForKey(QStringLiteral("B%1").arg(i, 9, 10, QLatin1Char('0')), QStringLiteral("asin"));
            media.append(medium);
        }
        // Lets the context deal with the changes queued by the inserts here, before any clock
        // runs.
        m_context->processPendingChanges();
        return media;
    }

private:
    // Declared first so that it is destroyed last: the document drops its context and library
    // before the folder with their database is deleted.
    QTemporaryDir folder;
    std::shared_ptr<TWLibraryManagedObjectContext> m_context;
    std::shared_ptr<TWManagedLibrary> m_library;
    QImage m_picture;
};

// A shelf with a fixed title and a fixed list, so asking it for its media runs no query.
class BenchShelf : public TWSourceViewController {
public:
    BenchShelf(const QString &title, TWMediaList media)
        : TWSourceViewController(nullptr, nullptr), m_title(title), m_media(std::move(media))
    {}
    QString title() const override { return m_title; }
    TWMediaList media() const override { return m_media; }

private:
    QString m_title;
    TWMediaList m_media;
};

// Answers the builder from two public fields, which have to be filled before a builder is made
// from the page. It has no document, site record or progress panel, so those getters return null,
// and each shelf publishes all of its media.
class BenchSitePage : public TWPublishingSiteSourceViewControllerInterface {
public:
    std::shared_ptr<TWPublishingTemplate> selectedTemplate() const override { return chosenTemplate; }
    TWSourceList sourcesToPublish() const override { return shelves; }
    TWMediaList mediaToPublishForSouce(const TWSourceViewController &source) const override { return source.media(); }
    qint32 publishUserInformationIntegerLevel() const override { return 2; }
    LibraryDocument *publishingLibraryDocument() const override { return nullptr; }
    TWManagedPublishingSiteProtocol *managedPublishingSiteProtocolObject() const override { return nullptr; }
    std::shared_ptr<TWHUDProgressPanelWindowController> progressPanelWindowController() const override
    {
        return nullptr;
    }

    std::shared_ptr<TWPublishingTemplate> chosenTemplate;
    TWSourceList shelves;
};

// What the consumer of a build does: draws every promised cover into the covers folder.
void drawCovers(TWPublishingHTMLFileWrapperBuilder &builder)
{
    // The map goes from a cover's file name to a callable that draws it, and the drawing happens
    // in the call below. This has to run before the site tree is written, or the covers would be
    // missing from the folder on disk.
    const auto &generators = builder.generatedCoverImageFilenamesToGeneratingBlocks();
    for (auto it = generators.cbegin(); it != generators.cend(); ++it)
        builder.coverImagesFileWrapper()->addRegularFileWithContents(it.value()(2.0), it.key());
}

// The baseline: the same files, already in memory, written to a folder.
void writeBytes(const QList<QPair<QString, QByteArray>> &files, const QString &top)
{
    for (const auto &[path, bytes] : files) {
        const QString full = QDir(top).filePath(path);
        // The parent folders, `top` among them, are made on demand, since opening a file for
        // writing does not create them. A file that fails is reported and the loop goes on with
        // the next.
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::fprintf(stderr, "could not write %s\n", qPrintable(full));
    }
}

void collectFiles(const foundation::FileWrapper &directory, const QString &prefix,
                  QList<QPair<QString, QByteArray>> &files)
{
    // Walks the tree depth first and lists regular files only, so an empty folder leaves no entry.
    // The root is called with an empty prefix and then adds no slash: "/index.html" would count as
    // an absolute path, and QDir::filePath() would return it without the target folder in front.
    for (auto it = directory.fileWrappers().cbegin(); it != directory.fileWrappers().cend(); ++it) {
        const QString path = prefix.isEmpty() ? it.key() : prefix + QLatin1Char('/') + it.key();
        if (it.value()->isDirectory())
            collectFiles(*it.value(), path, files);
        else
            files.append({path, it.value()->regularFileContents()});
    }
}

int intOption(int argc, char **argv, const char *name, int fallback)
{
    // The first argument made of the name and an equals sign wins. Reading the character at
    // `length` stays inside the string, because the first `length` characters matched and at least
    // the terminator follows. Values below 1, or text that is no number, become 1, so "--runs=0"
    // still does one run and the medians have a value to work on.
    const size_t length = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
            return std::max(1, std::atoi(argv[i] + length + 1));
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    testing_support::prepareTestEnvironment();
    const int itemCount = intOption(argc, argv, "--items", 10000);
    const int runs = intOption(argc, argv, "--runs", 5);
    // Qt sees the program name alone, so the benchmark's own options are not parsed as Qt's. The
    // application keeps a reference to this variable, which therefore has to outlive it.
    int qtArgc = 1;
    TWApplication application(qtArgc, argv);

    TWAbstractTemplate::setTemplateSearchDirectoriesForTesting(
        {QDir(foundation::Bundle::main().resourcePath()).filePath(QStringLiteral("Templates"))});
    const auto templates = TWPublishingTemplate::templates();
    if (templates.isEmpty()) {
        std::fprintf(stderr, "no shipped web-site template\n");
        return 1;
    }
    BenchDocument document;
    const TWMediaList media = document.makeItems(itemCount);
    auto page = std::make_shared<BenchSitePage>();
    page->chosenTemplate = templates.first();
    page->shelves.append(std::make_shared<BenchShelf>(QStringLiteral("Books"), media));
    // The first tenth of the items appears on both shelves: 1000 of 10 000. With fewer than ten
    // items this shelf is empty.
    page->shelves.append(std::make_shared<BenchShelf>(QStringLiteral("Favourites"), media.mid(0, itemCount / 10)));

    QList<double> generation;
    QList<double> building;
    QList<double> drawing;
    QList<double> baseline;
    qsizetype fileCount = 0;
    qint64 byteCount = 0;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir generated;
        QElapsedTimer clock;
        // The clock runs on through building, drawing and writing, and is read after each. With
        // readings of 1.0, 1.5 and 1.8 s, building is 1.0, drawing 0.5 and the whole generation
        // 1.8.
        clock.start();
        auto builder = TWPublishingHTMLFileWrapperBuilder::publisherWithPublishingSiteSource(page);
        const foundation::FileWrapperPtr site = builder->publishingDirectoryWrapperError(nullptr);
        building.append(clock.nsecsElapsed() / 1e9);
        drawCovers(*builder);
        drawing.append(clock.nsecsElapsed() / 1e9 - building.last());
        site->writeToPath(generated.filePath(QStringLiteral("bramblylibrary")));
        generation.append(clock.nsecsElapsed() / 1e9);

        // The same bytes, collected before the clock starts.
        QList<QPair<QString, QByteArray>> files;
        // Collected after the covers are drawn, so the baseline writes them too. The file and byte
        // counts are replaced in each run, and the report shows those of the last.
        collectFiles(*site, QString(), files);
        fileCount = files.size();
        byteCount = 0;
        for (const auto &file : files)
            byteCount += file.second.size();
        // A folder of its own keeps the baseline from overwriting the generated files. Both
        // folders are deleted when the run's scope ends, after the clock has been read.
        QTemporaryDir written;
        clock.restart();
        writeBytes(files, written.filePath(QStringLiteral("bramblylibrary")));
        baseline.append(clock.nsecsElapsed() / 1e9);
        std::printf("  run %d: generate %.3f s, write %.3f s\n", run + 1, generation.last(), baseline.last());
    }
    // Each median is taken on its own, so the parts printed below need not come from the same run
    // or add up to the total.
    const double generate = bench::median(generation);
    const double write = bench::median(baseline);
    std::printf("\n%d items, %lld files, %.1f MB, medians of %d runs:\n", itemCount, qint64(fileCount),
                double(byteCount) / 1e6, runs);
    std::printf("  %-44s %8.3f s\n", "generate site, draw covers, write tree", generate);
    std::printf("  %-44s %8.3f s\n", "  of which building pages in memory", bench::median(building));
    std::printf("  %-44s %8.3f s\n", "  of which drawing covers", bench::median(drawing));
    std::printf("  %-44s %8.3f s\n", "write the same files' bytes", write);
    // Above 1 means generating is slower than plain writing: 3.0 s against 0.5 s prints 6.0. A
    // baseline of zero prints 0.0 instead of dividing by it.
    std::printf("  %-44s %8.1f\n", "ratio", write > 0 ? generate / write : 0.0);
    return 0;
}
