/*
 * Follows a library document from opening to quitting: creating its two SQLite stores, refusing a
 * newer library, replacing an unreadable mirror, closing, and waiting for running operations. The
 * in-process tests open documents through a controller while the fixture replaces the
 * application's terminate and isTerminating services, so a quit request is only counted. The later
 * tests start this same executable again as a child, choose its scenario through environment
 * variables and follow the lines it prints. They end the child with a signal and then examine the
 * library it leaves on disk.
 */
#include "LibraryDocument.h"

#include "FetchRequest.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocumentHelper.h"
#include "LibraryDocumentSpotlightHelper.h"
#include "LibraryDocumentUniqueMediaInterface.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "NotificationCenter.h"
#include "PersistentStoreCoordinator.h"
#include "StoreFiles.h"
#include "TWApplication.h"
#include "TWDocumentController.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedSort.h"
#include "TWQuitRequestListener.h"
#include "TWRootSource.h"
#include "TWSourceViewController.h"
#include "TWStoreVersionGate.h"
#include "Timer.h"
#include "UndoManager.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QWidget>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

// A source the window can show, with a media-type filter over the items it is given.
class SourceWithView : public TWSourceViewController {
public:
    explicit SourceWithView(const QString &title, TWMediaList media = {})
        : TWSourceViewController(nullptr, nullptr), m_media(std::move(media))
    {
        setTitle(title);
    }
    bool hasView() const override { return true; }
    TWMediaList media() const override { return m_media; }

protected:
    QWidget *loadView() override
    {
        auto *view = new QWidget;
        auto *matrix = new QWidget(view);
        new QHBoxLayout(matrix);
        // The button group is a child of the matrix widget, which is a child of the view, so
        // deleting the view frees all three.
        setMediaTypeFilterButtonMatrix(new QButtonGroup(matrix));
        return view;
    }

private:
    TWMediaList m_media;
};

// A source running work, with the given progress (1.0 is idle).
class BusySource : public TWSourceViewController {
public:
    BusySource(TWSourceViewController *parent, const QString &title, double progress)
        : TWSourceViewController(parent, nullptr), m_progress(progress)
    {
        setTitle(title);
    }
    double normalizedProgress() const override { return m_progress; }
    void setProgress(double progress)
    {
        // The assignment runs inside the call that names the key, so the change is announced under
        // normalizedProgress. Setting the member directly would bypass that.
        changeValueForKey(QStringLiteral("normalizedProgress"), [&] { m_progress = progress; });
    }

private:
    double m_progress;
};

// Inserts one item per entry, so a repeated type gives several items. They stay unsaved changes in
// the document's context.
TWMediaList mediaOfTypes(LibraryDocument &document, const QStringList &types)
{
    TWMediaList media;
    for (const QString &type : types) {
        auto medium = document.libraryManagedObjectContext()->insertNewObjectForEntityForName(
            QStringLiteral("PhysicalMedium"));
        medium->setValueForKey(type, QStringLiteral("type"));
        media.append(medium);
    }
    return media;
}

// Worked out anew on each call, so it follows the data folder in effect at that moment. The test
// that kills during saves relies on this by switching XDG_DATA_HOME around one call.
QString libraryPath()
{
    return LibraryDocument::libraryDatabaseURL().toLocalFile();
}

QString mirrorPath()
{
    return LibraryDocument::iTunesLibraryDatabaseURL().toLocalFile();
}

// Removes the companion files as well as the database, since a log left beside a newly created
// database would not belong to it. Files that don't exist are skipped without complaint.
void removeStoreFiles(const QString &path)
{
    for (const QUrl &url :
         LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(QUrl::fromLocalFile(path)))
        QFile::remove(url.toLocalFile());
}

// Asked of SQLite itself, not of our store layer.
QString journalModeOfDatabase(const QString &path)
{
    sqlite3 *database = nullptr;
    QString mode;
    // Read-only without the create flag, so a missing database makes the open fail instead of
    // producing an empty file. The mode then stays empty and the comparison with "wal" fails.
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            mode = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    // Reached after a failed open too, because SQLite normally hands out a connection even then
    // and it has to be closed. Closing or finalizing null does nothing.
    sqlite3_close(database);
    return mode;
}

qint64 countOf(TWLibraryManagedObjectContext &context, const QString &entityName)
{
    coredata::FetchRequest request(entityName);
    foundation::Error error;
    return context.countForFetchRequest(request, &error);
}

// Gives each test empty stores and a controller of its own. Tests steer the quit path through two
// members: terminateRequests counts the requests to quit, and terminating is what the document is
// told when it asks whether the application is ending.
struct LibraryDocumentFixture : ::testing::Test {
    TWDocumentController controller;
    int terminateRequests = 0;
    bool terminating = false;

    void SetUp() override
    {
        removeStoreFiles(libraryPath());
        removeStoreFiles(mirrorPath());
        // The reset comes before the replacements, since it would otherwise discard them.
        LibraryDocument::resetApplicationServices();
        LibraryDocument::applicationServices().terminate = [this] { ++terminateRequests; };
        LibraryDocument::applicationServices().isTerminating = [this] { return terminating; };
    }
    void TearDown() override
    {
        for (appkit::Document *document : controller.documents())
            document->close();
        // Objects released with deleteLater() go away only when their event is delivered. No event
        // loop runs between tests, so the delivery is forced here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The installed functions capture this fixture, so they must be dropped before it is
        // destroyed.
        LibraryDocument::resetApplicationServices();
    }

