/*
 * Runs a library export against real SQLite files in temporary folders and checks both the copy
 * and the way the export fails. Most tests build a source database of a known page count, start
 * the operation through a helper that records its progress reports, then reopen the result with a
 * separate connection and compare contents, journal mode or error. Start works synchronously on
 * the calling thread, so a test that needs something to happen during a copy either acts inside
 * the progress callback or moves the copy to a worker thread. Failures are expected as one error
 * domain and code, with SQLite's own code and message kept in the failure reason.
 */
#include "TWLibrary3ExportOperation.h"

#include "TWCatalogueMediaTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A connection closed with the test, failing the test on any statement that does not succeed.
class Database {
public:
    // The default flags create a missing file, which suits building a source. Tests that inspect a
    // result pass SQLITE_OPEN_READONLY instead, so that a copy that was never made shows up as a
    // failed open rather than as a new empty database.
    explicit Database(const QString &path, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        // SQLite normally hands back a handle even when the open fails. That is why the message
        // can be read from it on failure, and why the destructor closes it either way.
        const int result = sqlite3_open_v2(QFile::encodeName(path).constData(), &m_database, flags, nullptr);
        EXPECT_EQ(result, SQLITE_OK) << sqlite3_errmsg(m_database);
        // Waits up to five seconds for a lock held by another connection before reporting busy.
        // Without it the writer thread's inserts could fail whenever they meet the copy.
        sqlite3_busy_timeout(m_database, 5000);
    }
    ~Database() { sqlite3_close(m_database); }
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // A failed statement is recorded but does not end the test, so the statements after it still
    // run.
    void execute(const QString &statement)
    {
        char *message = nullptr;
        const int result = sqlite3_exec(m_database, statement.toUtf8().constData(), nullptr, nullptr, &message);
        EXPECT_EQ(result, SQLITE_OK) << statement.toStdString() << ": " << (message ? message : "");
        // sqlite3_free does nothing with null, so the success case, which leaves no message, needs
        // no branch.
        sqlite3_free(message);
    }

    // The first column of the first row as text.
    QString text(const QString &query)
    {
        // Stays null when the query cannot be prepared. The step is then skipped, finalizing null
        // is harmless, and the caller gets an empty string beside the recorded failure.
        sqlite3_stmt *statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(m_database, query.toUtf8().constData(), -1, &statement, nullptr), SQLITE_OK)
            << sqlite3_errmsg(m_database);
        QString value;
        if (statement && sqlite3_step(statement) == SQLITE_ROW)
            value = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        return value;
    }
    // A query without a row, or one whose text is no number, also reads as 0.
    qint64 integer(const QString &query) { return text(query).toLongLong(); }

private:
    sqlite3 *m_database = nullptr;
};

// One call of the progress callback: the share copied so far, the pages still to copy and the
// pages in all. The page counts are whole numbers carried as doubles, because the callback passes
// them that way.
struct ProgressReport {
    double fraction;
    double remaining;
    double total;
};

// A database of exactly `pages` pages of 4096 bytes (rows first, then one page per extra table).
void makeDatabaseOfPages(const QString &path, int pages, const QString &journalMode = QStringLiteral("DELETE"))
{
    Database database(path);
    // The page size has to be chosen before the first table is written and before the switch to
    // WAL, since SQLite does not apply it to a database that already has content in that mode.
    database.execute(QStringLiteral("PRAGMA page_size = 4096"));
    database.execute(QStringLiteral("PRAGMA journal_mode = %1").arg(journalMode));
    database.execute(QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, title TEXT)"));
    // One transaction around the filling avoids a disk sync for each row. The page count seen by
    // this connection already includes its uncommitted pages, so the loops can steer by it.
    database.execute(QStringLiteral("BEGIN"));
    // One insert can add more than one page when the tree splits, so rows stop five pages early.
    // For 300 pages they end at 295 or slightly above, and the exact number is reached with
    // tables.
    while (database.integer(QStringLiteral("PRAGMA page_count")) < pages - 5)
        database.execute(QStringLiteral("INSERT INTO item (title) VALUES (hex(randomblob(200)))"));
    // An empty table takes exactly one page for its root, so each round moves the count by one and
    // cannot overshoot.
    for (int extra = 0; database.integer(QStringLiteral("PRAGMA page_count")) < pages; ++extra)
        database.execute(QStringLiteral("CREATE TABLE filler%1 (x)").arg(extra));
    database.execute(QStringLiteral("COMMIT"));
    // A fatal assertion inside a helper leaves only the helper. The calling test carries on, with
    // the failure recorded.
    ASSERT_EQ(database.integer(QStringLiteral("PRAGMA page_count")), pages);
}

