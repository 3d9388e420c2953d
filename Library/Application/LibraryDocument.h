#pragma once

#include "Document.h"
#include "KeyValueObject.h"
#include "LibraryDocumentInterface.h"
#include "LifetimeOwner.h"
#include "TWLibraryWindowDocument.h"
#include "TWSourceViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class BKAutoInvalidation;
class LibraryDocumentAmazonHelper;
class LibraryDocumentHelper;
class LibraryDocumentLoanHelper;
class LibraryDocumentPhotographHelper;
class LibraryDocumentSearchHelper;
class LibraryDocumentSpotlightHelper;
class LibraryDocumentUniqueMediaHelper;
class TWCustomFieldDescription;
class TWManagedAbstractMedium;
class TWManagedConceptualMedium;
class TWManagedMediaCreationReason;
class TWManagedPhysicalMedium;
class TWManagedWishlistMedium;
class TWManagedYourShelf;
class TWMediumAttributesPasteboardProxy;
class TWLibraryManagedObjectContext;
class TWManagedITunesRootShelf;
class TWAbstractRightPaneViewController;
class TWDetachedDetailsWindowController;
class TWDocumentWindowController;
class TWRootSource;
class QMessageBox;
class QWidget;

namespace coredata {
class FetchRequest;
class ManagedObject;
class PersistentStore;
class PersistentStoreCoordinator;
} // namespace coredata
namespace appkit {
class PasteboardItem;
enum class DragOperation : unsigned;
} // namespace appkit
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
                        public LibraryDocumentInterface,
                        public TWLibraryWindowDocument {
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
    // The item's photograph from the photograph helper, at least the size; null without one.
    graphics::ImageRef CGImageForMedium(const TWManagedAbstractMedium &medium, const QSize &sizeInPixels,
                                        bool avoidLoadingFullCover) const override;
    // In creation order, which is also the order of invalidation.
    QList<LibraryDocumentHelper *> helpers() const;

    // Right-pane controller class name -> whether it is shown expanded.
    QVariantMap &rightPaneIsExpandedByClassName() { return m_rightPaneIsExpandedByClassName; }

    // The library window. Made once; closing it is a request to quit.
    void makeWindowControllers();
    TWDocumentWindowController *windowController() const { return m_windowController.get(); }
    // The library window once it exists.
    QWidget *windowForSheet() const override;
    // Whether the window is made and wired ("hasLoadedNib", observable).
    bool hasLoadedNib() const { return m_hasLoadedNib; }
    // The side panes ("sourceListCollapsed", "rightPaneCollapsed", observable); setting them animates.
    bool sourceListCollapsed() const;
    void setSourceListCollapsed(bool collapsed);
    bool rightPaneCollapsed() const;
    void setRightPaneCollapsed(bool collapsed);
    // The widths the side panes had when last visible: what they expand back to.
    double lastSourceListVisibleWidth() const { return m_lastSourceListVisibleWidth; }
    double lastRightPaneVisibleWidth() const { return m_lastRightPaneVisibleWidth; }
    // The controller shown in the right-hand pane, one per class for the document's life.
    TWAbstractRightPaneViewController *rightPaneViewController() const { return m_rightPaneViewController; }
    void setRightPaneViewController(TWAbstractRightPaneViewController *controller);
    TWAbstractRightPaneViewController *rightPaneViewControllerForClass(const QString &className);
    // The details window torn off the window, or null.
    TWDetachedDetailsWindowController *detachedDetailsWindowController() const;
    void setDetachedDetailsWindowController(TWDetachedDetailsWindowController *controller);
    // The window's scroll insets and split positions, the selected sources and the pane widths, written with the
    // platform's window state and restored once the window exists.
    void encodeRestorableStateWithCoder(QVariantMap &coder) const;
    void restoreStateWithCoder(const QVariantMap &coder);
    // Schedules the state to be written.
    void invalidateRestorableState();
    // Writes the window state now; what was written last.
    void saveRestorableState() const;
    static QVariantMap savedRestorableState();
    // The clock alert: once per run, for the lookup error that means the computer's clock is wrong.
    foundation::Error willPresentError(const foundation::Error &error) override;
    QMessageBox *clockAlert() const;

    // The source shown in the window ("displayedSource"); observable.
    const std::shared_ptr<TWSourceViewController> &displayedSource() const { return m_displayedSource; }
    void setDisplayedSource(std::shared_ptr<TWSourceViewController> source);
    // The items of the displayed source, and those selected there.
    TWMediaList mediaOnVisibleSource() const;
    TWMediaList selectedMedia() const;
    // The owned items of the library, and the owned copies among them.
    TWMediaList media() const;
    TWMediaList physicalMedia() const;
    // Owned copies carrying the code (EAN, UPC, ISBN or store number); null for an empty code.
    std::optional<TWMediaList> ownedPhysicalMediaMatchingNumericIdentifierString(const QString &code) const;
    // Shows the sources holding the items and selects the items there.
    void revealMedia(const TWMediaList &media, bool makeSourceFirstResponder);

    // TWLibraryWindowDocument
    QStringList libraryDocumentDragTypes() const override;
    void rootSourceStartTrackingDrag(const QDropEvent &drag) override;
    void rootSourceStopTrackingDrag() override;
    void displayedSourceForceEndEditing() override;
    // Menu items of the document's commands.
    bool validateUserInterfaceItem(appkit::UserInterfaceItem &item) override;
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
    // Every owned item created as a sample item.
    static coredata::FetchRequest sampleItemsFetchRequest();
    // The question while it is shown.
    QMessageBox *deleteSampleItemsAlert() const;

    // Item creation. Every new item of the catalogue is made here and ends in one core routine, which ties it to
    // the library and the reason, gives an unidentified item its lookup key, schedules its lookup and makes the
    // creation undoable by UUID. Each answers the new item, or null when nothing was created.
    using YourShelves = QList<std::shared_ptr<TWManagedYourShelf>>;
    using CreationReason = std::shared_ptr<TWManagedMediaCreationReason>;
    // A typed or scanned code; an empty country code means the default marketplace. Beeps at a code that is no
    // identifier.
    std::shared_ptr<TWManagedPhysicalMedium>
    lookupNewUnknownMediumWithNumericIdentifierString(const QString &numericIdentifierString,
                                                      const QString &countryCode, const CreationReason &creationReason);
    std::shared_ptr<TWManagedPhysicalMedium>
    createPhysicalMediumWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                const YourShelves &targetYourShelves,
                                                const CreationReason &creationReason);
    std::shared_ptr<TWManagedPhysicalMedium>
    createPhysicalMediumWithPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy,
                                            const YourShelves &targetYourShelves);
    std::shared_ptr<TWManagedPhysicalMedium>
    createPhysicalMediumToDuplicateMedium(const TWManagedAbstractMedium &medium, const YourShelves &targetYourShelves,
                                          const CreationReason &creationReason);
    std::shared_ptr<TWManagedWishlistMedium>
    createWishlistMediumWithPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy);
    // Null when the dictionary has no store number ("asin").
    std::shared_ptr<TWManagedWishlistMedium>
    createWishlistMediumWithAttributeDictionary(const QVariantMap &attributeDictionary,
                                                const CreationReason &creationReason);

    // Drops on the window, pasted items and opened item files. The window takes address-book cards (each person
    // becomes a friend) and the desktop-search stub files of items (revealed when owned, else offered for
    // adding); other views ask the document what a pasteboard item holds.
    // The window's drag types, vCard then URL (the instance's libraryDocumentDragTypes registers them).
    static QStringList libraryDocumentDragTypeList();
    // The address-book people a card names, each once in order: a card's "X-ABUID:" line, else its "UID:" line
    // (as contacts programs of the desktop write it). Empty without a card.
    static QStringList addressBookPersonUniqueIDsForPasteboardItem(const appkit::PasteboardItem &item);
    // The item the pasteboard item describes, else one per store product linked from its web page or rich text.
    QList<TWMediumAttributesPasteboardProxy>
    mediumAttributesPasteboardProxiesWithPasteboardItem(const appkit::PasteboardItem &item);
    // Whether the pasteboard item may become a cover: not an item, but an image, or a link to an image file or
    // any web address.
    bool canSetCoverImageFromPasteboardItem(const appkit::PasteboardItem *item);
    // Stub files (others are ignored): owned items are revealed, the others offered for adding in a sheet queued
    // after the reveal. False when nothing came of them.
    bool openURLs(const QList<QUrl> &urls);
    // One addition the "add items" sheet makes when accepted.
    using PendingAddition = std::function<void()>;
    // Return code 1 (the default button) runs every addition in order; any other runs none.
    void _addDraggedInItemsAlertDidEnd(QMessageBox *alert, int returnCode, const QList<PendingAddition> &additions);
    // The "add items" sheet while it is shown.
    QMessageBox *addDraggedInItemsAlert() const;
    appkit::DragOperation draggingEntered(const QDropEvent &info) override;
    void draggingExited(const QDropEvent *info);
    bool performDragOperation(const QDropEvent &info) override;
    bool wantsPeriodicDraggingUpdates() const { return false; }
    // Makes the friend source of an address-book person (null when none was made, e.g. already a friend); the
    // friends' subsystem installs it. Null restores none.
    using FriendSourceCreator =
        std::function<std::shared_ptr<TWSourceViewController>(const QString &uniqueID, LibraryDocument *document)>;
    static void setFriendSourceCreator(FriendSourceCreator creator);
    // Shows the document's bookshelf appearance window; the 3-D bookshelf, above this layer, installs it. Null: the
    // menu item does nothing.
    using BookshelfAppearanceWindowShower = std::function<void(LibraryDocument *document)>;
    static void setBookshelfAppearanceWindowShower(BookshelfAppearanceWindowShower shower);

    // Custom fields of the library, kept in the library's metadata: field key -> description, read anew on every
    // call. Replacing them without undo only stores; with undo it also clears the values of deleted fields in
    // every owned item and names the step after what changed. Both post TWCustomAttributesDidChangeNotification.
    using CustomAttributesDictionary = QMap<QString, std::shared_ptr<TWCustomFieldDescription>>;
    static inline const QString TWCustomAttributesDidChangeNotification =
        QStringLiteral("TWCustomAttributesDidChangeNotification");
    CustomAttributesDictionary customAttributesDictionary() const;
    void setCustomAttributesDictionary(const CustomAttributesDictionary &dictionary);
    void setCustomAttributesDictionary(const CustomAttributesDictionary &dictionary, bool withUndo);

    // Field value completion: the values the attribute a text control edits has in other items, for the word
    // being typed. The control is known by the key path of its value binding and whether it is a multi-line
    // field; `partialWordStart`/`partialWordLength` are the range of the partial word in `text`. Always sets
    // the selected index to -1, so nothing is inserted until the user picks a completion.
    QStringList controlTextViewCompletions(const QString &valueBindingKeyPath, bool controlIsMultiLineField,
                                           const QString &text, qsizetype partialWordStart, qsizetype partialWordLength,
                                           qsizetype *indexOfSelectedItem);
    // The same for a widget bound with appkit::KeyValueBinding; multi-line fields are wrapping text edits.
    QStringList controlTextViewCompletions(const QWidget *control, const QString &text, qsizetype partialWordStart,
                                           qsizetype partialWordLength, qsizetype *indexOfSelectedItem);
    // The observed key path of the widget's value binding; null when it has none.
    static QString valueBindingKeyPathOfControl(const QWidget *control);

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

