// Drags out of the bookshelf view and into it, and the light that follows them.

#include "TWSceneKitBookshelfView.h"

#include "DragSession.h"
#include "Image.h"
#include "TWManagedConceptualMedium.h"
#include "TWMediumPasteboardItem.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfViewDelegate.h"
#include "TWSceneKitMediumNode.h"
#include "Transaction.h"

#include <QtGui/QCursor>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QPainter>

#include <cmath>

namespace {

// Stands for "no light position" in the drag member. It has to be tested with isnan, because NaN
// compares unequal even to itself.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// An operation may map to several Qt actions while an event carries one, so the first match in the
// order copy, move, link wins: a mask of move and link gives move. IgnoreAction comes back when
// none matches, and answer() turns that into a refusal.
Qt::DropAction preferredDropAction(appkit::DragOperation operation)
{
    const Qt::DropActions actions = appkit::DragSession::dropActions(operation);
    for (Qt::DropAction action : {Qt::CopyAction, Qt::MoveAction, Qt::LinkAction})
        if (actions & action)
            return action;
    return Qt::IgnoreAction;
}

// Answers a drag event with the delegate's operation; refused when there is none.
template <class Event> void answer(Event *event, appkit::DragOperation operation)
{
    const Qt::DropAction action = preferredDropAction(operation);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    // Followed by accept() and not acceptProposedAction(), which would overwrite the action chosen
    // here with the proposed one.
    event->setDropAction(action);
    event->accept();
}

} // namespace

// Runs the whole drag: exec() returns only when it is over, and meanwhile this view's own drag
// handlers are called for the items passing over it.
void TWSceneKitBookshelfView::beginDraggingSelectedItems(const QPoint &screenPoint)
{
    if (!m_bookshelfScene)
        return;
    clearMouseoverMediumNode();
    QList<appkit::PasteboardItem> items;
    QList<QPair<QRectF, QImage>> pictures;
    const TWSceneKitBookshelfScene::MediumNodeList &nodes = m_bookshelfScene->mediumNodes();
    for (int index : m_bookshelfScene->selectionIndexes()) {
        // An index outside the node list is skipped, and the other selected items are still
        // dragged.
        if (index < 0 || size_t(index) >= nodes.size())
            continue;
        const std::shared_ptr<TWSceneKitMediumNode> &node = nodes[size_t(index)];
        const auto medium = std::dynamic_pointer_cast<TWManagedConceptualMedium>(node->abstractMedium());
        if (!medium || !medium->isDraggableByUser())
            continue;
        items.append(TWMediumPasteboardItem::pasteboardItem(medium, QStringLiteral("drag")));
        const graphics::ImageRef cover = node->concurrentCopyPlainCoverCGImage();
        // An item without a cover still gets an entry, with a null image, and is painted below as
        // a grey rectangle.
        pictures.append({convertSceneRectFromMediumPlane(m_bookshelfScene->layoutRectOfMediumNode(node.get())),
                         cover ? cover->qImage() : QImage()});
    }
    // With nothing draggable the delegate hears neither the beginning nor the end of a drag.
    if (items.isEmpty())
        return;

    const appkit::DragOperations operations = m_delegate ? m_delegate->draggingSessionSourceOperationMask(true)
                                                         : appkit::DragOperations(appkit::DragOperation::Copy);
    appkit::DragSession session(items, operations);
    QDrag *drag = session.prepare(this);
    // Each item's picture where the item shows, so the drag lifts the items off the shelf.
    QRectF bounds;
    for (const auto &[frame, image] : pictures)
        bounds = bounds.isNull() ? frame : bounds.united(frame);
    if (bounds.width() >= 1 && bounds.height() >= 1) {
        const qreal ratio = devicePixelRatioF();
        // Sized in device pixels but painted in points: bounds of 200 by 100 at a ratio of 2 make
        // a pixmap of 400 by 200.
        QPixmap pixmap((bounds.size() * ratio).toSize());
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(0.8);
        for (const auto &[frame, image] : pictures) {
            // From view coordinates to the pixmap's own: with bounds starting at (120, 80), a
            // frame at (150, 80) is drawn at (30, 0).
            const QRectF target = frame.translated(-bounds.topLeft());
            if (image.isNull())
                painter.fillRect(target, QColor(128, 128, 128));
            else
                painter.drawImage(target, image);
        }
        painter.end();
        drag->setPixmap(pixmap);
        // Keeps the picture under the pointer where it was grabbed: a press at (150, 100) with
        // bounds starting at (120, 80) gives (30, 20).
        drag->setHotSpot((m_mouseDownLocation - bounds.topLeft()).toPoint());
    }
    if (m_delegate)
        m_delegate->draggingSessionWillBegin(screenPoint);
    // Set only around exec(), so the enter and move handlers can tell this view's own drag from
    // one begun elsewhere.
    m_isDraggingOut = true;
    const Qt::DropAction result = drag->exec(appkit::DragSession::dropActions(operations), Qt::CopyAction);
    m_isDraggingOut = false;
    // A drop on this view brings no leave event, so the light is released here too; if leaving
    // already released it, the call returns at once.
    clearLightSourcePositionDuringDragging(0.25);
    if (m_delegate)
        m_delegate->draggingSessionEnded(QCursor::pos(), appkit::DragSession::operation(result));
}

