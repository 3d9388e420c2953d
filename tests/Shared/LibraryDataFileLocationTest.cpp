/*
 * Checks where the library folder, its files and the stub folder are placed, and which files
 * belong to an SQLite store. Expected paths are built from the test environment's variables and
 * made canonical, so symbolic links on the way do not upset the comparison. The library folder is
 * settled by the first lookup and kept for the process, which makes the order of calls within a
 * test matter.
 */
#include "LibraryDataFileLocation.h"

#include "ErrorPresentation.h"
#include "TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

// Each test runs in its own process (ctest), so the once-per-process folder is computed afresh.
namespace {

// canonicalPath() gives an empty string for a folder that does not exist, so the result is useful
// once the data home has been created.
QString dataHome()
{
    return QDir(qEnvironmentVariable("XDG_DATA_HOME")).canonicalPath();
}

TEST(LibraryDataFileLocation, LibraryFolderIsInTheDataHome)
{
    // Passing true creates the folder, which the directory check below relies on. It also has to
    // come before dataHome() is read.
    const QUrl database = LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(userLibrarySQLFileName, true);
    EXPECT_EQ(database.toLocalFile(), dataHome() + QStringLiteral("/Brambly Library 3/Brambly Library Items.bramblylibrary3"));
    EXPECT_TRUE(QFileInfo(dataHome() + QStringLiteral("/Brambly Library 3")).isDir());
    // An empty file name yields the folder itself, without a trailing slash.
    EXPECT_EQ(LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile({}, false).toLocalFile(),
              dataHome() + QStringLiteral("/Brambly Library 3"));
}

TEST(LibraryDataFileLocation, FirstContainerIdentifierWinsForTheProcess)
{
    const QString home = QDir(testing_support::testHomePath()).canonicalPath();
    const QString expected = home + QStringLiteral("/.var/app/com.bramblykestrane.library3/data/Brambly Library 3");
    EXPECT_EQ(LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile({}, false, QStringLiteral("com.bramblykestrane.library3"))
                  .toLocalFile(),
              expected);
    // A different identifier, and then none, still give the folder chosen by the first call.
    EXPECT_EQ(LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile({}, false, QStringLiteral("org.other")).toLocalFile(),
              expected);
    EXPECT_EQ(LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile({}, false).toLocalFile(), expected);
}

TEST(LibraryDataFileLocation, PlainFileInTheWayIsReportedAndTheHomeFolderServesThatCall)
{
    QDir().mkpath(dataHome());
    // A plain file with the folder's own name makes it impossible to create the directory there.
    QFile blocker(dataHome() + QStringLiteral("/Brambly Library 3"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QList<foundation::Error> presented;
    foundation::setApplicationErrorPresenter([&](const foundation::Error &error) {
        presented.append(error);
        return false;
    });
    const QUrl url = LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(QStringLiteral("X.db"), true);
    // The presenter refers to the local list, so it is taken out before that list goes out of
    // scope.
    foundation::setApplicationErrorPresenter({});
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented.first().domain(), foundation::CocoaErrorDomain);
    // The file name is kept and just the folder changes: X.db directly in the home folder.
    EXPECT_EQ(url.toLocalFile(), QDir(QDir::homePath()).canonicalPath() + QStringLiteral("/X.db"));
    // The cache keeps the library folder for later calls.
    EXPECT_EQ(LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile({}, false).toLocalFile(),
              dataHome() + QStringLiteral("/Brambly Library 3"));
}

TEST(LibraryDataFileLocation, StubFolderIsInTheCacheHome)
{
    const QUrl folder = LibraryDataFileLocation::externalRecordsDirectoryURLCreateDirectory(true);
    EXPECT_EQ(folder.toLocalFile(),
              QDir(qEnvironmentVariable("XDG_CACHE_HOME")).canonicalPath() + QStringLiteral("/Metadata/Brambly Library 3"));
    EXPECT_TRUE(QFileInfo(folder.toLocalFile()).isDir());
}

TEST(LibraryDataFileLocation, ConstituentsOfAStoreAreItsFiveFiles)
{
    // Three names add a suffix to the file name; the last also puts a dot in front, so X.db
    // becomes .X.db-conch. The test creates none of these files, so the names come from the URL
    // alone.
    const QSet<QUrl> expected{QUrl::fromLocalFile(QStringLiteral("/tmp/a/X.db")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/a/X.db-wal")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/a/X.db-shm")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/a/X.db-journal")),
                              QUrl::fromLocalFile(QStringLiteral("/tmp/a/.X.db-conch"))};
    EXPECT_EQ(LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(QUrl::fromLocalFile(QStringLiteral("/tmp/a/X.db"))),
              expected);
    // An empty URL gives an empty set, not a set of bare suffixes.
    EXPECT_TRUE(LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(QUrl()).isEmpty());
}

} // namespace
