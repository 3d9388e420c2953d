#pragma once

#include "CountedSet.h"
#include "Error.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class LibraryDocument;
namespace foundation {
class Exception;
}
class QFileDialog;
class QGridLayout;
class QTemporaryDir;
class QWidget;
class TWLibraryManagedObjectContext;

namespace coredata {
class EntityDescription;
class ManagedObject;
class ManagedObjectContext;
class ManagedObjectModel;
class PersistentStoreCoordinator;
} // namespace coredata

// The shared part of the importers that bring an earlier version's library into the open library: choosing the
// file, opening an earlier store read-only under the model that wrote it, renaming entities and attributes between
// that model and the current one, copying values with undo, and the run itself: one undo group around the whole
// import, the summary of what was scanned, inserted and modified, and the outcome shown to the user. A subclass
// reads in rawImportError. Main thread only.
class TWLibraryAbstractImporter : public std::enable_shared_from_this<TWLibraryAbstractImporter> {
public:
    // What a subclass tells about its earlier version; its class methods of the same names answer these.
    struct VersionDescription {
        // Where the earlier version kept its library; empty when there is no such place.
        std::function<QUrl()> defaultDataFileURL;
        // Further extensions the open panel accepts.
        QSet<QString> otherValidPathExtensions;
        // "1", "2" or "3", shown in texts.
        QString localizedAppVersionString;
    };

    enum class FailureChoice { CreateCrashReport, ContinueAnyway, Quit };
    static constexpr int undoImportReturnCode = 1001;
    // The code, in TWErrorDomain, of a chosen file that is no library of the importer's version.
    static constexpr qint64 notALibraryErrorCode = 1;

    // Everything the run shows or asks outside the library, replaceable so an import runs without a display.
    struct Interaction {
        // The summary sheet: message, informative text and buttons (none: the platform's single default button);
        // `done` gets the return code (1000 for the first button, 1001 for the second).
        std::function<void(QWidget *window, const QString &message, const QString &informativeText,
                           const QStringList &buttons, std::function<void(int returnCode)> done)>
            runSummarySheet;
        // The application-modal critical alert after a failure.
        std::function<FailureChoice(const QString &title, const QString &message, const QStringList &buttons)>
            runFailureAlert;
        // The "Import Complete" notification.
        std::function<void(const QString &title, const QString &informativeText, const QVariantMap &userInfo)>
            scheduleNotification;
        // The user info that lets the notification select the all-owned-items source of the document.
        std::function<QVariantMap(LibraryDocument *document)> notificationUserInfo;
        // Asks for access to a path outside the application's folders; true when granted.
        std::function<bool(const QString &path, bool isDirectory, bool writeAccess, const QString &message)>
            requestPermission;
        // "Quit" in the failure alert: an ordinary quit of the application.
        std::function<void()> quit;
        // "Create Crash Report" in the failure alert.
        std::function<void(const foundation::Exception &exception)> createCrashReport;
        // Presents an error to the user on the document's window.
        std::function<void(LibraryDocument *document, const foundation::Error &error)> presentError;
    };
    static Interaction &interaction();
    // Back to the standard alerts, notification centre and application delegate.
    static void resetInteraction();

    virtual ~TWLibraryAbstractImporter();

    // An importer of the subclass for the document.
    template <class Importer> static std::shared_ptr<Importer> importerWithLibraryDocument(LibraryDocument *document)
    {
        return std::shared_ptr<Importer>(new Importer(document));
    }

    // Whether any importer is inside its run.
    static bool isImportRunning();

    // The default data file when reachable, else an empty URL.
    QUrl defaultDataFileURLIfPresent() const;
    // Imports the default data file at once (the welcome view's road).
    void import();
    // Lets the user choose the file; the run starts later, from the main operation queue.
    void promptForFileAndImport();
    // Whether the open panel enables the entry.
    bool panelShouldEnableURL(const QUrl &url) const;
    // The chosen entry turned into the file to import, unpacking a zip archive into a temporary folder kept for
    // the import; an empty URL when there is nothing to import (the error says why when there is a reason to).
    QUrl dataFileURLForChosenURL(const QUrl &chosen, foundation::Error *error);

    LibraryDocument *libraryDocument() const { return m_libraryDocument; }
    const QUrl &dataFileURL() const { return m_dataFileURL; }
    // Stored with symbolic links along its path resolved.
    void setDataFileURL(const QUrl &url);
    bool isCancelled() const { return m_cancelled; }
    void setCancelled(bool cancelled) { m_cancelled = cancelled; }
    bool isImportFromClean() const { return m_importFromClean; }
    const VersionDescription &versionDescription() const { return m_version; }

    foundation::CountedSet<QString> &scannedSourceObjectCountsByEntityName() { return m_scanned; }
    foundation::CountedSet<QString> &insertedManagedObjectCountsByEntityName() { return m_inserted; }
    foundation::CountedSet<QString> &modifiedManagedObjectCountsByEntityName() { return m_modified; }
    quint64 coverImageErrors() const { return m_coverImageErrors; }
    void setCoverImageErrors(quint64 errors) { m_coverImageErrors = errors; }