void TWSceneKitBookshelfView::moveLightToDragLocation(const QPointF &location)
{
    if (!rect().contains(location.toPoint()))
        return;
    scenegraph::Transaction::begin();
    scenegraph::Transaction::setAnimationDuration(1.0 / 30.0);
    // Stored before moveLights(), which takes no argument and so cannot be handed the new
    // position.
    m_lightSourcePositionDuringDragging = convertViewPointToScenePointInMediumPlane(location);
    moveLights();
    scenegraph::Transaction::commit();
    update();
}

void TWSceneKitBookshelfView::clearLightSourcePositionDuringDragging(double duration)
{
    if (std::isnan(m_lightSourcePositionDuringDragging.x()) && std::isnan(m_lightSourcePositionDuringDragging.y()))
        return;
    scenegraph::Transaction::begin();
    scenegraph::Transaction::setAnimationDuration(duration);
    m_lightSourcePositionDuringDragging = QPointF(notANumber, notANumber);
    moveLights();
    scenegraph::Transaction::commit();
    update();
}

void TWSceneKitBookshelfView::dragEnterEvent(QDragEnterEvent *event)
{
    const appkit::DragOperation operation =
        m_delegate ? m_delegate->mediaAreaDraggingEntered(event) : appkit::DragOperation::None;
    answer(event, operation);
    // Our own items keep sending moves over the view, so the light can follow them even where they may not drop.
    if (m_isDraggingOut) {
        // Overrides a refusal from answer(), since Qt sends moves only to a widget that accepted
        // the enter event. The ignore action below still shows that a drop would do nothing.
        event->accept();
        if (operation == appkit::DragOperation::None)
            event->setDropAction(Qt::IgnoreAction);
        if (m_delegate)
            m_delegate->draggingSessionMoved(QCursor::pos());
        moveLightToDragLocation(event->position());
    }
}

void TWSceneKitBookshelfView::dragMoveEvent(QDragMoveEvent *event)
{
    const appkit::DragOperation operation =
        m_delegate ? m_delegate->mediaAreaDraggingUpdated(event) : appkit::DragOperation::None;
    answer(event, operation);
    if (m_isDraggingOut) {
        if (m_delegate)
            m_delegate->draggingSessionMoved(QCursor::pos());
        moveLightToDragLocation(event->position());
    }
}

void TWSceneKitBookshelfView::dragLeaveEvent(QDragLeaveEvent *event)
{
    clearLightSourcePositionDuringDragging(0.5);
    if (m_delegate)
        m_delegate->mediaAreaDraggingExited(event);
}

// For the view's own drag, the action accepted here is what exec() returns in
// beginDraggingSelectedItems().
void TWSceneKitBookshelfView::dropEvent(QDropEvent *event)
{
    if (m_delegate && m_delegate->mediaAreaPerformDragOperation(event))
        event->acceptProposedAction();
    else
        event->ignore();
}
