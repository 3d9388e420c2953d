/*
 * Sets up and tears down the controller of one shelf, handles drops and deletion on it, and
 * answers its observable keys by string. Construction gives the shelf to the base source and
 * registers observers that re-filter the items and pass the selection to the media action
 * responder; destruction removes observers and detaches the bookshelf view. A drop is sorted into
 * items to link and items to create, and linkInMedia is the step a subclass replaces. The three
 * key methods share their strings, so a key renamed in one must be renamed in the others and
 * wherever it is observed.
 */
#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "FirstObjectsFetch.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PasteboardMimeData.h"
#include "ObservationToken.h"
#include "Popover.h"
#include "ResponderChain.h"
#include "StringWithFormat.h"
#include "StringTable.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"
#include "TWManagedYourShelf.h"
#include "TWMediaActionResponder.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWSceneKitBookshelfView.h"
#include "TWShelfChartsView.h"
#include "TWSourceListOutlineView.h"
#include "TWStatusLineButton.h"
#include "TWWhyNoMediaView.h"
#include "Timer.h"
#include "UndoManager.h"

#include <QtGui/QDropEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStackedWidget>

namespace {

// A null predicate becomes an invalid QVariant, so readers of the key can test isValid() instead
// of unwrapping a null pointer.
QVariant predicateValue(const foundation::PredicatePtr &predicate)
{
    return predicate ? QVariant::fromValue(predicate) : QVariant();
}

// A root shelf is its own root, any other shelf is asked for its root, and null gives null, so the
// constructor accepts a missing shelf.
std::shared_ptr<TWManagedRootShelf> rootShelfOf(const std::shared_ptr<TWManagedShelf> &shelf)
{
    if (auto root = std::dynamic_pointer_cast<TWManagedRootShelf>(shelf))
        return root;
    return shelf ? shelf->rootShelf() : nullptr;
}

} // namespace

// The base initializer reads `shelf` first; the body may move from it only afterwards.
TWShelfSourceViewController::TWShelfSourceViewController(TWSourceViewController *parentSource,
                                                         std::shared_ptr<TWManagedShelf> shelf)
    : TWSourceViewController(parentSource, rootShelfOf(shelf))
{
    setSourceManagedObject(std::move(shelf));
    // The token is kept so that the destructor can invalidate it; the callback captures `this`.
    m_mediaObjectPredicateObserver =
        observe(QStringLiteral("mediaObjectPredicate"), foundation::KeyValueObservingOption::Initial,
                [this](const foundation::KeyValueChange &) { installMembershipFilter(); });
    // Made before the selection observer is added, because that callback skips a null responder
    // and the initial selection would be lost.
    m_mediaActionResponder = std::make_unique<TWMediaActionResponder>(libraryDocument());
    addObserver(QStringLiteral("orderedSelectedMedia"), foundation::KeyValueObservingOption::Initial,
                [this](const foundation::KeyValueChange &) {
                    if (m_mediaActionResponder)
                        m_mediaActionResponder->setSelectedMedia(orderedSelectedMedia());
                });
}

QObject *TWShelfSourceViewController::supplementalTargetForAction(const QByteArray &action, QObject *sender)
{
    if (m_mediaActionResponder) {
        // The selection is passed on again here, so the responder judges the action by the current
        // items and not by what the observer last delivered.
        m_mediaActionResponder->setSelectedMedia(orderedSelectedMedia());
        if (QObject *target = appkit::ResponderChain::targetConsideringSupplementForAction(
                m_mediaActionResponder.get(), action, sender))
            return target;
    }
    return nullptr;
}

void TWShelfSourceViewController::showMediaActionContextMenu(QWidget *view, const QPoint &position)
{
    if (!view || !m_mediaActionResponder)
        return;
    m_mediaActionResponder->setSelectedMedia(orderedSelectedMedia());
    // popup() returns while the menu is still open, so the menu lives on the heap and deletes
    // itself on closing. The view is its parent and deletes it if the view goes first.
    auto *menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_mediaActionResponder->populateActionMenu(menu);
    menu->popup(view->mapToGlobal(position));
}

