/*
 * Exercises a library shelf's export of its database: starting a copy, refusing one, failing, and
 * outliving the document. A fixture on top of the open-document fixture records each progress
 * change and remembers how many notifications came earlier. Tests save items, start a copy
 * directly or through the save panel, and turn the event loop until the shelf holds no export
 * operation. They then open the copy with plain SQLite, so the result is not judged by the object
 * layer that made the data. Sheets are looked up in the document's window, which therefore has to
 * exist before an export starts.
 */
#include "OpenLibraryDocumentFixture.h"

#include "KeyValueChange.h"
#include "ManagedObjectContext.h"
#include "ObservationToken.h"
#include "SQLiteStore.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWLibrary3ExportOperation.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "UserNotificationCenter.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QMessageBox>

#include <sqlite3.h>

#include <algorithm>

namespace {

// Runs the event loop until `done` holds (false after 10 s).
template <class Predicate> bool waitUntil(Predicate done)
{
    // The limit bounds the wait for a condition that is never met, so such a test fails instead of
    // hanging.
    const QDeadlineTimer deadline(10000);
    // The condition is tested before any event is handled, so one that already holds returns at
    // once without turning the loop.
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asking once more counts a condition met during the last pass. The predicate therefore runs
    // at least twice and must bear repeating.
    return done();
}

// The number of owned items in the library database at `path`, read with SQLite alone; -1 when it can't be read.
qint64 physicalMediaInDatabase(const QString &path, QString *integrity = nullptr)
{
    sqlite3 *database = nullptr;
    qint64 count = -1;
    // Read-only opening never creates a file, so a missing copy gives -1 and not the 0 of a fresh,
    // empty database.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Table and entity name come from the model class, and the filter on ent leaves out rows
        // of other entities kept in the same table.
        const QString table = coredata::SQLiteStore::tableName(TWManagedPhysicalMedium::classObject().entity());
        const QByteArray query = QStringLiteral("SELECT count(*) FROM %1 WHERE ent = '%2'")
                                     .arg(table, TWManagedPhysicalMedium::classObject().entityName())
                                     .toUtf8();
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(database, query.constData(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        // Without this reset, a call that passes no integrity string would skip the second prepare
        // and finalize the first statement twice. Finalizing null does nothing.
        statement = nullptr;
        if (integrity && sqlite3_prepare_v2(database, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            *integrity = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
    }
    // Closing stands outside the branch because SQLite can hand back a handle even when opening
    // fails; closing null does nothing.
    sqlite3_close(database);
    return count;
}

// Shared state of the export tests: a scratch folder for copies, the progress seen so far, and the
// starting point in the notification list.
struct ExportTest : OpenLibraryDocumentFixture {
    QTemporaryDir folder;
    // Filled on changes only, as the observer does not ask for the initial value; an empty list
    // means that no copy ever moved the progress.
    QList<double> progress;
    std::shared_ptr<foundation::ObservationToken> progressObserver;
    // The notification center is shared by the whole process, so results of earlier tests can
    // still be in its list.
    qsizetype notificationsBefore = 0;

    void SetUp() override
    {
        // A fatal assertion in the base set-up returns from that function only, hence the check
        // before the document is used.
        OpenLibraryDocumentFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The panel, the error and the alert are sheets of the library window.
        document->makeWindowControllers();
        ASSERT_NE(document->windowForSheet(), nullptr);
        progressObserver = shelf()->observe(
            QStringLiteral("normalizedProgress"), foundation::KeyValueObservingOption::New,
            [this](const foundation::KeyValueChange &) { progress.append(shelf()->normalizedProgress()); });
        notificationsBefore = center().deliveredNotifications().size();
    }

    void TearDown() override
    {
        // The observer goes first: its callback calls shelf() and writes to this fixture, so it
        // must not fire while the document is being taken down.
        if (progressObserver)
            progressObserver->invalidate();
        // A running copy ends before the document closes.
        if (shelf())
            waitUntil([this] { return shelf()->exportOperation() == nullptr; });
        // Sheets are top-level widgets too, so this finds those a test left open and closes them
        // while their document still exists.
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(widget))
                widget->close();
        OpenLibraryDocumentFixture::TearDown();
    }

    // Null once a test has dropped its document, which lets the tear-down skip the wait for a
    // copy.
    TWAllOwnedItemsShelfSourceViewController *shelf() const
    {
        return document ? document->rootSource()->libraryHeaderSource()->allOwnedItemsSource() : nullptr;
    }

    static usernotifications::UserNotificationCenter &center()
    {
        return usernotifications::UserNotificationCenter::defaultUserNotificationCenter();
    }

    QList<usernotifications::UserNotification> newNotifications() const
    {
        // With 4 notifications before the test and 5 now, mid(4) yields just the new one.
        return center().deliveredNotifications().mid(notificationsBefore);
    }

    // Owned items in the library database, saved.
    void addSavedItems(int count)
    {
        auto *context = document->libraryManagedObjectContext();
        // One creation reason is fetched or inserted up front and shared by all the items.
        const auto reason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeSampleItem,
                                                                                      QString(), *context);
        for (int index = 0; index < count; ++index)
            document->createPhysicalMediumWithAttributeDictionary(
                {{QStringLiteral("type"), QStringLiteral("Book")},
                 {QStringLiteral("title"), QStringLiteral("Volume %1").arg(index + 1)}},
                {}, reason);
        foundation::Error error;
        // The save matters because the SQLite helper reads through its own connection and sees
        // only committed rows. A failure here leaves this helper but not the calling test.
        ASSERT_TRUE(context->save(&error)) << error.debugDescription().toStdString();
    }

    // Returns the first visible match, or null. Hidden dialogs are passed over, since a dismissed
    // one may still be a child of the window; an empty name accepts any dialog of the type.
    template <class T> T *sheetOfWindow(const QString &objectName = {}) const
    {
        for (T *sheet : document->windowForSheet()->window()->findChildren<T *>())
            if (sheet->isVisible() && (objectName.isEmpty() || sheet->objectName() == objectName))
                return sheet;
        return nullptr;
    }

    QString databasePath() const { return LibraryDocument::libraryDatabaseURL().toLocalFile(); }
};

TEST_F(ExportTest, CopiesTheLibraryInTheBackgroundAndReports)
{
    addSavedItems(25);
    const QString destination = folder.filePath(QStringLiteral("Copy.") + QFileInfo(databasePath()).suffix());
    const int beepsBefore = beeps;

    ASSERT_TRUE(shelf()->startExportToLibrary3WithDestination(destination));
    ASSERT_NE(shelf()->exportOperation(), nullptr);
    // Read before the event loop turns, so this is the value set by the start itself.
    EXPECT_EQ(shelf()->normalizedProgress(), 0.0);
    // A second request while the copy runs only beeps.
    EXPECT_FALSE(shelf()->startExportToLibrary3WithDestination(folder.filePath(QStringLiteral("Second.db"))));
    shelf()->startExportToLibrary3();
    // One beep for each refused call: the direct start and the request for the panel.
    EXPECT_EQ(beeps, beepsBefore + 2);
    EXPECT_EQ(sheetOfWindow<QFileDialog>(), nullptr) << "no panel while a copy runs";

    ASSERT_TRUE(waitUntil([this] { return shelf()->exportOperation() == nullptr; }));
    EXPECT_EQ(shelf()->normalizedProgress(), 1.0);
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    // Equal neighbours pass as well, so a repeated value is no failure.
    EXPECT_TRUE(std::is_sorted(progress.cbegin(), progress.cend())) << "progress only rises";
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Second.db"))));

    QString integrity;
    EXPECT_EQ(physicalMediaInDatabase(destination, &integrity), 25);
    EXPECT_EQ(integrity, QStringLiteral("ok"));
    // The live database is counted too, which shows that the export left its items in place.
    EXPECT_EQ(physicalMediaInDatabase(destination), physicalMediaInDatabase(databasePath()));
    // The copy has to be complete as a single file, with no write-ahead log beside it.
    EXPECT_FALSE(QFile::exists(destination + QStringLiteral("-wal")));

    const auto notifications = newNotifications();
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications.first().title, QStringLiteral("Export Complete"));
    EXPECT_EQ(notifications.first().userInfo.value(QStringLiteral("sourcePersistentIdentifier")).toString(),
              QStringLiteral("Library/OwnedItems"));
    QMessageBox *alert = sheetOfWindow<QMessageBox>(QStringLiteral("TWExportCompleteAlert"));
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->text(), QStringLiteral("Export Complete"));
    EXPECT_EQ(alert->informativeText(), QStringLiteral("Your collection was exported successfully."));
    EXPECT_TRUE(alert->isModal());
    EXPECT_EQ(alert->windowModality(), Qt::WindowModal);
}

