/*
 * Runs the merge of a library database into the open library document, and checks the clock
 * arithmetic that spaces out progress pumps. The fixture swaps the importer's shared interaction
 * callbacks for lambdas that record the summary or the failure, so an import runs with no window
 * and no user. A typical test fills the open library, saves and copies its database, changes the
 * open library, imports the copy and compares entity counts. The tests read the recorded result as
 * soon as performImport returns, so they rely on the callbacks having run by then.
 */
#include "TWLibraryV3Importer.h"

#include "FetchRequest.h"
#include "ManagedObjectContext.h"
#include "OpenLibraryDocumentFixture.h"
#include "PersistentStoreCoordinator.h"
#include "StoreFiles.h"
#include "TWImportProgressPump.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedShelf.h"
#include "TWManagedYourShelf.h"
#include "UndoManager.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Importer = TWLibraryAbstractImporter;

TEST(TWImportProgressPump, FirstCallPumpsAndSlowPumpsDelayTheNext)
{
    // The pump reads the time through a lambda that holds this variable by reference, so adding to
    // it moves time forward without any sleeping.
    double clock = 100;
    TWImportProgressPump pump([&clock] { return clock; });
    EXPECT_TRUE(pump.isDue(clock));

    // A pump of 8 s puts the next one 12 s later.
    double start = clock;
    clock += 8;
    // The caller passes the start and the pump reads the end from its clock: 108 - 100 gives the 8
    // s returned.
    EXPECT_DOUBLE_EQ(pump.pumpDidEnd(start), 8);
    EXPECT_DOUBLE_EQ(pump.nextPumpTime(), 108 + 12);
    EXPECT_FALSE(pump.isDue(119.9));
    // The limit is inclusive: 108 + 12 = 120 is already due, while 119.9 is not.
    EXPECT_TRUE(pump.isDue(120));

    // A quick one puts it 1.5 s later.
    start = clock = 200;
    clock += 0.2;
    pump.pumpDidEnd(start);
    EXPECT_DOUBLE_EQ(pump.nextPumpTime(), 200.2 + 1.5);
    // Just under the slow limit still counts as quick.
    start = clock = 300;
    // 7.4 s gets the short fixed wait, so the next pump falls at 308.9. Scaled like the 8 s pump,
    // at 1.5 times its length, the wait would be 11.1 s. The slow limit therefore lies above 7.4 s
    // and no higher than 8 s.
    clock += 7.4;
    pump.pumpDidEnd(start);
    EXPECT_DOUBLE_EQ(pump.nextPumpTime(), 307.4 + 1.5);
}