QUrl fileURL(const QString &path)
{
    return QUrl::fromLocalFile(path);
}

// Runs the copy on this thread, recording every progress report.
std::vector<ProgressReport> copy(TWLibrary3ExportOperation &operation)
{
    // The callback keeps a reference to this local vector and stays set in the operation, so an
    // operation that went through here must not be started a second time.
    std::vector<ProgressReport> reports;
    operation.setProgressCallback([&reports](double fraction, double remaining, double total) {
        reports.push_back({fraction, remaining, total});
    });
    operation.start();
    // The list is complete on return because start does not come back before the copy has ended,
    // whether it succeeded or failed.
    EXPECT_TRUE(operation.isFinished());
    return reports;
}

void expectSQLiteError(const foundation::Error &error)
{
    // Reading domain and code makes sense only for an error that exists, so a null error ends this
    // helper here.
    ASSERT_FALSE(error.isNull());
    EXPECT_EQ(error.domain(), TW::TWErrorDomain);
    // The same code stands for different SQLite failures. Which one it was can be told only from
    // the failure reason, so callers check its text as well.
    EXPECT_EQ(error.code(), 501);
    EXPECT_TRUE(error.localizedFailureReason().startsWith(QStringLiteral("SQLite error code:")))
        << error.localizedFailureReason().toStdString();
}

// Each test gets a new fixture object and with it an empty folder, removed together with its
// databases when the fixture is destroyed.
class TWLibrary3ExportOperationTest : public ::testing::Test {
protected:
    QString path(const QString &name) const { return m_folder.filePath(name); }

    QTemporaryDir m_folder;
};

// The source is larger than two steps but smaller than three: 300 - 128 leaves 172, 172 - 128
// leaves 44, and the third step takes the last 44. This pins both the step size and one report
// after each step, including the final one.
TEST_F(TWLibrary3ExportOperationTest, CopiesThreeHundredPagesInStepsOf128)
{
    makeDatabaseOfPages(path(QStringLiteral("source.db")), 300);
    TWLibrary3ExportOperation operation(fileURL(path(QStringLiteral("source.db"))),
                                        fileURL(path(QStringLiteral("copy.db"))));
    const std::vector<ProgressReport> reports = copy(operation);

    ASSERT_EQ(reports.size(), 3u);
    const double expectedFractions[] = {128.0 / 300.0, 256.0 / 300.0, 1.0};
    const double expectedRemaining[] = {172, 44, 0};
    for (size_t step = 0; step < 3; ++step) {
        // The fraction is a quotient, so it is compared with a tolerance for rounding. The page
        // counts are whole numbers and must match exactly.
        EXPECT_DOUBLE_EQ(reports[step].fraction, expectedFractions[step]) << "step " << step;
        EXPECT_EQ(reports[step].remaining, expectedRemaining[step]) << "step " << step;
        EXPECT_EQ(reports[step].total, 300) << "step " << step;
    }
    EXPECT_TRUE(operation.error().isNull()) << operation.error().debugDescription().toStdString();

    Database source(path(QStringLiteral("source.db")), SQLITE_OPEN_READONLY);
    Database copied(path(QStringLiteral("copy.db")), SQLITE_OPEN_READONLY);
    EXPECT_EQ(copied.text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(copied.integer(QStringLiteral("PRAGMA page_count")), 300);
    EXPECT_EQ(copied.integer(QStringLiteral("SELECT count(*) FROM item")),
              source.integer(QStringLiteral("SELECT count(*) FROM item")));
    // Joins the titles into one string, so a changed or swapped title is noticed even when the
    // number of rows agrees.
    EXPECT_EQ(copied.text(QStringLiteral("SELECT group_concat(title) FROM item")),
              source.text(QStringLiteral("SELECT group_concat(title) FROM item")));
    // The copy is one file again, without a write-ahead log beside it.
    EXPECT_EQ(copied.text(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("delete"));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("copy.db-wal"))));
}

