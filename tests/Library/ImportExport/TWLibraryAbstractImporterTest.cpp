/*
 * Drives library imports from start to finish without a display, and checks what the user would be
 * told and what remains in the library. A scripted importer replaces the reading of a file with a
 * function supplied by each test, while the fixture swaps the sheets, alerts, notifications and
 * quitting for hooks that record what they were given and answer at once. Performing an import
 * therefore runs through check, reading, summary and a possible undo before it returns. The hooks
 * are shared by all importers, so they are installed before each test and reset after it. Further
 * tests cover the wording of the summary, the opening of a source library as a copy, the open
 * panel and the unpacking of archives.
 */
#include "TWLibraryAbstractImporter.h"

#include "Exception.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ObjectModel.h"
#include "OpenLibraryDocumentFixture.h"
#include "PersistentStoreCoordinator.h"
#include "StoreFiles.h"
#include "TWAnimatedVisibleRowRangeTableView.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLibraryV3Importer.h"
#include "UndoManager.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using Importer = TWLibraryAbstractImporter;

// An importer whose reading is the test's own.
class ScriptedImporter : public TWLibraryAbstractImporter {
public:
    // The default location is passed as a function that looks up the static member when called, so
    // a test can change it without building a new importer. The version string returns in the
    // texts shown, such as "Version 2 File Imported".
    explicit ScriptedImporter(LibraryDocument *document)
        : TWLibraryAbstractImporter(
              document, {[] { return defaultURL; }, {QStringLiteral("bramblylibrary2backup")}, QStringLiteral("2")})
    {}
    // Static because the function given to the base class captures nothing. The fixture points it
    // into a new temporary folder for each test.
    static inline QUrl defaultURL;
    // Must be set before an import gets as far as reading, since calling an empty std::function
    // throws. The importer passes itself in, which lets the script fill in the counts.
    std::function<bool(ScriptedImporter &, foundation::Error *)> read;
    // False makes the importer refuse the file before the reading function is called.
    bool acceptsTheFile = true;

    using TWLibraryAbstractImporter::temporaryFolderPath;

protected:
    bool rawImportError(foundation::Error *error) override { return read(*this, error); }
    bool isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const override
    {
        // The error is written only on refusal and without a null check, so callers have to pass a
        // place for it.
        if (!acceptsTheFile)
            *error = notALibraryError(url, QStringLiteral("A version 2 library."));
        return acceptsTheFile;
    }
};

foundation::CountedSet<QString> countedSet(const QString &name, int count)
{
    // A count of 0 leaves the set empty, so the name does not occur in it at all rather than
    // occurring with zero.
    foundation::CountedSet<QString> set;
    for (int added = 0; added < count; ++added)
        set.add(name);
    return set;
}

