#include "OpenLibraryDocumentFixture.h"

#include "Bundle.h"
#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "PropertyListSerialization.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedAbstractSynopsis.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "UndoManager.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <algorithm>

// The fixture files in data/ were written by Python's plistlib (binary format), independently of our own writer:
// SampleLibraryThreeItems.plist (a book with a synopsis and a key that is no attribute, a movie with an empty
// synopsis, a toy), SampleLibraryDamaged.plist (entries that are no dictionaries, a synopsis of the wrong kinds)
// and SampleLibraryNotAnArray.plist.

namespace {

// The application's resources with the sample library replaced: every other resource is linked from the real
// folder, so the document finds what it needs while the shelf reads the test's file.
class SampleLibraryResources {
public:
    // `sampleFile` empty: no sample library at all.
    explicit SampleLibraryResources(const QString &sampleFile)
    {
        foundation::Bundle &bundle = foundation::Bundle::main();
        m_previous = bundle.resourcePath();
        const QDir shipped(m_previous);
        for (const QString &name : shipped.entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (name != TWAllOwnedItemsShelfSourceViewController::sampleLibraryFileName)
                QFile::link(shipped.filePath(name), m_folder.filePath(name));
        }
        if (!sampleFile.isEmpty())
            QFile::copy(sampleFile, samplePath());
        bundle.setResourcePath(m_folder.path());
    }
    ~SampleLibraryResources() { foundation::Bundle::main().setResourcePath(m_previous); }

    QString samplePath() const
    {
        return m_folder.filePath(TWAllOwnedItemsShelfSourceViewController::sampleLibraryFileName);
    }

private:
    QTemporaryDir m_folder;
    QString m_previous;
};

QString dataFile(const char *name)
{
    return QDir(QStringLiteral(TEST_DATA_DIR)).filePath(QString::fromLatin1(name));
}

struct SampleLibraryTest : OpenLibraryDocumentFixture {
    TWAllOwnedItemsShelfSourceViewController *shelf() const
    {
        return document->rootSource()->libraryHeaderSource()->allOwnedItemsSource();
    }

    QList<std::shared_ptr<TWManagedPhysicalMedium>> sampleItems() const
    {
        document->libraryManagedObjectContext()->processPendingChanges();
        foundation::Error error;
        QList<std::shared_ptr<TWManagedPhysicalMedium>> items;
        for (const auto &object : document->libraryManagedObjectContext()->executeFetchRequest(
                 LibraryDocument::sampleItemsFetchRequest(), &error))
            if (auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(object))
                items.append(medium);
        EXPECT_TRUE(error.isNull()) << error.debugDescription().toStdString();
        return items;
    }

    std::shared_ptr<TWManagedPhysicalMedium> itemTitled(const QString &title) const
    {
        for (const auto &medium : sampleItems())
            if (medium->title() == title)
                return medium;
        return nullptr;
    }

    static QString reasonTypeOf(const TWManagedPhysicalMedium &medium)
    {
        const auto reason = std::dynamic_pointer_cast<TWManagedMediaCreationReason>(medium.creationReason());
        return reason ? reason->reasonType() : QString();
    }
};

TEST_F(SampleLibraryTest, AddsOneItemPerDictionaryInOneUndoStep)
{
    SampleLibraryResources resources(dataFile("SampleLibraryThreeItems.plist"));
    ASSERT_NE(shelf(), nullptr);
    document->undoManager()->removeAllActions();

    shelf()->loadSampleLibrary();

    // The shelf fills at once, without a turn of the event loop.
    EXPECT_EQ(shelf()->media().size(), 3);
    const auto items = sampleItems();
    ASSERT_EQ(items.size(), 3);
    for (const auto &medium : items)
        EXPECT_EQ(reasonTypeOf(*medium), TWCreationReasonTypeSampleItem) << medium->title().toStdString();

    const auto book = itemTitled(QStringLiteral("The Lantern Keeper"));
    ASSERT_NE(book, nullptr);
    EXPECT_EQ(book->type(), QStringLiteral("Book"));
    EXPECT_EQ(book->creatorsCompositeString(), QStringLiteral("Iris Mabley\nTom Ashdown"));
    EXPECT_EQ(book->valueForKey(QStringLiteral("pages")).toLongLong(), 212);
    EXPECT_EQ(book->valueForKey(QStringLiteral("publishDate")).toDateTime().date(), QDate(1931, 5, 4));
    const auto synopses = book->amazonSynopses();
    ASSERT_EQ(synopses.size(), 1);
    EXPECT_EQ(synopses.first()->htmlString(), QStringLiteral("<p>A keeper and her lamp.</p>"));
    EXPECT_EQ(synopses.first()->source(), QStringLiteral("Fixture"));
    EXPECT_EQ(synopses.first()->order(), 2.0);
    // An empty "firstSynopsis" makes no synopsis.
    const auto movie = itemTitled(QStringLiteral("Harbour Lights"));
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->amazonSynopses().isEmpty());
    EXPECT_EQ(movie->valueForKey(QStringLiteral("minutes")).toLongLong(), 95);

    foundation::UndoManager *undo = document->undoManager();
    EXPECT_EQ(undo->undoActionName(), QStringLiteral("Add Sample Library Items"));
    undo->undo();
    EXPECT_TRUE(sampleItems().isEmpty());
    EXPECT_TRUE(shelf()->media().isEmpty());
    EXPECT_FALSE(undo->canUndo()) << "the items were one step";
}

