#pragma once

#include "Error.h"

#include <QtCore/QStringList>

#include <chrono>

namespace coredata {

// The files that make up one SQLite store, handled as one: the database, its write-ahead log, shared memory,
// rollback journal and lock file. Functions only; any thread, as long as the store is not being moved
// or removed while open.
class StoreFiles {
public:
    // Every file that may belong to the store at `path`, the database first; they need not exist.
    static QStringList constituentPaths(const QString &path);

    // Copies or moves the existing files to the store path `destination`, refusing to replace an existing store.
    // The store must be closed (or checkpointed) for a copy to be consistent.
    static bool copyStore(const QString &source, const QString &destination, foundation::Error *error);
    static bool moveStore(const QString &source, const QString &destination, foundation::Error *error);
    // Removes every existing file of the store; a store that does not exist is no failure.
    static bool removeStore(const QString &path, foundation::Error *error);

    // Moves everything in the write-ahead log into the database and empties the log.
    static bool checkpoint(const QString &path, foundation::Error *error);

    // A consistent copy of a database that others may be writing, through SQLite's online backup. Waits for a
    // locked source at most `maximumWait`, then fails. The destination must not be the source's own file.
    static bool backupDatabase(const QString &source, const QString &destination, std::chrono::milliseconds maximumWait,
                               foundation::Error *error);
};

} // namespace coredata
