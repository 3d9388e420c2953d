/*
 * Copies a SQLite database to a new place with SQLite's online backup, a few pages at a time, and
 * reports progress after the steps. main() runs the whole copy: it refuses a destination that is
 * one of the source's own files, opens both databases, steps the backup until it ends or stalls
 * too long, and stores the outcome. The callback and the error are guarded by one mutex, so other
 * threads may set or read them during the copy.
 */
#include "TWLibrary3ExportOperation.h"

#include "StoreFiles.h"
#include "TWCatalogueMediaTypes.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <algorithm>

#include <sqlite3.h>
#include <sys/stat.h>

namespace {

// The path with its folder's links resolved (and its own, when it exists); empty when even the folder is missing.
QString canonicalPath(const QString &path)
{
    const QFileInfo info(path);
    if (const QString canonical = info.canonicalFilePath(); !canonical.isEmpty())
        return canonical;
    // Needed for a destination that is yet to be created: with /link pointing to /real,
    // /link/new.db becomes /real/new.db.
    const QString folder = info.absoluteDir().canonicalPath();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(info.fileName());
}

// Both names lead to one file: the same canonical path, or (through a hard link) the same device and inode.
bool isSameFile(const QString &sourcePath, const QString &destinationPath)
{
    const QString canonicalSource = canonicalPath(sourcePath);
    if (!canonicalSource.isEmpty() && canonicalSource == canonicalPath(destinationPath))
        return true;
    struct stat sourceStatus = {};
    struct stat destinationStatus = {};
    // Both calls must succeed, so a destination that doesn't exist yet is not taken for the
    // source.
    return ::stat(QFile::encodeName(sourcePath).constData(), &sourceStatus) == 0 &&
           ::stat(QFile::encodeName(destinationPath).constData(), &destinationStatus) == 0 &&
           sourceStatus.st_dev == destinationStatus.st_dev && sourceStatus.st_ino == destinationStatus.st_ino;
}

foundation::Error errorWithFailureReason(const QString &reason)
{
    return foundation::Error(TW::TWErrorDomain, TWLibrary3ExportOperation::sqliteErrorCode,
                             {{foundation::LocalizedFailureReasonErrorKey, reason}});
}

void executeIgnoringResult(sqlite3 *database, const char *statement)
{
    sqlite3_exec(database, statement, nullptr, nullptr, nullptr);
}

} // namespace

TWLibrary3ExportOperation::TWLibrary3ExportOperation(const QUrl &sourceURL, const QUrl &destinationURL)
    : m_sourceURL(sourceURL), m_destinationURL(destinationURL)
{}

TWLibrary3ExportOperation::~TWLibrary3ExportOperation() = default;

TWLibrary3ExportOperation::ProgressCallback TWLibrary3ExportOperation::progressCallback() const
{
    std::lock_guard locker(m_mutex);
    return m_progressCallback;
}

void TWLibrary3ExportOperation::setProgressCallback(ProgressCallback callback)
{
    std::lock_guard locker(m_mutex);
    m_progressCallback = std::move(callback);
}

foundation::Error TWLibrary3ExportOperation::error() const
{
    std::lock_guard locker(m_mutex);
    return m_error;
}

void TWLibrary3ExportOperation::setError(const foundation::Error &error)
{
    std::lock_guard locker(m_mutex);
    m_error = error;
}

bool TWLibrary3ExportOperation::destinationWouldOverwriteSource(const QUrl &source, const QUrl &destination)
{
    const QString destinationPath = destination.toLocalFile();
    if (source.toLocalFile().isEmpty() || destinationPath.isEmpty())
        return false;
    const QStringList sourceFiles = coredata::StoreFiles::constituentPaths(source.toLocalFile());
    return std::any_of(sourceFiles.cbegin(), sourceFiles.cend(),
                       [&](const QString &sourceFile) { return isSameFile(sourceFile, destinationPath); });
}