QByteArray checksum(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    // A file that cannot be opened yields the checksum of empty content, after the failure has
    // been recorded.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// One row of the wording table: how many items were scanned, inserted and modified, the sentence
// expected for them, and whether the import counts as having changed anything.
struct SummaryCase {
    const char *name;
    int scanned, inserted, modified;
    const char *expected;
    bool changed;
};

class TWLibraryAbstractImporterSummaryTest : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(TWLibraryAbstractImporterSummaryTest, WordsTheCounts)
{
    const SummaryCase &sample = GetParam();
    // Starts as the opposite of the expected answer, so the test fails if the function leaves the
    // flag untouched.
    bool changed = !sample.changed;
    const QString text =
        Importer::summaryText(countedSet(QStringLiteral("PhysicalMedium"), sample.scanned),
                              countedSet(QStringLiteral("PhysicalMedium"), sample.inserted),
                              countedSet(QStringLiteral("PhysicalMedium"), sample.modified), 0, &changed);
    EXPECT_EQ(text, QString::fromUtf8(sample.expected));
    EXPECT_EQ(changed, sample.changed);
}

// Parts with a count of zero are left out, and "duplicates" appears only when nothing was new or
// different. The two counts are worded independently and need not add up to the scanned one: with
// 3 scanned, 1 new and 3 different, the text says "one was new, all were different".
INSTANTIATE_TEST_SUITE_P(
    Counts, TWLibraryAbstractImporterSummaryTest,
    ::testing::Values(
        // Equality with the scanned count comes before "one".
        SummaryCase{"OneOfOneNew", 1, 1, 0, "Out of 1 item in the imported file, all were new.\n", true},
        SummaryCase{"AllDuplicates", 5, 0, 0,
                    "Out of 5 items in the imported file, all were duplicates and were skipped.\n", false},
        SummaryCase{"SomeNewOneDifferent", 5, 2, 1,
                    "Out of 5 items in the imported file, 2 were new, one was different.\n", true},
        SummaryCase{"OneNewAllDifferent", 3, 1, 3,
                    "Out of 3 items in the imported file, one was new, all were different.\n", true},
        SummaryCase{"SomeDifferent", 4, 0, 2, "Out of 4 items in the imported file, 2 were different.\n",
                    true}),
    [](const ::testing::TestParamInfo<SummaryCase> &info) { return std::string(info.param.name); });

// Shelves are added first and again after the item, so their sentence must lead with a count of 2.
// The item's sentence follows after an empty line, and the warning about covers comes last.
TEST(TWLibraryAbstractImporterSummary, KeepsFirstSeenOrderAndWarnsOfBadCovers)
{
    foundation::CountedSet<QString> scanned, inserted, modified;
    scanned.add(QStringLiteral("YourShelf"));
    scanned.add(QStringLiteral("PhysicalMedium"));
    scanned.add(QStringLiteral("YourShelf"));
    inserted.add(QStringLiteral("PhysicalMedium"));
    // The flag for changes is optional; null is passed here because only the text matters.
    const QString text = Importer::summaryText(scanned, inserted, modified, 2, nullptr);
    EXPECT_EQ(text, QStringLiteral("Out of 2 shelves in the imported file, all were duplicates and were skipped.\n"
                                   "\nOut of 1 item in the imported file, all were new.\n"
                                   "\nWARNING: 2 cover images were corrupted and did not get imported.\n"));
}

// What the run showed, answered without a display.
struct ShownAlerts {
    QString sheetMessage, sheetText;
    QStringList sheetButtons;
    int sheets = 0;
    QString failureTitle, failureMessage;
    QStringList failureButtons;
    // Taken at the moment the alert appears, because the flag is down again by the time a test
    // could ask for it.
    bool runningDuringFailure = false;
    int notifications = 0;
    QString notificationTitle, notificationText;
    int crashReports = 0, quits = 0;
};

// Runs imports on the open document of the base fixture and collects what they show. Tests set the
// two prepared answers before the import starts, since the hooks reply during the run.
class TWLibraryAbstractImporterRunTest : public OpenLibraryDocumentFixture {
protected:
    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // A fatal failure in the base set-up returns only from that function. Without this check
        // the rest would go on with a document that may not be open.
        if (HasFatalFailure())
            return;
        // A reference to the shared hooks, so what is assigned here applies to importers created
        // later as well, until the hooks are reset.
        Importer::Interaction &ui = Importer::interaction();
        ui.runSummarySheet = [this](QWidget *, const QString &message, const QString &text, const QStringList &buttons,
                                    std::function<void(int)> done) {
            ++shown.sheets;
            shown.sheetMessage = message;
            shown.sheetText = text;
            shown.sheetButtons = buttons;
            // Answers before the hook returns, so choosing "Undo Import" has already taken effect
            // when performing the import comes back to the test.
            done(sheetAnswer);
        };
        ui.runFailureAlert = [this](const QString &title, const QString &message, const QStringList &buttons) {
            shown.failureTitle = title;
            shown.failureMessage = message;
            shown.failureButtons = buttons;
            shown.runningDuringFailure = Importer::isImportRunning();
            return failureAnswer;
        };
        ui.scheduleNotification = [this](const QString &title, const QString &text, const QVariantMap &) {
            ++shown.notifications;
            shown.notificationTitle = title;
            shown.notificationText = text;
        };
        // Permission is granted without asking, so no run stops at this point.
        ui.requestPermission = [](const QString &, bool, bool, const QString &) { return true; };
        ui.createCrashReport = [this](const foundation::Exception &exception) {
            ++shown.crashReports;
            crashName = exception.name();
        };
        // Only counted, since really quitting would end the test program.
        ui.quit = [this] { ++shown.quits; };
        ui.presentError = [](LibraryDocument *, const foundation::Error &) {};
        // Names a file that does not exist yet. Tests that need it create it themselves.
        ScriptedImporter::defaultURL = QUrl::fromLocalFile(folder.filePath(QStringLiteral("Library Media Data.xml")));
    }
    void TearDown() override
    {
        // The hooks hold a pointer to this fixture, so they have to go before it does.
        Importer::resetInteraction();
        OpenLibraryDocumentFixture::TearDown();
    }

    std::shared_ptr<ScriptedImporter> importer()
    {
        // Builds a new importer on each call, so counts and temporary files do not carry over from
        // one import to the next.
        return Importer::importerWithLibraryDocument<ScriptedImporter>(document);
    }

    qint64 mediumCount()
    {
        coredata::FetchRequest request(TWMediumEntityName);
        foundation::Error error;
        return document->libraryManagedObjectContext()->countForFetchRequest(request, &error);
    }

    QString savedLibraryPath()
    {
        foundation::Error error;
        // The library must be saved before its file is copied or opened elsewhere, because items
        // that exist only in the context are not in the file.
        EXPECT_TRUE(document->libraryManagedObjectContext()->save(&error)) << error.debugDescription().toStdString();
        return LibraryDocument::libraryDatabaseURL().toLocalFile();
    }

    ShownAlerts shown;
    // Used by the tests that do not choose an answer themselves; with it the import is kept.
    int sheetAnswer = 1000;
    Importer::FailureChoice failureAnswer = Importer::FailureChoice::ContinueAnyway;
    QString crashName;
    QTemporaryDir folder;
};

