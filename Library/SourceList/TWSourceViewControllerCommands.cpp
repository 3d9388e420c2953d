// The user commands on a source (delete, duplicate, move, edit) and drops of items onto it.
#include "TWSourceViewController.h"

#include <QtWidgets/QMenu> // before the outline view header, which keeps a QPointer<QMenu>

#include "LibraryDocument.h"
#include "PasteboardMimeData.h"
#include "ResponderChain.h"
#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWEditingPopoverViewController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedAbstractMedium.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWMediumPasteboardTypes.h"
#include "TWRootSource.h"
#include "TWSourceListOutlineView.h"

#include <QtGui/QAction>
#include <QtGui/QDropEvent>
#include <QtWidgets/QWidget>

namespace {

// The English format text doubles as the lookup key in the string table, and the title is put in
// after translation. "Delete %@" with the title "‘Novels’ Shelf" gives "Delete ‘Novels’ Shelf"
// where the table keeps the English.
QString filledFormat(const char *format, const QString &title)
{
    // The title is an argument, never the format: "100% Books" stays as it is.
    return foundation::stringWithFormat(foundation::localizedString(QString::fromUtf8(format)), title);
}

} // namespace

// The source is named only while it can be deleted; otherwise the bare verb stands, so a disabled
// command names no target.
QString TWSourceViewController::humanReadableTitleForDelete() const
{
    return isDeletableByUser() ? filledFormat("Delete %@", titleForMenusAndUndo())
                               : foundation::localizedString(QStringLiteral("Delete"));
}

// The parent decides, because duplicating adds a sibling to its children. The root has no parent
// and so answers false.
bool TWSourceViewController::isDuplicableByUser() const
{
    return m_parentSource && m_parentSource->canDuplicateChildSource(this);
}

// A parent that overrides this has to override userRequestsDuplicateChildSource() as well, or the
// command is offered and then yields null.
bool TWSourceViewController::canDuplicateChildSource(const TWSourceViewController *child) const
{
    Q_UNUSED(child);
    return false;
}

QString TWSourceViewController::humanReadableTitleForDuplicate() const
{
    return isDuplicableByUser() ? filledFormat("Duplicate %@", titleForMenusAndUndo())
                                : foundation::localizedString(QStringLiteral("Duplicate"));
}

// isDuplicableByUser() is not checked again here, so callers must expect null, both from a source
// without a parent and from a parent that does not duplicate.
std::shared_ptr<TWSourceViewController> TWSourceViewController::userRequestsDuplicate()
{
    return m_parentSource ? m_parentSource->userRequestsDuplicateChildSource(this) : nullptr;
}

std::shared_ptr<TWSourceViewController>
TWSourceViewController::userRequestsDuplicateChildSource(TWSourceViewController *child)
{
    Q_UNUSED(child);
    return nullptr;
}

QString TWSourceViewController::humanReadableTitleForReorder() const
{
    return filledFormat("Move %@", titleForMenusAndUndo());
}

// Outside editing mode, or without a root, each source is enabled. In editing mode only those that
// name an editing popover class stay so. The inputs read here are the ones listed for this key in
// keyPathsForValuesAffectingValueForKey().
bool TWSourceViewController::shouldBeEnabled() const
{
    const TWRootSource *root = rootSource();
    return !(root && root->isEditing()) || isEditableByUser();
}

QString TWSourceViewController::humanReadableTitleForEditSource() const
{
    return filledFormat("Edit %@", titleForMenusAndUndo());
}

TWEditingPopoverViewController *TWSourceViewController::editingPopoverViewController() const
{
    return m_editingPopoverViewController.get();
}

TWEditingPopoverViewController *TWSourceViewController::createOrReturnEditingPopoverViewController()
{
    // An editor made earlier is returned as it is, even if the class name has changed since; only
    // setEditingPopoverViewController() replaces or drops it.
    if (m_editingPopoverViewController)
        return m_editingPopoverViewController.get();
    const QString className = editingPopoverViewControllerClass();
    if (className.isEmpty())
        return nullptr;
    // Storing goes through the setter so that observers hear of the new editor. When no class has
    // the name, the setter compares null with null, announces nothing, and null is returned below.
    setEditingPopoverViewController(TWEditingPopoverViewController::popoverWithClassName(className, this));
    return m_editingPopoverViewController.get();
}

void TWSourceViewController::setEditingPopoverViewController(std::shared_ptr<TWEditingPopoverViewController> controller)
{
    // Setting the same controller again, or null when there is none, must not announce a change.
    if (controller == m_editingPopoverViewController)
        return;
    changeValueForKey(QStringLiteral("editingPopoverViewController"),
                      [&] { m_editingPopoverViewController = std::move(controller); });
}

void TWSourceViewController::userRequestsEdit()
{
    TWRootSource *root = rootSource();
    // While the list is already in editing mode the request is ignored, so the selection stays
    // where it is.
    if (!root || root->isEditing())
        return;
    // The selection comes before the switch, so that editing mode starts with this source already
    // selected.
    if (isEditableByUser())
        root->selectSource(this);
    // A source that cannot be edited still switches the list into editing mode.
    root->setEditing(true);
}

bool TWSourceViewController::validateUserInterfaceItem(appkit::UserInterfaceItem &item)
{
    // Only the method name is compared. Both spellings of delete are accepted because "delete" is
    // a C++ keyword and cannot name a method, whereas "delete_" can.
    const QByteArray action = appkit::ResponderChain::methodName(item.action);
    // A sender that is no QAction, or is already gone, gives null here and its title is left
    // alone.
    const bool isMenuItem = qobject_cast<QAction *>(item.sender.data()) != nullptr;
    if (action == "delete" || action == "delete_") {
        if (isMenuItem)
            item.title = foundation::localizedString(QStringLiteral("Delete"));
        return false;
    }
    if (action == "duplicate") {
        if (isMenuItem)
            item.title = foundation::localizedString(QStringLiteral("Duplicate"));
        return false;
    }
    // Whatever is neither delete nor duplicate depends on whether targetForAction() finds this
    // source willing.
    return targetForAction(action) != nullptr;
}