    // Reports a failed opening without ending the test and returns null, so callers have to assert
    // on the result before using it.
    LibraryDocument *open()
    {
        foundation::Error error;
        auto *document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        EXPECT_NE(document, nullptr) << error.debugDescription().toStdString();
        return document;
    }
    // Forces the deferred deletion after closing, so the pointer must not be used afterwards.
    // Tests call this before reading, garbling or reopening the same database files.
    void closeAndRelease(LibraryDocument *document)
    {
        document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(LibraryDocumentFixture, FirstOpeningCreatesBothStoresWithDefaultsAndTheNextAddsNothing)
{
    QStringList accessRequests;
    // Returning true grants the access. The recorded text keeps all four arguments, so the later
    // comparison also proves that permission is asked just once.
    LibraryDocument::applicationServices().requestUserPermissionForPath = [&accessRequests](const QString &path,
                                                                                            bool isDirectory,
                                                                                            bool writeAccess,
                                                                                            const QString &message) {
        accessRequests.append(QStringLiteral("%1 %2 %3 %4").arg(path).arg(isDirectory).arg(writeAccess).arg(message));
        return true;
    };
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    // The request names the folder that holds the library, not the file. The two 1s stand for "is
    // a directory" and "with write access".
    EXPECT_EQ(accessRequests,
              QStringList{QFileInfo(libraryPath()).absolutePath() +
                          QStringLiteral(" 1 1 Brambly Library is requesting access to your collection.")});
    EXPECT_TRUE(QFile::exists(libraryPath()));
    EXPECT_TRUE(QFile::exists(mirrorPath()));
    EXPECT_EQ(journalModeOfDatabase(libraryPath()), QStringLiteral("wal"));
    EXPECT_EQ(journalModeOfDatabase(mirrorPath()), QStringLiteral("wal"));
    EXPECT_EQ(document->iTunesLibraryStore()->type(), coredata::SQLiteStoreType);

    TWLibraryManagedObjectContext &context = *document->libraryManagedObjectContext();
    coredata::FetchRequest sorts(TWManagedSort::classObject().entityName());
    // A fetch has no guaranteed order of its own, so the sorts are ordered by their stored
    // position before being compared with the default list.
    sorts.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("order"), true)});
    foundation::Error error;
    QList<QList<foundation::SortDescriptor>> stored;
    for (const auto &sort : context.executeFetchRequest(sorts, &error))
        stored.append(std::dynamic_pointer_cast<TWManagedSort>(sort)->sortDescriptors());
    EXPECT_EQ(stored, TWManagedSort::defaultSortDescriptorsArray());
    // Pins the number itself; the comparison above would still pass if the defaults and the stored
    // sorts both changed.
    EXPECT_EQ(stored.size(), 5);
    EXPECT_EQ(countOf(context, QStringLiteral("Library")), 1);
    EXPECT_EQ(countOf(context, QStringLiteral("ITunesRootShelf")), 1);
    ASSERT_TRUE(document->library());
    // The library is its own root shelf.
    EXPECT_EQ(document->library()->objectForRelationship(QStringLiteral("rootShelf")), document->library());
    closeAndRelease(document);

    // Read from the file after the document is gone, so this is what was really stored and not
    // what a live store holds in memory.
    const QVariantMap metadata = coredata::PersistentStoreCoordinator::metadataForPersistentStoreOfType(
        coredata::SQLiteStoreType, libraryPath(), &error);
    EXPECT_EQ(metadata.value(QStringLiteral("TWOldestRequiredAppVersion")).toString(), QStringLiteral("v3.2"));

    document = open();
    ASSERT_NE(document, nullptr);
    // The defaults belong to a new library only. Inserting them on every opening would give 10
    // sorts here.
    EXPECT_EQ(countOf(*document->libraryManagedObjectContext(), TWManagedSort::classObject().entityName()), 5);
    EXPECT_EQ(countOf(*document->libraryManagedObjectContext(), QStringLiteral("Library")), 1);
    EXPECT_EQ(countOf(*document->libraryManagedObjectContext(), QStringLiteral("ITunesRootShelf")), 1);
    EXPECT_FALSE(document->libraryManagedObjectContext()->hasChanges()) << "a second opening inserts nothing";
}

TEST_F(LibraryDocumentFixture, LibraryOfANewerVersionIsRefusedUntouchedBeforeAnyStoreIsAdded)
{
    foundation::Error error;
    const auto newer =
        coredata::ModelVersions::loadFromFolder(QStringLiteral(TEST_DATA_DIR "/NewerLibraryModel"), &error);
    ASSERT_TRUE(newer) << error.debugDescription().toStdString();
    {
        // The coordinator and context live in this block only, so the test's own hold on the store
        // is released before the checkpoint and the opening that follow.
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(newer->currentModel());
        coredata::PersistentStore *store =
            coordinator->addPersistentStore(coredata::SQLiteStoreType, libraryPath(), {}, &error);
        ASSERT_TRUE(store) << error.debugDescription().toStdString();
        QVariantMap metadata = coordinator->metadataForPersistentStore(store);
        metadata.insert(TWOldestRequiredAppVersion, QStringLiteral("v3.5"));
        coordinator->setMetadata(metadata, store);
        auto context = std::make_shared<coredata::ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        ASSERT_TRUE(context->save(&error)) << error.debugDescription().toStdString();
    }
    // Moves the pages still in the write-ahead log into the main file. Without this the byte
    // comparison, which reads only the main file, could miss part of the library.
    ASSERT_TRUE(coredata::StoreFiles::checkpoint(libraryPath(), &error)) << error.debugDescription().toStdString();
    // An unreadable file gives an empty array. The check that the first reading isn't empty keeps
    // two failed readings from counting as equal.
    const auto contents = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents(libraryPath());
    ASSERT_FALSE(before.isEmpty());

    foundation::Error refusal;
    EXPECT_EQ(controller.openUntitledDocument(&refusal), nullptr);
    EXPECT_EQ(refusal.domain(), TWErrorDomain);
    EXPECT_EQ(refusal.code(), 1);
    // The required version is taken from the store's metadata. The running application's own
    // version follows it and is left out, so the test survives version changes.
    EXPECT_TRUE(refusal.localizedRecoverySuggestion().startsWith(
        QStringLiteral("Brambly Library version v3.5 is required to open this file; this is version ")))
        << refusal.localizedRecoverySuggestion().toStdString();
    EXPECT_EQ(
        refusal.localizedRecoveryOptions(),
        (QStringList{QStringLiteral("Update\u2026"), QStringLiteral("Move Database\u2026"), QStringLiteral("Quit")}));
    EXPECT_TRUE(controller.documents().isEmpty());
    EXPECT_EQ(contents(libraryPath()), before) << "a newer version's file is never written";
    EXPECT_FALSE(QFile::exists(mirrorPath())) << "the refusal comes before any store is added";
}

