/*
 * Runs the check made before a library database is opened against real SQLite stores in a
 * temporary folder. A fixture writes a store under a chosen model, the gate judges it, and the
 * tests compare the outcome, the returned error and the bytes left on disk. Alerts, panels, the
 * clock, quitting and links go through a scripted object that SetUp installs for the whole process
 * and TearDown removes, so a test fills the script before it calls the gate or a recovery block.
 * Where the gate lets a store through, openCurrent plays the document's part, and its failure is
 * handed back to the gate to be turned into a presentable error.
 */
#include "TWStoreVersionGate.h"

#include "BKBugReportWindowController.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteConnection.h"
#include "StoreFiles.h"
#include "TWApplication.h"
#include "TWPermittedLocations.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace coredata;

// Answers the gate's alerts and panels from a script and records what it was asked.
class ScriptedInteraction : public TWStoreVersionGate::Interaction {
public:
    // The result is an index into buttons, or -1 when the script is used up. With answers {0, 1}
    // the first alert gets its first button, the second alert its second button, and a third one
    // closes unanswered.
    int runAlert(const QString &message, const QString &, const QStringList &buttons) override
    {
        alerts.append(message);
        alertButtons.append(buttons);
        // Running out of answers closes the alert without one.
        return alertAnswers.isEmpty() ? -1 : alertAnswers.takeFirst();
    }
    QString chooseNewFolderLocation(const QString &proposedName, const QString &prompt) override
    {
        proposedNames.append(proposedName);
        prompts.append(prompt);
        // A test that sets no locations therefore behaves like a cancelled panel, and takeFirst is
        // not reached on an empty list.
        if (locations.isEmpty())
            return {};
        // Just composes the path from the chosen parent and the proposed name. Nothing is created
        // here, so making the folder, and failing at it, is left to the caller.
        const QString folder = locations.takeFirst();
        return folder.isEmpty() ? QString() : QDir(folder).filePath(proposedName);
    }
    bool presentError(const foundation::Error &error) override
    {
        presented.append(error);
        return false;
    }
    // Counts instead of ending the process, so control returns to the caller. That is why the gate
    // also has to report Terminating through its outcome.
    void terminate() override { ++terminations; }
    // The hook runs inside the call, which lets a test look at the library at the very moment the
    // gate's code asks for a new document.
    void newDocument() override
    {
        ++newDocuments;
        if (onNewDocument)
            onNewDocument();
    }
    void openURL(const QUrl &url) override { opened.append(url); }
    // A fixed clock makes folder names predictable: 12:30 on 1 May 2024 appears as "(2024-05-01
    // 12-30)" in the names the tests expect, with a hyphen in place of the colon.
    QDateTime now() override { return QDateTime(QDate(2024, 5, 1), QTime(12, 30)); }

    QList<int> alertAnswers;
    QStringList alerts;
    QList<QStringList> alertButtons;
    // Parent folders chosen in the panel, in order; an empty entry cancels.
    QStringList locations;
    QStringList proposedNames;
    QStringList prompts;
    QList<foundation::Error> presented;
    int terminations = 0;
    int newDocuments = 0;
    QList<QUrl> opened;
    std::function<void()> onNewDocument;
};

const QString migrationAlert = QStringLiteral("Brambly Library 3.2 uses a new database format.");
// Button indexes 0, 1 and 2 of the migration alert. They must keep the order of its button list,
// which the backup test checks by title.
enum { BackupAndUpgrade, UpgradeOnly, Quit };