    const std::shared_ptr<const coredata::ManagedObjectModel> &destinationModel() const { return m_destinationModel; }
    TWLibraryManagedObjectContext *destinationManagedObjectContext() const;
    const std::shared_ptr<const coredata::ManagedObjectModel> &sourceModel() const { return m_sourceModel; }
    const std::shared_ptr<coredata::ManagedObjectContext> &sourceManagedObjectContext() const
    {
        return m_sourceContext;
    }
    const QString &sourceModelVersionString() const { return m_sourceModelVersionString; }

    // Opens an earlier store read-only under the shipped model that wrote it. The chosen file is never touched:
    // it is copied (with its log) into a temporary folder kept for the import, and the copy is checkpointed and
    // opened.
    bool warmUpDestinationDatabaseAndSourceDatabaseAtURL(const QUrl &url, foundation::Error *error);

    QString sourceEntityNameForDestinationEntityName(const QString &destinationEntityName) const;
    QString sourcePropertyNameForDestinationEntity(const QString &destinationEntityName,
                                                   const QString &destinationPropertyName) const;
    // Source attribute name -> destination attribute name, for the attributes both entities have.
    QList<std::pair<QString, QString>> attributeMappingFromSourceEntity(const coredata::EntityDescription *source,
                                                                        const coredata::EntityDescription *destination);

    // Copies the mapped attribute values through the destination's undoable set; true when any value changed.
    bool copySourceManagedObject(const coredata::ManagedObject &source, coredata::ManagedObject &destination,
                                 const QSet<QString> &skippingDestinationAttributeNames, bool withUndo);
    virtual bool copySourceManagedObject(const coredata::ManagedObject &source, coredata::ManagedObject &destination,
                                         const QList<std::pair<QString, QString>> &attributeMapping,
                                         const QSet<QString> &skippingDestinationAttributeNames, bool withUndo);

    // Each value of the key among the destination's objects of exactly that entity -> the object (the later one
    // when two share a value).
    QHash<QString, std::shared_ptr<coredata::ManagedObject>>
    uniqueValuesOfKey(const QString &key, const QString &destinationEntityName) const;

    // The summary of the counts, as the result sheet shows it; `changedSomething` tells whether anything was
    // inserted or modified.
    static QString summaryText(const foundation::CountedSet<QString> &scanned,
                               const foundation::CountedSet<QString> &inserted,
                               const foundation::CountedSet<QString> &modified, quint64 coverImageErrors,
                               bool *changedSomething);
    // The readable name of an entity, one or many.
    static QString humanReadableEntityName(const QString &entityName, bool plural);

    // The run: permission, the check that the file is a library of this version (a plain error when it is not, and
    // nothing else), the undo group around rawImportError, then the summary or the failure alert.
    void performImport();

protected:
    TWLibraryAbstractImporter(LibraryDocument *document, VersionDescription version);

    // Performs the whole import into the destination context; false with the error on failure.
    virtual bool rawImportError(foundation::Error *error) = 0;

    // Whether the file is a library this importer reads, told from a quick look at it before anything is changed;
    // when it is not, the error (notALibraryError) names the file and what was expected.
    virtual bool isLibraryOfThisVersion(const QUrl &url, foundation::Error *error) const = 0;
    // The error of a file that is no library of this version; `expected` tells the user which file would be.
    foundation::Error notALibraryError(const QUrl &url, const QString &expected) const;
    // The shipped model version that wrote the store at the path, only reading it; empty when it is no store of
    // ours.
    static QString storeModelVersionIdentifier(const QString &path);

    // Adds rows of its own to the open panel's buttons, below "Go to Library … Folder".
    virtual void configureAccessoryViewMatrix(QFileDialog *panel, QGridLayout *matrix)
    {
        Q_UNUSED(panel);
        Q_UNUSED(matrix);
    }

    // A line the summary gives after the counts: what was skipped, or left out by a cancel.
    void addSummaryNote(const QString &note) { m_summaryNotes.append(note); }
    const QStringList &summaryNotes() const { return m_summaryNotes; }

    // A folder that lives as long as the importer, for unpacked and decompressed copies.
    QString temporaryFolderPath(foundation::Error *error);

private:
    void alertDidEnd(int returnCode);
    bool checkpointAndReadMetadata(const QString &path, QVariantMap *metadata, foundation::Error *error);

    QPointer<QObject> m_documentObject;
    LibraryDocument *m_libraryDocument = nullptr;
    VersionDescription m_version;
    QUrl m_dataFileURL;
    bool m_cancelled = false;
    bool m_importFromClean = false;
    foundation::CountedSet<QString> m_scanned, m_inserted, m_modified;
    quint64 m_coverImageErrors = 0;
    std::shared_ptr<const coredata::ManagedObjectModel> m_destinationModel;
    std::shared_ptr<const coredata::ManagedObjectModel> m_sourceModel;
    std::shared_ptr<coredata::PersistentStoreCoordinator> m_sourceCoordinator;
    std::shared_ptr<coredata::ManagedObjectContext> m_sourceContext;
    QString m_sourceModelVersionString;
    QHash<QString, QList<std::pair<QString, QString>>> m_attributeMappings;
    std::unique_ptr<QTemporaryDir> m_temporaryFolder;
    QStringList m_summaryNotes;
};