TEST_F(LibraryDocumentFixture, GarbledMirrorIsReplacedAndAnUnremovableOneFallsBackToMemory)
{
    const auto garble = [] {
        QDir().mkpath(QFileInfo(mirrorPath()).absolutePath());
        // A log left by a reader that closed late would still hold good pages; the whole database is garbled.
        QFile::remove(mirrorPath() + QStringLiteral("-wal"));
        QFile::remove(mirrorPath() + QStringLiteral("-shm"));
        QFile file(mirrorPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The noise fills 4096 / 4 = 1024 words of 32 bits. Opening with WriteOnly truncates, so
        // nothing of the old database is left behind it.
        QByteArray noise(4096, Qt::Uninitialized);
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
        file.write(noise);
    };

    garble();
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(document->iTunesLibraryStore()->type(), coredata::SQLiteStoreType);
    EXPECT_EQ(journalModeOfDatabase(mirrorPath()), QStringLiteral("wal")) << "the mirror is a database again";
    EXPECT_TRUE(document->rootSource()->libraryHeaderSource()->iTunesItemsSource()->localizedErrorString().isEmpty());
    EXPECT_TRUE(document->library()) << "the library itself opens normally";
    // The first document must let go of the mirror before the file is garbled again for the second
    // half.
    closeAndRelease(document);

    garble();
    int removals = 0;
    // Stands in for a file that can't be deleted. The garbled mirror stays in place, so the
    // document has to do without it.
    LibraryDocument::applicationServices().removeDatabaseAtURL = [&removals](const QUrl &) {
        ++removals;
        return false;
    };
    document = open();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(removals, 1);
    // The fallback is an in-memory store, so the mirror's root shelf still exists and the rest of
    // the document works, while the source shows the user an error.
    EXPECT_EQ(document->iTunesLibraryStore()->type(), coredata::InMemoryStoreType);
    const QString shown = document->rootSource()->libraryHeaderSource()->iTunesItemsSource()->localizedErrorString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("Brambly Library can\u2019t save the music library database file. ")))
        << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Domain"))) << "the error's domain is for the log";
    EXPECT_TRUE(document->iTunesRootShelf());
}

TEST_F(LibraryDocumentFixture, AnyLibraryFileOpensTheOneOpenDocument)
{
    const QUrl elsewhere = QUrl::fromLocalFile(QDir::temp().filePath(QStringLiteral("Other.bramblylibrary3")));
    // Filled beforehand with a recognisable error, so the test can tell "returned null without
    // reporting anything" from "reported an error".
    foundation::Error untouched(QStringLiteral("Marker"), 7);
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(elsewhere, &untouched), nullptr) << "nothing open, nothing made";
    EXPECT_EQ(untouched.domain(), QStringLiteral("Marker"));

    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    // The requested file doesn't matter once a library is open: a foreign URL and the library's
    // own both return the same document, and the controller still has one.
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(elsewhere, &untouched), document);
    EXPECT_EQ(controller.openDocumentWithContentsOfURL(LibraryDocument::libraryDatabaseURL(), &untouched), document);
    EXPECT_EQ(controller.documents().size(), 1);
    EXPECT_EQ(untouched.domain(), QStringLiteral("Marker"));
}

TEST_F(LibraryDocumentFixture, CloseSavesOnceAndInvalidatesTheHelpersOnceInOrder)
{
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    QStringList invalidations;
    // Connected before closing, so the list records both the order of the invalidations and any
    // repeated one.
    for (LibraryDocumentHelper *helper : document->helpers())
        QObject::connect(helper, &LibraryDocumentHelper::didInvalidate, [&invalidations, helper] {
            invalidations.append(QString::fromLatin1(helper->metaObject()->className()));
        });
    int saves = 0;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        coredata::ManagedObjectContextDidSaveNotification,
        static_cast<coredata::ManagedObjectContext *>(document->libraryManagedObjectContext()),
        [&saves](const foundation::Notification &) { ++saves; });
    // Leaves an unsaved change, so that closing has something to save.
    document->library()->setValueForKey(QStringLiteral("Ada"), QStringLiteral("firstName"));

    document->close();
    // The second call must have no effect: one save and six invalidations are expected in total.
    document->close();
    // The observer writes to a local variable, so it is removed before that variable goes out of
    // scope.
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(document->documentIsClosing());
    EXPECT_EQ(invalidations, (QStringList{"LibraryDocumentAmazonHelper", "LibraryDocumentLoanHelper",
                                          "LibraryDocumentPhotographHelper", "LibraryDocumentSearchHelper",
                                          "LibraryDocumentSpotlightHelper", "LibraryDocumentUniqueMediaHelper"}));
    // The closed document can still be asked here because its deferred deletion is not delivered
    // before TearDown.
    for (LibraryDocumentHelper *helper : document->helpers())
        EXPECT_EQ(helper->libraryDocument(), nullptr);
    EXPECT_EQ(LibraryDocumentUniqueMediaInterface::forDocument(document), nullptr)
        << "items no longer reach the closed document's index";
}