// Progress reporting is optional. A copy without a callback must finish as well, and 20 pages fit
// in a single step.
TEST_F(TWLibrary3ExportOperationTest, RunsWithoutProgressCallback)
{
    makeDatabaseOfPages(path(QStringLiteral("source.db")), 20);
    TWLibrary3ExportOperation operation(fileURL(path(QStringLiteral("source.db"))),
                                        fileURL(path(QStringLiteral("copy.db"))));
    operation.start();
    EXPECT_TRUE(operation.error().isNull());
    Database copied(path(QStringLiteral("copy.db")), SQLITE_OPEN_READONLY);
    EXPECT_EQ(copied.integer(QStringLiteral("PRAGMA page_count")), 20);
}

TEST_F(TWLibrary3ExportOperationTest, RunsCompletionBlockAfterTheCopy)
{
    makeDatabaseOfPages(path(QStringLiteral("source.db")), 20);
    auto operation = std::make_shared<TWLibrary3ExportOperation>(fileURL(path(QStringLiteral("source.db"))),
                                                                 fileURL(path(QStringLiteral("copy.db"))));
    // Starts as false, so the test also fails when the completion block never runs.
    bool errorWasNullAtCompletion = false;
    // The block holds only a weak pointer. A shared one would make the operation own a block that
    // owns the operation, and neither would ever be freed.
    operation->setCompletionBlock([&errorWasNullAtCompletion, weak = std::weak_ptr(operation)] {
        errorWasNullAtCompletion = weak.lock()->error().isNull();
    });
    std::thread worker([operation] { operation->start(); });
    // Joining first makes the flag written on the worker thread readable here without a lock.
    worker.join();
    EXPECT_TRUE(errorWasNullAtCompletion);
}

// Failures of the destination, each ending in the SQLite error of TWErrorDomain 501, never in a silent success.
struct DestinationFailure {
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    std::function<QString(const QString &folder)> prepare; // answers the destination path
    // A part of the failure reason that tells this SQLite failure from the others sharing the
    // error code.
    const char *messagePart;
};

class TWLibrary3ExportOperationDestinationFailureTest : public ::testing::TestWithParam<DestinationFailure> {};

