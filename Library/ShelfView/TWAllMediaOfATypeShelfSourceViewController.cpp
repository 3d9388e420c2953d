/*
 * Presents the media of one type within a root shelf and lets a drop change the type of other
 * items to it. The constructor sets a fetch predicate on root shelf and type, and the type also
 * supplies the title, the icon and the identifier. A drop passes through
 * dragOperationMaskForMediumPasteboardProxy(), which picks the items, then acceptDrop(), which
 * queues a question, and ends in addDraggedInItemsAlertDidEnd(), which makes the change. Deleting
 * and dropping work only where the root shelf is the document's library.
 */
#include "TWAllMediaOfATypeShelfSourceViewController.h"

// The shelf's header declares inline accessors of these views; their types must be complete here.
#include "ArrayController.h"
#include "TWSceneKitBookshelfView.h"
#include "TWShelfChartsView.h"
#include "TWWhyNoMediaView.h"

#include "BKStringExtensions.h"
#include "KeyValueCoding.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "OperationQueue.h"
#include "PasteboardItem.h"
#include "PasteboardMimeData.h"
#include "Predicate.h"
#include "SheetPresenter.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWExpectImageNamed.h"
#include "TWLibraryDocumentManagedObject.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedRootShelf.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "UndoManager.h"

#include <QtCore/QPointer>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

// What the alert answers for its default button; anything else leaves the items as they are.
constexpr int alertDefaultReturn = 1;
// Passed on for every outcome in which the change button was not the one clicked.
constexpr int alertAlternateReturn = 0;

// Keeps the order and leaves out entries of other classes, as the menu text helper is called with
// this narrower list type.
QList<std::shared_ptr<TWManagedAbstractMedium>> abstractMedia(const TWMediaList &media)
{
    QList<std::shared_ptr<TWManagedAbstractMedium>> result;
    for (const auto &medium : media)
        if (auto abstract = std::dynamic_pointer_cast<TWManagedAbstractMedium>(medium))
            result.append(abstract);
    return result;
}

} // namespace

// Obtains the shelf object for this type and hands it to the other constructor. A null root shelf
// gives a null shelf, and then no fetch predicate is set.
TWAllMediaOfATypeShelfSourceViewController::TWAllMediaOfATypeShelfSourceViewController(
    TWSourceViewController *parentSource, std::shared_ptr<TWManagedRootShelf> rootShelf, const QString &mediaType)
    : TWAllMediaOfATypeShelfSourceViewController(
          parentSource, rootShelf ? TWManagedShelf::fetchOrInsertShelfInRootShelfManagedObject<
                                        TWManagedAllMediaOfATypeShelf>(rootShelf, {{QStringLiteral("mediaType"), mediaType}})
                                  : nullptr)
{
}

// The arguments fill the placeholders in order, %K with a key and %@ with a value. For a type T
// the fetch thus reads: rootShelf equals this root shelf and type equals T.
TWAllMediaOfATypeShelfSourceViewController::TWAllMediaOfATypeShelfSourceViewController(
    TWSourceViewController *parentSource, std::shared_ptr<TWManagedAllMediaOfATypeShelf> shelf)
    : TWShelfSourceViewController(parentSource, shelf)
{
    // Every source of one root shelf and type shares this fetch.
    if (shelf && rootShelfManagedObject())
        setMediaFetchPredicate(foundation::Predicate::predicateWithFormat(
            QStringLiteral("%K = %@ AND %K = %@"),
            {QStringLiteral("rootShelf"), foundation::objectValue(rootShelfManagedObject()), QStringLiteral("type"),
             shelf->mediaType()}));
}

TWAllMediaOfATypeShelfSourceViewController::~TWAllMediaOfATypeShelfSourceViewController() = default;

// Empty without a shelf object, so the title, icon and identifier that build on it must cope with
// an empty type.
QString TWAllMediaOfATypeShelfSourceViewController::mediaType() const
{
    const auto shelf = shelfManagedObject();
    return shelf ? shelf->mediaType() : QString();
}

// The root shelf's identifier comes first, so shelves of the same type under two root shelves stay
// distinct.
TWSourcePersistentIdentifier TWAllMediaOfATypeShelfSourceViewController::sourcePersistentIdentifier() const
{
    return foundation::stringWithFormat(QStringLiteral("%@/AllMediaOfAType/%@"), rootShelfIdentifier(), mediaType());
}