TEST_F(LibraryDocumentFixture, FilterChangesAreRememberedOnlyWhenTheUserChoseThem)
{
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    auto everything = std::make_shared<SourceWithView>(
        QStringLiteral("All Items"), mediaOfTypes(*document, {QStringLiteral("Book"), QStringLiteral("Music")}));
    auto videosOnly =
        std::make_shared<SourceWithView>(QStringLiteral("Videos"), mediaOfTypes(*document, {QStringLiteral("Video")}));
    // Set to the only type this source holds, before the source is displayed, so showing it
    // changes the window's filter from Music to Video.
    videosOnly->setFilterMediaType(QStringLiteral("Video"));

    everything->setFilterMediaType(QStringLiteral("Book"));
    document->setDisplayedSource(everything);
    // Changed while the source is on display, which counts as the user's choice and is remembered.
    // The earlier "Book" was set before the source was shown.
    everything->setFilterMediaType(QStringLiteral("Music"));
    EXPECT_EQ(document->lastUnforcedFilterMediaType(), QStringLiteral("Music"));

    // Music -> Video by switching to a source that can't show Music: forced, not remembered.
    document->setDisplayedSource(videosOnly);
    EXPECT_EQ(document->lastUnforcedFilterMediaType(), QStringLiteral("Music"));
    videosOnly->setFilterMediaType(QStringLiteral("Video"));
    EXPECT_EQ(document->lastUnforcedFilterMediaType(), QStringLiteral("Music")) << "no change, nothing recorded";
}

TEST_F(LibraryDocumentFixture, SampleItemDeletionsInQuickSuccessionAskOnceAndRedoingAsksNot)
{
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    using foundation::Timer;
    using std::chrono::milliseconds;
    // With the manual clock, time passes only when the test advances it, so intervals of a few
    // milliseconds can be checked exactly.
    Timer::setManualClock(true);
    // A void pointer keeps the address but not the type, and a base class may lie at another
    // address than the derived object. The cast therefore comes first, so that the address is the
    // one observers of a ManagedObjectContext use.
    const void *context = static_cast<coredata::ManagedObjectContext *>(document->libraryManagedObjectContext());
    const auto deleteSample = [context] {
        foundation::NotificationCenter::defaultCenter().postNotification(
            QStringLiteral("TWUserRequestedDeleteOfSampleItemNotification"), context);
    };
    // Deletions happen at 0, 60 and 120 ms, and the clock then stands at 180. At 210 only 90 ms
    // have passed since the last one, so nothing is asked; at 230 it is 110 ms and one prompt
    // appears.
    for (int deletion = 0; deletion < 3; ++deletion) {
        deleteSample();
        Timer::advanceManualClock(milliseconds(60));
    }
    Timer::advanceManualClock(milliseconds(30));
    EXPECT_EQ(document->promptsToDeleteOtherSampleItems(), 0) << "a tenth of a second after the last, not the first";
    Timer::advanceManualClock(milliseconds(20));
    EXPECT_EQ(document->promptsToDeleteOtherSampleItems(), 1);

    // An action that deletes again whenever it is undone or redone.
    foundation::UndoManager &undo = *document->undoManager();
    // Declared before it is assigned because the function registers itself again. It is captured
    // by reference, so it has to outlive every undo action that refers to it.
    std::function<void()> redeleting;
    redeleting = [&] {
        deleteSample();
        undo.registerUndoWithTarget(document, redeleting);
    };
    undo.beginUndoGrouping();
    undo.registerUndoWithTarget(document, redeleting);
    undo.endUndoGrouping();
    // Runs the action once, which posts a deletion and registers the action again for redo. The
    // 200 ms that follow are well past the 100 ms delay.
    undo.undo();
    Timer::advanceManualClock(milliseconds(200));
    EXPECT_EQ(document->promptsToDeleteOtherSampleItems(), 2) << "undoing a deletion deletes";
    undo.redo();
    Timer::advanceManualClock(milliseconds(200));
    EXPECT_EQ(document->promptsToDeleteOtherSampleItems(), 2) << "redoing asks nothing";
    // Clears the undo stack while the local function it refers to still exists.
    undo.removeAllActions();
    // The clock setting is shared by all timers, and other tests wait in real time, so it is
    // switched back.
    Timer::setManualClock(false);
}

TEST_F(LibraryDocumentFixture, DesktopSearchStubsAreCheckedOneSecondAfterOpening)
{
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    // Nothing is checked during the opening itself; the wait below is the one-second delay plus
    // 300 ms of room.
    EXPECT_EQ(document->spotlightHelper()->rewriteChecks(), 0);
    QTest::qWait(1300);
    EXPECT_EQ(document->spotlightHelper()->rewriteChecks(), 1);
}

TEST_F(LibraryDocumentFixture, ScriptingElementKeysGoToTheirContainer)
{
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    // Element keys are for reading; setting one is ignored, while any other unknown key is a programming error.
    document->setValueForKey(QStringLiteral("ignored"), QStringLiteral("booksForAppleScript"));
    EXPECT_THROW(document->setValueForKey(1, QStringLiteral("noSuchKey")), foundation::KeyValueCodingException);
    EXPECT_THROW(document->valueForKey(QStringLiteral("noSuchKey")), foundation::KeyValueCodingException);
    // Shows only that the element key can be read without an exception; what it returns depends on
    // the library's content.
    EXPECT_NO_THROW(document->valueForKey(QStringLiteral("iTunesMediaForAppleScript")));
    EXPECT_EQ(document->fileURL(), LibraryDocument::libraryDatabaseURL());
    EXPECT_FALSE(document->isEntireFileLoaded());
}

// Quitting