public slots:
    // The commands of the main menu that the document takes.
    void createNewItemManually(QObject *sender);
    void activateSearchDisplayingInformativeText(QObject *sender);
    void selectSearchField(QObject *sender);
    void toggleSourceListExpanded(QObject *sender);
    void toggleRightPaneExpanded(QObject *sender);
    void toggleDetachedDetailsWindow(QObject *sender);
    // The bookshelf appearance window, made on first use and kept while the document lives.
    void showBookshelfAppearanceWindow(QObject *sender);
    void showCustomAttributesSheet(QObject *sender);
    // Starts a new user shelf: editing mode with the "add shelf" entry selected.
    void selectYourShelfGhostSource(QObject *sender);
    // Bring an earlier version's library in, or write the library for an earlier version or another copy.
    void importFromVersion1(QObject *sender);
    void importFromVersion2(QObject *sender);
    void importFromVersion3(QObject *sender);
    void exportToApplication(QObject *sender);
    void exportToLibrary1_5(QObject *sender);
    void exportToLibrary3(QObject *sender);

protected:
    // Follows the resizing of the window's split view.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Runs once unless the library says it was done; downloaded item dimensions were once stored wrongly.
    virtual void correctSizeDataFromAmazon();
    virtual void promptUserToDeleteOtherSampleItems();
    // The window's part of reacting to object changes.
    virtual void managedObjectContextObjectsDidChange() {}