TEST_F(ExportTest, RefusesTheLiveDatabase)
{
    addSavedItems(2);
    QFile live(databasePath());
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    // The full contents are kept so that the end of the test can compare the database file byte
    // for byte.
    const QByteArray before = live.readAll();
    live.close();
    const QString folderOfLibrary = QFileInfo(databasePath()).absolutePath();
    ASSERT_TRUE(QFile::link(folderOfLibrary, folder.filePath(QStringLiteral("linked"))));

    // The same database is named three ways: its own path, its write-ahead log, and a path through
    // a linked folder. The last differs as text, so comparing strings alone would not catch it.
    const QStringList destinations{
        databasePath(), databasePath() + QStringLiteral("-wal"),
        QDir(folder.filePath(QStringLiteral("linked"))).filePath(QFileInfo(databasePath()).fileName())};
    for (const QString &destination : destinations) {
        const int beepsBefore = beeps;
        EXPECT_FALSE(shelf()->startExportToLibrary3WithDestination(destination)) << destination.toStdString();
        EXPECT_EQ(beeps, beepsBefore + 1);
        EXPECT_EQ(shelf()->exportOperation(), nullptr);
        // An idle shelf stands at 1.0, and a refused start must not set it back to 0.0.
        EXPECT_EQ(shelf()->normalizedProgress(), 1.0);
    }
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_TRUE(newNotifications().isEmpty());
    ASSERT_TRUE(live.open(QIODevice::ReadOnly));
    EXPECT_EQ(live.readAll(), before);
}