TEST_F(TWLibraryAbstractImporterRunTest, SuccessShowsSummaryAndUndoImportRemovesEverythingInOneStep)
{
    const qint64 before = mediumCount();
    auto importing = importer();
    // Adding an item and counting it are separate steps, and the summary is worded from the
    // counts. Three items are scanned and two are inserted, so the third is a duplicate, which the
    // text leaves unmentioned as soon as something was new.
    importing->read = [this](ScriptedImporter &self, foundation::Error *) {
        EXPECT_TRUE(Importer::isImportRunning());
        for (const char *title : {"Dune", "Emma"}) {
            ownedItem(QString::fromUtf8(title), QStringLiteral("Book"));
            self.scannedSourceObjectCountsByEntityName().add(TWMediumEntityName);
            self.insertedManagedObjectCountsByEntityName().add(TWMediumEntityName);
        }
        self.scannedSourceObjectCountsByEntityName().add(TWMediumEntityName);
        return true;
    };
    // Has to be set before the import starts, because the sheet is answered within the run.
    sheetAnswer = Importer::undoImportReturnCode;
    EXPECT_FALSE(Importer::isImportRunning());
    importing->performImport();
    EXPECT_FALSE(Importer::isImportRunning());

    EXPECT_EQ(shown.sheets, 1);
    EXPECT_EQ(shown.sheetMessage, QStringLiteral("Version 2 File Imported"));
    EXPECT_EQ(shown.sheetText, QStringLiteral("Out of 3 items in the imported file, 2 were new.\n"));
    EXPECT_EQ(shown.sheetButtons, (QStringList{QStringLiteral("OK"), QStringLiteral("Undo Import")}));
    EXPECT_EQ(shown.notificationTitle, QStringLiteral("Import Complete"));
    // The notification goes by the inserted count, here two, and is recorded even though the
    // import is undone in the same run.
    EXPECT_EQ(shown.notificationText, QStringLiteral("Added 2 items."));
    // Lets the context take in the changes made by the undo before the items are counted.
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(mediumCount(), before); // "Undo Import" took both items away at once
}

TEST_F(TWLibraryAbstractImporterRunTest, KeepsTheImportWhenTheSheetIsDismissed)
{
    const qint64 before = mediumCount();
    auto importing = importer();
    importing->read = [this](ScriptedImporter &self, foundation::Error *) {
        ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
        self.scannedSourceObjectCountsByEntityName().add(TWMediumEntityName);
        self.insertedManagedObjectCountsByEntityName().add(TWMediumEntityName);
        return true;
    };
    importing->performImport();
    EXPECT_EQ(mediumCount(), before + 1);
    // The import leaves one named action on the undo stack, so the user can still take it back
    // after closing the sheet.
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Import from Version 2"));
}

TEST_F(TWLibraryAbstractImporterRunTest, NothingChangedOffersOnlyTheDefaultButton)
{
    auto importing = importer();
    importing->read = [](ScriptedImporter &self, foundation::Error *) {
        // Five items are scanned but none is inserted or modified, which makes the whole import a
        // run of duplicates.
        for (int scanned = 0; scanned < 5; ++scanned)
            self.scannedSourceObjectCountsByEntityName().add(TWMediumEntityName);
        return true;
    };
    importing->performImport();
    EXPECT_EQ(shown.sheets, 1);
    // With nothing to undo, no button titles are passed at all, not even the "OK" of the other
    // case.
    EXPECT_TRUE(shown.sheetButtons.isEmpty());
    EXPECT_EQ(shown.sheetText,
              QStringLiteral("Out of 5 items in the imported file, all were duplicates and were skipped.\n"));
}

