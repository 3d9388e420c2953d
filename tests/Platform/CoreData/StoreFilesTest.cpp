/*
 * Exercises a store as the set of files SQLite keeps around one database: naming, copying, moving
 * and removing them together, emptying the write-ahead log and taking a backup. The copy and move
 * test uses small text files in place of a database, as it only matters which file ends up where.
 * The checkpoint and backup tests work on real databases in WAL mode with another connection kept
 * open, because the log and the locks matter while the database is in use.
 */
#include "StoreFiles.h"
#include "SQLiteConnection.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace coredata;
using namespace std::chrono_literals;

// A failed assertion here ends only this helper; the calling test is marked failed but goes on.
void writeFile(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

// A file that can't be opened reads as empty, so tests that care about absence ask
// QFileInfo::exists instead.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gives -1 when the query can't be prepared or yields no row, a value no count(*) can have.
qint64 scalar(SQLiteConnection &connection, const QString &sql)
{
    auto statement = connection.prepare(sql);
    return statement && statement->step() ? statement->int64(0) : -1;
}

TEST(StoreFiles, ConstituentsAreNamedAfterTheDatabase)
{
    // The order is fixed, as the tests below pick parts by position: 1 is the log and 3 the
    // rollback journal.
    EXPECT_EQ(StoreFiles::constituentPaths(QStringLiteral("/tmp/a/X.db")),
              (QStringList{QStringLiteral("/tmp/a/X.db"), QStringLiteral("/tmp/a/X.db-wal"),
                           QStringLiteral("/tmp/a/X.db-shm"), QStringLiteral("/tmp/a/X.db-journal"),
                           QStringLiteral("/tmp/a/.X.db-conch")}));
    EXPECT_TRUE(StoreFiles::constituentPaths({}).isEmpty());
}

TEST(StoreFiles, ConstituentsAreCopiedMovedAndRemovedTogether)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("L.sqlite"));
    const QStringList parts = StoreFiles::constituentPaths(store);
    // Every part but the rollback journal, which a store in WAL mode lacks.
    for (int i : {0, 1, 2, 4})
        writeFile(parts[i], "part " + QByteArray::number(i));

    const QString copy = folder.filePath(QStringLiteral("copy/C.sqlite"));
    QDir(folder.path()).mkdir(QStringLiteral("copy"));
    foundation::Error error;
    ASSERT_TRUE(StoreFiles::copyStore(store, copy, &error)) << error.localizedDescription().toStdString();
    const QStringList copied = StoreFiles::constituentPaths(copy);
    // Each part takes the new base name, L.sqlite-wal becoming C.sqlite-wal. SQLite finds a log by
    // the name of its database, so a part under its old name would be lost to the copy.
    for (int i : {0, 1, 2, 4})
        EXPECT_EQ(readFile(copied[i]), "part " + QByteArray::number(i));
    EXPECT_FALSE(QFileInfo::exists(copied[3]));
    // Neither copying nor moving replaces a store that is there.
    EXPECT_FALSE(StoreFiles::copyStore(store, copy, &error));
    EXPECT_FALSE(StoreFiles::moveStore(store, copy, &error));
    EXPECT_FALSE(StoreFiles::copyStore(store, store, &error));
    EXPECT_EQ(readFile(copied[1]), "part 1");

    const QString moved = folder.filePath(QStringLiteral("M.sqlite"));
    ASSERT_TRUE(StoreFiles::moveStore(store, moved, &error)) << error.localizedDescription().toStdString();
    for (int i : {0, 1, 2, 4}) {
        EXPECT_FALSE(QFileInfo::exists(parts[i]));
        EXPECT_EQ(readFile(StoreFiles::constituentPaths(moved)[i]), "part " + QByteArray::number(i));
    }
    // The source was moved away above, so there is nothing left to move and the error says so.
    EXPECT_FALSE(StoreFiles::moveStore(store, folder.filePath(QStringLiteral("N.sqlite")), &error));
    EXPECT_EQ(error.code(), foundation::FileReadNoSuchFileError);

    ASSERT_TRUE(StoreFiles::removeStore(moved, &error));
    for (const QString &part : StoreFiles::constituentPaths(moved))
        EXPECT_FALSE(QFileInfo::exists(part));
    // Removing a store that is already gone counts as success.
    EXPECT_TRUE(StoreFiles::removeStore(moved, &error));
    EXPECT_TRUE(QFileInfo::exists(copied[0]));
}

TEST(StoreFiles, CheckpointEmptiesTheLogOfALiveDatabase)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("L.sqlite"));
    auto writer = SQLiteConnection::open(store, SQLiteConnection::Mode::ReadWriteCreate, nullptr);
    ASSERT_TRUE(writer);
    // Turning automatic checkpoints off keeps the rows in the log, and the writer stays open
    // because closing the last connection would itself empty the log.
    ASSERT_TRUE(writer->execute(QStringLiteral("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; "
                                               "CREATE TABLE t (v); INSERT INTO t VALUES (1), (2)")));
    const QString log = StoreFiles::constituentPaths(store)[1];
    ASSERT_GT(QFileInfo(log).size(), 0);

    foundation::Error error;
    ASSERT_TRUE(StoreFiles::checkpoint(store, &error)) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(QFileInfo(log).size(), 0);
    // What was in the log is now in the database file alone.
    const QString copy = folder.filePath(QStringLiteral("copy.sqlite"));
    ASSERT_TRUE(QFile::copy(store, copy));
    auto reader = SQLiteConnection::open(copy, SQLiteConnection::Mode::ReadWrite, nullptr);
    EXPECT_EQ(scalar(*reader, QStringLiteral("SELECT count(*) FROM t")), 2);

    EXPECT_FALSE(StoreFiles::checkpoint(folder.filePath(QStringLiteral("none.sqlite")), &error));
}