class TWLibraryV3ImporterTest : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here before going on without an open document.
        if (HasFatalFailure())
            return;
        Importer::Interaction &ui = Importer::interaction();
        // The sheet hands its answer to a callback. Calling it at once stands in for the user
        // closing the sheet.
        ui.runSummarySheet = [this](QWidget *, const QString &, const QString &text, const QStringList &,
                                    std::function<void(int)> done) {
            summary = text;
            succeeded = true;
            done(1000);
        };
        // Answers at once as well, and keeps both texts so that a test can check which failure was
        // reported.
        ui.runFailureAlert = [this](const QString &title, const QString &message, const QStringList &) {
            failureTitle = title;
            failureMessage = message;
            succeeded = false;
            return Importer::FailureChoice::ContinueAnyway;
        };
        // The remaining callbacks do nothing or agree, so a test run neither notifies, quits nor
        // writes a crash report, and no permission question stops it.
        ui.scheduleNotification = [](const QString &, const QString &, const QVariantMap &) {};
        ui.requestPermission = [](const QString &, bool, bool, const QString &) { return true; };
        ui.quit = [] {};
        ui.createCrashReport = [](const foundation::Exception &) {};
    }
    void TearDown() override
    {
        // The lambdas hold a pointer to this fixture, so they must be gone before it is destroyed;
        // otherwise a later import would call into a dead object.
        Importer::resetInteraction();
        OpenLibraryDocumentFixture::TearDown();
    }

    // Dereferences the document's context directly, so it may only be used while the document is
    // open.
    TWLibraryManagedObjectContext &context() { return *document->libraryManagedObjectContext(); }

    // A database copy of the open library as it is saved now.
    QString copyOfTheLibrary()
    {
        foundation::Error error;
        // The copy is made from the database file, so changes still held only in memory must be
        // saved first or they would be absent from it.
        EXPECT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
        // The counter gives each copy in a test its own name: copy-1, copy-2 and so on.
        const QString copy = folder.filePath(QStringLiteral("copy-%1.bramblylibrary3").arg(++copies));
        EXPECT_TRUE(coredata::StoreFiles::backupDatabase(LibraryDocument::libraryDatabaseURL().toLocalFile(), copy,
                                                         std::chrono::seconds(5), &error))
            << error.debugDescription().toStdString();
        return copy;
    }

    // Separate from importFile so that a test can set the clock and observer on the importer
    // before it starts.
    std::shared_ptr<TWLibraryV3Importer> importer()
    {
        return Importer::importerWithLibraryDocument<TWLibraryV3Importer>(document);
    }
    void importFile(const QString &path)
    {
        auto importing = importer();
        importing->setDataFileURL(QUrl::fromLocalFile(path));
        importing->performImport();
    }

    // Counts objects of exactly this entity. Subentities are left out so that an object is not
    // counted a second time under its parent.
    qsizetype count(const QString &entity)
    {
        coredata::FetchRequest request(entity);
        request.setIncludesSubentities(false);
        foundation::Error error;
        return context().executeFetchRequest(request, &error).size();
    }
    // Gathers the counts in one map, so a single comparison before and after an import covers all
    // the listed entities. A change in an entity outside the list goes unnoticed.
    QMap<QString, qsizetype> counts()
    {
        QMap<QString, qsizetype> result;
        for (const char *entity :
             {"PhysicalMedium", "YourShelf", "AllMediaOfATypeShelf", "Friend", "Loan", "Sort", "SnubbedMediaKey",
              "MediaCreationReason", "HeaderSource", "UserSynopsis", "Synopsis"})
            result.insert(QString::fromLatin1(entity), count(QString::fromLatin1(entity)));
        return result;
    }

    // The directory and the copies in it are deleted with the fixture, after the test body has
    // finished with them.
    QTemporaryDir folder;
    int copies = 0;
    QString summary, failureTitle, failureMessage;
    // Starts false and turns true only in the summary callback, so an import that reports nothing
    // at all also fails the success check.
    bool succeeded = false;
};

// The library holds two items, a shelf containing one of them and a sort. Importing its own copy
// has to match each of these with what is already there, so the counts stay the same.
TEST_F(TWLibraryV3ImporterTest, MergingACopyOfTheOpenLibraryAddsNothing)
{
    auto dune = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    ownedItem(QStringLiteral("Alien"), QStringLiteral("Movie"));
    auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    shelf->setValue(QStringLiteral("Favourites"), QStringLiteral("name"), false);
    shelf->addObjectToRelationship(dune, QStringLiteral("includedMedia"));
    auto sort = context().insertNewObjectForEntityForName(QStringLiteral("Sort"));
    sort->setValueForKey(QStringLiteral("title ascending"), QStringLiteral("sortDescriptorsProperyListString"));
    const QString copy = copyOfTheLibrary();
    const QByteArray checksum = [&] {
        QFile file(copy);
        file.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    }();
    // Taken after the copy was saved, so that the import is the only thing that can alter the
    // numbers.
    const auto before = counts();

    importFile(copy);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    context().processPendingChanges();
    EXPECT_EQ(counts(), before);
    EXPECT_TRUE(summary.contains(QStringLiteral("Out of 2 items in the imported file, ")))
        << summary.toStdString();
    // These are plain substring checks: the summary must name the 2 items read but use neither
    // word anywhere.
    EXPECT_FALSE(summary.contains(QStringLiteral("new"))) << summary.toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("different"))) << summary.toStdString();
    // The chosen file itself is never written.
    QFile after(copy);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(after.readAll(), QCryptographicHash::Sha256), checksum);
}

TEST_F(TWLibraryV3ImporterTest, SortThatDiffersInOneValueIsAdded)
{
    auto sort = context().insertNewObjectForEntityForName(QStringLiteral("Sort"));
    sort->setValueForKey(QStringLiteral("title ascending"), QStringLiteral("sortDescriptorsProperyListString"));
    sort->setValueForKey(1.0, QStringLiteral("order"));
    const QString copy = copyOfTheLibrary();
    // Changed after the copy was made: the copy keeps 1.0 while the open library now has 2.0. The
    // sort strings are still equal, so the order alone must make the imported sort count as
    // another one.
    sort->setValueForKey(2.0, QStringLiteral("order"));
    const qsizetype sorts = count(QStringLiteral("Sort"));

    importFile(copy);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_EQ(count(QStringLiteral("Sort")), sorts + 1);
}

