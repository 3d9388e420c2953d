/*
 * Checks that the store can be read beside the running application without creating or changing
 * its files. The tests write a store, note the hash and modification time of the files that
 * matter, read an item through readMedium and compare again afterwards. Others cover how a UUID is
 * matched, which class the fetched objects get, and which store file is chosen. They share one
 * path on disk, so each test first writes or removes the store it needs.
 */
#include "TWSpotlightStoreAccess.h"
#include "Error.h"
#include "KeyValueCoding.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SpotlightFixtures.h"
#include "TWSpotlightMedium.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

using namespace spotlight_fixtures;

namespace {

struct FileState {
    QByteArray hash;
    QDateTime modified;
    // The time is compared as well as the hash, since rewriting a file with the same bytes would
    // leave the hash unchanged.
    bool operator==(const FileState &other) const { return hash == other.hash && modified == other.modified; }
};

FileState stateOf(const QString &path)
{
    QFile file(path);
    // A file that can't be opened gives an empty state, so two missing files compare as equal. The
    // tests check separately that the log exists where that matters.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return {QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), QFileInfo(path).lastModified()};
}

std::shared_ptr<TWSpotlightMedium> readMedium(TWSpotlightStoreAccess &access, const QString &uuid)
{
    // The model is loaded on the first call and reused by later ones in this process.
    static const auto model = TWSpotlightStoreAccess::spotlightModel();
    foundation::Error error;
    if (!access.open(model, TWSpotlightStoreAccess::storeURL(), &error)) {
        // A store that won't open fails the test here. A fetch that finds nothing just returns
        // null, and the caller decides whether that is a failure.
        ADD_FAILURE() << error.debugDescription().toStdString();
        return nullptr;
    }
    return access.fetchMediumWithUUID(uuid, &error);
}

TEST(TWSpotlightStoreAccess, ReadingAClosedStoreCreatesAndChangesNoFile)
{
    writeStore({{{{"uuidString", fixtureUUID(1)}, {"title", "Dune"}}}});
    // Makes sure the writer has closed cleanly: with a log still present, the checks below would
    // say nothing about the reader.
    ASSERT_FALSE(QFile::exists(storePath() + "-wal"));
    const FileState before = stateOf(storePath());
    {
        // The inner block closes the access before the files are inspected, so that closing is
        // covered as well as reading.
        TWSpotlightStoreAccess access;
        const auto medium = readMedium(access, fixtureUUID(1));
        ASSERT_TRUE(medium);
        EXPECT_EQ(medium->valueForKey("title").toString(), "Dune");
    }
    EXPECT_FALSE(QFile::exists(storePath() + "-wal"));
    EXPECT_FALSE(QFile::exists(storePath() + "-shm"));
    EXPECT_TRUE(stateOf(storePath()) == before);
}

TEST(TWSpotlightStoreAccess, ReadingWhileTheApplicationWritesChangesNoFileAndSeesItsCommits)
{
    writeStore({{{{"uuidString", fixtureUUID(1)}, {"title", "Dune"}}}});
    // The application's connection, holding the store open with a commit still in its log.
    foundation::Error error;
    // The coordinator and context live until the test ends. If the last connection closed earlier,
    // SQLite would fold the log into the database and delete it.
    auto writer = std::make_shared<coredata::PersistentStoreCoordinator>(TWSpotlightStoreAccess::spotlightModel());
    ASSERT_TRUE(writer->addPersistentStore(coredata::SQLiteStoreType, storePath(), {}, &error));
    auto context = std::make_shared<coredata::ManagedObjectContext>();
    context->setPersistentStoreCoordinator(writer);
    auto medium = context->insertNewObjectForEntityForName("PhysicalMedium");
    medium->setValueForKey(fixtureUUID(2), "uuidString");
    medium->setValueForKey("Emma", "title");
    ASSERT_TRUE(context->save(&error));
    ASSERT_TRUE(QFile::exists(storePath() + "-wal"));
    const FileState database = stateOf(storePath());
    // The shared memory file is not compared, because SQLite readers may update their own marks in
    // it.
    const FileState log = stateOf(storePath() + "-wal");
    {
        TWSpotlightStoreAccess access;
        // Item 2 was committed by the open writer, so finding it shows that the reader takes the
        // log into account and not just the main file.
        const auto read = readMedium(access, fixtureUUID(2));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->valueForKey("title").toString(), "Emma");
    }
    EXPECT_TRUE(stateOf(storePath()) == database);
    EXPECT_TRUE(stateOf(storePath() + "-wal") == log);
}