// GoogleTest builds a new fixture object for each test, so each one gets its own temporary folder,
// script and loaded models, and no store carries over.
class StoreVersionGateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        foundation::Error error;
        versions = ModelVersions::loadFromFolder(QStringLiteral(TEST_DATA_DIR "/LibraryModels"), &error);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies may use
        // versions and newer without checking them for null.
        ASSERT_TRUE(versions) << error.debugDescription().toStdString();
        newer = ModelVersions::loadFromFolder(QStringLiteral(TEST_DATA_DIR "/NewerLibraryModel"), &error);
        ASSERT_TRUE(newer) << error.debugDescription().toStdString();
        ui = std::make_shared<ScriptedInteraction>();
        TWStoreVersionGate::setInteraction(ui);
        // Creates the folder but not the database. Until a test writes to path the library counts
        // as missing, which the tests of a missing database depend on.
        QDir().mkpath(libraryFolder());
        path = QDir(libraryFolder()).filePath(QStringLiteral("Library.bramblylibrary3"));
    }
    // The interaction is static state of the gate, so it is cleared here to keep a later test from
    // reaching this test's script.
    void TearDown() override { TWStoreVersionGate::setInteraction(nullptr); }

    QString libraryFolder() const { return temporary.filePath(QStringLiteral("Library")); }
    // Can be called repeatedly: mkpath also succeeds when the folder is already there, so tests
    // use it both to script a location and to build expected paths.
    QString chosenFolder() const
    {
        const QString folder = temporary.filePath(QStringLiteral("Chosen"));
        QDir().mkpath(folder);
        return folder;
    }

    // Creates the database at path under the given model with the given number of Medium rows,
    // titled "Title 0" onwards. An ASSERT in here leaves this helper alone; the calling test
    // carries on after a failure. The coordinator and context are locals, so the helper keeps no
    // hold on the store once it returns.
    void writeStore(const std::shared_ptr<ManagedObjectModel> &model, int rows, const QVariantMap &extraMetadata = {})
    {
        foundation::Error error;
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        PersistentStore *store = coordinator->addPersistentStore(SQLiteStoreType, path, {}, &error);
        ASSERT_TRUE(store) << error.debugDescription().toStdString();
        // Starts from the store's own metadata so that its entries are passed back along with the
        // extras. For a key found in both maps the extra value wins.
        QVariantMap metadata = coordinator->metadataForPersistentStore(store);
        metadata.insert(extraMetadata);
        // Set before the save below, so the metadata and the rows are in place together when the
        // helper returns.
        coordinator->setMetadata(metadata, store);
        auto context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        for (int i = 0; i < rows; ++i)
            context->insertNewObjectForEntityForName(QStringLiteral("Medium"))
                ->setValueForKey(QStringLiteral("Title %1").arg(i), QStringLiteral("title"));
        ASSERT_TRUE(context->save(&error)) << error.debugDescription().toStdString();
    }

    // What the document does after the gate: add the store under the current model, migrating when needed.
    std::shared_ptr<ManagedObjectContext> openCurrent(foundation::Error *error)
    {
        // Returns null with error filled in when the store can't be added. For an older store,
        // success means that the migration to the current model has already run.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(versions->currentModel());
        if (!coordinator->addPersistentStore(SQLiteStoreType, path,
                                             {.migrateAutomatically = true, .modelVersions = versions}, error))
            return nullptr;
        auto context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    }

    // Gives the first column of the first row as text. It reads through a separate read-only
    // connection, and a failure to open or prepare, or an empty result, comes back as a null
    // string, which matches none of the values the tests expect.
    static QString pragma(const QString &file, const QString &statement)
    {
        auto connection = SQLiteConnection::open(file, SQLiteConnection::Mode::ReadOnly, nullptr);
        auto row = connection ? connection->prepare(statement) : nullptr;
        return row && row->step() ? row->text(0) : QString();
    }

    // A file that can't be opened reads as empty, just like a file of zero bytes.
    static QByteArray contents(const QString &file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TWStoreVersionGate::Outcome runGate(TWStoreVersionGate &gate, foundation::Error *error) { return gate.run(error); }

    QTemporaryDir temporary;
    QString path;
    std::shared_ptr<ModelVersions> versions;
    std::shared_ptr<ModelVersions> newer;
    std::shared_ptr<ScriptedInteraction> ui;
};

TEST_F(StoreVersionGateTest, MissingDatabaseNeedsNothing)
{
    // SetUp made the folder only, so there is no store to judge: no alert, no error, and opening
    // may go on to create the library.
    TWStoreVersionGate gate(path, versions);
    foundation::Error error;
    EXPECT_EQ(gate.run(&error), TWStoreVersionGate::Outcome::GoOn);
    EXPECT_TRUE(error.isNull());
    EXPECT_TRUE(ui->alerts.isEmpty());
}