TEST_F(LibraryDocumentFixture, WaitingSheetListsEachOperationWithItsProgress)
{
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    // A progress of 0.42 is shown as 42%. The second source, at 0, counts as running but gets no
    // percentage.
    BusySource friendSource(nullptr, QStringLiteral("Jo\u2019s Library"), 0.42);
    BusySource lookup(nullptr, QStringLiteral("Wishlist"), 0); // no figure to show
    const QString text = document->messageTextForSourcesWithOperationsInProgress({&friendSource, &lookup});
    // The bullets and percentages are joined to the names by no-break spaces, so replacing one
    // with an ordinary space makes this comparison fail.
    EXPECT_TRUE(text.startsWith(QStringLiteral("These shelves have operations running:\n\n"
                                               "  \u2022\u00A0\u2018Jo\u2019s Library\u2019 Shelf\u00A0(42%)\n"
                                               "  \u2022\u00A0\u2018Wishlist\u2019 Shelf\n\n"
                                               "If you quit now they\u2019ll be stopped immediately")))
        << text.toStdString();
    EXPECT_TRUE(text.endsWith(document->displayName() +
                              QStringLiteral(" will quit automatically once all operations have finished.")));
}

TEST_F(LibraryDocumentFixture, ClosingTheLibraryWindowAsksToQuit)
{
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    QWidget window;
    window.show();
    document->addWindow(&window);
    // The request to close turns into a request to quit. The window stays visible, the document
    // stays open and the counter goes from 0 to 1.
    window.close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible()) << "the window stays until the quit review has run";
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_FALSE(document->isClosed());

    // Closing the document takes its window along, and this must not count as a second request to
    // quit.
    document->close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(terminateRequests, 1);
}

// Null when no sheet is shown, which the quit test uses to check that a sheet was taken down.
QMessageBox *waitingSheet(LibraryDocument *document)
{
    return document->operationsInProgressAlert();
}

// Compares the whole text exactly and returns null if no button has it.
QAbstractButton *buttonTitled(QMessageBox *alert, const QString &title)
{
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == title)
            return button;
    return nullptr;
}

TEST_F(LibraryDocumentFixture, QuitWaitsForOperationsAndQuitsWhenTheyEnd)
{
    if (LibraryDocument::quitConfirmed())
        GTEST_SKIP() << "the choice to quit lasts as long as the process, so this runs once per process";
    LibraryDocument *document = open();
    ASSERT_NE(document, nullptr);
    QWidget window;
    window.show();
    document->addWindow(&window);
    TWSourceViewController *header = document->rootSource()->libraryHeaderSource();
    auto wishlist = std::make_shared<BusySource>(header, QStringLiteral("Wishlist"), 1.0);
    // Appends to a copy of the existing children, so the sources already under the header stay
    // there.
    header->setChildSources(TWSourceList(header->childSources()) << std::static_pointer_cast<TWSourceViewController>(wishlist));

    // Nothing runs: the document may close at once.
    terminating = true;
    // An optional tells "not answered yet" from "answered no". The value is checked right after
    // the call, so the answer must come without waiting for the event loop.
    std::optional<bool> answer;
    document->canCloseDocument([&answer](bool shouldClose) { answer = shouldClose; });
    EXPECT_EQ(answer, true);
    EXPECT_EQ(waitingSheet(document), nullptr);

    wishlist->setProgress(0.42);
    // The review returns false at once and leaves the sheet up; the decision comes later, from a
    // button or from the end of the operations.
    EXPECT_FALSE(controller.reviewDocumentsForTermination());
    QMessageBox *sheet = waitingSheet(document);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->text(), QStringLiteral("Operations are in Progress"));
    EXPECT_TRUE(sheet->informativeText().contains(QStringLiteral("  \u2022\u00A0\u2018Wishlist\u2019 Shelf\u00A0(42%)\n")));
    wishlist->setProgress(0.5);
    // Longer than one 0.33 s round of the sheet's timer, so the new figure must have arrived.
    QTest::qWait(400);
    EXPECT_TRUE(sheet->informativeText().contains(QStringLiteral("(50%)"))) << "figures update while shown";

    // Declining must leave everything as it was: no request to terminate, no confirmed quit and an
    // open document, so the review can be run again.
    buttonTitled(sheet, QStringLiteral("Don't Quit"))->click();
    QTest::qWait(50);
    EXPECT_EQ(terminateRequests, 0);
    EXPECT_FALSE(LibraryDocument::quitConfirmed());
    EXPECT_FALSE(document->isClosed());

    // Asked again, then the operation ends by itself while the sheet is up.
    EXPECT_FALSE(controller.reviewDocumentsForTermination());
    ASSERT_NE(waitingSheet(document), nullptr);
    wishlist->setProgress(1.0);
    QElapsedTimer clock;
    clock.start();
    // Waits up to 2 s so that a missed quit ends in a failed check instead of a hang. The stricter
    // limit of 1 s is tested afterwards.
    while (terminateRequests == 0 && clock.elapsed() < 2000)
        QTest::qWait(10);
    EXPECT_EQ(terminateRequests, 1);
    EXPECT_LT(clock.elapsed(), 1000) << "the sheet's timer runs every 0.33 s";
    EXPECT_EQ(waitingSheet(document), nullptr);
    EXPECT_TRUE(LibraryDocument::quitConfirmed());

    // Work starts again after the quit was confirmed. Before that it would have brought up the
    // sheet; now the review passes and closes the document.
    wishlist->setProgress(0.3);
    EXPECT_TRUE(controller.reviewDocumentsForTermination())
        << "quit was confirmed; running operations no longer hold it";
    EXPECT_TRUE(document->isClosed());
}

// Child processes: the application as the user runs it, ended from outside.

