/*
 * Handles an SQLite store's database and side files as one unit for copying, moving, removing,
 * checkpointing and online backup. constituentPaths supplies the shared list, database first, and
 * the copy and move loops pair source and destination files by index in it. Copying and moving
 * work on plain files, so they need a store that nobody is writing. Checkpointing and backup go
 * through SQLite connections instead, and backup gives a consistent copy while others write. Each
 * operation reports failure by returning false and filling the optional error.
 */
#include "StoreFiles.h"

#include "SQLiteConnection.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>

namespace coredata {

namespace {

foundation::Error fileError(int code, const QString &description, const QString &path)
{
    return foundation::Error(
        foundation::CocoaErrorDomain, code,
        {{foundation::LocalizedDescriptionKey, description}, {foundation::FilePathErrorKey, path}});
}

// The same file even when reached through another name or a link.
bool isSameFile(const QString &a, const QString &b)
{
    // canonicalFilePath is empty for a file that does not exist, so the check below needs a
    // non-empty value; otherwise two different missing files would count as the same one.
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath() ||
           (!canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath());
}

bool anyExists(const QStringList &paths)
{
    for (const QString &path : paths)
        if (QFileInfo::exists(path))
            return true;
    return false;
}

bool failWithMissingSource(const QString &source, foundation::Error *error)
{
    if (error)
        *error = fileError(foundation::FileReadNoSuchFileError,
                           QStringLiteral("The file “%1” doesn’t exist.").arg(QFileInfo(source).fileName()), source);
    return false;
}

// The platform's "file exists" code.
bool failWithExistingDestination(const QString &destination, foundation::Error *error)
{
    if (error)
        *error = fileError(516, QStringLiteral("The file “%1” already exists.").arg(QFileInfo(destination).fileName()),
                           destination);
    return false;
}

} // namespace


// The order matters: moveStore and removeStore walk the list backwards to reach the database last,
// and migration picks the log and shared memory by index 1 and 2. For "lib.db" the names are
// "lib.db", "lib.db-wal", "lib.db-shm", "lib.db-journal" and ".lib.db-conch".
QStringList StoreFiles::constituentPaths(const QString &path)
{
    // With an empty list the loops of the callers do nothing, so removeStore succeeds for an empty
    // path.
    if (path.isEmpty())
        return {};
    const QFileInfo store(path);
    const QDir folder = store.dir();
    const QString name = store.fileName();
    return {store.absoluteFilePath(), folder.filePath(name + QStringLiteral("-wal")),
            folder.filePath(name + QStringLiteral("-shm")), folder.filePath(name + QStringLiteral("-journal")),
            folder.filePath(QLatin1Char('.') + name + QStringLiteral("-conch"))};
}

bool StoreFiles::copyStore(const QString &source, const QString &destination, foundation::Error *error)
{
    const QStringList from = constituentPaths(source);
    const QStringList to = constituentPaths(destination);
    if (!QFileInfo(source).isFile())
        return failWithMissingSource(source, error);
    // A leftover side file alone is enough to refuse, because SQLite could otherwise apply a stray
    // log or journal to the copied database.
    if (isSameFile(source, destination) || anyExists(to))
        return failWithExistingDestination(destination, error);
    for (qsizetype i = 0; i < from.size(); ++i) {
        if (!QFileInfo::exists(from[i]))
            continue;
        if (!QFile::copy(from[i], to[i])) {
            // A half copy is no store.
            for (const QString &copied : to)
                QFile::remove(copied);
            if (error)
                *error = fileError(
                    foundation::FileWriteUnknownError,
                    QStringLiteral("The file “%1” couldn’t be copied.").arg(QFileInfo(from[i]).fileName()), to[i]);
            return false;
        }
    }
    return true;
}

bool StoreFiles::moveStore(const QString &source, const QString &destination, foundation::Error *error)
{
    const QStringList from = constituentPaths(source);
    const QStringList to = constituentPaths(destination);
    if (!QFileInfo(source).isFile())
        return failWithMissingSource(source, error);
    // Tested before anyExists, since a store moved onto itself would find its own files there and
    // fail.
    if (isSameFile(source, destination))
        return true;
    if (anyExists(to))
        return failWithExistingDestination(destination, error);
    // The log and shared memory go before the database, so a failure part-way never pairs a database with
    // another one's log.
    for (qsizetype i = from.size() - 1; i >= 0; --i) {
        if (!QFileInfo::exists(from[i]))
            continue;
        if (std::rename(QFile::encodeName(from[i]).constData(), QFile::encodeName(to[i]).constData()) != 0) {
            // Saved at once, because the renames that undo the move may overwrite errno.
            const int code = errno;
            // Indexes above i were already moved. If the database at 0 fails, files 1 to 4 go back
            // to their old names.
            for (qsizetype j = i + 1; j < from.size(); ++j)
                if (QFileInfo::exists(to[j]))
                    std::rename(QFile::encodeName(to[j]).constData(), QFile::encodeName(from[j]).constData());
            if (error)
                *error = foundation::Error::posixError(code, from[i]);
            return false;
        }
    }
    return true;
}

bool StoreFiles::removeStore(const QString &path, foundation::Error *error)
{
    const QStringList paths = constituentPaths(path);
    // The database goes last, so what is left after a failure is still recognisably a store.
    for (qsizetype i = paths.size() - 1; i >= 0; --i)
        if (QFileInfo::exists(paths[i]) && !QFile::remove(paths[i])) {
            if (error)
                *error = fileError(
                    foundation::FileWriteNoPermissionError,
                    QStringLiteral("The file “%1” couldn’t be removed.").arg(QFileInfo(paths[i]).fileName()), paths[i]);
            return false;
        }
    return true;
}

bool StoreFiles::checkpoint(const QString &path, foundation::Error *error)
{
    auto connection = SQLiteConnection::open(path, SQLiteConnection::Mode::ReadWrite, error);
    // A connection learns that the database keeps a log only once it has read it.
    if (!connection || !connection->execute(QStringLiteral("SELECT count(*) FROM sqlite_master"), error))
        return false;
    int logFrames = 0;
    int checkpointed = 0;
    // TRUNCATE cuts the log to zero bytes once all its frames are in the database. If readers or a
    // writer prevent that, the result is SQLITE_BUSY, which is reported as a failure.
    const int result =
        sqlite3_wal_checkpoint_v2(connection->handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &checkpointed);
    if (result != SQLITE_OK) {
        if (error)
            *error = connection->lastError(QStringLiteral("checkpoint"));
        return false;
    }
    return true;
}

bool StoreFiles::backupDatabase(const QString &source, const QString &destination,
                                std::chrono::milliseconds maximumWait, foundation::Error *error)
{
    // The destination is compared with the side files too, so a backup can't overwrite the
    // source's log or journal.
    const QStringList live = constituentPaths(source);
    for (const QString &file : live)
        if (isSameFile(file, destination)) {
            if (error)
                *error = fileError(foundation::FileWriteNoPermissionError,
                                   QStringLiteral("A library can’t be copied onto itself."), destination);
            return false;
        }
    auto from = SQLiteConnection::open(source, SQLiteConnection::Mode::ReadOnly, error);
    if (!from)
        return false;
    // Must be asked before the open below, which creates the file; the cleanup at the end depends
    // on the answer.
    const bool destinationExisted = QFileInfo::exists(destination);
    auto to = SQLiteConnection::open(destination, SQLiteConnection::Mode::ReadWriteCreate, error);
    if (!to)
        return false;
    // The retries below bound the wait; the connections' own busy handlers would stretch it.
    sqlite3_busy_timeout(from->handle(), 0);
    sqlite3_busy_timeout(to->handle(), 0);
    sqlite3_backup *backup = sqlite3_backup_init(to->handle(), "main", from->handle(), "main");
    if (!backup) {
        if (error)
            *error = to->lastError(QStringLiteral("backup"));
        return false;
    }
    // The deadline is checked only after a step has failed, so even a wait of 0 makes one attempt.
    // Retries come about 10 ms apart.
    const auto deadline = std::chrono::steady_clock::now() + maximumWait;
    int result = SQLITE_OK;
    // All pages in one step, so the copy is one snapshot of the source.
    while ((result = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || result == SQLITE_LOCKED) {
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        QThread::msleep(10);
    }
    // Ends the backup on success and failure alike, and must come before the connections close.
    // The outcome is judged by the last step's result, where only SQLITE_DONE means that every
    // page was copied.
    sqlite3_backup_finish(backup);
    if (result == SQLITE_DONE)
        return true;
    if (error) {
        *error = fileError(134030, QStringLiteral("The library couldn’t be copied because it is in use."), source);
        error->setUserInfoValue(foundation::LocalizedFailureReasonErrorKey, QString::fromUtf8(sqlite3_errstr(result)));
        error->setUserInfoValue(QStringLiteral("SQLiteErrorCode"), result);
    }
    // Closes the destination before its files are removed. A file that was there before the call
    // is kept.
    to.reset();
    if (!destinationExisted)
        removeStore(destination, nullptr);
    return false;
}

} // namespace coredata