TEST_P(TWLibrary3ExportOperationDestinationFailureTest, YieldsSQLiteErrorAndKeepsTheFile)
{
    // The parameterized class does not derive from the fixture above, so the test brings its own
    // folder.
    QTemporaryDir folder;
    makeDatabaseOfPages(folder.filePath(QStringLiteral("source.db")), 20);
    const QString destination = GetParam().prepare(folder.path());
    QFile before(destination);
    // A destination that cannot be opened reads as empty. With a parent that is a file, both
    // readings are empty and therefore equal; for the text file the comparison covers its 7200
    // bytes (36 times 200).
    const QByteArray bytesBefore = before.open(QIODevice::ReadOnly) ? before.readAll() : QByteArray();
    before.close();

    TWLibrary3ExportOperation operation(fileURL(folder.filePath(QStringLiteral("source.db"))), fileURL(destination));
    copy(operation);

    expectSQLiteError(operation.error());
    EXPECT_TRUE(operation.error().localizedFailureReason().contains(QLatin1String(GetParam().messagePart)))
        << operation.error().localizedFailureReason().toStdString();
    // Whatever was there stays as it was.
    QFile after(destination);
    const QByteArray bytesAfter = after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray();
    EXPECT_EQ(bytesAfter, bytesBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Destinations, TWLibrary3ExportOperationDestinationFailureTest,
    ::testing::Values(
        // A folder that is a regular file can be written by nobody, not even by root.
        DestinationFailure{"ParentIsAFile",
                           [](const QString &folder) {
                               // The local QFile closes when the lambda returns, so the file is
                               // written out before the operation sees the path.
                               QFile blocker(QDir(folder).filePath(QStringLiteral("not-a-folder")));
                               blocker.open(QIODevice::WriteOnly);
                               blocker.write("plain file");
                               return QDir(folder).filePath(QStringLiteral("not-a-folder/copy.db"));
                           },
                           "SQLite error code:14, 'unable to open database file'"},
        DestinationFailure{"NotADatabase",
                           [](const QString &folder) {
                               const QString path = QDir(folder).filePath(QStringLiteral("notes.txt"));
                               QFile text(path);
                               text.open(QIODevice::WriteOnly);
                               // The content must be longer than SQLite's 100-byte header, and not
                               // empty, because SQLite takes an empty file for an empty database
                               // and would accept it.
                               text.write(QByteArray("These are my notes, not a database.\n").repeated(200));
                               return path;
                           },
                           "SQLite error code:26, 'file is not a database'"}),
    [](const ::testing::TestParamInfo<DestinationFailure> &info) { return std::string(info.param.name); });

TEST_F(TWLibrary3ExportOperationTest, MissingSourceYieldsSQLiteError)
{
    TWLibrary3ExportOperation operation(fileURL(path(QStringLiteral("missing.db"))),
                                        fileURL(path(QStringLiteral("copy.db"))));
    copy(operation);
    expectSQLiteError(operation.error());
    EXPECT_TRUE(operation.error().localizedFailureReason().contains(QStringLiteral("code:14")));
    // A missing source must not leave an empty destination behind that could be mistaken for an
    // export.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("copy.db"))));
}

TEST_F(TWLibrary3ExportOperationTest, ReplacesAnExistingDatabase)
{
    makeDatabaseOfPages(path(QStringLiteral("source.db")), 40);
    {
        // The inner scope closes this connection before the export starts, so the old database is
        // complete on disk and not locked.
        Database old(path(QStringLiteral("copy.db")));
        old.execute(QStringLiteral("CREATE TABLE stale (x)"));
        old.execute(QStringLiteral("INSERT INTO stale VALUES ('old library')"));
        // A table with the same name as one in the source shows that the content is replaced and
        // not merged: 'left over' must be gone from the titles compared at the end.
        old.execute(QStringLiteral("CREATE TABLE item (id INTEGER PRIMARY KEY, title TEXT)"));
        old.execute(QStringLiteral("INSERT INTO item (title) VALUES ('left over')"));
    }
    TWLibrary3ExportOperation operation(fileURL(path(QStringLiteral("source.db"))),
                                        fileURL(path(QStringLiteral("copy.db"))));
    copy(operation);
    EXPECT_TRUE(operation.error().isNull()) << operation.error().debugDescription().toStdString();

    Database source(path(QStringLiteral("source.db")), SQLITE_OPEN_READONLY);
    Database copied(path(QStringLiteral("copy.db")), SQLITE_OPEN_READONLY);
    EXPECT_EQ(copied.text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(copied.integer(QStringLiteral("SELECT count(*) FROM sqlite_schema WHERE name = 'stale'")), 0);
    EXPECT_EQ(copied.text(QStringLiteral("SELECT group_concat(title) FROM item")),
              source.text(QStringLiteral("SELECT group_concat(title) FROM item")));
}

// The source itself, by its own name, through a linked folder or through a hard link, or its write-ahead log:
// refused before anything is opened for writing, and the database is unchanged.
TEST_F(TWLibrary3ExportOperationTest, RefusesTheSourceAsDestination)
{
    makeDatabaseOfPages(path(QStringLiteral("source.db")), 20);
    // Gives the source a second path through another folder name. Comparing path strings does not
    // reveal that both lead to one file.
    ASSERT_TRUE(QFile::link(m_folder.path(), path(QStringLiteral("linked-folder"))));
    // A hard link is an equal name for the same file, so even resolving symbolic links leaves two
    // different paths. Only the identity of the file itself gives it away.
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("source.db"))).constData(),
                     QFile::encodeName(path(QStringLiteral("hard-link.db"))).constData()),
              0);
    QFile original(path(QStringLiteral("source.db")));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = original.readAll();
    original.close();

    // The -wal and -journal names belong to files that do not exist here, so they have to be
    // recognized from the source's name and folder, even through the link.
    for (const QString &destination :
         {path(QStringLiteral("source.db")), path(QStringLiteral("./source.db")),
          path(QStringLiteral("linked-folder/source.db")), path(QStringLiteral("hard-link.db")),
          path(QStringLiteral("source.db-wal")), path(QStringLiteral("linked-folder/source.db-journal"))}) {
        TWLibrary3ExportOperation operation(fileURL(path(QStringLiteral("source.db"))), fileURL(destination));
        const std::vector<ProgressReport> reports = copy(operation);
        // No report means that not a single step of the copy was run.
        EXPECT_TRUE(reports.empty());
        ASSERT_FALSE(operation.error().isNull()) << destination.toStdString();
        EXPECT_EQ(operation.error().domain(), TW::TWErrorDomain);
        EXPECT_EQ(operation.error().code(), 501);
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("source.db-wal"))));
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("source.db-journal"))));
    }
    // The refusal must not spread to neighbours: another name in the same folder is an acceptable
    // destination.
    EXPECT_FALSE(TWLibrary3ExportOperation::destinationWouldOverwriteSource(
        fileURL(path(QStringLiteral("source.db"))), fileURL(path(QStringLiteral("source copy.db")))));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), bytesBefore);
}

