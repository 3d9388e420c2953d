/*
 * Decides, before the object store is added, whether this version may open a library database, and
 * what the user is told if not. run reads the file's metadata, compares its model with the current
 * one, and goes on, refuses or ends the application; an older format passes through a consent loop
 * with an optional backup. errorForFailedStoreAddition serves the later step, when adding the
 * store fails, and uses the note run left about an attempted migration. Dialogs, URLs and
 * termination go through a replaceable Interaction.
 */
#include "TWStoreVersionGate.h"

#include "BKBugReportWindowController.h"
#include "ErrorAlert.h"
#include "ErrorPresentation.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteConnection.h"
#include "StoreFiles.h"
#include "StoreMigration.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWApplication.h"
#include "TWApplicationDelegate.h"
#include "TWPermittedLocations.h"
#include "Workspace.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtWidgets/QFileDialog>

namespace {

const QString couldNotBeOpenedDescription = QStringLiteral("The Brambly Library database file couldn’t be opened.");

// The handler lives in a function-local static handed out by reference, so it is built at first
// use and setNewDocumentHandler can replace it in place. It starts empty, and newDocument then
// does nothing.
std::function<void()> &newDocumentHandler()
{
    static std::function<void()> handler;
    return handler;
}

class DesktopInteraction : public TWStoreVersionGate::Interaction {
public:
    int runAlert(const QString &message, const QString &informativeText, const QStringList &buttons) override
    {
        return appkit::runAlert(appkit::AlertStyle::Warning, message, informativeText, buttons);
    }

    QString chooseNewFolderLocation(const QString &proposedName, const QString &prompt) override
    {
        QFileDialog panel;
        panel.setAcceptMode(QFileDialog::AcceptSave);
        panel.setFileMode(QFileDialog::AnyFile);
        // The name is for a new folder; an existing one is refused afterwards, with the reason.
        panel.setOption(QFileDialog::DontConfirmOverwrite);
        panel.setLabelText(QFileDialog::Accept, prompt);
        panel.setWindowTitle(prompt);
        panel.selectFile(proposedName);
        panel.setWindowModality(Qt::ApplicationModal);
        if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
            return {};
        return panel.selectedFiles().first();
    }

    bool presentError(const foundation::Error &error) override
    {
        return foundation::presentErrorApplicationModal(error);
    }

    void terminate() override
    {
        if (TWApplication *application = TWApplication::sharedApplication())
            application->terminate();
    }

    void newDocument() override
    {
        if (newDocumentHandler())
            newDocumentHandler()();
    }

    void openURL(const QUrl &url) override { appkit::openURL(url); }
};

std::shared_ptr<TWStoreVersionGate::Interaction> &currentInteraction()
{
    static std::shared_ptr<TWStoreVersionGate::Interaction> interaction = std::make_shared<DesktopInteraction>();
    return interaction;
}

QString runningVersionString()
{
    if (TWApplication *application = TWApplication::sharedApplication())
        return application->versionNumberString();
    return QString();
}

// A new folder whose parent must already exist.
bool createFolder(const QString &path, foundation::Error *error)
{
    const QFileInfo info(path);
    // The checks run in order, and mkdir makes a single level. For /backups/new this means that
    // /backups must exist and new must not; an existing file or folder of that name is refused
    // rather than filled.
    if (!info.dir().exists() || info.exists() || !QDir().mkdir(path)) {
        if (error)
            *error = foundation::Error(foundation::CocoaErrorDomain, foundation::FileWriteUnknownError,
                                       {{foundation::LocalizedDescriptionKey,
                                         QStringLiteral("The folder “%1” couldn’t be created.").arg(info.fileName())},
                                        {foundation::FilePathErrorKey, path}});
        return false;
    }
    return true;
}

} // namespace

TWStoreVersionGate::Interaction &TWStoreVersionGate::interaction()
{
    return *currentInteraction();
}

void TWStoreVersionGate::setInteraction(std::shared_ptr<Interaction> interaction)
{
    // Passing null brings the desktop dialogs back, so interaction() has an object to dereference
    // in either case.
    currentInteraction() = interaction ? std::move(interaction) : std::make_shared<DesktopInteraction>();
}

void TWStoreVersionGate::setNewDocumentHandler(std::function<void()> handler)
{
    newDocumentHandler() = std::move(handler);
}

TWStoreVersionGate::TWStoreVersionGate(QString databasePath,
                                       std::shared_ptr<const coredata::ModelVersions> modelVersions)
    : m_databasePath(std::move(databasePath)), m_modelVersions(std::move(modelVersions))
{}