foundation::Error TWLibrary3ExportOperation::errorFromDatabase(sqlite3 *database)
{
    // SQLite gives no handle when it could not allocate one, so the out-of-memory text is used
    // without asking the database.
    if (!database)
        return errorWithFailureReason(
            QString::asprintf("SQLite error code:%d, '%s'", SQLITE_NOMEM, sqlite3_errstr(SQLITE_NOMEM)));
    const int code = sqlite3_errcode(database);
    if (code == SQLITE_OK)
        return {};
    return errorWithFailureReason(QString::asprintf("SQLite error code:%d, '%s'", code, sqlite3_errmsg(database)));
}

void TWLibrary3ExportOperation::main()
{
    // Works on its own copy, so the callback runs without the mutex held and may itself call the
    // locked accessors. Replacing the callback after this point has no effect on the running copy.
    ProgressCallback progress = progressCallback();
    if (!progress)
        progress = [](double, double, double) {};

    const QString sourcePath = m_sourceURL.toLocalFile();
    const QString destinationPath = m_destinationURL.toLocalFile();
    // Opening the source (or its log) for writing would let the copy overwrite the database it reads.
    if (destinationWouldOverwriteSource(m_sourceURL, m_destinationURL)) {
        setError(errorWithFailureReason(
            QStringLiteral("The destination \u201c%1\u201d is the database being copied.").arg(destinationPath)));
        return;
    }

    sqlite3 *source = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(sourcePath).constData(), &source, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        // A failed open usually still gives a handle that holds the message, so the error is read
        // before the handle is closed.
        setError(errorFromDatabase(source));
        sqlite3_close(source);
        return;
    }
    sqlite3 *destination = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(destinationPath).constData(), &destination,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        setError(errorFromDatabase(destination));
        sqlite3_close(destination);
        sqlite3_close(source);
        return;
    }

    executeIgnoringResult(destination, "PRAGMA journal_mode = WAL;");
    executeIgnoringResult(destination, "PRAGMA synchronous = NORMAL;");
    // Zero lets SQLite remove the write-ahead log when the last connection closes, instead of
    // leaving it beside the copy.
    int persistentWAL = 0;
    sqlite3_file_control(destination, "main", SQLITE_FCNTL_PERSIST_WAL, &persistentWAL);

    int gaveUpWith = SQLITE_OK;
    if (sqlite3_backup *backup = sqlite3_backup_init(destination, "main", source, "main")) {
        using Clock = std::chrono::steady_clock;
        Clock::time_point lastProgress = Clock::now();
        for (;;) {
            const int result = sqlite3_backup_step(backup, pagesPerStep);
            const int total = sqlite3_backup_pagecount(backup);
            if (total > 0) {
                const int remaining = sqlite3_backup_remaining(backup);
                // With 50 of 200 pages left, the callback gets 0.75, 50 and 200.
                progress(double(total - remaining) / double(total), remaining, total);
            }
            // Busy and locked are passing states worth another try; other results, including the
            // normal end of the copy, leave the loop.
            if (result != SQLITE_OK && result != SQLITE_BUSY && result != SQLITE_LOCKED)
                break;
            if (result == SQLITE_OK) {
                // Only a successful step restarts the wait, so the limit applies to time without
                // progress and not to the length of the whole copy.
                lastProgress = Clock::now();
            } else if (Clock::now() - lastProgress >= m_maximumWaitWithoutProgress) {
                gaveUpWith = result;
                break;
            }
            // A short pause between steps gives other connections a chance to use the source.
            sqlite3_sleep(1);
        }
        sqlite3_backup_finish(backup);
    }
    // Read after the backup is finished, because finishing leaves a step's failure on the
    // destination handle. Busy and locked are not recorded there, hence the separate gaveUpWith.
    foundation::Error error = errorFromDatabase(destination);
    if (error.isNull() && gaveUpWith != SQLITE_OK)
        error = errorWithFailureReason(
            QString::asprintf("SQLite error code:%d, '%s'", gaveUpWith, sqlite3_errstr(gaveUpWith)));
    setError(error);

    // Comes after the error is read, since another statement would replace the code on the handle.
    // Leaving write-ahead logging folds the log into the database file.
    executeIgnoringResult(destination, "PRAGMA journal_mode = DELETE;");
    sqlite3_close(destination);
    sqlite3_close(source);
}