TEST_F(StoreVersionGateTest, CurrentStoreGoesOnInWriteAheadLogMode)
{
    writeStore(versions->currentModel(), 3);
    // Puts the file into another journal mode first, so that finding "wal" at the end can't be
    // left over from how the store was written. The connection is closed before the gate runs
    // because SQLite can't switch to write-ahead logging while another connection is using the
    // database.
    auto connection = SQLiteConnection::open(path, SQLiteConnection::Mode::ReadWrite, nullptr);
    ASSERT_TRUE(connection->execute(QStringLiteral("PRAGMA journal_mode = DELETE")));
    connection.reset();
    TWStoreVersionGate gate(path, versions);
    EXPECT_EQ(gate.run(nullptr), TWStoreVersionGate::Outcome::GoOn);
    EXPECT_FALSE(gate.migrationAttempted());
    EXPECT_TRUE(ui->alerts.isEmpty());
    // Write-ahead logging is recorded in the database file itself, so a new connection can see
    // what the gate set.
    EXPECT_EQ(pragma(path, QStringLiteral("PRAGMA journal_mode")), u"wal");
}

TEST_F(StoreVersionGateTest, WithoutTheShippedModelsNoStoreIsRefused)
{
    // The store names a required version, yet with null models the gate goes on: that entry alone
    // is not enough for a refusal.
    writeStore(versions->currentModel(), 1, {{TWOldestRequiredAppVersion, QStringLiteral("v3.2")}});
    TWStoreVersionGate gate(path, nullptr);
    foundation::Error error;
    EXPECT_EQ(gate.run(&error), TWStoreVersionGate::Outcome::GoOn);
    EXPECT_TRUE(error.isNull());
}

TEST_F(StoreVersionGateTest, NewerStoreNamingItsVersionIsRefusedUntouchedWithThreeRemedies)
{
    writeStore(newer->currentModel(), 2, {{TWOldestRequiredAppVersion, QStringLiteral("v3.5")}});
    // Folds the write-ahead log into the main file. The byte comparison then covers the rows as
    // well, and a later checkpoint has nothing left to move into the file.
    StoreFiles::checkpoint(path, nullptr);
    const QByteArray before = contents(path);
    TWStoreVersionGate gate(path, versions);
    foundation::Error error;
    ASSERT_EQ(gate.run(&error), TWStoreVersionGate::Outcome::Refused);
    EXPECT_EQ(error.domain(), TWErrorDomain);
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), u"The Brambly Library database file couldn’t be opened.");
    EXPECT_TRUE(
        error.localizedRecoverySuggestion().startsWith(u"Brambly Library version v3.5 is required to open this file"))
        << error.localizedRecoverySuggestion().toStdString();
    EXPECT_EQ(error.localizedRecoveryOptions(),
              (QStringList{QStringLiteral("Update…"), QStringLiteral("Move Database…"), QStringLiteral("Quit")}));
    // Options and blocks are parallel lists: the index given to attemptRecovery picks the block
    // for the button with the same index.
    EXPECT_EQ(error.recoveryBlocks().size(), 3);
    // Refusing never writes to a file that a newer version owns.
    EXPECT_EQ(contents(path), before);

    // Index 2 is Quit and index 0 is Update…, which opens the download page and then quits as
    // well, so the count goes from 1 to 2. Both return false because the database is still
    // unusable afterwards.
    EXPECT_FALSE(error.attemptRecovery(2));
    EXPECT_EQ(ui->terminations, 1);
    EXPECT_FALSE(error.attemptRecovery(0));
    EXPECT_EQ(ui->terminations, 2);
    ASSERT_EQ(ui->opened.size(), 1);
    EXPECT_EQ(ui->opened.first(), QUrl(TWStoreVersionGate::downloadPageURL()));
}