TEST(StoreFiles, BackupOfADatabaseBeingWrittenIsConsistent)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("L.sqlite"));
    {
        // The journal mode is kept in the file, so the connections opened later also use WAL.
        auto setup = SQLiteConnection::open(store, SQLiteConnection::Mode::ReadWriteCreate, nullptr);
        ASSERT_TRUE(
            setup->execute(QStringLiteral("PRAGMA journal_mode = WAL; CREATE TABLE t (pair INTEGER, half INTEGER)")));
    }
    // Each transaction writes both halves of a pair; a consistent copy never holds half of one.
    std::atomic<bool> stop = false;
    std::atomic<int> pairs = 0;
    std::thread writer([&] {
        auto connection = SQLiteConnection::open(store, SQLiteConnection::Mode::ReadWrite, nullptr);
        auto insert = connection->prepare(QStringLiteral("INSERT INTO t VALUES (?, ?)"));
        for (int pair = 0; !stop; ++pair) {
            connection->beginTransaction();
            for (int half : {0, 1}) {
                insert->reset();
                insert->bindAll({pair, half});
                insert->run();
            }
            connection->commit();
            // Raised only after the commit, so 50 pairs counted mean at least 100 rows are there
            // before the first backup, the minimum checked below.
            ++pairs;
        }
    });
    while (pairs < 50)
        std::this_thread::yield();
    foundation::Error error;
    QStringList copies;
    for (int i = 0; i < 5; ++i) {
        copies.append(folder.filePath(QStringLiteral("backup%1.sqlite").arg(i)));
        // EXPECT and not ASSERT, because returning here would destroy a thread not yet joined,
        // which ends the whole program. The ASSERT checks come after join().
        EXPECT_TRUE(StoreFiles::backupDatabase(store, copies.last(), 5s, &error))
            << error.localizedFailureReason().toStdString();
    }
    stop = true;
    writer.join();
    for (const QString &copy : copies) {
        auto connection = SQLiteConnection::open(copy, SQLiteConnection::Mode::ReadOnly, &error);
        ASSERT_TRUE(connection) << error.localizedFailureReason().toStdString();
        auto check = connection->prepare(QStringLiteral("PRAGMA integrity_check"));
        ASSERT_TRUE(check && check->step());
        EXPECT_EQ(check->text(0), QStringLiteral("ok"));
        const qint64 rows = scalar(*connection, QStringLiteral("SELECT count(*) FROM t"));
        EXPECT_GE(rows, 100);
        EXPECT_EQ(rows % 2, 0);
        // Selects only pairs that do not have exactly two rows; -1 is scalar's answer when no row
        // comes back, so no transaction was copied in part.
        EXPECT_EQ(scalar(*connection, QStringLiteral("SELECT count(*) FROM t GROUP BY pair HAVING count(*) != 2")), -1);
    }
}

TEST(StoreFiles, BackupRefusesTheLiveFileAndGivesUpOnALockedDatabase)
{
    QTemporaryDir folder;
    const QString store = folder.filePath(QStringLiteral("L.sqlite"));
    auto owner = SQLiteConnection::open(store, SQLiteConnection::Mode::ReadWriteCreate, nullptr);
    ASSERT_TRUE(
        owner->execute(QStringLiteral("PRAGMA journal_mode = WAL; CREATE TABLE t (v); INSERT INTO t VALUES (1)")));
    const QByteArray before = readFile(store);
    QFile::link(store, folder.filePath(QStringLiteral("link.sqlite")));
    // Each of these leads to the live store: its own path, its log, a link to it and the same path
    // spelled with "./". Comparing with the store's path as text would catch only the first.
    for (const QString &destination :
         {store, StoreFiles::constituentPaths(store)[1], folder.filePath(QStringLiteral("link.sqlite")),
          folder.filePath(QStringLiteral("./L.sqlite"))}) {
        foundation::Error error;
        EXPECT_FALSE(StoreFiles::backupDatabase(store, destination, 1s, &error)) << destination.toStdString();
        EXPECT_FALSE(error.isNull());
    }
    EXPECT_EQ(readFile(store), before);

    // A writer holding the database exclusively keeps the copy waiting, for a bounded time only.
    ASSERT_TRUE(
        owner->execute(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; INSERT INTO t VALUES (2)")));
    const QString copy = folder.filePath(QStringLiteral("copy.sqlite"));
    foundation::Error error;
    EXPECT_FALSE(StoreFiles::backupDatabase(store, copy, 200ms, &error));
    EXPECT_FALSE(error.isNull());
    // Giving up must leave no partial copy behind that could pass for a backup.
    EXPECT_FALSE(QFileInfo::exists(copy));
    owner->execute(QStringLiteral("COMMIT"));
}

} // namespace