TWShelfSourceViewController::~TWShelfSourceViewController()
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    // An id of 0 means the observer was never registered; the covers and list parts of the view
    // may never have been made.
    for (quint64 observer : {m_rearrangeBackingArrayControllerOnSaveObserver, m_customAttributesObserver,
                             m_closeDetailsBeforeSheetAppearsObserver})
        if (observer)
            center.removeObserver(observer);
    removeRearrangeObservers();
    invalidateRearrangeTimer();
    // The bookshelf view may outlive the shelf inside its window; it must not call back into it.
    sceneKitBookshelfViewDidResignVisible();
    // The view is held by a QPointer, so this is null when the window has already destroyed it.
    if (m_sceneView) {
        m_sceneView->setBookshelfViewDelegate(nullptr);
        m_sceneView->willRender = {};
        // The replacement captures nothing, so it can run after the controller is gone, and it
        // still gives the view its own end-of-frame call.
        m_sceneView->didRender = [](scenegraph::SceneView &view) {
            static_cast<TWSceneKitBookshelfView &>(view).bookshelfSceneDidRender();
        };
    }
    for (const auto &token : {m_crownStringObserver, m_wallColorObserver})
        if (token)
            token->invalidate();
    for (const auto &token : {m_sharedFetchedArrangedObjectsObserver, m_backingArrayControllerObserver,
                              m_mediaObjectPredicateObserver, m_arrangedObjectsObserver})
        if (token)
            token->invalidate();
    // Called without a null test, unlike the tokens above: only non-null tokens may be put in this
    // list.
    for (const auto &token : std::as_const(m_whyNoMediaViewObservers))
        token->invalidate();
    // The items forget this shelf, which no longer shows them.
    const QString identifier = sourcePersistentIdentifier();
    // Only physical media record the sources that contain them; media of other types are skipped.
    for (const auto &medium : std::as_const(m_media))
        if (auto *physical = dynamic_cast<TWManagedPhysicalMedium *>(medium.get()))
            physical->removeContainingSourcePersistentIdentifier(identifier);
}

std::shared_ptr<TWManagedShelf> TWShelfSourceViewController::shelfManagedObject() const
{
    return std::dynamic_pointer_cast<TWManagedShelf>(sourceManagedObject());
}

QList<std::shared_ptr<TWManagedYourShelf>> TWShelfSourceViewController::yourShelfManagedObjects() const
{
    // Holds at most one shelf. It is empty for other shelf types, and acceptDrop then creates
    // items without naming a shelf for them.
    if (auto shelf = std::dynamic_pointer_cast<TWManagedYourShelf>(shelfManagedObject()))
        return {shelf};
    return {};
}

QList<std::shared_ptr<TWManagedShelf>> TWShelfSourceViewController::friendShelfManagedObjects() const
{
    if (auto shelf = shelfManagedObject(); std::dynamic_pointer_cast<TWManagedFriend>(shelf))
        return {shelf};
    return {};
}

QString TWShelfSourceViewController::rightPaneViewControllerClass() const
{
    const auto shelf = shelfManagedObject();
    LibraryDocument *document = libraryDocument();
    // Either the shelf says it is in the personal library or its root is the document's library.
    // Without a shelf or a document the answer is an empty string, meaning no pane.
    const bool personal = shelf && document &&
                          (shelf->isInUsersPersonalLibrary() || rootShelfManagedObject() == document->library());
    return personal ? QStringLiteral("TWScanPaneViewController") : QString();
}

bool TWShelfSourceViewController::userRequestsDelete()
{
    // The title names the shelf, so it is taken while the shelf is still there.
    const QString actionName = humanReadableTitleForDelete();
    // This copy keeps the object alive after the source lets go of it below. If there is no object
    // or it refuses, the source is left as it was.
    const std::shared_ptr<TWLibraryDocumentManagedObject> shelf = sourceManagedObject();
    if (!shelf || !shelf->userRequestsDeleteWithUndo(true))
        return false;
    setSourceManagedObject(nullptr);
    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(actionName);
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
    return true;
}

TWMediaList TWShelfSourceViewController::linkInMedia(const TWMediaList &media, bool withUndo)
{
    Q_UNUSED(media);
    Q_UNUSED(withUndo);
    // With this empty answer a drop on a base shelf succeeds only through created items.
    return {};
}