// A failed copy is reported twice: as the user notification and as the error sheet.
TEST_F(ExportTest, FailureIsNotifiedAndPresented)
{
    // A plain file stands where the destination needs a folder. The start is still accepted, and
    // the error appears only once the copy tries to open its file.
    QFile blocker(folder.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_TRUE(shelf()->startExportToLibrary3WithDestination(folder.filePath(QStringLiteral("not-a-folder/Copy.db"))));
    ASSERT_TRUE(waitUntil([this] { return shelf()->exportOperation() == nullptr; }));
    // Progress ends at 1.0 after a failure too, so this value alone does not mean success.
    EXPECT_EQ(shelf()->normalizedProgress(), 1.0);

    const auto notifications = newNotifications();
    ASSERT_EQ(notifications.size(), 1);
    EXPECT_EQ(notifications.first().title, QStringLiteral("Export Failed"));
    // 14 is SQLite's code for a database file that cannot be opened.
    EXPECT_EQ(notifications.first().informativeText,
              QStringLiteral("SQLite error code:14, 'unable to open database file'"));
    EXPECT_EQ(notifications.first().userInfo.value(QStringLiteral("sourcePersistentIdentifier")).toString(),
              QStringLiteral("Library/OwnedItems"));
    QMessageBox *errorSheet = nullptr;
    // The error sheet may appear later than the end of the operation, so it gets a wait of its
    // own.
    ASSERT_TRUE(waitUntil([&] {
        errorSheet = sheetOfWindow<QMessageBox>();
        return errorSheet != nullptr;
    }));
    EXPECT_TRUE(errorSheet->informativeText().contains(QStringLiteral("SQLite error code:14")));
    EXPECT_EQ(errorSheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheetOfWindow<QMessageBox>(QStringLiteral("TWExportCompleteAlert")), nullptr);
}

TEST_F(ExportTest, SavePanelProposesTheDatabaseAndStartsTheCopy)
{
    addSavedItems(3);
    const QFileInfo database(databasePath());
    shelf()->startExportToLibrary3();
    QFileDialog *panel = sheetOfWindow<QFileDialog>(QStringLiteral("TWExportToLibrary3SavePanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel->nameFilters(), QStringList{QStringLiteral("*.") + database.suffix()});
    EXPECT_EQ(panel->defaultSuffix(), database.suffix());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("The file will be saved in the background."));
    EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Export"));
    EXPECT_FALSE(panel->testOption(QFileDialog::ReadOnly)) << "folders may be created";
    // The panel suggests the live database's own file name; the test then picks another name in
    // its scratch folder.
    EXPECT_EQ(QFileInfo(panel->selectedFiles().value(0)).fileName(), database.fileName());

    const QString destination = folder.filePath(QStringLiteral("Chosen.") + database.suffix());
    panel->setDirectory(folder.path());
    panel->selectFile(destination);
    // The dialog's own accept, as its Save button runs it.
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "accept"));
    // Accepting the panel starts the copy directly, before any further turn of the event loop.
    ASSERT_NE(shelf()->exportOperation(), nullptr);
    EXPECT_EQ(shelf()->exportOperation()->destinationURL(), QUrl::fromLocalFile(destination));
    ASSERT_TRUE(waitUntil([this] { return shelf()->exportOperation() == nullptr; }));
    EXPECT_EQ(physicalMediaInDatabase(destination), 3);
}

