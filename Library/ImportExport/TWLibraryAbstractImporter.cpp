/*
 * Brings the contents of another library file into the open document as one step that can be
 * undone. A run starts either from import(), which takes the version's usual data file, or from
 * promptForFileAndImport(), which lets the user pick a file, a folder or a zip archive; both end
 * in performImport(). That method checks the file, leaves the transfer itself to rawImportError(),
 * and then shows a summary or undoes everything. The transfer can lean on the helpers here: one
 * opens a private read-only copy of the source store, others map source names to destination
 * names, copy attributes and index existing objects. What the user sees goes through one shared,
 * replaceable set of callbacks, and a shared counter keeps two imports from overlapping.
 */
#include "TWLibraryAbstractImporter.h"

#include "BKUndoable.h"
#include "ErrorAlert.h"
#include "Exception.h"
#include "FetchRequest.h"
#include "LibraryDocument.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "ModelVersions.h"
#include "ObjectModel.h"
#include "OperationQueue.h"
#include "PersistentStoreCoordinator.h"
#include "SQLiteStore.h"
#include "StoreFiles.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWAnimatedVisibleRowRangeTableView.h"
#include "TWApplicationDelegate.h"
#include "TWCatalogueMediaTypes.h"
#include "TWExceptionHandler.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedObjectContext.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPendingUserWorkToken.h"
#include "TWRootSource.h"
#include "TWSourceUserNotificationInfo.h"
#include "UndoManager.h"
#include "UserNotification.h"
#include "UserNotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <sqlite3.h>

namespace {

// Raised by performImport() once the file has been accepted and lowered at its end;
// isImportRunning() reads it. It is a plain int without a lock, so it belongs to the thread that
// runs the imports.
int runningImportCount = 0;

// Keeps importers alive while their result sheet is open.
QList<std::shared_ptr<TWLibraryAbstractImporter>> &keepAliveImporters()
{
    // performImport() appends the importer before it opens the result sheet, and alertDidEnd()
    // takes it out again. An importer added without that second call would stay in memory until
    // the application ends.
    static QList<std::shared_ptr<TWLibraryAbstractImporter>> importers;
    return importers;
}

QString localized(const char *text)
{
    // The literals are decoded as UTF-8 because some of them hold typographic quotes and dashes,
    // which have to match the keys of the string table exactly.
    return foundation::localizedString(QString::fromUtf8(text));
}

const QString supportAddress = QStringLiteral("support@bramblykestrane.com");

// Builds the callbacks used in normal running. performImport() tests most of them for being empty
// before the call, so a replacement set may leave those out.
TWLibraryAbstractImporter::Interaction standardInteraction()
{
    TWLibraryAbstractImporter::Interaction interaction;
    interaction.runSummarySheet = [](QWidget *window, const QString &message, const QString &informativeText,
                                     const QStringList &buttons, std::function<void(int)> done) {
        auto *alert = new QMessageBox(QMessageBox::Information, message, message, QMessageBox::NoButton, window);
        alert->setInformativeText(informativeText);
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // The buttons are kept in the order of their titles, because the position of the clicked
        // one becomes the return code.
        QList<QAbstractButton *> added;
        for (const QString &title : buttons)
            added.append(alert->addButton(title, QMessageBox::AcceptRole));
        // This OK button is deliberately not put in the list: a click on it is then not found and
        // gives 1000, the same code as the first titled button.
        if (added.isEmpty())
            alert->addButton(QMessageBox::Ok);
        QObject::connect(alert, &QMessageBox::finished, alert, [alert, added, done = std::move(done)](int) {
            // With the titles "OK" and "Undo Import", a click on the second has index 1 and
            // reports 1001. Closing the sheet without a listed button gives index -1 and reports
            // 1000, so dismissing it counts as the first choice.
            const qsizetype index = added.indexOf(alert->clickedButton());
            done(index < 0 ? 1000 : 1000 + int(index));
        });
        alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        // open() returns at once, so the done callback runs after performImport() has already
        // returned. This is why the importer has to be kept alive separately until then.
        alert->open();
    };
    // Unlike the summary sheet this one blocks in exec() and returns the choice directly. The
    // titles are read by position: crash report, continue, quit. A list that is too short gives
    // buttons with empty titles instead of a failure.
    interaction.runFailureAlert = [](const QString &title, const QString &message, const QStringList &buttons) {
        QMessageBox alert(QMessageBox::Critical, title, title);
        alert.setInformativeText(message);
        QAbstractButton *crashReport = alert.addButton(buttons.value(0), QMessageBox::AcceptRole);
        alert.addButton(buttons.value(1), QMessageBox::RejectRole);
        QAbstractButton *quit = alert.addButton(buttons.value(2), QMessageBox::DestructiveRole);
        alert.setDefaultButton(qobject_cast<QPushButton *>(crashReport));
        alert.exec();
        if (alert.clickedButton() == crashReport)
            return TWLibraryAbstractImporter::FailureChoice::CreateCrashReport;
        if (alert.clickedButton() == quit)
            return TWLibraryAbstractImporter::FailureChoice::Quit;
        // Reached for the middle button and for closing the alert in any other way, so the
        // application goes on unless the user picked something else.
        return TWLibraryAbstractImporter::FailureChoice::ContinueAnyway;
    };
    interaction.scheduleNotification = [](const QString &title, const QString &text, const QVariantMap &userInfo) {
        usernotifications::UserNotification notification;
        notification.title = title;
        notification.informativeText = text;
        notification.userInfo = userInfo;
        usernotifications::UserNotificationCenter::defaultUserNotificationCenter().scheduleNotification(notification);
    };
    // A click on the notification shows the library's own shelf, where the imported items are.
    interaction.notificationUserInfo = [](LibraryDocument *document) {
        // Each step of the chain may be null, for instance without a document. The result is then
        // an empty map, and the notification carries no target.
        TWRootSource *root = document ? document->rootSource() : nullptr;
        TWLibraryHeaderSource *header = root ? root->libraryHeaderSource() : nullptr;
        TWAllOwnedItemsShelfSourceViewController *allOwnedItems = header ? header->allOwnedItemsSource() : nullptr;
        if (!allOwnedItems)
            return QVariantMap();
        TWSourceUserNotificationInfo info;
        info.sourcePersistentIdentifier = allOwnedItems->sourcePersistentIdentifier();
        return info.dictionary();
    };
    interaction.requestPermission = [](const QString &path, bool isDirectory, bool writeAccess,
                                       const QString &message) {
        // Without an application delegate there is nobody to ask, and the answer is true.
        TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate();
        return !delegate ||
               delegate->runModalSessionRequestingUserPermissionForPath(path, isDirectory, writeAccess, message);
    };
    interaction.quit = [] { QCoreApplication::quit(); };
    // The report is written as for an exception nobody caught, and the application goes on.
    interaction.createCrashReport = [](const foundation::Exception &exception) {
        TWExceptionHandler::handleUncaughtException(std::make_exception_ptr(exception));
    };
    interaction.presentError = [](LibraryDocument *document, const foundation::Error &error) {
        if (document)
            document->presentError(error);
        else
            appkit::runErrorAlert(error);
    };
    return interaction;
}

// Folds a log lying beside the store into it and removes the log, so the store is one file. Results are ignored:
// a store that can't be checkpointed is still read as it is.
void checkpointStoreFile(const QString &path)
{
    sqlite3 *database = nullptr;
    // The open flags leave out SQLITE_OPEN_CREATE, so a wrong path fails here instead of leaving
    // an empty database behind.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &database, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_exec(database, "PRAGMA journal_mode = WAL;", nullptr, nullptr, nullptr);
        // Zero tells SQLite not to keep the log file when the last connection leaves it. It has to
        // be set before the switch to DELETE below, since that switch is what writes the log back
        // into the database and removes it.
        int persistentWAL = 0;
        sqlite3_file_control(database, "main", SQLITE_FCNTL_PERSIST_WAL, &persistentWAL);
        sqlite3_exec(database, "PRAGMA journal_mode = DELETE;", nullptr, nullptr, nullptr);
    }
    // SQLite usually hands out a connection even when opening fails, so it is closed on both
    // paths; closing a null pointer does nothing.
    sqlite3_close(database);
}

} // namespace