QString TWStoreVersionGate::folderNameDateStamp(const QDateTime &time)
{
    // The fields are padded and run from year to minute, so names sort by time. A hyphen parts
    // hour and minute, as the stamp goes into a folder name: five past nine in the morning gives
    // 09-05. Two calls within the same minute give the same stamp.
    return time.toString(QStringLiteral("yyyy-MM-dd HH-mm"));
}

QString TWStoreVersionGate::downloadPageURL()
{
    return QStringLiteral("https://www.bramblykestrane.com/library/download/");
}

// SQLite stores this journal mode in the file, so it outlasts the connection made here. If the
// file can't be opened, the switch is skipped without an error. run calls this only for a file
// that is current or whose upgrade was agreed to.
void TWStoreVersionGate::switchToWriteAheadLogging() const
{
    // The object store opens its files in write-ahead-log mode; an older file is brought there before it reads it.
    if (auto connection =
            coredata::SQLiteConnection::open(m_databasePath, coredata::SQLiteConnection::Mode::ReadWrite, nullptr))
        connection->execute(QStringLiteral("PRAGMA journal_mode = WAL;"));
}

TWStoreVersionGate::Outcome TWStoreVersionGate::run(foundation::Error *error)
{
    if (!QFileInfo(m_databasePath).isFile())
        return Outcome::GoOn;
    // The metadata is read before anything is written, so a file that a newer version wrote and that the user then
    // refuses to touch is left exactly as it was.
    foundation::Error metadataError;
    const QVariantMap metadata = coredata::PersistentStoreCoordinator::metadataForPersistentStoreOfType(
        coredata::SQLiteStoreType, m_databasePath, &metadataError);
    if (metadata.isEmpty()) {
        foundation::logToSystem(
            foundation::stringWithFormat(QStringLiteral("%s Unable to read store metadata during version check:\n%@"),
                                         Q_FUNC_INFO, metadataError.debugDescription()));
        return Outcome::GoOn;
    }
    // Without the shipped models nothing can be judged; the store addition will say what is wrong.
    if (!m_modelVersions)
        return Outcome::GoOn;
    const auto matchingModel = m_modelVersions->modelForStoreMetadata(metadata);
    if (!matchingModel) {
        const QVariant required = metadata.value(TWOldestRequiredAppVersion);
        // The file fits none of the known models. Only a non-empty string under this key leads to
        // a refusal, and its text ends up in the message as the version needed.
        if (required.typeId() == QMetaType::QString && !required.toString().isEmpty()) {
            if (error)
                *error = versionError(required.toString());
            return Outcome::Refused;
        }
        // Adding the store fails and offers to move the file aside.
        return Outcome::GoOn;
    }
    const auto currentModel = m_modelVersions->currentModel();
    // Equal entity hashes mean that the file already has the current format, even if the matching
    // model is another object, so the user isn't asked anything.
    if (matchingModel->entityVersionHashesByName() == currentModel->entityVersionHashesByName()) {
        switchToWriteAheadLogging();
        return Outcome::GoOn;
    }
    foundation::logToSystem(foundation::stringWithFormat(
        QStringLiteral("%s Database isn't current version, will attempt automatic migration."), Q_FUNC_INFO));
    // Whether a migration exists is checked before the consent loop, so nobody is offered a backup
    // and an upgrade that can't be carried out.
    if (!coredata::StoreMigration::canMigrate(*matchingModel, *currentModel, nullptr)) {
        foundation::logToSystem(QStringLiteral("No migration mapping model"));
        const int answer =
            interaction().runAlert(QStringLiteral("There was an issue while updating your database"),
                                   QStringLiteral("Please send this bug report so we can try to fix it!"),
                                   {QStringLiteral("Report bug"), QStringLiteral("Cancel")});
        // Button 0 opens the report, which has to happen before terminate. Either answer ends the
        // application, since the file can't be brought to the current format.
        if (answer == 0)
            sendBugReportAfterFailedMigrationOfDatabaseErrorString(QStringLiteral("No migration mapping model exists"));
        interaction().terminate();
        return Outcome::Terminating;
    }
    const Outcome outcome = runConsentLoop();
    if (outcome == Outcome::GoOn) {
        // The note is for errorForFailedStoreAddition, which sends a bug report for an existing
        // file when it is set. Nothing has been migrated yet at this point. The journal switch
        // comes after the loop, so a backup is copied before this method writes to the file.
        m_migrationAttempted = true;
        switchToWriteAheadLogging();
    }
    return outcome;
}