TEST_F(TWLibraryV3ImporterTest, ItemsComeBackWithTheirReasonAndReasonsWithoutItemsDoNot)
{
    auto dune = ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    // Kept as text because the item is deleted below; the imported item is later found by this
    // value, not through the old pointer.
    const QString duneUUID = dune->uuidString();
    auto unused = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
        TWCreationReasonTypeUpgradedFromEarlierVersion, QStringLiteral("nothing uses me"), context());
    ASSERT_TRUE(unused);
    const QString copy = copyOfTheLibrary();
    // The open library loses the item and the unused reason.
    context().deleteObject(unused);
    dune->userRequestsDeleteWithUndo(false);
    context().processPendingChanges();
    foundation::Error error;
    ASSERT_TRUE(context().save(&error));
    // Both counts are taken after the deletions, so they describe the library without the item:
    // the import must raise media by one and leave reasons as it is.
    const qsizetype reasons = count(QStringLiteral("MediaCreationReason"));
    const qsizetype media = count(QStringLiteral("PhysicalMedium"));

    importFile(copy);
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    context().processPendingChanges();
    EXPECT_EQ(count(QStringLiteral("PhysicalMedium")), media + 1);
    std::shared_ptr<coredata::ManagedObject> back;
    coredata::FetchRequest request(QStringLiteral("PhysicalMedium"));
    // Looks through all the media for the saved identifier. A matching count alone would not show
    // that the same item came back.
    for (const auto &object : context().executeFetchRequest(request, &error))
        if (object->valueForKey(QStringLiteral("uuidString")).toString() == duneUUID)
            back = object;
    ASSERT_TRUE(back);
    const auto reason =
        foundation::sharedObjectInValueAs<coredata::ManagedObject>(back->valueForKey(QStringLiteral("creationReason")));
    ASSERT_TRUE(reason);
    // The item's own reason, as the other database has it.
    EXPECT_EQ(reason->valueForKey(QStringLiteral("reasonType")).toString(), TWCreationReasonTypeNewEmpty);
    // The reason no item had is not carried over (the item's own reason still exists here, and is reused).
    EXPECT_EQ(count(QStringLiteral("MediaCreationReason")), reasons);

    // "Undo Import" takes the item away again.
    document->undoManager()->undo();
    context().processPendingChanges();
    EXPECT_EQ(count(QStringLiteral("PhysicalMedium")), media);
}

TEST_F(TWLibraryV3ImporterTest, FileWithoutALibraryFailsWithTheMainShelfMessage)
{
    // A store of this version with no library in it.
    const QString empty = folder.filePath(QStringLiteral("empty.bramblylibrary3"));
    {
        // Adding the store creates a database with the current model but no objects. The inner
        // scope destroys the coordinator before the import opens the same file.
        coredata::PersistentStoreCoordinator coordinator(TWLibraryManagedObjectContext::managedObjectModel());
        foundation::Error error;
        ASSERT_TRUE(coordinator.addPersistentStore(coredata::SQLiteStoreType, empty, {}, &error))
            << error.debugDescription().toStdString();
    }
    const auto before = counts();
    importFile(empty);
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(failureTitle, QStringLiteral("Version 3 Library Import Failed"));
    // Only the end of the message is compared, so text in front of the reason does not matter. The
    // unchanged counts below show that the failed import left nothing behind.
    EXPECT_TRUE(failureMessage.endsWith(QStringLiteral("Your Library 3 file does not have a main shelf.")))
        << failureMessage.toStdString();
    EXPECT_EQ(counts(), before);
}

TEST_F(TWLibraryV3ImporterTest, PumpsOnTheFirstItemAndThenByTheClock)
{
    for (int index = 0; index < 5; ++index)
        ownedItem(QStringLiteral("Item %1").arg(index), QStringLiteral("Book"));
    const QString copy = copyOfTheLibrary();
    // A clock that stands still: the first item pumps, and the next pump is 1.5 s away.
    double clock = 0;
    // With the clock fixed at 0 the first pump ends at 0 and sets the next to 1.5, a time never
    // reached. Five items therefore give one pump; pumping for each item would give five.
    int pumps = 0;
    auto importing = importer();
    // The clock and the observer must be in place before performImport, which does the pumping.
    importing->setPumpClock([&clock] { return clock; });
    importing->setPumpObserver([&] { ++pumps; });
    importing->setDataFileURL(QUrl::fromLocalFile(copy));
    importing->performImport();
    ASSERT_TRUE(succeeded) << failureMessage.toStdString();
    EXPECT_EQ(pumps, 1);
}

} // namespace