const char *childScenarioVariable = "BRAMBLY_LIBRARY_DOCUMENT_CHILD";
// Carries the child's data folder under a name of its own; the child copies it to XDG_DATA_HOME
// before opening anything.
const char *childDataHomeVariable = "BRAMBLY_LIBRARY_DOCUMENT_CHILD_DATA_HOME";
const char *childRunVariable = "BRAMBLY_LIBRARY_DOCUMENT_CHILD_RUN";
// Used both by the child that writes the batches and by the parent that counts them, so a batch
// with any other count was saved in part.
constexpr int savingBatchSize = 50;

// Inserts without saving. Setting rootShelf ties the new shelf to the library.
std::shared_ptr<coredata::ManagedObject> insertNamedShelf(LibraryDocument &document, const QString &name)
{
    TWLibraryManagedObjectContext &context = *document.libraryManagedObjectContext();
    auto shelf = context.insertNewObjectForEntityForName(QStringLiteral("YourShelf"));
    shelf->setValueForKey(name, QStringLiteral("name"));
    shelf->setValueForKey(
        foundation::objectValue(std::static_pointer_cast<coredata::ManagedObject>(document.library())),
        QStringLiteral("rootShelf"));
    return shelf;
}

QStringList shelfNames(LibraryDocument &document)
{
    coredata::FetchRequest request(QStringLiteral("YourShelf"));
    foundation::Error error;
    QStringList names;
    for (const auto &shelf : document.libraryManagedObjectContext()->executeFetchRequest(request, &error))
        names.append(shelf->valueForKey(QStringLiteral("name")).toString());
    // Sorted so that the parent can compare whole lists, whatever order the fetch returned.
    names.sort();
    return names;
}

// Scenarios, chosen by the parent through the environment:
//   list    prints the shelves of the library;
//   edit    saves one shelf by hand, adds another and waits;
//   idle    adds one shelf and waits, leaving its saving to the automatic save;
//   busy    adds a shelf every half second without end, never idle long enough for the automatic save;
//   saving  adds batches of shelves and saves each by hand, without end, saying when each save starts and ends.
// Edits are reported with the wall-clock time in milliseconds, so the parent can tell their age at the kill.
TEST(LibraryDocumentChild, RunsTheScenarioItIsGiven)
{
    const QByteArray scenario = qgetenv(childScenarioVariable);
    // In an ordinary run of all tests the variable isn't set and the test skips itself. Otherwise
    // the endless scenarios would block the run.
    if (scenario.isEmpty())
        GTEST_SKIP() << "runs only as a child process of the tests below";
    // Must come before the document is opened, since the library's path depends on this variable.
    // Set later, the child would work on the library of the surrounding test run.
    qputenv("XDG_DATA_HOME", qgetenv(childDataHomeVariable));
    TWDocumentController controller;
    // Must be in place before the parent sends SIGTERM, because the termination test expects a
    // normal exit with the last edit saved.
    TWQuitRequestListener::install(*TWApplication::sharedApplication());
    foundation::Error error;
    auto *document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
    ASSERT_NE(document, nullptr) << error.debugDescription().toStdString();
    QTextStream out(stdout);
    const auto report = [&out](const QString &line) {
        out << line << "\n";
        // Output to a pipe is buffered, and a killed process never writes out its buffer. Flushing
        // each line lets the parent trust what it has read up to the kill.
        out.flush();
    };
    const auto edit = [&](const QString &name) {
        insertNamedShelf(*document, name);
        document->libraryManagedObjectContext()->processPendingChanges();
        // The time is taken after the insertion, so an edit is never reported as older than it is.
        report(QStringLiteral("EDIT %1 %2").arg(name).arg(QDateTime::currentMSecsSinceEpoch()));
    };
    // Leaves before the event loop starts, so the process ends by itself with exit code 0 when all
    // went well.
    if (scenario == "list") {
        report(QStringLiteral("SHELVES ") + shelfNames(*document).join(QLatin1Char(',')));
        return;
    }
    if (scenario == "saving") {
        const QString run = QString::fromLatin1(qgetenv(childRunVariable));
        for (int batch = 0;; ++batch) {
            // Run 3, batch 12, shelf 7 is named "r3b12-7". The part before the hyphen identifies
            // the batch when the parent counts.
            for (int i = 0; i < savingBatchSize; ++i)
                insertNamedShelf(*document, QStringLiteral("r%1b%2-%3").arg(run).arg(batch).arg(i));
            // Printed before the save, and its counterpart only after the save has succeeded. A
            // kill in between leaves WRITING as the last report, which marks a save whose outcome
            // is open.
            report(QStringLiteral("WRITING %1").arg(batch));
            ASSERT_TRUE(document->libraryManagedObjectContext()->save(&error))
                << error.debugDescription().toStdString();
            report(QStringLiteral("SAVED %1").arg(batch));
        }
    }
    // Declared outside the branches so that the timer still exists while the event loop runs.
    QTimer busy;
    int nextBusyEdit = 0;
    if (scenario == "edit") {
        insertNamedShelf(*document, QStringLiteral("saved"));
        // Only the first shelf is saved. The second stays pending, so it can reach the disk only
        // through the automatic save or the save on quitting.
        document->libraryManagedObjectContext()->save(&error);
        insertNamedShelf(*document, QStringLiteral("edited"));
        document->libraryManagedObjectContext()->processPendingChanges();
    } else if (scenario == "idle") {
        edit(QStringLiteral("idle"));
    } else if (scenario == "busy") {
        QObject::connect(&busy, &QTimer::timeout, [&] { edit(QStringLiteral("busy%1").arg(nextBusyEdit++)); });
        // Half a second is shorter than the 2 s of rest the idle save needs, so only the 10 s
        // deadline can save these edits.
        busy.start(500);
        edit(QStringLiteral("busy%1").arg(nextBusyEdit++));
    }
    report(QStringLiteral("READY"));
    QCoreApplication::exec();
    out << "EXITED\n";
}