// A missing file, a file that is no list, and entries that are no dictionaries add nothing for those entries, and
// a synopsis of the wrong kinds takes only what fits.
TEST_F(SampleLibraryTest, DamagedOrMissingFilesAddOnlyWhatIsSound)
{
    struct Case {
        const char *file; // null: no sample library in the resources
        QStringList titles;
    };
    const Case cases[] = {
        {nullptr, {}},
        {"SampleLibraryNotAnArray.plist", {}},
        {"SampleLibraryDamaged.plist", {QStringLiteral("Odd Synopsis")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.file ? test.file : "no file");
        SampleLibraryResources resources(test.file ? dataFile(test.file) : QString());
        document->undoManager()->removeAllActions();

        shelf()->loadSampleLibrary();

        QStringList titles;
        for (const auto &medium : sampleItems())
            titles.append(medium->title());
        EXPECT_EQ(titles, test.titles);
        // Nothing added leaves nothing to undo; anything added is the named step.
        EXPECT_EQ(document->undoManager()->canUndo(), !test.titles.isEmpty());
        if (!test.titles.isEmpty())
            EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Add Sample Library Items"));
        if (const auto odd = itemTitled(QStringLiteral("Odd Synopsis"))) {
            const auto synopses = odd->amazonSynopses();
            ASSERT_EQ(synopses.size(), 1);
            EXPECT_EQ(synopses.first()->htmlString(), QStringLiteral("<p>Kept</p>"));
            EXPECT_TRUE(synopses.first()->source().isEmpty());
            EXPECT_NE(synopses.first()->valueForKey(QStringLiteral("uuidString")).toString(),
                      QStringLiteral("00000000-0000-0000-0000-000000000000"));
        }
        if (document->undoManager()->canUndo())
            document->undoManager()->undo();
    }
}

// The sample library the application ships: every entry makes an item of a native type, with a title, a creator
// and a cover that decodes.
TEST_F(SampleLibraryTest, ShippedSampleLibraryLoadsEveryEntry)
{
    const QString path =
        foundation::Bundle::main().pathForResource(QStringLiteral("Sample Brambly Library"), QStringLiteral("plist"));
    ASSERT_FALSE(path.isNull());
    foundation::PropertyListFormat format{};
    const QVariantList entries =
        foundation::PropertyListSerialization::propertyListWithContentsOfFile(path, &format).toList();
    EXPECT_EQ(format, foundation::PropertyListFormat::Binary);
    ASSERT_GE(entries.size(), 24);
    EXPECT_LT(QFileInfo(path).size(), 1024 * 1024);

    shelf()->loadSampleLibrary();

    const auto items = sampleItems();
    EXPECT_EQ(items.size(), entries.size());
    QSet<QString> types;
    for (const auto &medium : items) {
        SCOPED_TRACE(medium->title().toStdString());
        EXPECT_TRUE(TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes().contains(medium->type()));
        types.insert(medium->type());
        EXPECT_FALSE(medium->title().isEmpty());
        EXPECT_FALSE(medium->creatorsCompositeString().isEmpty());
        EXPECT_NE(medium->plainTinyCoverCGImage(), nullptr);
    }
    EXPECT_EQ(types.size(), TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes().size()) << "every native type";
}

// The debug export writes what the loader reads: exporting the loaded items and loading the export again gives
// the same items.
TEST_F(SampleLibraryTest, DebugExportRoundTripsThroughTheLoader)
{
    QTemporaryDir exportFolder;
    document->undoManager()->removeAllActions();
    {
        SampleLibraryResources resources(dataFile("SampleLibraryThreeItems.plist"));
        shelf()->loadSampleLibrary();
    }
    const auto describe = [this] {
        QStringList rows;
        for (const auto &medium : sampleItems()) {
            const auto synopses = medium->amazonSynopses();
            rows.append(
                QStringList{medium->type(), medium->title(), medium->creatorsCompositeString(),
                            medium->valueForKey(QStringLiteral("pages")).toString(),
                            medium->valueForKey(QStringLiteral("minutes")).toString(),
                            medium->valueForKey(QStringLiteral("publishDate")).toDateTime().toString(Qt::ISODate),
                            synopses.isEmpty() ? QString() : synopses.first()->htmlString()}
                    .join(u'|'));
        }
        rows.sort();
        return rows;
    };
    const QStringList loaded = describe();
    ASSERT_EQ(loaded.size(), 3);

    TWMediaList media;
    for (const auto &medium : sampleItems())
        media.append(medium);
    QString message;
    ASSERT_TRUE(TWAllOwnedItemsShelfSourceViewController::debugExportMediaToSampleLibraryFormat(
        media, exportFolder.path(), &message))
        << message.toStdString();
    const QString exported = exportFolder.filePath(TWAllOwnedItemsShelfSourceViewController::sampleLibraryFileName);
    QFile file(exported);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(8).startsWith("bplist00"));
    file.close();

    document->undoManager()->undo();
    ASSERT_TRUE(sampleItems().isEmpty());
    {
        SampleLibraryResources resources(exported);
        shelf()->loadSampleLibrary();
    }
    EXPECT_EQ(describe(), loaded);
}

TEST_F(SampleLibraryTest, DebugExportReportsAWriteFailure)
{
    QTemporaryDir folder;
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString message;
    EXPECT_FALSE(TWAllOwnedItemsShelfSourceViewController::debugExportMediaToSampleLibraryFormat(
        {}, folder.filePath(QStringLiteral("not-a-folder")), &message));
    EXPECT_TRUE(message.contains(TWAllOwnedItemsShelfSourceViewController::sampleLibraryFileName))
        << message.toStdString();
}

} // namespace
