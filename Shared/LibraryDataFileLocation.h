#pragma once

#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QUrl>

// Names shared by the application and both plug-ins.
inline const QString productName = QStringLiteral("Brambly Library 3");
inline const QString userLibrarySQLFileName = QStringLiteral("Brambly Library Items.bramblylibrary3");
inline const QString iTunesLibrarySQLFileName = QStringLiteral("Brambly Library iTunes Items.bramblylibrary3");
inline const QString bramblyScannerSQLFileName = QStringLiteral("Brambly Scanner History.sqlite3");

// Where every file of the library lives: the library folder with the stores, the folder of desktop-search
// stub files, and the files that make up one SQLite store. Compiled into the application and both
// plug-ins; the plug-ins find the application's files inside its sandbox container by naming it.
// Any thread may call it.
class LibraryDataFileLocation {
public:
    static QUrl standardPathToLibraryDirectoryURLWithSubfile(const QString &subfile, bool createDirectory);

    // The first call in the process decides the folder; later container identifiers are ignored.
    static QUrl standardPathToLibraryDirectoryURLWithSubfile(const QString &subfile, bool createDirectory,
                                                             const QString &forceContainerBundleID);

    static QUrl externalRecordsDirectoryURLCreateDirectory(bool createDirectory);

    // The store file, its -wal, -shm and -journal files and its hidden ".<name>-conch" lock; empty for an empty URL.
    static QSet<QUrl> possibleConstituentURLsOfSQLiteDatabaseAtURL(const QUrl &storeURL);
};