// Cancelling the panel, or answering it after another copy began, starts nothing and does not beep.
TEST_F(ExportTest, SavePanelCancelledOrOvertakenDoesNothing)
{
    addSavedItems(1);
    shelf()->startExportToLibrary3();
    QFileDialog *panel = sheetOfWindow<QFileDialog>(QStringLiteral("TWExportToLibrary3SavePanel"));
    ASSERT_NE(panel, nullptr);
    panel->reject();
    EXPECT_EQ(shelf()->exportOperation(), nullptr);
    EXPECT_TRUE(progress.isEmpty());

    // Carries out pending deferred deletions, so a leftover of the rejected panel does not linger
    // when the next one is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    shelf()->startExportToLibrary3();
    panel = sheetOfWindow<QFileDialog>(QStringLiteral("TWExportToLibrary3SavePanel"));
    ASSERT_NE(panel, nullptr);
    const QString first = folder.filePath(QStringLiteral("First.db"));
    // This copy starts while the panel is still open, so the panel's answer comes too late.
    ASSERT_TRUE(shelf()->startExportToLibrary3WithDestination(first));
    const auto running = shelf()->exportOperation();
    const int beepsBefore = beeps;
    panel->selectFile(folder.filePath(QStringLiteral("Overtaken.db")));
    ASSERT_TRUE(QMetaObject::invokeMethod(panel, "accept"));
    // The same operation as before shows that the late answer neither replaced nor restarted the
    // running copy.
    EXPECT_EQ(shelf()->exportOperation(), running);
    EXPECT_EQ(beeps, beepsBefore);
    ASSERT_TRUE(waitUntil([this] { return shelf()->exportOperation() == nullptr; }));
    EXPECT_TRUE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(folder.filePath(QStringLiteral("Overtaken.db"))));
}

// A library closed while its copy runs lets its shelf go; the copy finishes on its own and touches nothing.
TEST_F(ExportTest, ClosingTheLibraryDuringACopyIsSafe)
{
    addSavedItems(5);
    const QString destination = folder.filePath(QStringLiteral("Copy.db"));
    ASSERT_TRUE(shelf()->startExportToLibrary3WithDestination(destination));
    // A weak pointer watches the operation without keeping it alive; a shared one would prevent
    // the expiry awaited below.
    const std::weak_ptr<TWLibrary3ExportOperation> operation =
        std::static_pointer_cast<TWLibrary3ExportOperation>(shelf()->exportOperation()->shared_from_this());
    // Ended by hand, because the callback reaches the shelf through the document that is about to
    // go. The reset then tells the tear-down that nothing is left to invalidate.
    progressObserver->invalidate();
    progressObserver.reset();
    document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // From here shelf() returns null, so the wait below has to rely on the weak pointer.
    document = nullptr;
    EXPECT_TRUE(waitUntil([&] { return operation.expired(); }));
    // Expiry alone could also mean an abandoned copy; finding all 5 items shows that it ran to its
    // end.
    EXPECT_EQ(physicalMediaInDatabase(destination), 5);
}

} // namespace