// --- Drops ---

QStringList TWSourceViewController::dragTypes()
{
    // These are the two types proxiesForPasteboardItem() reads; a type added here needs a branch
    // there, or its items yield no proxies.
    return {TWMediumUUIDPasteboardType, TWMediumAttributeDictionaryPasteboardType};
}

// The base takes no item. An override may answer with all it could accept, since
// sourceListOutlineViewValidateDrop() cuts the answer down to what the drag offers.
TWDragOperationMask
TWSourceViewController::dragOperationMaskForMediumPasteboardProxy(const TWMediumAttributesPasteboardProxy &proxy) const
{
    Q_UNUSED(proxy);
    return 0;
}

bool TWSourceViewController::acceptDrop(const QDropEvent &drop, QWidget *view)
{
    Q_UNUSED(drop);
    Q_UNUSED(view);
    return false;
}

// Qt numbers its actions differently (move is 2 and link is 4), so each bit is translated rather
// than cast. A drag offering copy and move gives 1 + 16 + 4 = 21.
TWDragOperationMask TWSourceViewController::draggingSourceOperationMask(const QDropEvent &drop)
{
    const Qt::DropActions actions = drop.possibleActions();
    TWDragOperationMask mask = 0;
    if (actions & Qt::CopyAction)
        mask |= TWDragOperationCopy;
    if (actions & Qt::LinkAction)
        mask |= TWDragOperationLink;
    if (actions & Qt::MoveAction)
        mask |= TWDragOperationMove | TWDragOperationGeneric;
    return mask;
}

QRectF TWSourceViewController::dropDestinationRectForView(QWidget *view) const
{
    // Items dropped on the source list land on the source's row; other views have no place of their own.
    auto *outlineView = qobject_cast<TWSourceListOutlineView *>(view);
    if (!outlineView)
        return {};
    const QModelIndex index = outlineView->indexForSource(this);
    // A source without a row in the outline view has no destination, and the empty rectangle says
    // so.
    if (!index.isValid())
        return {};
    // visualRect() answers in viewport coordinates. The corner is mapped to the outline view
    // itself, which can differ by the frame or a header; the size is unaffected.
    const QRect row = outlineView->visualRect(index);
    return QRectF(outlineView->viewport()->mapTo(outlineView, row.topLeft()), row.size());
}

namespace {

// The items of one dragged pasteboard item: the library item it names when this document has it, else the
// attributes it carries.
QList<TWMediumAttributesPasteboardProxy> proxiesForPasteboardItem(const appkit::PasteboardItem &item,
                                                                  const LibraryDocument *document)
{
    // At most one proxy is added for each pasteboard item, so an item that carries both types is
    // not counted twice.
    QList<TWMediumAttributesPasteboardProxy> proxies;
    // The library item comes first because it is the real object. If this document does not hold
    // the UUID, as with a drag from another document, control falls through to the attributes.
    if (item.hasType(TWMediumUUIDPasteboardType) && document && document->libraryManagedObjectContext()) {
        const QString uuid = item.value(TWMediumUUIDPasteboardType).toString();
        if (auto medium =
                document->libraryManagedObjectContext()->managedObjectWithUUIDString<TWManagedAbstractMedium>(uuid)) {
            proxies.append(TWMediumAttributesPasteboardProxy(std::static_pointer_cast<TWManagedObject>(medium)));
            return proxies;
        }
    }
    if (item.hasType(TWMediumAttributeDictionaryPasteboardType)) {
        const QVariantMap attributes = item.value(TWMediumAttributeDictionaryPasteboardType).toMap();
        // An empty dictionary describes no item and must not count as a valid one.
        if (!attributes.isEmpty())
            proxies.append(TWMediumAttributesPasteboardProxy(attributes));
    }
    return proxies;
}

} // namespace

// Suppose the drag offers 21 (copy, move, generic) and the source answers 1 for two items and 0
// for a third: the result is 1 with two valid items. If it answered link (2) alone, 2 & 21 is 0
// and the drop is refused.
TWDragOperationMask TWSourceViewController::sourceListOutlineViewValidateDrop(TWSourceListOutlineView *outlineView,
                                                                              const QDropEvent &drop,
                                                                              int *numberOfValidItems)
{
    Q_UNUSED(outlineView);
    const TWDragOperationMask dragging = draggingSourceOperationMask(drop);
    TWDragOperationMask answer = 0;
    int valid = 0;
    if (const QMimeData *data = drop.mimeData()) {
        const LibraryDocument *document = libraryDocument();
        for (const appkit::PasteboardItem &item : appkit::PasteboardMimeData::items(data))
            for (const TWMediumAttributesPasteboardProxy &proxy : proxiesForPasteboardItem(item, document))
                if (const TWDragOperationMask mask = dragOperationMaskForMediumPasteboardProxy(proxy) & dragging) {
                    answer |= mask;
                    ++valid;
                }
    }
    // The count is written even when the drag has no data, so the caller reads 0 and not an old
    // value.
    if (numberOfValidItems)
        *numberOfValidItems = valid;
    return answer;
}

// The outline view is passed on as the view of the drop, the one for which
// dropDestinationRectForView() can find a row. The operations are not validated again here.
bool TWSourceViewController::sourceListOutlineViewAcceptDrop(TWSourceListOutlineView *outlineView,
                                                             const QDropEvent &drop)
{
    return acceptDrop(drop, outlineView);
}