TEST(TWSpotlightStoreAccess, UUIDIsMatchedExactlyAndOnlyInCanonicalForm)
{
    writeStore({{{{"uuidString", fixtureUUID(1)}, {"title", "Dune"}}}});
    TWSpotlightStoreAccess access;
    ASSERT_TRUE(readMedium(access, fixtureUUID(1)));
    foundation::Error error;
    // In turn: the right UUID in lower case, one with SQL appended, a wildcard, and a well-formed
    // UUID that no item has.
    for (const QString &other :
         {fixtureUUID(1).toLower(), QString(fixtureUUID(1) + "' OR 1=1 --"), QString("*"), fixtureUUID(3)}) {
        EXPECT_FALSE(access.fetchMediumWithUUID(other, &error)) << other.toStdString();
        // Finding nothing is not an error, so the error must stay unset.
        EXPECT_TRUE(error.domain().isEmpty());
    }
}

TEST(TWSpotlightStoreAccess, OnlyThePhysicalMediumGetsTheSpotlightClass)
{
    const auto model = TWSpotlightStoreAccess::spotlightModel();
    ASSERT_TRUE(model);
    writeStore({{{{"uuidString", fixtureUUID(1)}, {"title", "Dune"}}, {}, "<p>Hi</p>", "Ann", "Lee"}});
    TWSpotlightStoreAccess access;
    const auto medium = readMedium(access, fixtureUUID(1));
    ASSERT_TRUE(medium);
    const QVariant loan = medium->valueForKey("loan");
    // The loan must still be a managed object, or the second cast would give null for the wrong
    // reason.
    auto *loanObject = dynamic_cast<coredata::ManagedObject *>(foundation::objectInValue(loan));
    ASSERT_NE(loanObject, nullptr);
    EXPECT_EQ(dynamic_cast<TWSpotlightMedium *>(loanObject), nullptr);
}

TEST(TWSpotlightStoreAccess, LogWithoutSharedMemoryIsRefusedRatherThanRecovered)
{
    writeStore({{{{"uuidString", fixtureUUID(1)}, {"title", "Dune"}}}});
    // What a crashed application leaves: a log whose shared memory is gone. Reading it would mean creating files.
    QFile log(storePath() + "-wal");
    // Opening for writing creates the log, and closing it at once leaves it empty, with no shared
    // memory file beside it.
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.close();
    const FileState before = stateOf(storePath());
    TWSpotlightStoreAccess access;
    foundation::Error error;
    EXPECT_FALSE(access.open(TWSpotlightStoreAccess::spotlightModel(), TWSpotlightStoreAccess::storeURL(), &error));
    EXPECT_FALSE(error.domain().isEmpty());
    EXPECT_FALSE(QFile::exists(storePath() + "-shm"));
    EXPECT_TRUE(stateOf(storePath()) == before);
}

TEST(TWSpotlightStoreAccess, TheApplicationsContainerComesFirst)
{
    writeStore({{{{"uuidString", fixtureUUID(1)}, {"title", "Dune"}}}});
    // With no container in place, the store in the data folder is chosen. Both sides use the
    // canonical path, so symbolic links don't spoil the comparison.
    EXPECT_EQ(TWSpotlightStoreAccess::storeURL().toLocalFile(), QFileInfo(storePath()).canonicalFilePath());
    const QString container = QDir::homePath() + "/.var/app/com.bramblykestrane.library3/data/Brambly Library 3";
    ASSERT_TRUE(QDir().mkpath(container));
    ASSERT_TRUE(QFile::copy(storePath(), container + "/Brambly Library Items.bramblylibrary3"));
    EXPECT_EQ(TWSpotlightStoreAccess::storeURL().toLocalFile(),
              QFileInfo(container + "/Brambly Library Items.bramblylibrary3").canonicalFilePath());
    // Left in place, the container would still win over the data folder in later tests. The whole
    // .var folder goes, so the home path must be one set aside for testing.
    QDir(QDir::homePath() + "/.var").removeRecursively();
}

TEST(TWSpotlightStoreAccess, MissingStoreHasNoURL)
{
    removeStore();
    EXPECT_TRUE(TWSpotlightStoreAccess::storeURL().isEmpty());
}

} // namespace