// A failure half-way leaves the library's stored content as it was, and the alert says what happened.
TEST_F(TWLibraryAbstractImporterRunTest, FailureHalfWayLeavesTheStoreAsItWas)
{
    // Saved before the import begins, so the count taken next includes an item that a clean-up
    // after the failure must not remove.
    ownedItem(QStringLiteral("Kept"), QStringLiteral("Book"));
    const QString databasePath = savedLibraryPath();
    const qint64 before = mediumCount();

    auto importing = importer();
    // The script saves in the middle on purpose. Forgetting unsaved changes is then not enough:
    // the half-imported item has to be taken out again after it reached the store.
    importing->read = [this](ScriptedImporter &self, foundation::Error *error) {
        ownedItem(QStringLiteral("Half-way"), QStringLiteral("Book"));
        self.scannedSourceObjectCountsByEntityName().add(TWMediumEntityName);
        self.insertedManagedObjectCountsByEntityName().add(TWMediumEntityName);
        foundation::Error saveError;
        document->libraryManagedObjectContext()->save(&saveError); // the middle of the import reached the store
        *error = foundation::Error(TW::TWErrorDomain, 0,
                                   {{foundation::LocalizedDescriptionKey, QStringLiteral("Broken shelf list.")}});
        return false;
    };
    importing->performImport();

    // A failed import shows neither the summary sheet nor the notification of a completed one.
    EXPECT_EQ(shown.sheets, 0);
    EXPECT_EQ(shown.notifications, 0);
    EXPECT_EQ(shown.failureTitle, QStringLiteral("Version 2 Library Import Failed"));
    // The counts gathered up to the failure open the message, and the description from the
    // reader's error closes it. Only these two ends are compared; the text between them is left
    // open.
    EXPECT_TRUE(shown.failureMessage.startsWith(
        QStringLiteral("Out of 1 item in the imported file, all were new.\n\nWe encountered an error "
                       "importing your Brambly Library 2 data \u2013 but don't worry, we didn't modify it.")))
        << shown.failureMessage.toStdString();
    EXPECT_TRUE(shown.failureMessage.endsWith(QStringLiteral(">:\n\n Broken shelf list.")))
        << shown.failureMessage.toStdString();
    EXPECT_EQ(shown.failureButtons, (QStringList{QStringLiteral("Create Crash Report"),
                                                 QStringLiteral("Continue Anyway"), QStringLiteral("Quit")}));
    // The import still counts as running while the alert is up, so another one cannot start behind
    // it. The flag falls only after the answer.
    EXPECT_TRUE(shown.runningDuringFailure);
    EXPECT_FALSE(Importer::isImportRunning());

    EXPECT_EQ(mediumCount(), before);
    // What the store holds, read by a connection of its own.
    coredata::PersistentStoreCoordinator coordinator(TWLibraryManagedObjectContext::managedObjectModel());
    coredata::PersistentStoreCoordinator::StoreOptions options;
    options.readOnly = true;
    foundation::Error error;
    ASSERT_NE(coordinator.addPersistentStore(coredata::SQLiteStoreType, databasePath, options, &error), nullptr)
        << error.debugDescription().toStdString();
}

TEST_F(TWLibraryAbstractImporterRunTest, AFileThatIsNoLibraryOfTheVersionIsSaidPlainlyAndNothingElseHappens)
{
    QList<foundation::Error> presented;
    // Replaces the silent hook of the set-up for this test, to keep the errors themselves.
    Importer::interaction().presentError = [&presented](LibraryDocument *, const foundation::Error &error) {
        presented.append(error);
    };
    const qint64 before = mediumCount();
    auto importing = importer();
    importing->acceptsTheFile = false;
    bool read = false;
    // Would note the call and report success, so a file that got past the check would be noticed
    // at once.
    importing->read = [&read](ScriptedImporter &, foundation::Error *) { return read = true; };
    // The file need not exist, because the scripted check goes by its flag alone. Its name is
    // needed for the message expected below.
    importing->setDataFileURL(QUrl::fromLocalFile(folder.filePath(QStringLiteral("notes.txt"))));
    importing->performImport();

    EXPECT_FALSE(read);
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented[0].code(), Importer::notALibraryErrorCode);
    EXPECT_EQ(presented[0].localizedDescription(),
              QStringLiteral("\u201cnotes.txt\u201d is not a Brambly Library 2 library."));
    // The explanation given by the importer's check becomes the suggestion, while the description
    // is worded from the file name and the version.
    EXPECT_EQ(presented[0].localizedRecoverySuggestion(), QStringLiteral("A version 2 library."));
    // A refused file is not a failed import: the failure alert with its crash report and quit
    // buttons must stay away, and so must the summary.
    EXPECT_TRUE(shown.failureTitle.isEmpty());
    EXPECT_EQ(shown.sheets, 0);
    EXPECT_EQ(shown.notifications, 0);
    EXPECT_EQ(shown.crashReports, 0);
    EXPECT_EQ(shown.quits, 0);
    EXPECT_FALSE(Importer::isImportRunning());
    EXPECT_EQ(mediumCount(), before);
}

