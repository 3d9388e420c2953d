/*
 * Drives a shelf in the source list: it picks the right pane, deletes the shelf object and shows
 * the details of the selected item in a popover. The table, the array controller and the managed
 * object come from the base class and are looked up when needed and checked for null. Deletion is
 * left to the shelf object, and on success the source lets go of it.
 */
#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "TWLibraryDocumentManagedObject.h"
#include "Popover.h"
#include "TWDetailsViewController.h"
#include "UndoManager.h"

#include <QtWidgets/QTableView>

TWShelfSourceViewController::TWShelfSourceViewController(TWSourceViewController *parentSource,
                                                         std::shared_ptr<TWManagedRootShelf> rootShelf, QString title,
                                                         QString persistentIdentifier, QString entityName,
                                                         foundation::PredicatePtr fetchPredicate,
                                                         bool isInUsersPersonalLibrary)
    : TWMediaTableSourceViewController(parentSource, std::move(rootShelf), std::move(title),
                                       std::move(persistentIdentifier), std::move(entityName),
                                       std::move(fetchPredicate))
{
    if (isInUsersPersonalLibrary)
        setRightPaneViewControllerClass(QStringLiteral("TWScanPaneViewController"));
}

// Defined here because the header only forward-declares Popover, and unique_ptr needs the full
// type to destroy it.
TWShelfSourceViewController::~TWShelfSourceViewController() = default;

bool TWShelfSourceViewController::userRequestsDelete()
{
    // The title names the shelf, so it is taken while the shelf is still there.
    const QString actionName = humanReadableTitleForDelete();
    const std::shared_ptr<TWLibraryDocumentManagedObject> shelf = sourceManagedObject();
    if (!shelf || !shelf->userRequestsDeleteWithUndo(true))
        return false;
    // Reached once the deletion was accepted; a refusal returns above with the source still bound
    // to its shelf and no undo name set.
    setSourceManagedObject(nullptr);
    if (foundation::UndoManager *undo = undoManager())
        undo->setActionName(actionName);
    if (coredata::ManagedObjectContext *context = managedObjectContext())
        context->processPendingChanges();
    return true;
}

void TWShelfSourceViewController::showDetailsPopover(QObject *sender)
{
    Q_UNUSED(sender);
    QTableView *table = tableView();
    appkit::ArrayController *controller = mediaArrayController();
    if (!table || !controller || controller->selectionIndexes().isEmpty() || !table->isVisible())
        return;
    // The popover is made once and reused, so the close handler is connected a single time; the
    // content is new on each showing.
    if (!m_detailsPopover) {
        m_detailsPopover = std::make_unique<appkit::Popover>();
        m_detailsPopover->setBehavior(appkit::Popover::Behavior::Transient);
        // The keyboard goes back to the shelf, where Undo and the item commands are.
        connect(m_detailsPopover.get(), &appkit::Popover::didClose, this, [this] {
            // The table is asked for again at closing time, so no pointer from the opening is
            // kept.
            if (QTableView *table = tableView())
                table->setFocus(Qt::PopupFocusReason);
        });
    }
    auto *details = new TWDetailsViewController(libraryDocument());
    m_detailsPopover->setContentWidget(details);
    m_detailsPopover->setContentSize(details->sizeHint());
    // With several items selected, the first selected index gives the row. The popover points at
    // that row's first column, in viewport coordinates.
    const QModelIndex row = controller->index(controller->selectionIndexes().constFirst(), 0);
    m_detailsPopover->show(table->visualRect(row), table->viewport(), Qt::RightEdge);
    details->focusFirstField();
}
