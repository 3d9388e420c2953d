#include "TWShelfSourceViewController.h"

#include "ArrayController.h"
#include "KeyValueCoding.h"
#include "Popover.h"
#include "TWDetailsViewController.h"
#include "TWManagedAbstractMedium.h"
#include "TWOffsetInsteadOfBoundsScrollView.h"
#include "TWPopoverContentView.h"
#include "TWSceneKitBookshelfView.h"
#include "TWSceneKitMediumNode.h"

#include <QtWidgets/QAbstractItemView>

void TWShelfSourceViewController::showDetailsPopover(QObject *sender)
{
    Q_UNUSED(sender);
    QAbstractItemView *table = mediaTableView();
    appkit::ArrayController *controller = shelfMediaArrayController();
    if (!table || !controller || controller->selectionIndexes().isEmpty())
        return;
    const bool covers = m_shelfSourceViewStyle == CoversViewStyle && m_sceneView && m_sceneView->isVisible();
    // Covers on a display that cannot draw them leave an empty shelf: the details come up over its middle.
    QWidget *undrawnCovers =
        m_shelfSourceViewStyle == CoversViewStyle && !m_sceneView && m_sceneScrollView && m_sceneScrollView->isVisible()
            ? m_sceneScrollView.data()
            : nullptr;
    if (!covers && !undrawnCovers && !table->isVisible())
        return;
    if (!m_detailsPopover) {
        m_detailsPopover = std::make_unique<appkit::Popover>();
        m_detailsPopover->setBehavior(appkit::Popover::Behavior::Transient);
        // The keyboard goes back to the shelf, where Undo and the item commands are.
        connect(m_detailsPopover.get(), &appkit::Popover::didClose, this, [this] {
            if (QWidget *responder = defaultFirstResponder())
                responder->setFocus(Qt::PopupFocusReason);
        });
    }
    auto *details = new TWDetailsViewController(libraryDocument());
    details->setOwningPopover(m_detailsPopover.get());
    m_detailsPopover->setContentWidget(details->view());
    m_detailsPopover->setContentSize(QSize(300, 400));
    const int firstSelected = controller->selectionIndexes().constFirst();
    if (undrawnCovers) {
        m_detailsPopover->show(QRect(undrawnCovers->rect().center(), QSize(1, 1)), undrawnCovers, Qt::RightEdge);
        details->focusFirstField();
        return;
    }
    if (!covers) {
        m_detailsPopover->show(table->visualRect(controller->index(firstSelected, 0)), table->viewport(),
                               Qt::RightEdge);
        details->focusFirstField();
        return;
    }
    // Beside the item clicked, else the first selected; once the frame that shows it has been drawn, so the popover
    // points at the item where it now stands.
    std::shared_ptr<TWManagedAbstractMedium> anchor;
    if (const std::shared_ptr<TWSceneKitMediumNode> clicked = m_sceneView->clickedMediumNode())
        anchor = clicked->abstractMedium();
    else
        anchor = foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(
            controller->arrangedObjects().value(firstSelected));
    const QPointer<TWDetailsViewController> shown = details;
    scheduleDidRenderCallbackOnMainThread([this, anchor, shown] {
        if (!m_sceneView || !m_detailsPopover || !shown)
            return;
        QRectF rect = sceneViewRectForMedium(anchor);
        if (rect.isEmpty())
            rect = QRectF(m_sceneView->rect().center(), QSizeF(1, 1));
        m_detailsPopover->show(rect.toAlignedRect(), m_sceneView, Qt::RightEdge);
        shown->focusFirstField();
    });
    m_sceneView->update();
}