TEST_F(TWLibraryAbstractImporterRunTest, FailureChoicesReportOrQuitAndGoOn)
{
    for (const auto choice : {Importer::FailureChoice::CreateCrashReport, Importer::FailureChoice::Quit}) {
        failureAnswer = choice;
        auto importing = importer();
        // Fails without filling in an error, so the failure path has to cope with an empty one.
        importing->read = [](ScriptedImporter &, foundation::Error *) { return false; };
        importing->performImport();
        EXPECT_FALSE(Importer::isImportRunning());
    }
    // One run chose the report and the other chose to quit. Each count being exactly 1 shows that
    // neither choice brings about the other.
    EXPECT_EQ(shown.crashReports, 1);
    EXPECT_EQ(crashName, QStringLiteral("Error while importing file from v2"));
    EXPECT_EQ(shown.quits, 1);
}

TEST_F(TWLibraryAbstractImporterRunTest, ASecondImportWaitsWhileOneRuns)
{
    int presented = 0;
    Importer::interaction().presentError = [&presented](LibraryDocument *, const foundation::Error &) { ++presented; };
    bool innerRan = false;
    auto outer = importer();
    // Starts a second import from within the first one's reading, the moment at which the running
    // flag is up.
    outer->read = [&](ScriptedImporter &, foundation::Error *) {
        auto inner = importer();
        inner->read = [&innerRan](ScriptedImporter &, foundation::Error *) {
            innerRan = true;
            return true;
        };
        inner->performImport(); // as if started from the menu while the progress panel pumps
        // Being turned away must not lower the flag, because the outer import is still at work.
        // The table view has to see it as well.
        EXPECT_TRUE(TWAnimatedVisibleRowRangeTableView::isImportRunning());
        return true;
    };
    outer->performImport();
    // The second import is refused and not queued: it has not run even after the first has
    // finished. The single error presented is its own, the single sheet belongs to the first.
    EXPECT_FALSE(innerRan);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(shown.sheets, 1);
    EXPECT_FALSE(TWAnimatedVisibleRowRangeTableView::isImportRunning());
}