TEST_F(StoreVersionGateTest, NewerStoreWithoutRequiredVersionFailsToOpenAndMustBeMovedAside)
{
    // Same newer model as in the refusal test, but without the required version in the metadata.
    // The gate then has nothing to name and lets the store through, so the failure shows up only
    // when the document adds it.
    writeStore(newer->currentModel(), 2);
    TWStoreVersionGate gate(path, versions);
    foundation::Error error;
    ASSERT_EQ(gate.run(&error), TWStoreVersionGate::Outcome::GoOn);
    EXPECT_TRUE(error.isNull());

    foundation::Error storeError;
    ASSERT_FALSE(openCurrent(&storeError));
    // The store's error is wrapped, not replaced: its description becomes the failure reason and
    // the whole error stays reachable as the underlying one.
    const foundation::Error presented = gate.errorForFailedStoreAddition(storeError);
    EXPECT_EQ(presented.localizedDescription(), u"The Brambly Library database file couldn’t be opened.");
    EXPECT_EQ(presented.localizedRecoverySuggestion(), u"The file must moved aside before Brambly Library can run.");
    EXPECT_EQ(presented.localizedFailureReason(), storeError.localizedDescription());
    EXPECT_EQ(presented.underlyingError(), storeError);
    EXPECT_EQ(presented.localizedRecoveryOptions(),
              (QStringList{QStringLiteral("Move Database…"), QStringLiteral("Quit")}));
    // No migration was tried, so the maker needs no report.
    EXPECT_TRUE(ui->opened.isEmpty());
}

TEST_F(StoreVersionGateTest, BackupAndUpgradeCopiesTheOldFilesThenMigratesKeepingEveryRow)
{
    writeStore(versions->model(QStringLiteral("1")), 25);
    // The first panel is cancelled: the alert comes back.
    ui->alertAnswers = {BackupAndUpgrade, BackupAndUpgrade};
    // The answers and locations are used up in step. Round one takes button 0 and the empty
    // location, which counts as cancelled, so the alert returns. Round two takes button 0 and the
    // chosen folder, and the backup goes ahead. Hence two identical alerts.
    ui->locations = {QString(), chosenFolder()};
    TWStoreVersionGate gate(path, versions);
    ASSERT_EQ(gate.run(nullptr), TWStoreVersionGate::Outcome::GoOn);
    EXPECT_TRUE(gate.migrationAttempted());
    EXPECT_EQ(ui->alerts, (QStringList{migrationAlert, migrationAlert}));
    EXPECT_EQ(ui->alertButtons.first(), (QStringList{QStringLiteral("Backup and Upgrade"),
                                                     QStringLiteral("Upgrade Only"), QStringLiteral("Quit")}));
    EXPECT_EQ(ui->prompts.last(), u"Save Database");

    const QString backupFolder =
        QDir(chosenFolder()).filePath(QStringLiteral("Brambly Library 3 database backup (2024-05-01 12-30)"));
    const QString backup = QDir(backupFolder).filePath(QStringLiteral("Library.bramblylibrary3"));
    ASSERT_TRUE(QFileInfo(backup).isFile());
    EXPECT_EQ(pragma(backup, QStringLiteral("PRAGMA integrity_check")), u"ok");
    // Reads the version from the copy itself. Finding "1" shows that the files were copied before
    // any migration touched them.
    const QVariantMap backupMetadata =
        PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, backup, nullptr);
    EXPECT_EQ(versions->versionIdentifierForStoreMetadata(backupMetadata), u"1");
    {
        // The backup is the old library, readable by the old model.
        foundation::Error error;
        // Opens the copy under the old model with no migration option and read-only, so it can
        // succeed only if the backup still has the old format.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(versions->model(QStringLiteral("1")));
        ASSERT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, backup, {.readOnly = true}, &error));
        auto old = std::make_shared<ManagedObjectContext>();
        old->setPersistentStoreCoordinator(coordinator);
        EXPECT_EQ(old->executeFetchRequest(FetchRequest(QStringLiteral("Medium")), &error).size(), 25);
    }

    foundation::Error error;
    // This is the document's opening with migration allowed. Afterwards the file at path must
    // report version "2" and still hold all 25 rows.
    auto context = openCurrent(&error);
    ASSERT_TRUE(context) << error.debugDescription().toStdString();
    EXPECT_EQ(context->executeFetchRequest(FetchRequest(QStringLiteral("Medium")), &error).size(), 25);
    EXPECT_EQ(pragma(path, QStringLiteral("PRAGMA integrity_check")), u"ok");
    const QVariantMap metadata =
        PersistentStoreCoordinator::metadataForPersistentStoreOfType(SQLiteStoreType, path, nullptr);
    EXPECT_EQ(versions->versionIdentifierForStoreMetadata(metadata), u"2");
}

