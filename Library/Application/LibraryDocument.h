#pragma once

#include "Document.h"
#include "KeyValueObject.h"
#include "LibraryDocumentInterface.h"
#include "LifetimeOwner.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class BKAutoInvalidation;
class LibraryDocumentAmazonHelper;
class LibraryDocumentHelper;
class LibraryDocumentLoanHelper;
class LibraryDocumentPhotographHelper;
class LibraryDocumentSearchHelper;
class LibraryDocumentSpotlightHelper;
class LibraryDocumentUniqueMediaHelper;
class TWLibraryManagedObjectContext;
class TWManagedITunesRootShelf;
class TWRootSource;
class TWSourceViewController;
class QMessageBox;

namespace coredata {
class ManagedObject;
class PersistentStore;
class PersistentStoreCoordinator;
} // namespace coredata
namespace foundation {
class DebouncedPerform;
class Timer;
} // namespace foundation

// The one document of the application: the user's library. Opening it opens (or creates) the library database
// and the media-library mirror beside it, prepares the object context, the source list's root and the six
// helpers; closing it saves and releases them. It never asks about saving: the context saves by itself, so the
// only thing that may hold up quitting is an operation still running on one of its sources.
// Made by TWDocumentController, which owns it (create it as foundation::Owned<LibraryDocument>). Main thread only.
class LibraryDocument : public appkit::Document,
                        public foundation::KeyValueObject,
                        public foundation::LifetimeOwner,
                        public LibraryDocumentInterface {
    Q_OBJECT
public:
    static inline const QString libraryDocumentType = QStringLiteral("com.bramblykestrane.library3.library");
    static inline const QString libraryFileExtension = QStringLiteral("bramblylibrary3");
    static inline const QString oldestRequiredAppVersion = QStringLiteral("v3.2");

    explicit LibraryDocument(QObject *parent = nullptr);
    ~LibraryDocument() override;

    // Makes and opens the library document; null with the error set (or, when the application is quitting
    // instead, left untouched) when the library can't be opened.
    static std::unique_ptr<LibraryDocument> makeLibraryDocumentOfType(const QString &type, foundation::Error *error);
    // The opening sequence; false when the library can't be opened.
    bool initWithType(const QString &type, foundation::Error *error);

    // Always the library database, whatever the document was opened with.
    QUrl fileURL() const override;
    static QUrl libraryDatabaseURL();
    static QUrl iTunesLibraryDatabaseURL();
    // The application's display name.
    QString displayName() const override;
    bool isEntireFileLoaded() const override { return false; }
    // Edited only while a quit is under way, which makes the termination review ask canCloseDocument.
    bool isDocumentEdited() const override;
    // Answers at once: yes when no operation runs (or the user already chose to quit); otherwise no, and the
    // "Operations are in Progress" sheet asks the user and quits when they agree or the operations end.
    void canCloseDocument(std::function<void(bool shouldClose)> answer) override;
    // Saves and invalidates the helpers once, then closes.
    void close() override;
    // Closing the library window is a request to quit: the same review and sheet apply.
    bool windowShouldClose(QWidget *window) override;
    bool documentIsClosing() const { return m_documentIsClosing; }

    // The document's undo manager (the data model reaches it through LibraryDocumentInterface).
    foundation::UndoManager *undoManager() const override { return &appkit::Document::undoManager(); }
    TWLibraryManagedObjectContext *libraryManagedObjectContext() const override { return m_context.get(); }
    const std::shared_ptr<TWLibraryManagedObjectContext> &sharedLibraryManagedObjectContext() const
    {
        return m_context;
    }
    coredata::PersistentStore *userLibraryStore() const override { return m_userLibraryStore; }
    coredata::PersistentStore *iTunesLibraryStore() const override { return m_iTunesLibraryStore; }
    // The key catalogue and key names; its custom fields are read from the library's metadata on every use.
    const LibraryDocumentMediumKeys *mediumKeys() const override { return m_mediumKeys.get(); }
    std::shared_ptr<TWManagedLibrary> library() const override { return m_library; }
    const std::shared_ptr<TWManagedITunesRootShelf> &iTunesRootShelf() const { return m_iTunesRootShelf; }
    TWRootSource *rootSource() const { return m_rootSource.get(); }

    LibraryDocumentAmazonHelper *amazonHelper() const { return m_amazonHelper.get(); }
    LibraryDocumentLoanHelper *loanHelper() const { return m_loanHelper.get(); }
    LibraryDocumentPhotographHelper *photographHelper() const { return m_photographHelper.get(); }
    LibraryDocumentSearchHelper *searchHelper() const { return m_searchHelper.get(); }
    LibraryDocumentSpotlightHelper *spotlightHelper() const { return m_spotlightHelper.get(); }
    LibraryDocumentUniqueMediaHelper *uniqueMediaHelper() const { return m_uniqueMediaHelper.get(); }
    // In creation order, which is also the order of invalidation.
    QList<LibraryDocumentHelper *> helpers() const;

    // Right-pane controller class name -> whether it is shown expanded.
    QVariantMap &rightPaneIsExpandedByClassName() { return m_rightPaneIsExpandedByClassName; }

    // The source shown in the window ("displayedSource"); observable.
    const std::shared_ptr<TWSourceViewController> &displayedSource() const { return m_displayedSource; }
    void setDisplayedSource(std::shared_ptr<TWSourceViewController> source);
    // The media-type filter the user last chose without being forced to by a change of source.
    QString lastUnforcedFilterMediaType() const;
    void setLastUnforcedFilterMediaType(const QString &mediaType);
    bool sizeDataFromAmazonWasCorrected() const;

    // The sources of the library with an operation running, in source-list order.
    virtual QList<TWSourceViewController *> sourcesWithOperationsInProgress() const;
    // The waiting sheet's informative text.
    QString messageTextForSourcesWithOperationsInProgress(const QList<TWSourceViewController *> &sources) const;
    // Whether the user chose to quit in spite of running operations (or they all ended); never reset.
    static bool quitConfirmed();
    // The waiting sheet while it is shown.
    QMessageBox *operationsInProgressAlert() const;

    // Sample items: the question about the other sample items after one was deleted.
    int promptsToDeleteOtherSampleItems() const { return m_promptsToDeleteOtherSampleItems; }

    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    // Scripting element keys ("...ForAppleScript"): those of the media library go to its source, others to the
    // user's library.
    QVariant valueForUndefinedKey(const QString &key) const override;
    // Ignores scripting element keys; raises for any other unknown key.
    void setValueForUndefinedKey(const QVariant &value, const QString &key) override;

    // What the opening and quitting need from the application; replaceable so tests can answer without one.
    struct ApplicationServices {
        // Asks for access to a folder outside the granted places; the answer is not needed.
        std::function<bool(const QString &path, bool isDirectory, bool writeAccess, const QString &message)>
            requestUserPermissionForPath;
        // Deletes every file of an SQLite database; false when one of them remains.
        std::function<bool(const QUrl &databaseURL)> removeDatabaseAtURL;
        // Asks the application to quit (the termination review runs again).
        std::function<void()> terminate;
        // Whether a quit is under way.
        std::function<bool()> isTerminating;
    };
    static ApplicationServices &applicationServices();
    // Puts the application's own services back.
    static void resetApplicationServices();

protected:
    // Runs once unless the library says it was done; downloaded item dimensions were once stored wrongly.
    virtual void correctSizeDataFromAmazon();
    virtual void promptUserToDeleteOtherSampleItems();
    // The window's part of reacting to object changes.
    virtual void managedObjectContextObjectsDidChange() {}

private:
    bool addStores(const std::shared_ptr<coredata::PersistentStoreCoordinator> &coordinator, foundation::Error *error,
                   QString *iTunesErrorMessage);
    void insertDefaultSortsIfNeeded();
    void startObserving();
    void filterMediaTypeDidChange(const QVariant &oldValue, const QVariant &newValue);
    void operationsTimerFired();
    void operationsAlertDidEnd(bool quitNow);
    void endOperationsAlert();

    std::shared_ptr<TWLibraryManagedObjectContext> m_context;
    std::shared_ptr<coredata::PersistentStoreCoordinator> m_coordinator;
    coredata::PersistentStore *m_userLibraryStore = nullptr;
    coredata::PersistentStore *m_iTunesLibraryStore = nullptr;
    std::shared_ptr<TWManagedLibrary> m_library;
    std::shared_ptr<TWManagedITunesRootShelf> m_iTunesRootShelf;
    std::shared_ptr<TWRootSource> m_rootSource;
    std::unique_ptr<LibraryDocumentMediumKeys> m_mediumKeys;
    std::unique_ptr<LibraryDocumentAmazonHelper> m_amazonHelper;
    std::unique_ptr<LibraryDocumentLoanHelper> m_loanHelper;
    std::unique_ptr<LibraryDocumentPhotographHelper> m_photographHelper;
    std::unique_ptr<LibraryDocumentSearchHelper> m_searchHelper;
    std::unique_ptr<LibraryDocumentSpotlightHelper> m_spotlightHelper;
    std::unique_ptr<LibraryDocumentUniqueMediaHelper> m_uniqueMediaHelper;
    QVariantMap m_rightPaneIsExpandedByClassName;
    std::shared_ptr<TWSourceViewController> m_displayedSource;
    std::vector<std::shared_ptr<BKAutoInvalidation>> m_observers;
    std::unique_ptr<foundation::DebouncedPerform> m_sampleItemsPrompt;
    int m_promptsToDeleteOtherSampleItems = 0;
    bool m_documentIsClosing = false;
    QPointer<QMessageBox> m_operationsAlert; // owned by the library window, which may go first
    std::shared_ptr<foundation::Timer> m_operationsTimer;
};