// Returns a reference to the one shared set, so a caller can swap a single callback in place. The
// change holds for every importer until resetInteraction() puts the standard set back.
TWLibraryAbstractImporter::Interaction &TWLibraryAbstractImporter::interaction()
{
    static Interaction current = standardInteraction();
    return current;
}

void TWLibraryAbstractImporter::resetInteraction()
{
    interaction() = standardInteraction();
}

// The document is stored twice: m_documentObject is what the methods here test for null, and
// m_libraryDocument is what they then call. Keep that order in new code, since the second is used
// without a test of its own.
TWLibraryAbstractImporter::TWLibraryAbstractImporter(LibraryDocument *document, VersionDescription version)
    : m_documentObject(document), m_libraryDocument(document), m_version(std::move(version)),
      m_destinationModel(TWLibraryManagedObjectContext::managedObjectModel())
{
    // Tables that animate their rows hold back while an import runs.
    static const bool tablesAsk = [] {
        TWAnimatedVisibleRowRangeTableView::setImportRunningQuery(&TWLibraryAbstractImporter::isImportRunning);
        return true;
    }();
    Q_UNUSED(tablesAsk);
}

TWLibraryAbstractImporter::~TWLibraryAbstractImporter()
{
    // The source objects go before the store they came from.
    m_sourceContext.reset();
    m_sourceCoordinator.reset();
}

bool TWLibraryAbstractImporter::isImportRunning()
{
    return runningImportCount > 0;
}

// Gives an empty URL in three cases: the version has no function for a default place, that
// function returns an empty URL, or no file exists there.
QUrl TWLibraryAbstractImporter::defaultDataFileURLIfPresent() const
{
    if (!m_version.defaultDataFileURL)
        return {};
    const QUrl url = m_version.defaultDataFileURL();
    return !url.isEmpty() && QFileInfo::exists(url.toLocalFile()) ? url : QUrl();
}