// Runs one child and gathers its output. Reading empties the process's buffer, so everything is
// appended to output, and the other methods can search all the lines again from the beginning.
struct ChildProcess {
    QProcess process;
    QByteArray output;

    void start(const char *scenario, const QString &dataHome, const QString &run = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childScenarioVariable), QString::fromLatin1(scenario));
        environment.insert(QString::fromLatin1(childDataHomeVariable), dataHome);
        environment.insert(QString::fromLatin1(childRunVariable), run);
        process.setProcessEnvironment(environment);
        // Starts the running test executable itself, limited to the one test that plays the child.
        // The test framework prints lines of its own there, which is why lines are recognised by
        // their prefix.
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=LibraryDocumentChild.RunsTheScenarioItIsGiven")});
    }
    // The complete lines so far.
    QList<QByteArray> lines()
    {
        output += process.readAllStandardOutput();
        QList<QByteArray> complete = output.split('\n');
        // The piece after the last line break is unfinished or empty: "A\nB" gives A and B, and B
        // is held back until its line break arrives. Even empty output splits into one piece, so
        // there is something to remove.
        complete.removeLast();
        return complete;
    }
    bool waitForLine(const QByteArray &prefix, QByteArray *line = nullptr)
    {
        QElapsedTimer clock;
        clock.start();
        // Gives up after 30 s. Lines already received are looked at first, so a report that came
        // before the call is found, as is the last output of a child that has ended.
        while (clock.elapsed() < 30000) {
            for (const QByteArray &candidate : lines())
                if (candidate.startsWith(prefix)) {
                    if (line)
                        *line = candidate;
                    return true;
                }
            if (process.state() == QProcess::NotRunning)
                break;
            process.waitForReadyRead(100);
        }
        return false;
    }
    // Edits reported so far: name -> wall-clock time in milliseconds.
    QMap<QString, qint64> edits()
    {
        QMap<QString, qint64> edits;
        for (const QByteArray &line : lines())
            if (line.startsWith("EDIT ")) {
                // "EDIT busy3 5000" splits into the word, the name and the time, so names must not
                // contain spaces.
                const QList<QByteArray> fields = line.split(' ');
                edits.insert(QString::fromUtf8(fields.value(1)), fields.value(2).toLongLong());
            }
        return edits;
    }
    void kill()
    {
        process.kill(); // SIGKILL: nothing runs on the way out
        EXPECT_TRUE(process.waitForFinished(30000));
        // Collects what the child printed before it died, so edits() and lines() are complete
        // after the kill.
        lines();
    }
};

// Asks a new child to open the library, so each call also proves that the application can start
// again on what the previous process left.
QStringList listShelves(const QString &dataHome)
{
    ChildProcess next;
    next.start("list", dataHome);
    QByteArray line;
    EXPECT_TRUE(next.waitForLine("SHELVES", &line)) << next.process.readAllStandardError().toStdString();
    EXPECT_TRUE(next.process.waitForFinished(30000));
    EXPECT_EQ(next.process.exitCode(), 0) << "the next launch opens normally";
    // An empty library prints "SHELVES " and nothing more. Trimming leaves 7 characters, so
    // skipping 8 gives an empty text and an empty list. Names must not contain commas.
    const QByteArray names = line.trimmed().mid(int(qstrlen("SHELVES ")));
    return names.isEmpty() ? QStringList() : QString::fromUtf8(names).split(QLatin1Char(','));
}