// While another connection commits rows (as the application's saves do), the copy restarts and still ends with a
// sound database holding every committed row.
TEST_F(TWLibrary3ExportOperationTest, CompletesWhileAnotherConnectionWrites)
{
    const QString sourcePath = path(QStringLiteral("source.db"));
    // WAL mode lets the writer commit while the copy is reading. With 128 pages a step, 1200 pages
    // need ten steps when nothing interrupts them.
    makeDatabaseOfPages(sourcePath, 1200, QStringLiteral("WAL"));

    // Guards the start flag, the commit count and the done flag. One condition variable announces
    // changes to them, so each wait checks its own predicate.
    std::mutex mutex;
    std::condition_variable changed;
    bool writerMayStart = false;
    int committed = 0;
    // Atomic because the writer's loop reads it without holding the mutex.
    std::atomic<bool> stopWriting = false;
    bool writerDone = false;
    std::thread writer([&] {
        Database database(sourcePath);
        {
            std::unique_lock locker(mutex);
            changed.wait(locker, [&] { return writerMayStart; });
        }
        while (!stopWriting) {
            // Runs outside the mutex so that the callback can check the count while a row is being
            // written. Without an explicit transaction, each insert is a commit of its own.
            database.execute(QStringLiteral("INSERT INTO item (title) VALUES (hex(randomblob(300)))"));
            std::lock_guard locker(mutex);
            ++committed;
            changed.notify_all();
        }
        std::lock_guard locker(mutex);
        writerDone = true;
        changed.notify_all();
    });

    int steps = 0;
    TWLibrary3ExportOperation operation(fileURL(sourcePath), fileURL(path(QStringLiteral("copy.db"))));
    // Called on the copying thread, here the test's own, so waiting inside it holds the copy
    // between two steps. For the same reason the step counter needs no lock.
    operation.setProgressCallback([&](double, double, double) {
        ++steps;
        if (steps == 1) {
            // Let the writer commit a few times between two steps of the copy.
            std::unique_lock locker(mutex);
            writerMayStart = true;
            changed.notify_all();
            // The predicate covers commits made before the wait begins as well as spurious
            // wakeups.
            changed.wait(locker, [&] { return committed >= 20; });
        } else if (steps == 3) {
            // The last commit lands before the copy's next step, so the copy must hold it.
            stopWriting = true;
            // The writer may be in the middle of an insert when the flag is set. Waiting for its
            // done flag lets that last row be committed before the copy goes on.
            std::unique_lock locker(mutex);
            changed.wait(locker, [&] { return writerDone; });
        }
    });
    operation.start();
    // After the join the commit count can be read without the mutex, and the source no longer
    // changes while it is compared.
    writer.join();

    EXPECT_TRUE(operation.error().isNull()) << operation.error().debugDescription().toStdString();
    EXPECT_GE(committed, 20);
    // The right side is 9 + 1 = 10, the steps of an undisturbed copy. An eleventh step can only
    // come from starting again.
    EXPECT_GT(steps, 1200 / 128 + 1); // the copy started again after the writes
    Database source(sourcePath, SQLITE_OPEN_READONLY);
    Database copied(path(QStringLiteral("copy.db")), SQLITE_OPEN_READONLY);
    EXPECT_EQ(copied.text(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
    EXPECT_EQ(copied.integer(QStringLiteral("SELECT count(*) FROM item")),
              source.integer(QStringLiteral("SELECT count(*) FROM item")));
}

// A writer holding the only write lock of a database without a write-ahead log makes the steps busy; they are
// retried until the lock is gone.
TEST_F(TWLibrary3ExportOperationTest, RetriesWhileTheSourceIsLocked)
{
    const QString sourcePath = path(QStringLiteral("source.db"));
    makeDatabaseOfPages(sourcePath, 50);
    Database locker(sourcePath);
    // Without a write-ahead log an exclusive transaction keeps readers out too, so the copy cannot
    // get its first page.
    locker.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    locker.execute(QStringLiteral("INSERT INTO item (title) VALUES ('written under the lock')"));

    // Filled on the worker thread and read only after the join.
    std::vector<ProgressReport> reports;
    std::atomic<bool> finished = false;
    TWLibrary3ExportOperation operation(fileURL(sourcePath), fileURL(path(QStringLiteral("copy.db"))));
    std::thread worker([&] {
        reports = copy(operation);
        finished = true;
    });
    // A slow machine cannot make this check fail: a worker that has barely started is not finished
    // either.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(finished);
    // Has to come before the join, since the worker is waiting for this lock.
    locker.execute(QStringLiteral("COMMIT"));
    worker.join();

    EXPECT_TRUE(operation.error().isNull()) << operation.error().debugDescription().toStdString();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().fraction, 1.0);
    Database copied(path(QStringLiteral("copy.db")), SQLITE_OPEN_READONLY);
    // The row became visible only with the commit, so finding it proves that the pages were read
    // after the lock was released.
    EXPECT_EQ(copied.integer(QStringLiteral("SELECT count(*) FROM item WHERE title = 'written under the lock'")), 1);
}

// A writer that never lets go must not hold the copy forever: after the bounded wait without a page copied, the
// copy gives up with the busy result as its error.
TEST_F(TWLibrary3ExportOperationTest, GivesUpWhenTheSourceStaysLocked)
{
    const QString sourcePath = path(QStringLiteral("source.db"));
    makeDatabaseOfPages(sourcePath, 50);
    Database locker(sourcePath);
    locker.execute(QStringLiteral("BEGIN EXCLUSIVE"));
    locker.execute(QStringLiteral("INSERT INTO item (title) VALUES ('never committed')"));

    TWLibrary3ExportOperation operation(fileURL(sourcePath), fileURL(path(QStringLiteral("copy.db"))));
    // Checks the default first, then shortens it so that the test need not wait half a minute.
    EXPECT_EQ(operation.maximumWaitWithoutProgress(), std::chrono::seconds(30));
    operation.setMaximumWaitWithoutProgress(std::chrono::milliseconds(100));
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        copy(operation);
        finished = true;
    });
    worker.join(); // ends by itself, with the lock still held
    EXPECT_TRUE(finished);
    expectSQLiteError(operation.error());
    // The comma matters: without it, longer codes that begin with 5, such as 517, would match too.
    EXPECT_TRUE(operation.error().localizedFailureReason().startsWith(QStringLiteral("SQLite error code:5,")))
        << operation.error().localizedFailureReason().toStdString();
    // Comes after the join, so the lock was held for the whole life of the copy.
    locker.execute(QStringLiteral("ROLLBACK"));
}