TEST_F(StoreVersionGateTest, BackupFolderThatCannotBeMadeIsReportedAndTheAlertReturns)
{
    writeStore(versions->model(QStringLiteral("1")), 2);
    // Takes the exact name that the fixed clock leads the gate to propose, so creating the backup
    // folder fails.
    QDir(chosenFolder()).mkdir(QStringLiteral("Brambly Library 3 database backup (2024-05-01 12-30)"));
    // The first answer runs into the existing folder: the error is presented once and the alert
    // returns. The second answer upgrades without a backup, which explains one presented error
    // against two alerts.
    ui->alertAnswers = {BackupAndUpgrade, UpgradeOnly};
    ui->locations = {chosenFolder()};
    TWStoreVersionGate gate(path, versions);
    EXPECT_EQ(gate.run(nullptr), TWStoreVersionGate::Outcome::GoOn);
    EXPECT_EQ(ui->presented.size(), 1);
    EXPECT_EQ(ui->alerts.size(), 2);
    EXPECT_TRUE(gate.migrationAttempted());
}

TEST_F(StoreVersionGateTest, QuittingAtTheMigrationAlertLeavesTheLibraryAsItWas)
{
    writeStore(versions->model(QStringLiteral("1")), 2);
    // Settles the log into the main file first, so that the bytes compared at the end hold the
    // whole library.
    StoreFiles::checkpoint(path, nullptr);
    const QByteArray before = contents(path);
    // Closing the alert without an answer (-1) must count as quitting, not as consent to upgrade.
    // The cast gives both list elements the type int, which the loop needs to deduce the list's
    // type.
    for (int answer : {int(Quit), -1}) {
        ui->alertAnswers = {answer};
        TWStoreVersionGate gate(path, versions);
        EXPECT_EQ(gate.run(nullptr), TWStoreVersionGate::Outcome::Terminating);
        EXPECT_FALSE(gate.migrationAttempted());
    }
    EXPECT_EQ(ui->terminations, 2);
    EXPECT_EQ(contents(path), before);
}

TEST_F(StoreVersionGateTest, StoreThatCannotBeMigratedOffersAReportAndQuits)
{
    // No mapping model leads from version "0" to the current one, so the gate offers a report
    // instead of an upgrade.
    writeStore(versions->model(QStringLiteral("0")), 1);
    for (int answer : {0, 1}) {
        ui->alertAnswers = {answer};
        // Cleared in each round so that the count below belongs to this answer alone. The
        // termination count is left to add up to 2 over both rounds.
        ui->opened.clear();
        TWStoreVersionGate gate(path, versions);
        foundation::Error error;
        EXPECT_EQ(gate.run(&error), TWStoreVersionGate::Outcome::Terminating);
        // Terminating comes without an error because the user has already been told through the
        // alert.
        EXPECT_TRUE(error.isNull());
        EXPECT_EQ(ui->alerts.last(), u"There was an issue while updating your database");
        // Only "Report bug" prepares the mail.
        ASSERT_EQ(ui->opened.size(), answer == 0 ? 1 : 0);
        // The reason sits percent-encoded in the mail link, so the link is decoded before it is
        // searched.
        if (answer == 0)
            EXPECT_TRUE(QUrl::fromPercentEncoding(ui->opened.first().toEncoded())
                            .contains(u"No migration mapping model exists"));
    }
    EXPECT_EQ(ui->terminations, 2);
}

// The chosen folder on the library's own file system, or on another one, where files can't be renamed into it.
class MoveDatabaseTest : public StoreVersionGateTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        StoreVersionGateTest::SetUp();
        // EXDEV is what a rename reports when source and target lie on different file systems.
        // Returning it for every rename forces the other way of moving the files without needing a
        // second volume.
        if (GetParam())
            TWPermittedLocations::setFileRenamer([](const QString &, const QString &) { return EXDEV; });
    }
    void TearDown() override
    {
        // The renamer is static and would outlast this test, so it is reset for both parameter
        // values, including the one that never replaced it.
        TWPermittedLocations::setFileRenamer({});
        StoreVersionGateTest::TearDown();
    }
};