void TWLibraryAbstractImporter::setDataFileURL(const QUrl &url)
{
    if (url.isEmpty() || !url.isLocalFile()) {
        m_dataFileURL = url;
        return;
    }
    // Links in the path are resolved, so later steps work with the real file. canonicalFilePath()
    // is empty for a file that does not exist; the URL is then kept as given, so that an error can
    // still name it.
    const QString canonical = QFileInfo(url.toLocalFile()).canonicalFilePath();
    m_dataFileURL = canonical.isEmpty() ? url : QUrl::fromLocalFile(canonical);
}

// Null once there is no document, so callers check the result before using it.
TWLibraryManagedObjectContext *TWLibraryAbstractImporter::destinationManagedObjectContext() const
{
    return m_documentObject ? m_libraryDocument->libraryManagedObjectContext() : nullptr;
}

// The folder is created on first use and then shared by the unpacked archive and the copies of the
// source store. QTemporaryDir deletes it with its contents when the importer goes, so paths inside
// it must not outlive the importer.
QString TWLibraryAbstractImporter::temporaryFolderPath(foundation::Error *error)
{
    if (!m_temporaryFolder)
        m_temporaryFolder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/BramblyImport-XXXXXX"));
    if (!m_temporaryFolder->isValid()) {
        if (error)
            *error = foundation::Error(TW::TWErrorDomain, 0,
                                       {{foundation::LocalizedDescriptionKey, m_temporaryFolder->errorString()}});
        // Dropping the failed folder lets the next call try again. This has to come after the
        // error text has been read from it.
        m_temporaryFolder.reset();
        return {};
    }
    return m_temporaryFolder->path();
}

void TWLibraryAbstractImporter::import()
{
    // Records that the run uses the default file; promptForFileAndImport() sets the flag to false
    // for a file the user picked.
    m_importFromClean = true;
    // The URL may be empty here when no default file exists. The run still goes on, and the check
    // in performImport() reports it.
    setDataFileURL(defaultDataFileURLIfPresent());
    performImport();
}

// Decides which entries the user may pick. Extensions are compared with case, so "XML" does not
// match "xml".
bool TWLibraryAbstractImporter::panelShouldEnableURL(const QUrl &url) const
{
    if (!url.isLocalFile())
        return false;
    const QFileInfo info(url.toLocalFile());
    // Folders stay enabled so that the user can browse into them. For a path that does not exist,
    // a name without an extension is taken to be a folder.
    if (info.exists() ? info.isDir() : info.suffix().isEmpty())
        return true;
    const QString defaultExtension =
        m_version.defaultDataFileURL ? QFileInfo(m_version.defaultDataFileURL().toLocalFile()).suffix() : QString();
    const QString extension = info.suffix();
    if ((!defaultExtension.isEmpty() && extension == defaultExtension) ||
        m_version.otherValidPathExtensions.contains(extension))
        return true;
    // An archive named after the data file, such as "Library Media Data.xml.zip".
    const QString withoutLastExtension = info.completeBaseName();
    // For "Library Media Data.xml.zip" the complete base name is "Library Media Data.xml", which
    // ends in ".xml" and passes. The last extension is not looked at here, so "Data.xml.old"
    // passes as well.
    return !defaultExtension.isEmpty() && withoutLastExtension.endsWith(QLatin1Char('.') + defaultExtension);
}