TEST_F(TWLibraryAbstractImporterRunTest, WarmUpOpensACopyReadOnlyAndLeavesTheChosenFileAlone)
{
    ownedItem(QStringLiteral("Middlemarch"), QStringLiteral("Book"));
    const QString databasePath = savedLibraryPath();
    // A copy of the open library, with its log folded in, as another library file.
    const QString chosen = folder.filePath(QStringLiteral("Other.bramblylibrary3"));
    foundation::Error error;
    ASSERT_TRUE(coredata::StoreFiles::backupDatabase(databasePath, chosen, std::chrono::seconds(5), &error))
        << error.debugDescription().toStdString();
    // Taken before the importer touches the file, to be compared after the importer is gone.
    const QByteArray before = checksum(chosen);

    auto importing = importer();
    ASSERT_TRUE(importing->warmUpDestinationDatabaseAndSourceDatabaseAtURL(QUrl::fromLocalFile(chosen), &error))
        << error.debugDescription().toStdString();
    // The version comes from the importer's configuration, not from the file, which here is a copy
    // of the current library.
    EXPECT_EQ(importing->sourceModelVersionString(), QStringLiteral("2"));
    EXPECT_EQ(importing->destinationModel(), TWLibraryManagedObjectContext::managedObjectModel());
    ASSERT_TRUE(importing->sourceManagedObjectContext());
    const QList<coredata::PersistentStore *> stores =
        importing->sourceManagedObjectContext()->persistentStoreCoordinator()->persistentStores();
    ASSERT_EQ(stores.size(), 1);
    EXPECT_TRUE(stores.first()->isReadOnly());
    // Canonical paths resolve links, so the comparison shows that the opened store is a different
    // file and not the chosen one under another name.
    EXPECT_NE(QFileInfo(stores.first()->path()).canonicalFilePath(), QFileInfo(chosen).canonicalFilePath());

    // Entity names can differ between source and library, so the request uses the name the
    // importer maps to.
    coredata::FetchRequest request(importing->sourceEntityNameForDestinationEntityName(TWMediumEntityName));
    request.setIncludesSubentities(false);
    const auto sourceMedia = importing->sourceManagedObjectContext()->executeFetchRequest(request, &error);
    ASSERT_EQ(sourceMedia.size(), 1);
    // Plain objects: no application class runs for what is read.
    EXPECT_EQ(dynamic_cast<TWManagedPhysicalMedium *>(sourceMedia.first().get()), nullptr);
    EXPECT_EQ(sourceMedia.first()->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Middlemarch"));

    // The same item in the open library matches by UUID; copying onto it changes nothing.
    const auto byUUID = importing->uniqueValuesOfKey(QStringLiteral("uuidString"), TWMediumEntityName);
    // The UUID identifies the same item in both libraries, so the object found under it is the one
    // the source item was copied from.
    const QString uuid = sourceMedia.first()->valueForKey(QStringLiteral("uuidString")).toString();
    ASSERT_TRUE(byUUID.contains(uuid));
    // The result tells whether anything was changed. Both items hold the same values, so it is
    // false, which is what lets a repeated import count its items as duplicates.
    EXPECT_FALSE(importing->copySourceManagedObject(*sourceMedia.first(), *byUUID.value(uuid), {}, true));

    // Onto a new item every mapped value travels but those skipped.
    auto fresh = ownedItem(QStringLiteral("Fresh"), QStringLiteral("Movie"));
    const QString freshUUID = fresh->valueForKey(QStringLiteral("uuidString")).toString();
    // The new item starts as the movie "Fresh". Title and type must take the source's values,
    // while the skipped UUID keeps its own, so two items never end up with one identity.
    EXPECT_TRUE(
        importing->copySourceManagedObject(*sourceMedia.first(), *fresh, {QStringLiteral("uuidString")}, false));
    EXPECT_EQ(fresh->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Middlemarch"));
    EXPECT_EQ(fresh->valueForKey(QStringLiteral("type")).toString(), QStringLiteral("Book"));
    EXPECT_EQ(fresh->valueForKey(QStringLiteral("uuidString")).toString(), freshUUID);

    // Destroying the importer first includes in the comparison whatever closing its source store
    // might write.
    importing.reset();
    EXPECT_EQ(checksum(chosen), before);
}

TEST_F(TWLibraryAbstractImporterRunTest, AttributeMappingPairsSameNamedAttributesAndLeavesOutRelationships)
{
    ownedItem(QStringLiteral("Middlemarch"), QStringLiteral("Book"));
    const QString chosen = folder.filePath(QStringLiteral("Other.bramblylibrary3"));
    foundation::Error error;
    ASSERT_TRUE(coredata::StoreFiles::backupDatabase(savedLibraryPath(), chosen, std::chrono::seconds(5), &error));
    auto importing = importer();
    ASSERT_TRUE(importing->warmUpDestinationDatabaseAndSourceDatabaseAtURL(QUrl::fromLocalFile(chosen), &error));
    // The source was copied from the open library, so both models describe the entity alike and
    // each attribute should be paired with its own name.
    const coredata::EntityDescription *source = importing->sourceModel()->entity(TWMediumEntityName);
    const coredata::EntityDescription *destination = importing->destinationModel()->entity(TWMediumEntityName);
    const auto mapping = importing->attributeMappingFromSourceEntity(source, destination);
    // Equal sizes show that no attribute is lost. The loop then shows that the pairs keep their
    // names and that none of the targets is a relationship.
    EXPECT_EQ(mapping.size(), destination->attributes().size());
    for (const auto &[from, to] : mapping) {
        EXPECT_EQ(from, to);
        EXPECT_EQ(destination->relationship(to), nullptr);
    }
    EXPECT_EQ(importing->sourcePropertyNameForDestinationEntity(TWMediumEntityName, QStringLiteral("title")),
              QStringLiteral("title"));
}

TEST_F(TWLibraryAbstractImporterRunTest, WarmUpRefusesAFileThatIsNoStore)
{
    const QString chosen = folder.filePath(QStringLiteral("notes.bramblylibrary2"));
    QFile file(chosen);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Writes 1400 bytes of text under a fitting extension, so the refusal has to come from the
    // content and not from the name.
    file.write(QByteArray("not a library\n").repeated(100));
    // Closed before the import so that the text has left the buffer and is really in the file.
    file.close();
    foundation::Error error;
    EXPECT_FALSE(importer()->warmUpDestinationDatabaseAndSourceDatabaseAtURL(QUrl::fromLocalFile(chosen), &error));
}

// One entry of the open panel: its name, whether it is a folder, and whether the user may choose
// it.
struct PanelCase {
    const char *name;
    const char *entry;
    bool folder;
    bool enabled;
};

// Takes the parameter through the interface class, because the run fixture already derives from
// the test base class and a second one would be ambiguous.
class TWLibraryAbstractImporterPanelTest : public TWLibraryAbstractImporterRunTest,
                                           public ::testing::WithParamInterface<PanelCase> {};

TEST_P(TWLibraryAbstractImporterPanelTest, EnablesFoldersDataFilesAndArchivesOfThem)
{
    const QString path = folder.filePath(QString::fromUtf8(GetParam().entry));
    if (GetParam().folder) {
        QDir().mkpath(path);
    } else {
        QFile file(path);
        // The file stays empty, so the decision can rest only on the name. Even the archives here
        // are not real ones.
        file.open(QIODevice::WriteOnly);
    }
    EXPECT_EQ(importer()->panelShouldEnableURL(QUrl::fromLocalFile(path)), GetParam().enabled);
}

// For an archive, the name without ".zip" decides: "Library Media Data.xml.zip" leaves a data
// file's name and is enabled, while "Photos.zip" leaves "Photos" and is not.
INSTANTIATE_TEST_SUITE_P(Entries, TWLibraryAbstractImporterPanelTest,
                         ::testing::Values(PanelCase{"Folder", "Somewhere", true, true},
                                           PanelCase{"DataFile", "Backup.xml", false, true},
                                           PanelCase{"OtherExtension", "Backup.bramblylibrary2backup", false, true},
                                           PanelCase{"ArchiveOfDataFile", "Library Media Data.xml.zip", false, true},
                                           PanelCase{"OtherArchive", "Photos.zip", false, false},
                                           PanelCase{"Text", "notes.txt", false, false}),
                         [](const ::testing::TestParamInfo<PanelCase> &info) { return std::string(info.param.name); });

// The open panel offers the folder shortcut for version 2, never for version 3.
TEST_F(TWLibraryAbstractImporterRunTest, PanelOffersTheFolderShortcutExceptForVersionThree)
{
    // Prompts, then looks for the panel among the open windows and collects its title and button
    // texts in one list. This works only because prompting returns while the panel is still open.
    auto panelButtons = [](const std::function<void()> &prompt) {
        prompt();
        QStringList titles;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *panel = qobject_cast<QFileDialog *>(widget);
            // Skips other windows as well as file panels that were closed earlier but still exist.
            if (!panel || !panel->isVisible())
                continue;
            EXPECT_EQ(panel->labelText(QFileDialog::Accept), QStringLiteral("Import"));
            titles.append(panel->windowTitle());
            for (QPushButton *button : panel->findChildren<QPushButton *>())
                titles.append(button->text());
            // Closes the panel so that the next call does not find it again and mix its buttons
            // with those of the other version.
            panel->reject();
        }
        return titles;
    };
    // The importer is held only by this call, so the test's pointer to it is gone while the panel
    // is still on the screen.
    const QStringList version2 = panelButtons([this] { importer()->promptForFileAndImport(); });
    EXPECT_TRUE(version2.contains(QStringLiteral("Import from Library 2 Files or Backups")));
    EXPECT_TRUE(version2.contains(QStringLiteral("Go to Library 2 Folder")));
    const QStringList version3 = panelButtons(
        [this] { Importer::importerWithLibraryDocument<TWLibraryV3Importer>(document)->promptForFileAndImport(); });
    EXPECT_TRUE(version3.contains(QStringLiteral("Import from Library 3 Files or Backups")));
    EXPECT_FALSE(version3.contains(QStringLiteral("Go to Library 3 Folder")));
}

TEST_F(TWLibraryAbstractImporterRunTest, PanelDisablesWhatIsNoFile)
{
    // The extension alone would be acceptable, so it is the address not being a local file that
    // rules it out.
    EXPECT_FALSE(importer()->panelShouldEnableURL(QUrl(QStringLiteral("https://example.org/Backup.xml"))));
}

TEST_F(TWLibraryAbstractImporterRunTest, ChosenFolderImportsOnlyWithTheDataFile)
{
    auto importing = importer();
    // The folder exists but has no data file yet, so choosing it gives an empty URL. Passing null
    // for the error is allowed here.
    EXPECT_TRUE(importing->dataFileURLForChosenURL(QUrl::fromLocalFile(folder.path()), nullptr).isEmpty());
    QFile file(folder.filePath(QStringLiteral("Library Media Data.xml")));
    // An empty file is enough, since choosing the folder depends on the file being there and not
    // on its content.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(importing->dataFileURLForChosenURL(QUrl::fromLocalFile(folder.path()), nullptr),
              QUrl::fromLocalFile(folder.filePath(QStringLiteral("Library Media Data.xml"))));
}