INSTANTIATE_TEST_SUITE_P(FileSystems, MoveDatabaseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             // Becomes the last part of the test's name. GoogleTest accepts only
                             // letters, digits and underscores there, so the text can't contain
                             // spaces.
                             return info.param ? "AcrossFileSystems" : "WithinOneFileSystem";
                         });

TEST_P(MoveDatabaseTest, MoveDatabaseMovesEveryFileAsideAndTheNextOpeningStartsEmpty)
{
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // Sixteen SQLite-style pages' worth would add nothing: one block of 4096 equal bytes already
    // lacks the SQLite header, so the file can't be opened as a database, and it is easy to
    // recognise after the move.
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    // A companion file beside the database makes the move deal with more than the main file.
    QFile log(path + QStringLiteral("-wal"));
    ASSERT_TRUE(log.open(QIODevice::WriteOnly));
    log.write("stale");
    log.close();

    TWStoreVersionGate gate(path, versions);
    ASSERT_EQ(gate.run(nullptr), TWStoreVersionGate::Outcome::GoOn);
    foundation::Error storeError;
    ASSERT_FALSE(openCurrent(&storeError));
    const foundation::Error error = gate.errorForFailedStoreAddition(storeError);

    // Taken after the failed opening, since SQLite may create or remove companion files while it
    // tries. What exists at this point is what must turn up in the folder aside.
    QMap<QString, QByteArray> before;
    for (const QString &file : StoreFiles::constituentPaths(path))
        if (QFileInfo::exists(file))
            before.insert(QFileInfo(file).fileName(), contents(file));
    ASSERT_EQ(before.value(QStringLiteral("Library.bramblylibrary3")), QByteArray(4096, 'x'));

    TWStoreVersionGate::Outcome reopened{};
    // Runs a second gate from within the recovery, when the new document is asked for. GoOn there
    // shows that the path is already usable by then. The lambda refers to locals, which is fine
    // because attemptRecovery below calls it while they are alive.
    ui->onNewDocument = [&] { reopened = TWStoreVersionGate(path, versions).run(nullptr); };
    ui->locations = {chosenFolder()};
    // Index 0 is Move Database… here, as this error has no Update… button in front of it. True
    // means that the recovery succeeded.
    EXPECT_TRUE(error.attemptRecovery(0));
    EXPECT_EQ(ui->prompts.last(), u"Move Database");
    const QString aside =
        QDir(chosenFolder())
            .filePath(QStringLiteral("Brambly Library 3 database that couldn’t be opened (2024-05-01 12-30)"));
    for (auto file = before.cbegin(); file != before.cend(); ++file)
        EXPECT_EQ(contents(QDir(aside).filePath(file.key())), file.value()) << file.key().toStdString();
    // Must come before openCurrent, which creates a new database at the same path. A log left
    // behind would end up beside that new file under the matching name.
    for (const QString &file : StoreFiles::constituentPaths(path))
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_EQ(ui->newDocuments, 1);
    EXPECT_EQ(reopened, TWStoreVersionGate::Outcome::GoOn);
    foundation::Error error2;
    auto context = openCurrent(&error2);
    ASSERT_TRUE(context) << error2.debugDescription().toStdString();
    EXPECT_TRUE(context->executeFetchRequest(FetchRequest(QStringLiteral("Medium")), &error2).isEmpty());
}

TEST_F(StoreVersionGateTest, MoveDatabaseCancelledOrWithoutAFolderKeepsTheFiles)
{
    QFile garbage(path);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("not a database");
    garbage.close();
    // Fetched directly, with no gate and no failed opening before it: the block needs nothing but
    // the path.
    const foundation::RecoveryBlock move = TWStoreVersionGate::errorRecoveryBlockToMoveDatabaseAside(path);
    // Cancelled, then a folder that already exists.
    QDir(chosenFolder()).mkdir(QStringLiteral("Brambly Library 3 database that couldn’t be opened (2024-05-01 12-30)"));
    ui->locations = {QString(), chosenFolder()};
    EXPECT_FALSE(move());
    EXPECT_FALSE(move());
    EXPECT_TRUE(QFileInfo(path).isFile());
    // Neither attempt presents an error. False is the block's sign that nothing moved, and no new
    // document is requested.
    EXPECT_TRUE(ui->presented.isEmpty());
    EXPECT_EQ(ui->newDocuments, 0);
}