// SQLite's own verdict on the file, not our store layer's.
QString integrityOfDatabase(const QString &path)
{
    sqlite3 *database = nullptr;
    QString verdict;
    // Opened for writing because SQLite may have to recover the log that a killed process left
    // behind.
    if (sqlite3_open_v2(path.toUtf8().constData(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        // A sound database answers with the single row "ok"; otherwise the rows describe the
        // problems and are joined together. If the statement can't be prepared, the verdict stays
        // empty, which isn't "ok" either.
        if (sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW)
                verdict += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    } else {
        verdict = QString::fromUtf8(sqlite3_errmsg(database));
    }
    sqlite3_close(database);
    return verdict;
}

TEST(LibraryDocumentQuitting, TerminationSignalSavesAndExitsCleanly)
{
    // Declared before the child so that it is destroyed after it; the folder must outlast the
    // process working in it.
    QTemporaryDir dataHome;
    ChildProcess child;
    child.start("edit", dataHome.path());
    // Sent any earlier, the signal could arrive before both shelves exist.
    ASSERT_TRUE(child.waitForLine("READY"));
    child.process.terminate(); // SIGTERM
    ASSERT_TRUE(child.process.waitForFinished(30000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0) << child.process.readAllStandardError().toStdString();
    EXPECT_EQ(listShelves(dataHome.path()), (QStringList{QStringLiteral("edited"), QStringLiteral("saved")}))
        << "the last edit was saved on the way out";
}

// The automatic save runs 2 s after the last change and never later than 10 s after the first unsaved one, so a
// kill loses at most the edits of the last 10 s, and none once the application has been idle for 2 s. Nothing is
// saved by hand here: only the automatic save can keep the edits.
TEST(LibraryDocumentQuitting, KilledApplicationLosesAtMostTheEditsOfTheLastTenSeconds)
{
    // These two figures repeat the automatic save's own timing, so they have to be changed
    // together with it.
    constexpr qint64 idleSaveDelay = 2000;
    constexpr qint64 saveDeadline = 10000;
    constexpr qint64 slack = 1500; // timer latency and the save itself, on a loaded machine
    // Each child gets a library of its own, so that the two can run side by side without saving
    // into each other's file.
    QTemporaryDir idleHome;
    QTemporaryDir busyHome;
    ChildProcess idle;
    ChildProcess busy;
    idle.start("idle", idleHome.path());
    busy.start("busy", busyHome.path());
    ASSERT_TRUE(idle.waitForLine("READY")) << idle.process.readAllStandardError().toStdString();
    ASSERT_TRUE(busy.waitForLine("READY")) << busy.process.readAllStandardError().toStdString();
    const qint64 idleEdit = idle.edits().value(QStringLiteral("idle"));
    const qint64 firstBusyEdit = busy.edits().value(QStringLiteral("busy0"));
    ASSERT_GT(idleEdit, 0);
    ASSERT_GT(firstBusyEdit, 0);

    // Counted from the moment of the edit, not from now, because starting the second child has
    // already used up time. The kill comes at least 2000 + 1500 = 3500 ms after the edit.
    QTest::qWait(int(std::max<qint64>(0, idleEdit + idleSaveDelay + slack - QDateTime::currentMSecsSinceEpoch())));
    idle.kill();
    // Late enough that the first edits are older than the limit with room to spare.
    QTest::qWait(
        int(std::max<qint64>(0, firstBusyEdit + saveDeadline + 2 * slack - QDateTime::currentMSecsSinceEpoch())));
    // Taken just before the kill, so the ages worked out below are never too high. The first edit
    // is at least 13000 ms old and the limit applied is 11500, so about three edits, half a second
    // apart, fall under the check.
    const qint64 busyKilledAt = QDateTime::currentMSecsSinceEpoch();
    busy.kill();

    EXPECT_EQ(listShelves(idleHome.path()), QStringList{QStringLiteral("idle")});
    const QStringList kept = listShelves(busyHome.path());
    const QMap<QString, qint64> edits = busy.edits();
    int old = 0;
    for (auto it = edits.cbegin(); it != edits.cend(); ++it)
        if (it.value() < busyKilledAt - saveDeadline - slack) {
            ++old;
            EXPECT_TRUE(kept.contains(it.key()))
                << it.key().toStdString() << " was made " << busyKilledAt - it.value() << " ms before the kill";
        }
    // Without an edit past the limit, the loop above would pass without having checked anything.
    EXPECT_GT(old, 0) << "the busy child made edits older than the limit";
    // The other direction: nothing may be in the library that the child did not report.
    for (const QString &name : kept)
        EXPECT_TRUE(edits.contains(name)) << name.toStdString();
}

// Kills at random moments while the library saves, again and again on the same library: each time the file is
// whole for SQLite, every save the child reported finished is in it, and every save is all or nothing.
TEST(LibraryDocumentQuitting, KillsDuringSavesLeaveAWholeLibraryWithEveryReportedSave)
{
    QTemporaryDir dataHome;
    QString databasePath;
    {
        // The variable is switched only to work out where the children's library will be, then put
        // back so that this process keeps its own folder.
        const QByteArray saved = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        databasePath = libraryPath();
        qputenv("XDG_DATA_HOME", saved);
    }
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    // Adds the seed to any failure message, so the same sequence of waits can be used again.
    SCOPED_TRACE("seed " + std::to_string(seed));
    QMap<QString, int> reportedSaves; // run -> the last batch the child reported saved
    int killsDuringASave = 0;
    QElapsedTimer budget;
    budget.start();
    // Runs at least 3 times and at most 20; from the fourth run on, a new one starts only while
    // less than 12 s have passed.
    for (int run = 0; run < 20 && (run < 3 || budget.elapsed() < 12000); ++run) {
        ChildProcess child;
        const QString runName = QString::number(run);
        child.start("saving", dataHome.path(), runName);
        // Waits for one finished save, so each run contributes at least batch 0 to the final
        // check.
        ASSERT_TRUE(child.waitForLine("SAVED 0")) << child.process.readAllStandardError().toStdString();
        // A wait of 0 to 299 ms puts the kill at a different point of the save cycle each time.
        QTest::qWait(int(random.bounded(300)));
        child.kill();
        int lastSaved = -1;
        bool writing = false;
        // Replays the reports in order. If they end with SAVED 3 and WRITING 4, lastSaved is 3 and
        // writing is true: the kill came after batch 4 was announced and before its end was
        // reported.
        for (const QByteArray &line : child.lines()) {
            if (line.startsWith("SAVED ")) {
                lastSaved = line.mid(6).toInt();
                writing = false;
            } else if (line.startsWith("WRITING ")) {
                writing = true;
            }
        }
        killsDuringASave += writing;
        reportedSaves.insert(runName, lastSaved);
        // Checked before the next child opens the library, so the verdict is about the file as
        // this kill left it.
        ASSERT_EQ(integrityOfDatabase(databasePath), QStringLiteral("ok")) << "after run " << run;
    }
    EXPECT_GT(killsDuringASave, 0) << "no kill landed while a save was under way";

    QMap<QString, int> shelvesPerBatch;
    // All runs worked on the same library, so one listing at the end holds the batches of every
    // run.
    for (const QString &name : listShelves(dataHome.path())) {
        const QString batch = name.section(QLatin1Char('-'), 0, 0);
        ++shelvesPerBatch[batch];
    }
    // Every batch up to the last one reported must be complete. A missing batch counts as 0 and
    // fails as well.
    for (auto it = reportedSaves.cbegin(); it != reportedSaves.cend(); ++it)
        for (int batch = 0; batch <= it.value(); ++batch)
            EXPECT_EQ(shelvesPerBatch.value(QStringLiteral("r%1b%2").arg(it.key()).arg(batch)), savingBatchSize)
                << "run " << it.key().toStdString() << " batch " << batch << " was reported saved";
    // Also covers a batch that was being saved at the kill and never reported: it may be absent,
    // but if any of its shelves is there, all 50 must be.
    for (auto it = shelvesPerBatch.cbegin(); it != shelvesPerBatch.cend(); ++it)
        EXPECT_EQ(it.value(), savingBatchSize) << it.key().toStdString() << " was saved in part";
}

} // namespace
