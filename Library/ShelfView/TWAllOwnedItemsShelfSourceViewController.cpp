// The Library shelf: its shelf objects, its answers to the source list and the welcome view of an empty library.
// The database export and the sample library have files of their own.

#include "TWAllOwnedItemsShelfSourceViewController.h"

// The shelf's header declares inline accessors of these views; their types must be complete here.
#include "ArrayController.h"
#include "TWSceneKitBookshelfView.h"
#include "TWShelfChartsView.h"
#include "TWWhyNoMediaView.h"

#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "LibraryDocumentSearchHelper.h"
#include "NotificationCenter.h"
#include "Predicate.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWExpectImageNamed.h"
#include "TWLibraryV1Importer.h"
#include "TWLibraryV2Importer.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWScanPaneViewController.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

#include <typeinfo>

// Ties the shelf to one root shelf: the constructor limits the fetch to that shelf's items and
// keeps a shelf object for each native media type, and the later answers draw on that state. The
// active media type filter decides which shelf object stands for the source, with the root shelf's
// as the fallback. For the user's empty library populateWhyNoMediaView sets up a welcome view
// whose buttons come back to the shelf through the view's delegate. The import flag, the scan pane
// and the search popover are named as key paths, so a change in one of them can bring the welcome
// view up or take it down.
TWAllOwnedItemsShelfSourceViewController::TWAllOwnedItemsShelfSourceViewController(
    TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> shelf)
    : TWShelfSourceViewController(parentSource, shelf)
{
    // 1.0 stands for "no copy running": an export sets 0 when it starts and 1.0 again when it
    // completes. It is set ahead of the early return, so a shelf without a root shelf reports the
    // same idle value.
    m_normalizedProgress = 1.0;
    if (!shelf)
        return;
    // %K takes the key and %@ the object, so the predicate reads rootShelf = this shelf. It keeps
    // the items of other root shelves, such as a friend's, out of this one.
    setMediaFetchPredicate(foundation::Predicate::predicateWithFormat(
        QStringLiteral("%K = %@"), {QStringLiteral("rootShelf"), foundation::objectValue(shelf)}));
    // Fetching before inserting means that reopening a library finds the type shelves it already
    // has instead of adding a second set. The hash is filled here and is what shelfManagedObject()
    // looks the filter type up in.
    for (const QString &mediaType : allPossibleMediaTypes())
        m_allMediaOfATypeShelvesByMediaType.insert(
            mediaType, TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<TWManagedAllMediaOfATypeShelf>(
                           shelf, {{QStringLiteral("mediaType"), mediaType}}));
    // Saved sorts may name custom fields removed since the library was last open; repairing them is no user action.
    sanitizeSavedSortsAfterCustomAttributesChangeWithUndo(false);

    // The block outlives this scope in the notification center, so it holds the shelf through a
    // QPointer and does nothing once the shelf is gone. Passing the document as the sender limits
    // it to changes in this library. Unlike the repair above, this one follows a change made while
    // the library is open, and therefore asks for undo.
    if (LibraryDocument *document = libraryDocument()) {
        const QPointer<TWAllOwnedItemsShelfSourceViewController> self(this);
        m_customAttributesForSavedSortsObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocument::TWCustomAttributesDidChangeNotification, document,
            [self](const foundation::Notification &) {
                // The saved sorts are the document's: one Library shelf repairs them, not the media library's,
                // which derives from this class (and is not yet itself while this constructor runs).
                if (self && typeid(*self) == typeid(TWAllOwnedItemsShelfSourceViewController))
                    self->sanitizeSavedSortsAfterCustomAttributesChangeWithUndo(true);
            });
    }
}

TWAllOwnedItemsShelfSourceViewController::~TWAllOwnedItemsShelfSourceViewController()
{
    // The token stays 0 when the constructor returned early or found no document; then there is
    // nothing to remove.
    if (m_customAttributesForSavedSortsObserver)
        foundation::NotificationCenter::defaultCenter().removeObserver(m_customAttributesForSavedSortsObserver);
}

const QStringList &TWAllOwnedItemsShelfSourceViewController::allPossibleMediaTypes()
{
    return TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
}

TWSourcePersistentIdentifier TWAllOwnedItemsShelfSourceViewController::sourcePersistentIdentifier() const
{
    return foundation::stringWithFormat(QStringLiteral("%@/OwnedItems"), rootShelfIdentifier());
}

QString TWAllOwnedItemsShelfSourceViewController::title() const
{
    return foundation::localizedString(QStringLiteral("Library"));
}