TEST_F(StoreVersionGateTest, LibraryThatCannotBeCreatedHandsBackTheStoreErrorAndPreparesAReport)
{
    // No store is written, so the path doesn't exist. There is nothing to move aside, and the
    // error comes back as it is, without the wrapping and the recovery buttons, while a report
    // mail is opened.
    TWStoreVersionGate gate(path, versions);
    const foundation::Error storeError(foundation::CocoaErrorDomain, 513,
                                       {{foundation::LocalizedDescriptionKey, QStringLiteral("No permission.")}});
    EXPECT_EQ(gate.errorForFailedStoreAddition(storeError), storeError);
    ASSERT_EQ(ui->opened.size(), 1);
    EXPECT_TRUE(QUrl::fromPercentEncoding(ui->opened.first().toEncoded())
                    .contains(u"addPersistentStore error, database does not exist"));
}

// Python's urllib is the reference for the escaping every mail program undoes.
QStringList pythonQuoted(const QStringList &texts)
{
    QProcess python;
    // The texts travel as JSON over standard input and output, so quotes, line breaks and
    // characters outside ASCII need no shell or command-line escaping. Passing safe replaces
    // urllib's default, which would leave "/" unescaped.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, urllib.parse\n"
                                 "texts = json.load(sys.stdin)\n"
                                 "json.dump([urllib.parse.quote(t, safe='!*()') for t in texts], sys.stdout)\n")});
    python.write(QJsonDocument(QJsonArray::fromStringList(texts)).toJson());
    // json.load reads up to the end of its input, so without this the script would wait until the
    // timeout.
    python.closeWriteChannel();
    // An empty list stands for failure: Python could not be started, took over 30 seconds or
    // exited with an error. The caller detects it by the size.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {};
    QStringList quoted;
    for (const QJsonValue &value : QJsonDocument::fromJson(python.readAllStandardOutput()).array())
        quoted.append(value.toString());
    return quoted;
}

TEST_F(StoreVersionGateTest, ProblemReportLinkEscapesEveryPartAsPythonDoes)
{
    const QString description = QStringLiteral("migration to v3.2 failed: x");
    const QString body = BKBugReportWindowController::systemInformationString() + QStringLiteral("\n\n") + description;
    const QString subject =
        TWApplication::sharedApplication()->versionNumberString() + QStringLiteral(" - BUG REPORT: ") + description;
    const QString address = BKBugReportWindowController::supportEmailAddress();
    // The groups cover delimiters with a meaning in links, characters not allowed in them,
    // characters that must stay as they are, and text needing several UTF-8 bytes, such as "é",
    // which becomes %C3%A9.
    const QStringList tricky{QStringLiteral("$&+,/:;=?@'# "), QStringLiteral("[]%\"<>\\^`{|}"),
                             QStringLiteral("!*()-_.~AZaz09"), QStringLiteral("é€😀\t\n")};
    // One Python run quotes everything. Results 0 to 2 are the address, subject and body, and
    // tricky[i] is at 3 + i, so seven results are expected. The size is asserted first because the
    // indexing below relies on it.
    const QStringList quoted = pythonQuoted(QStringList{address, subject, body} + tricky);
    ASSERT_EQ(quoted.size(), 3 + tricky.size()) << "python3 failed";

    const QString url = TWStoreVersionGate::bugReportURLAfterFailedMigrationOfDatabaseErrorString(QStringLiteral("x"));
    EXPECT_EQ(url, QStringLiteral("mailto:") + quoted[0] + QStringLiteral("?subject=") + quoted[1] +
                       QStringLiteral("&body=") + quoted[2]);
    for (qsizetype i = 0; i < tricky.size(); ++i)
        EXPECT_EQ(BKBugReportWindowController::percentEscaped(tricky[i]), quoted[3 + i]) << tricky[i].toStdString();
    // What reaches the desktop is the link exactly as built.
    EXPECT_EQ(QUrl::fromEncoded(url.toLatin1()).toEncoded(), url.toLatin1());
}

} // namespace