QString TWAllMediaOfATypeShelfSourceViewController::title() const
{
    return BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(mediaType()));
}

// The image is looked up by the type's name followed by " Template"; a type without such an image
// gets a null icon.
QIcon TWAllMediaOfATypeShelfSourceViewController::icon() const
{
    const QImage image =
        TWExpectImageNamed::imageNamed(foundation::stringWithFormat(QStringLiteral("%@ Template"), mediaType()), true);
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

bool TWAllMediaOfATypeShelfSourceViewController::wantsVisibilityWhenStatic() const
{
    // The library header hides the type shelves of a library of one type; an empty type shelf is never shown.
    return !media().isEmpty();
}

// True only under the library or the iTunes root shelf. The root is tested for null first, since a
// null root would otherwise equal a library or iTunes shelf that is null as well.
bool TWAllMediaOfATypeShelfSourceViewController::isReorderableByUser() const
{
    const LibraryDocument *document = libraryDocument();
    const auto &root = rootShelfManagedObject();
    return document && root && (root == document->library() || root == document->iTunesRootShelf());
}

// Stores the number of items on the shelf object after each completed refresh. The base class must
// run first, so that media() and isFetchingMedia() describe the new state.
void TWAllMediaOfATypeShelfSourceViewController::refreshMedia()
{
    TWShelfSourceViewController::refreshMedia();
    // Written only on a change, so refreshing an unchanged shelf leaves the context clean; and not while the items
    // are still being read, when the shelf would count none and every opening would save.
    if (isFetchingMedia())
        return;
    if (auto shelf = std::dynamic_pointer_cast<TWManagedAllMediaOfATypeShelf>(shelfManagedObject());
        shelf && shelf->cachedMediaCountForOrdering() != qint64(media().size()))
        shelf->setCachedMediaCountForOrdering(media().size());
}

// Offers deletion only in the library itself. Testing library() for null keeps a missing library
// from matching a missing root shelf.
TWMediaList TWAllMediaOfATypeShelfSourceViewController::mediaThatCanBeDeletedInMedia(const TWMediaList &media) const
{
    const LibraryDocument *document = libraryDocument();
    if (!document || !document->library() || rootShelfManagedObject() != document->library())
        return {};
    return mediaOnSourceInMedia(media);
}

// Answers move for an item of the user's own library that has another type, and none in all other
// cases. An item already of this type is refused because the drop would change nothing.
TWDragOperationMask TWAllMediaOfATypeShelfSourceViewController::dragOperationMaskForMediumPasteboardProxy(
    const TWMediumAttributesPasteboardProxy &proxy) const
{
    const LibraryDocument *document = libraryDocument();
    if (!document || !document->library() || rootShelfManagedObject() != document->library())
        return TWDragOperationNone;
    const auto medium = proxy.referencedPhysicalMedium();
    // An item known only by its attributes would be created rather than changed, which this drop does not do:
    // offering copy for it would show a cursor the drop then refuses.
    if (!medium)
        return TWDragOperationNone;
    if (!medium->isInUsersPersonalLibrary())
        return TWDragOperationNone;
    return medium->type() != mediaType() ? TWDragOperationMove : TWDragOperationNone;
}

// Collects the items that can change type, queues the question and returns at once. True therefore
// means that the drop was taken, not that a type was changed; the user may still cancel.
bool TWAllMediaOfATypeShelfSourceViewController::acceptDrop(const QDropEvent &drop, QWidget *view)
{
    Q_UNUSED(view);
    // The mask method answers only move or none, so a drag that does not permit moving has nothing
    // to offer here.
    if (!(drop.possibleActions() & Qt::MoveAction) || !drop.mimeData())
        return false;
    LibraryDocument *document = libraryDocument();
    if (!document)
        return false;
    TWMediaList media;
    for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(drop.mimeData()))
        for (const TWMediumAttributesPasteboardProxy &proxy :
             document->mediumAttributesPasteboardProxiesWithPasteboardItem(item))
            if (dragOperationMaskForMediumPasteboardProxy(proxy) & TWDragOperationMove) {
                // The mask is move only for a proxy with a referenced medium, so no null enters
                // the list.
                const auto medium = std::static_pointer_cast<coredata::ManagedObject>(proxy.referencedPhysicalMedium());
                // One item may be on the pasteboard more than once; a duplicate would make the
                // question speak of several items where there is one.
                if (!media.contains(medium))
                    media.append(medium);
            }
    if (media.isEmpty())
        return false;

    // A "%" in the type's name stays literal through the second formatting below.
    QString typeName = BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(mediaType()));
    // A type called "50% Wool" becomes "50%% Wool" here. The first formatting inserts it
    // unchanged, and the second turns the doubled sign back into a single one.
    typeName.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const QString message = TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
        abstractMedia(media), QString(),
        foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Change Type Singular Confirmation")),
                                     typeName),
        foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Change Type Multiple Confirmation")),
                                     typeName));

    // The drop is taken now; the question follows on the next turn, once the drag has ended.
    const QPointer<TWAllMediaOfATypeShelfSourceViewController> self(this);
    // The block holds the controller weakly, as it may be gone by the next turn, but owns copies
    // of the message and the list, which keeps the items alive until the answer.
    foundation::OperationQueue::mainQueue().addOperationWithBlock([self, message, media] {
        if (!self)
            return;
        auto *alert = new QMessageBox();
        alert->setIcon(QMessageBox::Information);
        alert->setText(message);
        alert->setInformativeText(QString());
        QPushButton *change =
            alert->addButton(foundation::localizedString(QStringLiteral("Change Type")), QMessageBox::AcceptRole);
        QPushButton *cancel =
            alert->addButton(foundation::localizedString(QStringLiteral("Cancel")), QMessageBox::RejectRole);
        alert->setDefaultButton(change);
        alert->setEscapeButton(cancel);
        // The alert is made with new and outlives this block, so it has to delete itself when it
        // closes.
        alert->setAttribute(Qt::WA_DeleteOnClose);
        // Asked for again because this runs on a later turn; without a document the alert gets no
        // parent window.
        LibraryDocument *document = self->libraryDocument();
        // The integer result is ignored: for buttons added by the caller QMessageBox returns an
        // opaque value, so clickedButton() has to tell which one was chosen.
        appkit::SheetPresenter::beginSheet(alert, document ? document->windowForSheet() : nullptr,
                                           [self, alert, change, media](int) {
                                               if (self)
                                                   self->addDraggedInItemsAlertDidEnd(alert->clickedButton() == change
                                                                                          ? alertDefaultReturn
                                                                                          : alertAlternateReturn,
                                                                                      media);
                                           });
    });
    return true;
}