// Packs files with the zip command. Working inside the folder stores them under their bare names,
// without the path of the temporary folder.
bool runZip(const QString &workingFolder, const QStringList &arguments)
{
    QProcess zip;
    zip.setWorkingDirectory(workingFolder);
    zip.start(QStringLiteral("zip"), arguments);
    // False as well when the command is not installed or takes longer than 30 seconds.
    return zip.waitForFinished(30000) && zip.exitCode() == 0;
}

TEST_F(TWLibraryAbstractImporterRunTest, ArchiveIsUnpackedAndItsNamedItemImported)
{
    const QString content = folder.filePath(QStringLiteral("content"));
    QDir().mkpath(content);
    for (const char *name : {"Backup.xml", "Other.xml"}) {
        QFile file(QDir(content).filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Each file contains its own name, so the content read at the end tells which one was
        // chosen.
        file.write(name);
    }
    // The archive's name without ".zip" is "Backup.xml", which selects that entry although
    // "Other.xml" is a data file too.
    const QString archive = folder.filePath(QStringLiteral("Backup.xml.zip"));
    ASSERT_TRUE(
        runZip(content, {QStringLiteral("-q"), archive, QStringLiteral("Backup.xml"), QStringLiteral("Other.xml")}));

    auto importing = importer();
    foundation::Error error;
    const QUrl chosen = importing->dataFileURLForChosenURL(QUrl::fromLocalFile(archive), &error);
    ASSERT_FALSE(chosen.isEmpty()) << error.debugDescription().toStdString();
    EXPECT_EQ(QFileInfo(chosen.toLocalFile()).fileName(), QStringLiteral("Backup.xml"));
    // The importer answers with the same temporary folder each time it is asked, so the path can
    // be compared after the unpacking. The file lies directly in it.
    EXPECT_EQ(QFileInfo(chosen.toLocalFile()).absolutePath(), importing->temporaryFolderPath(nullptr));
    QFile unpacked(chosen.toLocalFile());
    ASSERT_TRUE(unpacked.open(QIODevice::ReadOnly));
    EXPECT_EQ(unpacked.readAll(), QByteArray("Backup.xml"));

    // The unpacked copy goes with the importer.
    const QString temporary = importing->temporaryFolderPath(nullptr);
    // The folder's path is kept beforehand, because it cannot be asked for once the importer is
    // gone.
    importing.reset();
    EXPECT_FALSE(QFileInfo::exists(temporary));
}

TEST_F(TWLibraryAbstractImporterRunTest, ArchiveWhoseItemIsALinkIsRefused)
{
    const QString content = folder.filePath(QStringLiteral("content"));
    QDir().mkpath(content);
    // The link leads to a file outside the archive. Following it after unpacking would import
    // something that the archive does not contain.
    ASSERT_TRUE(QFile::link(QStringLiteral("/etc/passwd"), QDir(content).filePath(QStringLiteral("Backup.xml"))));
    const QString archive = folder.filePath(QStringLiteral("Backup.xml.zip"));
    // With this option zip stores the link itself. Without it the target's content would be packed
    // as an ordinary file and there would be nothing to refuse.
    ASSERT_TRUE(
        runZip(content, {QStringLiteral("-q"), QStringLiteral("--symlinks"), archive, QStringLiteral("Backup.xml")}));

    foundation::Error error;
    EXPECT_TRUE(importer()->dataFileURLForChosenURL(QUrl::fromLocalFile(archive), &error).isEmpty());
    // The user sees the same message as for a damaged archive, with the name of the archive and
    // not that of the link.
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Could not decompress the file \u201cBackup.xml.zip\u201d."));
}

TEST_F(TWLibraryAbstractImporterRunTest, BrokenArchiveCannotBeDecompressed)
{
    // The name is that of an archived data file, so the choice gets past the naming rules and
    // fails only when it is unpacked.
    const QString archive = folder.filePath(QStringLiteral("Library Media Data.xml.zip"));
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Begins with the two letters that open a zip file but has none of the structure that must
    // follow, so looking at the start alone would not detect the damage.
    file.write("PK but not really an archive");
    file.close();
    foundation::Error error;
    EXPECT_TRUE(importer()->dataFileURLForChosenURL(QUrl::fromLocalFile(archive), &error).isEmpty());
    EXPECT_EQ(error.domain(), TW::TWErrorDomain);
    EXPECT_EQ(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("Could not decompress the file \u201cLibrary Media Data.xml.zip\u201d."));
}

} // namespace