bool TWShelfSourceViewController::acceptDrop(const QDropEvent &drop, QWidget *view)
{
    LibraryDocument *document = libraryDocument();
    if (!document || !drop.mimeData())
        return false;
    // Items of the library the shelf takes as they are join it; the others it takes become new items on it.
    const TWDragOperationMask offered = draggingSourceOperationMask(drop);
    TWMediaList linking;
    QList<TWMediumAttributesPasteboardProxy> creating;
    for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(drop.mimeData())) {
        for (const TWMediumAttributesPasteboardProxy &proxy :
             document->mediumAttributesPasteboardProxiesWithPasteboardItem(item)) {
            // Both sides must agree: what the shelf allows for this item, cut down to what the
            // drag offers. Link wins over copy but needs an item to refer to. If the shelf allows
            // both and the drag offers only copy, even an item of the library is created anew;
            // with neither bit left the item is passed over.
            const TWDragOperationMask operation = dragOperationMaskForMediumPasteboardProxy(proxy) & offered;
            if ((operation & TWDragOperationLink) && proxy.referencedPhysicalMedium())
                linking.append(std::static_pointer_cast<coredata::ManagedObject>(proxy.referencedPhysicalMedium()));
            else if (operation & TWDragOperationCopy)
                creating.append(proxy);
        }
    }
    // Called even when nothing is to be linked, so overrides must accept an empty list.
    const TWMediaList linked = linkInMedia(linking, true);
    TWMediaList created;
    // A creation that yields null is left out, so the count in the undo name covers successes
    // only: 3 linked and 2 created items give "Add 5 Items to" and the shelf's title.
    for (const TWMediumAttributesPasteboardProxy &proxy : std::as_const(creating))
        if (auto medium = document->createPhysicalMediumWithPasteboardProxy(proxy, yourShelfManagedObjects()))
            created.append(std::move(medium));
    if (linked.isEmpty() && created.isEmpty())
        return false;
    // Linking alone keeps the name it gave its undo step.
    if (!created.isEmpty())
        if (foundation::UndoManager *undo = undoManager())
            undo->setActionName(foundation::stringWithFormat(
                foundation::localizedString(QStringLiteral("Add %ld Items to %@")),
                {QVariant::fromValue(qint64(linked.size() + created.size())), titleForMenusAndUndo()}));
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
    // A drop on the source list leaves the display alone; a drop on another view, or with a null
    // view, reveals the new items. Linked items are not revealed.
    if (!created.isEmpty() && !qobject_cast<TWSourceListOutlineView *>(view))
        document->revealMedia(created, false);
    return true;
}

QVariant TWShelfSourceViewController::valueForKey(const QString &key) const
{
    using foundation::objectValue;
    if (key == u"shelfManagedObject")
        return objectValue(shelfManagedObject());
    if (key == u"media")
        return valuesOfMedia(m_media);
    if (key == u"count")
        return QVariant::fromValue(count());
    if (key == u"mediaFetchPredicate")
        return predicateValue(m_mediaFetchPredicate);
    if (key == u"mediaObjectPredicate")
        return predicateValue(mediaObjectPredicate());
    // The variant does not own the controller, which stays with this object's unique_ptr. Before
    // the view is made the value is invalid.
    if (key == u"shelfMediaArrayController")
        return m_shelfMediaArrayController ? foundation::unownedObjectValue(m_shelfMediaArrayController.get())
                                           : QVariant();
    // Both keys give the same list, since selectedMedia() is already in arranged order.
    if (key == u"selectedMedia" || key == u"orderedSelectedMedia")
        return valuesOfMedia(selectedMedia());
    if (key == u"shelfMediaSelectionIndexes")
        return QVariant::fromValue(shelfMediaSelectionIndexes());
    if (key == u"statusLabelString")
        return m_statusLabelString;
    if (key == u"woodTexturePackage")
        return QVariant::fromValue(woodTexturePackage());
    if (key == u"wallColor")
        return wallColor();
    if (key == u"sceneKitBookshelfCrownString")
        return sceneKitBookshelfCrownString();
    if (key == u"sortsTitle")
        return sortsTitle();
    if (key == u"titleForSortsButton")
        return titleForSortsButton();
    if (key == u"shelfSourceViewStyle")
        return m_shelfSourceViewStyle;
    if (key == u"rightPaneViewControllerClass")
        return rightPaneViewControllerClass();
    return TWSourceViewController::valueForKey(key);
}