// Turns the user's choice into the data file to read: a folder is searched for the version's usual
// file name, a zip archive is unpacked, and anything else is returned unchanged. An empty result
// with no error set means that nothing suitable was found, and the caller then stays silent.
QUrl TWLibraryAbstractImporter::dataFileURLForChosenURL(const QUrl &chosen, foundation::Error *error)
{
    const QFileInfo info(chosen.toLocalFile());
    if (info.isDir()) {
        if (!m_version.defaultDataFileURL)
            return {};
        const QString name = QFileInfo(m_version.defaultDataFileURL().toLocalFile()).fileName();
        const QString candidate = QDir(info.filePath()).filePath(name);
        return QFileInfo::exists(candidate) ? QUrl::fromLocalFile(candidate) : QUrl();
    }
    if (info.suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        return chosen;

    const QString folder = temporaryFolderPath(error);
    if (folder.isEmpty())
        return {};
    // Built before unpacking because two failures below share it: unzip failing, and the archive
    // not holding the expected item.
    const foundation::Error decompressionError(
        TW::TWErrorDomain, 0,
        {{foundation::LocalizedDescriptionKey,
          foundation::stringWithFormat(localized("Could not decompress the file \u201c%@\u201d."), info.fileName())}});
    // An argument list, no shell: the archive's name is never interpreted.
    QProcess unzip;
    // The option -o overwrites without asking. A question from unzip would have no one to answer
    // it and the wait below has no time limit, so it could hang forever. The option -qq suppresses
    // the listing.
    unzip.start(QStringLiteral("/usr/bin/unzip"),
                {QStringLiteral("-oqq"), QStringLiteral("-d"), folder, info.absoluteFilePath()});
    // The wait also returns false when the program could not be started. Every exit code other
    // than 0 counts as failure, including those unzip uses for mere warnings.
    if (!unzip.waitForFinished(-1) || unzip.exitStatus() != QProcess::NormalExit || unzip.exitCode() != 0) {
        if (error)
            *error = decompressionError;
        return {};
    }
    // The expected item must be a real file or folder inside the folder: an archive may carry links to anywhere.
    const QString itemPath = QDir(folder).filePath(info.completeBaseName());
    const QFileInfo item(itemPath);
    // The temporary folder may itself be reached through a link, as on systems where the temporary
    // directory is one. Comparing against its canonical path keeps that from being mistaken for an
    // item that leads outside.
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    if (!item.exists() || item.isSymLink() ||
        item.canonicalFilePath() != QDir(canonicalFolder).filePath(item.fileName())) {
        if (error)
            *error = decompressionError;
        return {};
    }
    return QUrl::fromLocalFile(itemPath);
}

// Shows the file panel and returns at once; the import follows from the panel's finished handler.
// The importer must be owned by a shared_ptr, because the handler holds it through
// shared_from_this().
void TWLibraryAbstractImporter::promptForFileAndImport()
{
    m_importFromClean = false;
    QWidget *window = m_documentObject ? m_libraryDocument->windowForSheet() : nullptr;
    auto *panel = new QFileDialog(window);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is required, since the folder button below is added to its grid layout and a
    // native panel offers no such layout.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setLabelText(QFileDialog::Accept, localized("Import"));
    panel->setWindowTitle(foundation::stringWithFormat(localized("Import from Library %@ Files or Backups"),
                                                       m_version.localizedAppVersionString));
    const QUrl defaultURL = m_version.defaultDataFileURL ? m_version.defaultDataFileURL() : QUrl();
    if (const QUrl present = defaultDataFileURLIfPresent(); !present.isEmpty())
        panel->setDirectory(QFileInfo(present.toLocalFile()).absolutePath());
    panel->setFileMode(QFileDialog::ExistingFile);
    // The folder shortcut, except for version 3 whose file has no place of its own.
    if (m_version.localizedAppVersionString != QLatin1String("3") && !defaultURL.isEmpty()) {
        if (auto *grid = qobject_cast<QGridLayout *>(panel->layout())) {
            auto *button = new QPushButton(
                foundation::stringWithFormat(localized("Go to Library %@ Folder"), m_version.localizedAppVersionString),
                panel);
            const QString folder = QFileInfo(defaultURL.toLocalFile()).absolutePath();
            QObject::connect(button, &QPushButton::clicked, panel, [panel, folder] { panel->setDirectory(folder); });
            // The button goes in a new row below the existing ones; a column span of -1 stretches
            // it to the right edge of the grid.
            grid->addWidget(button, grid->rowCount(), 0, 1, -1, Qt::AlignLeft);
            configureAccessoryViewMatrix(panel, grid);
        }
    }
    // The panel's completion holds the importer until the run is queued.
    auto self = shared_from_this();
    QObject::connect(panel, &QFileDialog::finished, panel, [panel, self](int result) {
        if (result != QDialog::Accepted || panel->selectedUrls().isEmpty())
            return;
        foundation::Error error;
        const QUrl dataFile = self->dataFileURLForChosenURL(panel->selectedUrls().constFirst(), &error);
        if (dataFile.isEmpty()) {
            if (!error.isNull() && interaction().presentError)
                interaction().presentError(self->libraryDocument(), error);
            // Reached with or without an error. A folder that lacks the expected file sets none,
            // so the panel just closes and nothing is imported.
            return;
        }
        self->setDataFileURL(dataFile);
        // The run is queued instead of called here, so that this handler can return before the
        // import puts up windows of its own.
        foundation::OperationQueue::mainQueue().addOperationWithBlock([self] { self->performImport(); });
    });
    panel->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    panel->open();
}

// The description shows just the file's name, while the full path travels under FilePathErrorKey.
// The text in `expected` becomes the recovery suggestion.
foundation::Error TWLibraryAbstractImporter::notALibraryError(const QUrl &url, const QString &expected) const
{
    return foundation::Error(
        TW::TWErrorDomain, notALibraryErrorCode,
        {{foundation::LocalizedDescriptionKey,
          foundation::stringWithFormat(localized("\u201c%@\u201d is not a Brambly Library %@ library."),
                                       QFileInfo(url.toLocalFile()).fileName(), m_version.localizedAppVersionString)},
         {foundation::LocalizedRecoverySuggestionErrorKey, expected},
         {foundation::FilePathErrorKey, url.toLocalFile()}});
}

// An empty result covers both a file whose metadata can't be read and a store that fits none of
// the known model versions. The error is dropped, so a caller can't tell the two apart.
QString TWLibraryAbstractImporter::storeModelVersionIdentifier(const QString &path)
{
    foundation::Error error;
    const QVariantMap metadata = coredata::SQLiteStore::metadataForStoreAtPath(path, &error, true);
    if (metadata.isEmpty())
        return {};
    const std::shared_ptr<coredata::ModelVersions> versions =
        coredata::ModelVersions::loadFromFolder(TWLibraryManagedObjectContext::managedObjectModelFolder(), &error);
    return versions ? versions->versionIdentifierForStoreMetadata(metadata) : QString();
}

bool TWLibraryAbstractImporter::checkpointAndReadMetadata(const QString &path, QVariantMap *metadata,
                                                          foundation::Error *error)
{
    // This writes to the file, so the path must be that of a copy. It comes before the metadata is
    // read, so that changes still sitting in the log are part of what is read.
    checkpointStoreFile(path);
    *metadata =
        coredata::PersistentStoreCoordinator::metadataForPersistentStoreOfType(coredata::SQLiteStoreType, path, error);
    return !metadata->isEmpty();
}

// Copies the user's store to the temporary folder, finds the model it was written with, and opens
// the copy in a context of its own. On success the source model, its version string, the
// coordinator and the context are all set, and the name mapping methods depend on that version
// string. Some failures return false without setting an error; performImport() fills in a general
// message for a failed import whose error is null.
bool TWLibraryAbstractImporter::warmUpDestinationDatabaseAndSourceDatabaseAtURL(const QUrl &url,
                                                                                foundation::Error *error)
{
    m_destinationModel = TWLibraryManagedObjectContext::managedObjectModel();
    if (!url.isLocalFile())
        return false;

    // The user's file is never written: its copy is checkpointed and opened.
    const QString folder = temporaryFolderPath(error);
    if (folder.isEmpty())
        return false;
    // The number of files already in the folder goes into the name: with two files there, "Old.db"
    // is copied to "source-2-Old.db". A later copy of a file with the same name thus doesn't land
    // on an earlier one.
    const QString copyPath =
        QDir(folder).filePath(QStringLiteral("source-") + QString::number(QDir(folder).entryList(QDir::Files).count()) +
                              QLatin1Char('-') + QFileInfo(url.toLocalFile()).fileName());
    if (!coredata::StoreFiles::copyStore(url.toLocalFile(), copyPath, error))
        return false;

    QVariantMap metadata;
    if (!checkpointAndReadMetadata(copyPath, &metadata, error))
        return false;

    foundation::Error modelError;
    const std::shared_ptr<coredata::ModelVersions> versions =
        coredata::ModelVersions::loadFromFolder(TWLibraryManagedObjectContext::managedObjectModelFolder(), &modelError);
    const std::shared_ptr<coredata::ManagedObjectModel> model =
        versions ? versions->modelForStoreMetadata(metadata) : nullptr;
    // No known model version fits the store. The reason went into modelError, so the caller's
    // error is still null here.
    if (!model)
        return false;
    // The factories are removed on a copy, so the model that was loaded is left unchanged. Source
    // objects are then plain managed objects whose values are read by key.
    std::shared_ptr<coredata::ManagedObjectModel> plainModel = model->copy();
    // No application class runs for source objects.
    for (const coredata::EntityDescription *entity : plainModel->entities())
        plainModel->setObjectFactory(entity->managedObjectClassName(), nullptr);
    m_sourceModel = plainModel;
    // This identifier is the key under which the destination model's user info lists the former
    // names, so it must be set before any name is mapped.
    m_sourceModelVersionString = plainModel->versionIdentifier();

    m_sourceCoordinator = std::make_shared<coredata::PersistentStoreCoordinator>(m_sourceModel);
    coredata::PersistentStoreCoordinator::StoreOptions options;
    // The source is only read, so the store is opened in a way that keeps the source context from
    // saving to it.
    options.readOnly = true;
    if (!m_sourceCoordinator->addPersistentStore(coredata::SQLiteStoreType, copyPath, options, error))
        return false;
    m_sourceContext =
        std::make_shared<coredata::ManagedObjectContext>(coredata::ManagedObjectContext::ConcurrencyType::MainQueue);
    m_sourceContext->setPersistentStoreCoordinator(m_sourceCoordinator);
    return true;
}

// The destination model carries the renames: an entity's user info may hold the source version's
// identifier as a key and the name used in that version as its value. If the destination entity
// "New" lists "Old" under the identifier, the result is "Old". With no such entry, or for an
// unknown entity, the name is taken to be unchanged.
QString TWLibraryAbstractImporter::sourceEntityNameForDestinationEntityName(const QString &destinationEntityName) const
{
    const coredata::EntityDescription *entity =
        m_destinationModel ? m_destinationModel->entity(destinationEntityName) : nullptr;
    const QString renamed = entity ? entity->userInfo().value(m_sourceModelVersionString).toString() : QString();
    return renamed.isEmpty() ? destinationEntityName : renamed;
}

// The same lookup one level down, on the property's user info. The entity is given by its
// destination name, not by its source name.
QString TWLibraryAbstractImporter::sourcePropertyNameForDestinationEntity(const QString &destinationEntityName,
                                                                          const QString &destinationPropertyName) const
{
    const coredata::EntityDescription *entity =
        m_destinationModel ? m_destinationModel->entity(destinationEntityName) : nullptr;
    const coredata::PropertyDescription *property =
        entity ? entity->propertiesByName().value(destinationPropertyName) : nullptr;
    const QString renamed = property ? property->userInfo().value(m_sourceModelVersionString).toString() : QString();
    return renamed.isEmpty() ? destinationPropertyName : renamed;
}

// Pairs each destination attribute with its source name, source first. The result is cached for
// the importer's life under the two entity names alone, so one importer is meant for one source
// model version.
QList<std::pair<QString, QString>>
TWLibraryAbstractImporter::attributeMappingFromSourceEntity(const coredata::EntityDescription *source,
                                                            const coredata::EntityDescription *destination)
{
    if (!source || !destination)
        return {};
    // The separator keeps different pairs apart: without it, "AB" with "C" and "A" with "BC" would
    // share one key.
    const QString cacheKey = source->name() + QLatin1Char('\r') + destination->name();
    if (auto cached = m_attributeMappings.constFind(cacheKey); cached != m_attributeMappings.constEnd())
        return *cached;
    QList<std::pair<QString, QString>> mapping;
    for (const coredata::AttributeDescription *attribute : destination->attributes()) {
        QString sourceName = attribute->userInfo().value(m_sourceModelVersionString).toString();
        if (sourceName.isEmpty())
            sourceName = attribute->name();
        // Attributes the source entity lacks are left out of the mapping, so a copy leaves them at
        // whatever the destination object already holds.
        if (source->attribute(sourceName))
            mapping.append({sourceName, attribute->name()});
    }
    m_attributeMappings.insert(cacheKey, mapping);
    return mapping;
}

// Looks up the cached mapping from the two objects' entities and passes it on. Use the other
// overload to supply a mapping of your own.
bool TWLibraryAbstractImporter::copySourceManagedObject(const coredata::ManagedObject &source,
                                                        coredata::ManagedObject &destination,
                                                        const QSet<QString> &skippingDestinationAttributeNames,
                                                        bool withUndo)
{
    return copySourceManagedObject(source, destination,
                                   attributeMappingFromSourceEntity(source.entity(), destination.entity()),
                                   skippingDestinationAttributeNames, withUndo);
}

// Copies the mapped attributes one by one and returns whether at least one of them really changed,
// so that a caller can tell a modified object from a duplicate. The names to skip are destination
// names. Relationships are not copied, since the standard mapping holds attributes alone.
bool TWLibraryAbstractImporter::copySourceManagedObject(const coredata::ManagedObject &source,
                                                        coredata::ManagedObject &destination,
                                                        const QList<std::pair<QString, QString>> &attributeMapping,
                                                        const QSet<QString> &skippingDestinationAttributeNames,
                                                        bool withUndo)
{
    bool changed = false;
    // Null for an object that is not a BKUndoable. Its values are then set by key, and withUndo
    // has no effect on them.
    auto *undoable = dynamic_cast<BKUndoable *>(&destination);
    for (const auto &[sourceName, destinationName] : attributeMapping) {
        if (skippingDestinationAttributeNames.contains(destinationName))
            continue;
        const QVariant value = source.valueForKey(sourceName);
        // An equal value is no change, not even an empty one that the undoable set would turn into its default.
        const QVariant before = destination.valueForKey(destinationName);
        if (before == value)
            continue;
        if (undoable) {
            // A missing value the set turns into what the attribute already holds (an empty text, a default
            // country) changed nothing either.
            if (undoable->setValue(value, destinationName, withUndo))
                changed |= destination.valueForKey(destinationName) != before;
        } else {
            destination.setValueForKey(value, destinationName);
            changed = true;
        }
    }
    return changed;
}

// Indexes the library's existing objects by one attribute, so that a match can be found without a
// fetch for each imported object. The result is empty without a document, and a failed fetch is
// not reported.
QHash<QString, std::shared_ptr<coredata::ManagedObject>>
TWLibraryAbstractImporter::uniqueValuesOfKey(const QString &key, const QString &destinationEntityName) const
{
    QHash<QString, std::shared_ptr<coredata::ManagedObject>> result;
    TWLibraryManagedObjectContext *context = destinationManagedObjectContext();
    if (!context)
        return result;
    coredata::FetchRequest request(destinationEntityName);
    // Objects of derived entities are left out; they need a call with their own entity name.
    request.setIncludesSubentities(false);
    foundation::Error error;
    // Inserting replaces an earlier entry, so of several objects with the same value the last one
    // fetched stays. Objects without a value all share the empty string as their key, so at most
    // one of them is kept.
    for (const std::shared_ptr<coredata::ManagedObject> &object : context->executeFetchRequest(request, &error))
        result.insert(object->valueForKey(key).toString(), object);
    return result;
}

// The entity name itself is the key; singular and plural forms come from two separate string
// tables.
QString TWLibraryAbstractImporter::humanReadableEntityName(const QString &entityName, bool plural)
{
    return foundation::localizedString(entityName, plural ? QStringLiteral("humanReadablePluralEntityNames")
                                                          : QStringLiteral("humanReadableEntityNames"));
}

// Writes one sentence for each scanned entity. With 10 scanned, 3 inserted and 1 modified it reads
// "Out of 10 ... in the imported file, 3 were new, one was different." An entity that was inserted
// but not counted as scanned does not appear, nor does it count as a change.
QString TWLibraryAbstractImporter::summaryText(const foundation::CountedSet<QString> &scanned,
                                               const foundation::CountedSet<QString> &inserted,
                                               const foundation::CountedSet<QString> &modified,
                                               quint64 coverImageErrors, bool *changedSomething)
{
    QString summary;
    bool changed = false;
    for (const QString &entityName : scanned) {
        const long s = long(scanned.countForObject(entityName));
        const long i = long(inserted.countForObject(entityName));
        const long m = long(modified.countForObject(entityName));
        // The previous sentence already ends in a line break, so this second one leaves a blank
        // line between the entities.
        if (!summary.isEmpty())
            summary += QLatin1Char('\n');
        summary += foundation::stringWithFormat(localized("Out of %ld %@ in the imported file, "), s,
                                                humanReadableEntityName(entityName, s != 1));
        if (i == 0 && m == 0) {
            summary += localized("all were duplicates and were skipped");
        } else {
            if (i > 0) {
                // The test against the total comes first: a single scanned object that is new
                // gives "all were new", not "one was new".
                summary += i == s   ? localized("all were new")
                           : i == 1 ? localized("one was new")
                                    : foundation::stringWithFormat(localized("%ld were new"), i);
            }
            if (m > 0) {
                if (i > 0)
                    summary += QStringLiteral(", ");
                summary += m == s   ? localized("all were different")
                           : m == 1 ? localized("one was different")
                                    : foundation::stringWithFormat(localized("%ld were different"), m);
            }
            changed = true;
        }
        summary += QStringLiteral(".\n");
    }
    // Corrupted covers add a warning but don't count as a change, so on their own they don't bring
    // up the undo button.
    if (coverImageErrors != 0)
        summary += foundation::stringWithFormat(
            localized("\nWARNING: %ld cover images were corrupted and did not get imported.\n"),
            long(coverImageErrors));
    if (changedSomething)
        *changedSomething = changed;
    return summary;
}

// Runs the whole import: checks, the transfer inside one undo group, then either notification and
// summary or undo and failure alert. It expects the data file URL to be set. From the point where
// the counter is raised, every path has to reach the end of the method.
void TWLibraryAbstractImporter::performImport()
{
    if (!m_documentObject)
        return;
    // The progress panel of a running import pumps the event loop; an import started from there waits its turn.
    if (isImportRunning()) {
        foundation::logToSystem(QStringLiteral("An import is already running; this one was not started."));
        if (interaction().presentError)
            interaction().presentError(
                m_libraryDocument,
                foundation::Error(
                    TW::TWErrorDomain, 0,
                    {{foundation::LocalizedDescriptionKey,
                      localized("Another import is still running. Please try again when it has ended.")}}));
        return;
    }
    // Holds the importer for the whole run, since windows shown on the way can run the event loop
    // and release other references to it.
    const std::shared_ptr<TWLibraryAbstractImporter> self = shared_from_this();
    Interaction &ui = interaction();
    const QString version = m_version.localizedAppVersionString;
    if (ui.requestPermission)
        ui.requestPermission(m_dataFileURL.toLocalFile(), false, false,
                             localized("Brambly Library is requesting access to import items."));
    // A wrong file is the user's slip, not a failed import: it is said plainly and nothing else happens.
    if (foundation::Error notALibrary; !isLibraryOfThisVersion(m_dataFileURL, &notALibrary)) {
        if (ui.presentError)
            ui.presentError(m_libraryDocument, notALibrary);
        return;
    }
    // The token spans the run in two stages: invalidateIdleSleep() is called as soon as the data
    // work is done, invalidate() at the very end, after a failure alert has been answered.
    const std::shared_ptr<TWPendingUserWorkToken> token = TWPendingUserWorkToken::tokenWithReasonFormat(
        QStringLiteral("%@ importing from %@"), QStringLiteral("Version %1 importer").arg(version),
        m_dataFileURL.toString());
    // The matching decrement is on the last lines. A return added in between would leave
    // isImportRunning() true and refuse every later import.
    ++runningImportCount;

    foundation::UndoManager *undoManager = m_libraryDocument->undoManager();
    // The import is a step of its own: what this pass of the event loop recorded before it is closed first, so
    // that undoing the import (or a failed import) takes nothing else with it.
    if (undoManager->groupsByEvent() && undoManager->groupingLevel() == 1)
        undoManager->endUndoGrouping();
    undoManager->beginUndoGrouping();
    // A second level keeps the import's group open while the progress panel runs event-loop passes: the end of a
    // pass closes the pass's own group, which is then the one at the first level.
    undoManager->beginUndoGrouping();
    foundation::Error error;
    bool succeeded = false;
    // An Exception leaves succeeded at false and becomes an ordinary error, so the undo groups are
    // still closed below and the failure path handles both cases.
    try {
        succeeded = rawImportError(&error);
    } catch (const foundation::Exception &exception) {
        error = foundation::Error(TW::TWErrorDomain, 0, {{foundation::LocalizedDescriptionKey, exception.reason()}});
    }
    // From here on a failed import has an error with a text, which the log entry and the alert
    // rely on.
    if (!succeeded && error.isNull())
        error = foundation::Error(TW::TWErrorDomain, 0,
                                  {{foundation::LocalizedDescriptionKey, localized("The file could not be read.")}});
    bool changedSomething = false;
    // Built for a failed import too, where it opens the alert's message and shows how far the run
    // came.
    QString summary = summaryText(m_scanned, m_inserted, m_modified, m_coverImageErrors, &changedSomething);
    for (const QString &note : std::as_const(m_summaryNotes))
        summary += QLatin1Char('\n') + note + QLatin1Char('\n');
    // The name is set while the import's groups are still open, so that it belongs to this step.
    // Two ends then match the two begins above.
    undoManager->setActionName(foundation::stringWithFormat(localized("Import from Version %@"), version));
    undoManager->endUndoGrouping();
    undoManager->endUndoGrouping();
    token->invalidateIdleSleep();

    if (succeeded) {
        // The notification counts inserted objects of this one entity, so its number can be lower
        // than what the summary lists over all entities.
        const QString physicalMedium = TWMediumEntityName;
        if (ui.scheduleNotification)
            ui.scheduleNotification(localized("Import Complete"),
                                    foundation::stringWithFormat(localized("Added %lu items."),
                                                                 qulonglong(m_inserted.countForObject(physicalMedium))),
                                    ui.notificationUserInfo ? ui.notificationUserInfo(m_libraryDocument)
                                                            : QVariantMap());
        // An import that changed nothing passes no titles. The standard sheet then shows its plain
        // OK button, and undoing is not offered.
        const QStringList buttons =
            changedSomething ? QStringList{localized("OK"), localized("Undo Import")} : QStringList();
        // This has to come before the sheet opens: once this method returns, the list keeps the
        // importer for the sheet's callback.
        keepAliveImporters().append(self);
        if (ui.runSummarySheet)
            ui.runSummarySheet(m_libraryDocument->windowForSheet(),
                               foundation::stringWithFormat(localized("Version %@ File Imported"), version), summary,
                               buttons, [self](int returnCode) { self->alertDidEnd(returnCode); });
        else
            alertDidEnd(1000);
    } else {
        // A failed import leaves the library as it was: everything it recorded is undone and the result saved.
        if (undoManager->canUndo())
            undoManager->undo();
        if (TWLibraryManagedObjectContext *context = destinationManagedObjectContext()) {
            context->processPendingChanges();
            foundation::Error saveError;
            context->save(&saveError);
        }
        // Errors of the application's own domain already carry a readable text. Others, such as
        // validation errors from a save, are put into simpler words first.
        const QString description = error.domain() == TW::TWErrorDomain
                                        ? error.localizedDescription()
                                        : TWManagedObjectContext::simplifiedDescriptionFromValidationError(error);
        foundation::logToSystem(QStringLiteral("error importing v%1 file: %2").arg(version, description));
        // The translated text stops in the middle of a sentence, and the address and the
        // description are appended outside it. A translation therefore has to end where the
        // address can follow.
        const QString message =
            foundation::stringWithFormat(
                localized(
                    "%@\nWe encountered an error importing your Brambly Library %@ data \u2013 but don't worry, we "
                    "didn't modify it.\n\nHere is the debugging information. Please report this part to "),
                summary, version) +
            QStringLiteral("<") + supportAddress + QStringLiteral(">:\n\n ") + description;
        // The order of the three titles must match the positions the alert reads them by. Without
        // an alert callback the application simply goes on.
        const FailureChoice choice =
            ui.runFailureAlert
                ? ui.runFailureAlert(
                      foundation::stringWithFormat(localized("Version %@ Library Import Failed"), version), message,
                      {localized("Create Crash Report"), localized("Continue Anyway"), localized("Quit")})
                : FailureChoice::ContinueAnyway;
        if (choice == FailureChoice::CreateCrashReport && ui.createCrashReport) {
            ui.createCrashReport(foundation::Exception(
                foundation::stringWithFormat(QStringLiteral("Error while importing file from v%@"), version),
                description));
        } else if (choice == FailureChoice::Quit && ui.quit) {
            ui.quit();
        }
    }

    // The failure alert has been answered by now, so no import could start while it was open.
    // After a success the standard sheet is still open at this point, and the counter no longer
    // covers it.
    --runningImportCount;
    token->invalidate();
}

// Ends the importer's life after the result sheet. Since performImport() closed the import as one
// group, a single undo() takes all of it back; any other return code just lets go of the importer.
void TWLibraryAbstractImporter::alertDidEnd(int returnCode)
{
    // Removing the importer from the list may drop the last other reference to it, so this one
    // keeps it valid until the method returns.
    const std::shared_ptr<TWLibraryAbstractImporter> self = shared_from_this();
    if (returnCode == undoImportReturnCode && m_documentObject)
        m_libraryDocument->undoManager()->undo();
    keepAliveImporters().removeAll(self);
}