QIcon TWAllOwnedItemsShelfSourceViewController::icon() const
{
    const QImage image = TWExpectImageNamed::imageNamed(QStringLiteral("Library Template"), true);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

TWDragOperationMask TWAllOwnedItemsShelfSourceViewController::dragOperationMaskForMediumPasteboardProxy(
    const TWMediumAttributesPasteboardProxy &proxy) const
{
    // A search result, a wished-for item or an item known by its attributes becomes a new item; items of this
    // document are already somewhere in the library.
    return proxy.referencedPhysicalMedium() ? TWDragOperationNone : TWDragOperationCopy;
}

TWMediaList TWAllOwnedItemsShelfSourceViewController::mediaThatCanBeDeletedInMedia(const TWMediaList &media) const
{
    return mediaOnSourceInMedia(media);
}

std::shared_ptr<TWManagedShelf> TWAllOwnedItemsShelfSourceViewController::shelfManagedObject() const
{
    // "Library, showing only books" sorts and lays out as the books shelf does.
    const QString type = filterMediaType();
    // value() gives a null pointer for a type that has no entry, so an unknown filter type falls
    // through to the root shelf's object instead of returning null.
    if (!type.isEmpty())
        if (const auto shelf = m_allMediaOfATypeShelvesByMediaType.value(type))
            return shelf;
    // Null when the source object is missing or is not a shelf, so callers have to check the
    // result.
    return std::dynamic_pointer_cast<TWManagedShelf>(sourceManagedObject());
}

// --- The welcome view ---

QStringList TWAllOwnedItemsShelfSourceViewController::shelfSourceKeyPathsAffectingWhyNoMediaView() const
{
    // These are the inputs populateWhyNoMediaView() reads beyond those of the base class. A new
    // condition there needs its key path here, or the view will not follow it. The two document
    // paths start at the "libraryDocument" key that valueForKey() answers.
    return TWShelfSourceViewController::shelfSourceKeyPathsAffectingWhyNoMediaView() +
           QStringList{QStringLiteral("runningImportFromWhyNoMediaView"),
                       QStringLiteral("libraryDocument.searchHelper.popoverIsVisible"),
                       QStringLiteral("libraryDocument.rightPaneCollapsed")};
}

// True means the view has been filled in, false that none is wanted now. The early checks come
// first because an import or a fetch can leave media() empty for a while although items are on
// their way.
bool TWAllOwnedItemsShelfSourceViewController::populateWhyNoMediaView()
{
    // The import shows its own progress; the welcome view would offer it again. Items still being read are no
    // empty library.
    if (m_runningImportFromWhyNoMediaView || isFetchingMedia())
        return false;
    LibraryDocument *document = libraryDocument();
    // Comparing with the document's own library keeps the welcome to the user's shelf. An empty
    // shelf of any other root, the mirrored media library's included, gets the base class's answer
    // below.
    if (media().isEmpty() && document && document->library() && rootShelfManagedObject() == document->library()) {
        // The scan pane and the search results are what the welcome view leads to; it steps aside for them.
        const bool searchPopoverIsVisible = document->searchHelper() && document->searchHelper()->popoverIsVisible();
        // With an empty library, a collapsed pane and no popover the welcome view shows; opening
        // either one returns false at once, without falling back to the base class's message.
        if (!document->rightPaneCollapsed() || searchPopoverIsVisible)
            return false;
        configureWhyNoMediaViewForWelcomeShelf();
        return true;
    }
    return TWShelfSourceViewController::populateWhyNoMediaView();
}

void TWAllOwnedItemsShelfSourceViewController::configureWhyNoMediaViewForWelcomeShelf()
{
    // The view may be filled in more than once as the observed values change, so the old buttons
    // go first; otherwise each pass would add another set.
    TWWhyNoMediaView *view = whyNoMediaView();
    if (!view)
        return;
    view->removeAllButtons();
    view->setDelegate(this);
    view->setMessageText(foundation::localizedString(QStringLiteral("Welcome to Brambly Library 3")));
    // An empty URL means no data file of that version was found, so each flag tells whether there
    // is something to import.
    const bool hasVersion2Library = !TWLibraryV2Importer::defaultDataFileURLIfPresent().isEmpty();
    const bool hasVersion1Library = !TWLibraryV1Importer::defaultDataFileURLIfPresent().isEmpty();
    view->setInformativeText(hasVersion1Library || hasVersion2Library
                                 ? foundation::localizedString(QStringLiteral("Welcome What's New"))
                                 : QString());

    // Wraps a plain function so that a button holds no pointer to the shelf: the shelf is the
    // delegate passed in when the button is pressed, and a null delegate or one of another class
    // does nothing. The lambdas given to it must stay without captures, or they no longer convert
    // to the function pointer.
    const auto action = [](void (*run)(TWAllOwnedItemsShelfSourceViewController &)) {
        return [run](QObject *delegate) {
            if (auto *shelf = qobject_cast<TWAllOwnedItemsShelfSourceViewController *>(delegate))
                run(*shelf);
        };
    };
    // At most one import is offered. When both earlier libraries exist, the version 2 button is
    // added and version 1 is not mentioned.
    if (hasVersion2Library)
        view->addButtonWithTitle(
            foundation::localizedString(QStringLiteral("Import library from Brambly Library 2")),
            action([](TWAllOwnedItemsShelfSourceViewController &shelf) { shelf.importFromWhyNoMediaView(2); }));
    else if (hasVersion1Library)
        view->addButtonWithTitle(
            foundation::localizedString(QStringLiteral("Import library from Brambly Library 1")),
            action([](TWAllOwnedItemsShelfSourceViewController &shelf) { shelf.importFromWhyNoMediaView(1); }));
    view->addButtonWithTitle(foundation::localizedString(QStringLiteral("Start with a small sample library")),
                             action([](TWAllOwnedItemsShelfSourceViewController &shelf) { shelf.loadSampleLibrary(); }));
    // Offered only where there is a camera to scan with.
    if (TWScanPaneViewController::hasVideoCaptureDevice())
        view->addButtonWithTitle(foundation::localizedString(QStringLiteral("Scan items by barcode")),
                                 action([](TWAllOwnedItemsShelfSourceViewController &shelf) {
                                     // Expanding the pane also changes
                                     // "libraryDocument.rightPaneCollapsed", one of the key paths
                                     // above, and populateWhyNoMediaView() then answers false.
                                     if (LibraryDocument *document = shelf.libraryDocument())
                                         document->setRightPaneCollapsed(false);
                                 }));
    view->addButtonWithTitle(foundation::localizedString(QStringLiteral("Search for items by title or author")),
                             action([](TWAllOwnedItemsShelfSourceViewController &shelf) {
                                 if (LibraryDocument *document = shelf.libraryDocument())
                                     document->activateSearchDisplayingInformativeText(&shelf);
                             }));
}

void TWAllOwnedItemsShelfSourceViewController::setRunningImportFromWhyNoMediaView(bool running)
{
    // Observers follow the flag by this string, so it has to match the one in
    // shelfSourceKeyPathsAffectingWhyNoMediaView() and in valueForKey().
    changeValueIfDifferent(QStringLiteral("runningImportFromWhyNoMediaView"), m_runningImportFromWhyNoMediaView,
                           running);
}

void TWAllOwnedItemsShelfSourceViewController::importFromWhyNoMediaView(int version)
{
    // The flag is raised before import() is called and lowered after it returns, and while it is
    // up populateWhyNoMediaView() declines.
    if (version == 1 && libraryDocument()) {
        setRunningImportFromWhyNoMediaView(true);
        TWLibraryAbstractImporter::importerWithLibraryDocument<TWLibraryV1Importer>(libraryDocument())->import();
        setRunningImportFromWhyNoMediaView(false);
        return;
    }
    if (version == 2 && libraryDocument()) {
        setRunningImportFromWhyNoMediaView(true);
        TWLibraryAbstractImporter::importerWithLibraryDocument<TWLibraryV2Importer>(libraryDocument())->import();
        setRunningImportFromWhyNoMediaView(false);
        return;
    }
    // Reached for any version other than 1 or 2, and also for those two when the shelf has no
    // document: version 2 without one logs "import not available (version 2)".
    foundation::logToSystem(
        foundation::stringWithFormat(QStringLiteral("import not available (version %ld)"), qint64(version)));
}

// --- Key-value coding ---

QVariant TWAllOwnedItemsShelfSourceViewController::valueForKey(const QString &key) const
{
    if (key == u"runningImportFromWhyNoMediaView")
        return m_runningImportFromWhyNoMediaView;
    if (key == u"normalizedProgress")
        return m_normalizedProgress;
    // Reached by the welcome view's key paths.
    if (key == u"libraryDocument") {
        // Handed out unowned, since the shelf does not own its document. Without a document the
        // value is an invalid QVariant rather than a wrapped null pointer.
        LibraryDocument *document = libraryDocument();
        return document ? foundation::unownedObjectValue(document) : QVariant();
    }
    return TWShelfSourceViewController::valueForKey(key);
}

QStringList TWAllOwnedItemsShelfSourceViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    // Names both inputs of shelfManagedObject(): setting or clearing the type filter swaps the
    // shelf object even though the source object stays the same, and observers have to hear of it.
    if (key == u"shelfManagedObject")
        return {QStringLiteral("sourceManagedObject"), QStringLiteral("filterMediaType")};
    // The answer is a constant true for this class, so no other value can change it.
    if (key == u"wantsVisibilityWhenStatic")
        return {};
    return TWShelfSourceViewController::keyPathsForValuesAffectingValueForKey(key);
}