// Values that do not convert fall to Qt's defaults: style 0, an empty selection or a null finish.
// Keys not matched here go to the base class, including ones valueForKey can read.
void TWShelfSourceViewController::setValueForKey(const QVariant &value, const QString &key)
{
    if (key == u"shelfSourceViewStyle")
        setShelfSourceViewStyle(value.toInt());
    else if (key == u"shelfMediaSelectionIndexes")
        setShelfMediaSelectionIndexes(value.value<QList<int>>());
    else if (key == u"woodTexturePackage")
        setWoodTexturePackage(value.value<std::shared_ptr<TWSceneKitWoodTexturePackage>>());
    else
        TWSourceViewController::setValueForKey(value, key);
}

// Each entry lists direct dependencies, which form chains: titleForSortsButton names sortsTitle,
// which names the sort descriptors, which name a path through the shelf. A key matched here does
// not get the base class's dependencies added.
QStringList TWShelfSourceViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == u"shelfManagedObject")
        return {QStringLiteral("sourceManagedObject")};
    if (key == u"count")
        return {QStringLiteral("media")};
    if (key == u"yourShelfManagedObjects" || key == u"friendShelfManagedObjects")
        return {QStringLiteral("shelfManagedObject")};
    if (key == u"selectedMedia")
        return {QStringLiteral("shelfMediaSelectionIndexes")};
    // Depends on the arrangement too, because a re-sort can change the order of the selected
    // items; the responder's observer follows this key.
    if (key == u"orderedSelectedMedia")
        return {QStringLiteral("shelfMediaSelectionIndexes"), QStringLiteral("shelfMediaArrangedObjects")};
    if (key == u"sortsTitle")
        return {QStringLiteral("filterMediaType"), QStringLiteral("mediaSortDescriptorsWithoutDefaultSortDescriptors"),
                QStringLiteral("ephemeralFlashyUserInterfacePreventingSortDescriptors")};
    if (key == u"titleForSortsButton")
        return {QStringLiteral("sortsTitle")};
    if (key == u"mediaSortDescriptorsWithoutDefaultSortDescriptors")
        return {QStringLiteral("shelfManagedObject.mediaSortDescriptorsWithoutDefaultSortDescriptors")};
    if (key == u"mediaSortDescriptors")
        return {QStringLiteral("mediaSortDescriptorsWithoutDefaultSortDescriptors")};
    if (key == u"rightPaneViewControllerClass")
        return {QStringLiteral("shelfManagedObject")};
    if (key == u"woodTexturePackage")
        return {QStringLiteral("shelfManagedObject.woodPartialPath")};
    if (key == u"wallColor")
        return {QStringLiteral("shelfManagedObject.wallColorRGBA")};
    if (key == u"sceneKitBookshelfCrownString")
        return {QStringLiteral("filterMediaType"), QStringLiteral("mediaTypesAvailable"), QStringLiteral("title")};
    return TWSourceViewController::keyPathsForValuesAffectingValueForKey(key);
}

// This and the accessors below read QPointer fields, so they answer null before the view is made
// and after its widgets are destroyed. Callers must check.
TWWhyNoMediaView *TWShelfSourceViewController::whyNoMediaView() const
{
    return m_whyNoMediaView;
}

TWSceneKitBookshelfView *TWShelfSourceViewController::sceneView() const
{
    return m_sceneView;
}

TWShelfChartsView *TWShelfSourceViewController::chartsWebView() const
{
    return m_chartsWebView;
}

// Defined here because reading a QPointer as a plain pointer needs the complete widget type, and
// the header only declares these classes.
QStackedWidget *TWShelfSourceViewController::tabView() const
{
    return m_tabView;
}

QLabel *TWShelfSourceViewController::statusTextField() const
{
    return m_statusTextField;
}

TWStatusLineButton *TWShelfSourceViewController::editSortsButton() const
{
    return m_editSortsButton;
}