TWStoreVersionGate::Outcome TWStoreVersionGate::runConsentLoop()
{
    // The values follow the order of the buttons passed to runAlert below; a button moved there
    // must be moved here too.
    enum { BackupAndUpgrade, UpgradeOnly, Quit };
    for (;;) {
        const int answer = interaction().runAlert(
            QStringLiteral("Brambly Library 3.2 uses a new database format."),
            QStringLiteral("This new version will upgrade your library to add new features. If you'd like to be "
                           "extra-safe, we can save a copy of your library in the old format first."),
            {QStringLiteral("Backup and Upgrade"), QStringLiteral("Upgrade Only"), QStringLiteral("Quit")});
        switch (answer) {
        case UpgradeOnly:
            return Outcome::GoOn;
        case BackupAndUpgrade: {
            const QString location = interaction().chooseNewFolderLocation(
                QStringLiteral("Brambly Library 3 database backup (%1)").arg(folderNameDateStamp(interaction().now())),
                QStringLiteral("Save Database"));
            // Cancelling the panel or failing to make the folder leaves the switch, and the loop
            // asks the first question again.
            if (!location.isEmpty() && backUpDatabaseInto(location))
                return Outcome::GoOn;
            break;
        }
        default:
            // Quit, or the alert closed without an answer: the library stays untouched.
            interaction().terminate();
            return Outcome::Terminating;
        }
    }
}

// False means that the folder couldn't be made, and the consent loop then asks again. Once the
// folder exists the result is true, even if the copy failed.
bool TWStoreVersionGate::backUpDatabaseInto(const QString &folder)
{
    foundation::Error error;
    if (!createFolder(folder, &error)) {
        foundation::logToSystem(
            foundation::stringWithFormat(QStringLiteral("Directory creation error: %@"), error.debugDescription()));
        interaction().presentError(error);
        return false;
    }
    const QString destination = QDir(folder).filePath(QFileInfo(m_databasePath).fileName());
    // All files or none: a backup missing its log would be an older library than the user had. A failed backup
    // never blocks the upgrade; the user has seen why.
    if (!coredata::StoreFiles::copyStore(m_databasePath, destination, &error)) {
        foundation::logToSystem(foundation::stringWithFormat(QStringLiteral("Unable to copy file %@ to %@: %@"),
                                                             m_databasePath, folder, error.debugDescription()));
        interaction().presentError(error);
    }
    return true;
}

foundation::Error TWStoreVersionGate::versionError(const QString &requiredVersion) const
{
    const QString databasePath = m_databasePath;
    // The recovery blocks are listed below in the same order as the option titles, so Update goes
    // with this one. This block and quit capture nothing from the gate and can run after it is
    // gone. They return false because the application is ending and the database still isn't
    // usable.
    const foundation::RecoveryBlock update = [] {
        interaction().openURL(QUrl(downloadPageURL()));
        interaction().terminate();
        return false;
    };
    const foundation::RecoveryBlock quit = [] {
        interaction().terminate();
        return false;
    };
    return foundation::Error(
        TWErrorDomain, 1,
        {{foundation::LocalizedDescriptionKey, couldNotBeOpenedDescription},
         {foundation::RecoveryAttempterErrorKey, QVariant::fromValue(TWApplicationDelegate::recoveryAttempter())},
         {foundation::LocalizedRecoverySuggestionErrorKey,
          foundation::stringWithFormat(
              QStringLiteral("Brambly Library version %@ is required to open this file; this is version %@. Download "
                             "the latest version of Brambly Library to use this database, or move this database aside "
                             "and start with an empty collection."),
              requiredVersion, runningVersionString())},
         {foundation::LocalizedRecoveryOptionsErrorKey,
          QStringList{QStringLiteral("Update…"), QStringLiteral("Move Database…"), QStringLiteral("Quit")}},
         {foundation::RecoveryBlocksErrorKey,
          QVariant::fromValue(
              foundation::RecoveryBlocks{update, errorRecoveryBlockToMoveDatabaseAside(databasePath), quit})}});
}