private:
    bool addStores(const std::shared_ptr<coredata::PersistentStoreCoordinator> &coordinator, foundation::Error *error,
                   QString *iTunesErrorMessage);
    void insertDefaultSortsIfNeeded();
    void selectGhostSource(TWSourceViewController *ghostSource);
    void startObserving();
    void filterMediaTypeDidChange(const QVariant &oldValue, const QVariant &newValue);
    void operationsTimerFired();
    void operationsAlertDidEnd(bool quitNow);
    void endOperationsAlert();
    std::shared_ptr<TWManagedConceptualMedium>
    _createConceptualMediumWithEntityName(const QString &entityName, const QVariantMap &attributeDictionary,
                                          const CreationReason &creationReason);
    void _deleteSampleItemsAlertDidEnd(int returnCode);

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
    QPointer<QMessageBox> m_deleteSampleItemsAlert;
    bool m_documentIsClosing = false;
    QPointer<QMessageBox> m_operationsAlert; // owned by the library window, which may go first
    std::shared_ptr<foundation::Timer> m_operationsTimer;

    // The window.
    void windowControllerDidLoadNib();
    void windowDidShowFirstTime();
    void addFavoriteSourcesToMainMenu();
    void setPaneCollapsed(int divider, bool collapsed);
    void splitViewWillResizeSubviews();
    void splitViewDidResizeSubviews();
    void showClockAlert();
    std::unique_ptr<TWDocumentWindowController> m_windowController;
    bool m_hasLoadedNib = false;
    bool m_windowWasShown = false;
    bool m_animatingPane = false;
    QVariantMap m_pendingRestorableState;
    double m_lastSourceListVisibleWidth = 0;
    double m_lastRightPaneVisibleWidth = 0;
    std::map<QString, std::unique_ptr<TWAbstractRightPaneViewController>> m_rightPaneViewControllersByClassName;
    TWAbstractRightPaneViewController *m_rightPaneViewController = nullptr;
    std::unique_ptr<TWDetachedDetailsWindowController> m_detachedDetailsWindowController;
    std::shared_ptr<BKAutoInvalidation> m_sourceForDisplayObserver;
    std::shared_ptr<BKAutoInvalidation> m_rightPaneViewControllerClassObserver;
    std::vector<std::shared_ptr<BKAutoInvalidation>> m_windowObservers;
    std::unique_ptr<foundation::DebouncedPerform> m_restorableStateSave;
    QPointer<QMessageBox> m_clockAlert;
    QPointer<QMessageBox> m_addDraggedInItemsAlert;
    bool m_showedExpiredRequestAlertOnceThisSession = false;
};
