#pragma once

#include "Error.h"
#include "Operation.h"

#include <QtCore/QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;

// Copies the open library's SQLite database to another file while the application keeps using it: SQLite's online
// backup, 128 pages a step with a short pause between steps, so the application's saves are never held up for long.
// The copy is one self-contained file in the library's own store format. Made per copy by its caller; run with
// start() on a background thread. The progress and completion blocks run on that thread, so a caller touching the
// interface hops to the main thread itself. error() is meaningful once the operation has finished.
class TWLibrary3ExportOperation : public foundation::Operation {
public:
    // Called after every backup step with the fraction done (0 to 1), the pages remaining and the total pages.
    using ProgressCallback = std::function<void(double fraction, double remaining, double total)>;

    static constexpr qint64 sqliteErrorCode = 501;
    static constexpr int pagesPerStep = 128;

    TWLibrary3ExportOperation(const QUrl &sourceURL, const QUrl &destinationURL);
    ~TWLibrary3ExportOperation() override;

    const QUrl &sourceURL() const { return m_sourceURL; }
    const QUrl &destinationURL() const { return m_destinationURL; }

    ProgressCallback progressCallback() const;
    // Set before start().
    void setProgressCallback(ProgressCallback callback);

    // How long steps may stay busy or locked without a page copied before the copy gives up with the SQLite error;
    // a writer that never lets go must not hold the copy (and whoever waits for it) forever. Set before start().
    static constexpr std::chrono::milliseconds defaultMaximumWaitWithoutProgress = std::chrono::seconds(30);
    void setMaximumWaitWithoutProgress(std::chrono::milliseconds wait) { m_maximumWaitWithoutProgress = wait; }
    std::chrono::milliseconds maximumWaitWithoutProgress() const { return m_maximumWaitWithoutProgress; }

    // Null after a successful copy; otherwise an error of TWErrorDomain, code 501, whose failure reason names the
    // SQLite result code and message.
    foundation::Error error() const;

    // The last result of the connection as such an error; null when the result code is 0.
    static foundation::Error errorFromDatabase(sqlite3 *database);

    // Whether writing a database at `destination` would write over the database at `source` or one of the files
    // that belong to it (its write-ahead log, shared memory, journal): the same canonical path, or the same file
    // through a hard link. Such a copy is refused.
    static bool destinationWouldOverwriteSource(const QUrl &source, const QUrl &destination);

protected:
    void main() override;

private:
    void setError(const foundation::Error &error);

    const QUrl m_sourceURL;
    const QUrl m_destinationURL;
    mutable std::mutex m_mutex;
    ProgressCallback m_progressCallback;
    foundation::Error m_error;
    std::chrono::milliseconds m_maximumWaitWithoutProgress = defaultMaximumWaitWithoutProgress;
};