// A folder the user may not write to: the open of the destination fails with SQLite's own code and message.
TEST_F(TWLibrary3ExportOperationTest, ReadOnlyFolderYieldsSQLiteError)
{
    makeDatabaseOfPages(path(QStringLiteral("source.db")), 20);
    QDir(m_folder.path()).mkdir(QStringLiteral("locked"));
    // The superuser writes into folders without write permission; the process information folder is read-only
    // even to it.
    const QString lockedFolder = ::geteuid() == 0 ? QStringLiteral("/proc") : path(QStringLiteral("locked"));
    // Read and search permission remain, so the folder can be entered but no file can be created
    // in it.
    if (lockedFolder != QLatin1String("/proc"))
        QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    TWLibrary3ExportOperation operation(fileURL(path(QStringLiteral("source.db"))),
                                        fileURL(QDir(lockedFolder).filePath(QStringLiteral("copy.db"))));
    copy(operation);
    // Write permission returns before the checks, so the temporary folder is in its usual state
    // for removal however they turn out.
    if (lockedFolder != QLatin1String("/proc"))
        QFile::setPermissions(lockedFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    expectSQLiteError(operation.error());
    EXPECT_FALSE(QFile::exists(QDir(lockedFolder).filePath(QStringLiteral("copy.db"))));
}

// The sqlite3 command, a reader other than our own code, finds the copy sound and in rollback-journal mode.
TEST_F(TWLibrary3ExportOperationTest, SqliteCommandFindsTheCopySound)
{
    // WAL mode is recorded in the database file itself, so a plain copy of the pages would carry
    // it along. The expected answer 'delete' shows that the copy was switched back.
    makeDatabaseOfPages(path(QStringLiteral("source.db")), 300, QStringLiteral("WAL"));
    TWLibrary3ExportOperation operation(fileURL(path(QStringLiteral("source.db"))),
                                        fileURL(path(QStringLiteral("copy.db"))));
    copy(operation);
    ASSERT_TRUE(operation.error().isNull()) << operation.error().debugDescription().toStdString();
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {path(QStringLiteral("copy.db")), QStringLiteral("PRAGMA integrity_check; PRAGMA journal_mode;")});
    // Also fails when the sqlite3 command cannot be started, so the test depends on it being
    // installed.
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    EXPECT_EQ(sqlite.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(sqlite.readAllStandardOutput()), QStringLiteral("ok\ndelete\n"));
}

TEST(TWLibrary3ExportOperationErrorTest, ErrorFromDatabaseNamesCodeAndMessage)
{
    sqlite3 *database = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &database), SQLITE_OK);
    // A connection whose last call succeeded yields a null error, so the function can be called
    // without checking a result first.
    EXPECT_TRUE(TWLibrary3ExportOperation::errorFromDatabase(database).isNull());
    // The result is dropped on purpose: SQLite keeps the failure in the connection until a later
    // call replaces it, so the error must be built directly afterwards.
    sqlite3_exec(database, "SELECT * FROM nowhere", nullptr, nullptr, nullptr);
    const foundation::Error error = TWLibrary3ExportOperation::errorFromDatabase(database);
    EXPECT_EQ(error.code(), 501);
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("SQLite error code:1, 'no such table: nowhere'"));
    sqlite3_close(database);
}

} // namespace
