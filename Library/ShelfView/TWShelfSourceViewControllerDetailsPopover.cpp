#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "Popover.h"
#include "TWDetailsViewController.h"
#include "TWPopoverContentView.h"

#include <QtWidgets/QAbstractItemView>

void TWShelfSourceViewController::showDetailsPopover(QObject *sender)
{
    Q_UNUSED(sender);
    QAbstractItemView *table = mediaTableView();
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!table || !controller || controller->selectionIndexes().isEmpty() || !table->isVisible())
        return;
    if (!m_detailsPopover) {
        m_detailsPopover = std::make_unique<appkit::Popover>();
        m_detailsPopover->setBehavior(appkit::Popover::Behavior::Transient);
        // The keyboard goes back to the shelf, where Undo and the item commands are.
        connect(m_detailsPopover.get(), &appkit::Popover::didClose, this, [this] {
            if (QAbstractItemView *table = mediaTableView())
                table->setFocus(Qt::PopupFocusReason);
        });
    }
    auto *details = new TWDetailsViewController(libraryDocument());
    details->setOwningPopover(m_detailsPopover.get());
    m_detailsPopover->setContentWidget(details->view());
    m_detailsPopover->setContentSize(QSize(300, 400));
    const QModelIndex row = controller->index(controller->selectionIndexes().constFirst(), 0);
    m_detailsPopover->show(table->visualRect(row), table->viewport(), Qt::RightEdge);
    details->focusFirstField();
}