// Writes the shelf's type to each item once the user has agreed, then names the step for the undo
// menu. Any other return code leaves everything as it is.
void TWAllMediaOfATypeShelfSourceViewController::addDraggedInItemsAlertDidEnd(int returnCode, const TWMediaList &media)
{
    if (returnCode != alertDefaultReturn)
        return;
    // Named before the change, while the items still have their old types.
    QString typeName = BK::iCapitalizedString(TWManagedPhysicalMedium::localizedPluralNameForMediaType(mediaType()));
    typeName.replace(QLatin1Char('%'), QStringLiteral("%%"));
    const QString actionName = TWManagedPhysicalMedium::localizedMenuAppropriateStringForMedia(
        abstractMedia(media), QString(),
        foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Change Type Singular")), typeName),
        foundation::stringWithFormat(foundation::localizedString(QStringLiteral("Change Type Multiple")), typeName));
    // Read once before the loop, so that all items get the same type whatever the changes set off.
    const QString type = mediaType();
    for (const auto &medium : media)
        if (auto *object = dynamic_cast<TWLibraryDocumentManagedObject *>(medium.get()))
            object->setValue(type, QStringLiteral("type"), true);
    // Without an undo manager the types are still changed and only the name is dropped.
    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(actionName);
}

// Tells observers which changes affect the computed values: visibility follows media, because
// wantsVisibilityWhenStatic() tests that list, and the type follows the shelf object. Other keys
// go to the base class, whose dependencies would be lost without the last call.
QStringList TWAllMediaOfATypeShelfSourceViewController::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == u"wantsVisibilityWhenStatic")
        return {QStringLiteral("media")};
    if (key == u"mediaType")
        return {QStringLiteral("shelfManagedObject.mediaType")};
    return TWShelfSourceViewController::keyPathsForValuesAffectingValueForKey(key);
}