// Builds the error for a store that couldn't be added. wantsError decides only what is returned:
// the bug reports are sent either way, and without it the result is an empty error.
foundation::Error TWStoreVersionGate::errorForFailedStoreAddition(const foundation::Error &storeError,
                                                                  bool wantsError) const
{
    // A missing file leaves nothing to move aside, so the store's own error is passed on without
    // recovery options.
    if (!QFileInfo::exists(m_databasePath)) {
        // Not even a new, empty library could be made.
        sendBugReportAfterFailedMigrationOfDatabaseErrorString(
            QStringLiteral("addPersistentStore error, database does not exist"));
        return wantsError ? storeError : foundation::Error();
    }
    foundation::Error error;
    if (wantsError) {
        QVariantMap userInfo{
            {foundation::LocalizedDescriptionKey, couldNotBeOpenedDescription},
            {foundation::LocalizedRecoverySuggestionErrorKey,
             QStringLiteral("The file must moved aside before Brambly Library can run.")},
            {foundation::UnderlyingErrorKey, QVariant::fromValue(storeError)},
            {foundation::RecoveryAttempterErrorKey, QVariant::fromValue(TWApplicationDelegate::recoveryAttempter())},
            {foundation::LocalizedRecoveryOptionsErrorKey,
             QStringList{QStringLiteral("Move Database…"), QStringLiteral("Quit")}},
            {foundation::RecoveryBlocksErrorKey,
             QVariant::fromValue(foundation::RecoveryBlocks{errorRecoveryBlockToMoveDatabaseAside(m_databasePath), [] {
                                                                interaction().terminate();
                                                                return false;
                                                            }})}};
        if (storeError.userInfo().contains(foundation::LocalizedDescriptionKey))
            userInfo.insert(foundation::LocalizedFailureReasonErrorKey, storeError.localizedDescription());
        error = foundation::Error(TWErrorDomain, 1, userInfo);
    }
    // The report says that a migration failed, so for an existing file it is sent only if run got
    // consent for one. A file that was already current just gets the error.
    if (m_migrationAttempted)
        sendBugReportAfterFailedMigrationOfDatabaseErrorString(
            QStringLiteral("addPersistentStore error, database does exist"));
    return error;
}

// Gives a block that may run long after this call, hence the path captured by value. It returns
// true once the database is out of the way and a new document was asked for, and false when the
// user cancels or a step fails.
foundation::RecoveryBlock TWStoreVersionGate::errorRecoveryBlockToMoveDatabaseAside(const QString &databasePath)
{
    return [databasePath] {
        const QString location = interaction().chooseNewFolderLocation(
            QStringLiteral("Brambly Library 3 database that couldn’t be opened (%1)")
                .arg(folderNameDateStamp(interaction().now())),
            QStringLiteral("Move Database"));
        if (location.isEmpty() || !createFolder(location, nullptr))
            return false;
        const QString destination = QDir(location).filePath(QFileInfo(databasePath).fileName());
        // A missing source file counts as done: with no database at the old place, nothing stands
        // in the way of a new one. Other errors are shown and end the recovery before newDocument
        // is reached.
        foundation::Error error;
        // The database moves last and the files already moved go back when one fails, so no log is ever left
        // beside the place where the new, empty library will be made.
        if (!TWPermittedLocations::moveDatabaseAtURL(databasePath, destination, &error) &&
            error.code() != foundation::FileReadNoSuchFileError) {
            foundation::logToSystem(foundation::stringWithFormat(
                QStringLiteral("Unable to move file %@ to %@: %@"),
                error.userInfo().value(foundation::FilePathErrorKey, databasePath).toString(), location,
                error.debugDescription()));
            interaction().presentError(error);
            return false;
        }
        interaction().newDocument();
        return true;
    };
}

QString TWStoreVersionGate::bugReportURLAfterFailedMigrationOfDatabaseErrorString(const QString &text)
{
    // The description is used twice, in the subject and at the end of the body. With running
    // version 3.2 and no mapping model, the subject reads 3.2 - BUG REPORT: migration to v3.2
    // failed: No migration mapping model exists.
    const QString description = QStringLiteral("migration to v3.2 failed: ") + text;
    const QString body = BKBugReportWindowController::systemInformationString() + QStringLiteral("\n\n") + description;
    const QString subject = foundation::stringWithFormat(QStringLiteral("%@ - %@: %@"), runningVersionString(),
                                                         QStringLiteral("BUG REPORT"), description);
    return BKBugReportWindowController::mailtoURLString(BKBugReportWindowController::supportEmailAddress(), subject,
                                                        body);
}

void TWStoreVersionGate::sendBugReportAfterFailedMigrationOfDatabaseErrorString(const QString &text)
{
    // The string is parsed as an already encoded URL. toLatin1 can't keep characters beyond
    // Latin-1, so such characters must be percent-encoded before they get here.
    interaction().openURL(QUrl::fromEncoded(bugReportURLAfterFailedMigrationOfDatabaseErrorString(text).toLatin1()));
}
