/*
 * Carries one reorder drag from press to drop. begin swaps the row for a ghost label and gives the
 * header a forced child order; mouse events and a timer then feed track, which places the ghost
 * and moves the child within that order, so the pending result lives in the header. end stores or
 * drops it and animates the row back. Row geometry is in viewport coordinates and read afresh at
 * each use because scrolling shifts it, while the mouse is kept in global coordinates. m_running
 * gates tracking, scrolling and ending.
 */
#include "TWChildSourceReorderDrag.h"

#include "TWOrderedHeaderSourceViewController.h"
#include "TWRootSource.h"
#include "TWSourceListOutlineModel.h"
#include "TWSourceListOutlineView.h"
#include "TWSourceListTableRowView.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPropertyAnimation>
#include <QtCore/QTimer>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGraphicsDropShadowEffect>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGraphicsPixmapItem>
#include <QtWidgets/QGraphicsScene>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTreeView>

#include <algorithm>
#include <cmath>

namespace {

constexpr int periodicIntervalMs = 100;
// The ghost image is this much taller than the row; the snapshot sits this far below its top.
constexpr int ghostExtraHeight = 12;
// Of the 12 extra points, 4 lie above the snapshot and the other 8 below it, where the shadow
// falls.
constexpr int ghostSnapshotTop = 4;
constexpr double ghostOpacity = 0.85;
constexpr int settleAnimationMs = 200;

// Null when there is no header or the header has no root source, which makes begin refuse the
// drag.
QTreeView *outlineViewOfHeader(const TWOrderedHeaderSourceViewController *header)
{
    TWRootSource *root = header ? header->rootSource() : nullptr;
    return root ? root->sourceListOutlineView() : nullptr;
}

} // namespace

TWChildSourceReorderDrag::TWChildSourceReorderDrag(TWOrderedHeaderSourceViewController *header,
                                                   TWSourceViewController *child)
    : m_header(header), m_child(child)
{}

// The ghost is a child of the viewport, not of this object, so it has to be deleted here; the
// QPointer is null if the viewport went first. The timer is a child of this object and goes with
// it.
TWChildSourceReorderDrag::~TWChildSourceReorderDrag()
{
    // Only a header going away ends a running drag this way; its forced order goes with it.
    if (m_running) {
        qApp->removeEventFilter(this);
        if (m_child)
            m_child->setDraggingToReorder(false);
    }
    delete m_ghostImageView.data();
}

// A view with another kind of model gives an invalid index, just as a null view or source does, so
// callers need one validity check.
QModelIndex TWChildSourceReorderDrag::indexOfSource(const QTreeView *outlineView, const TWSourceViewController *source)
{
    const auto *model = outlineView ? qobject_cast<const TWSourceListOutlineModel *>(outlineView->model()) : nullptr;
    return model && source ? model->indexForSource(source) : QModelIndex();
}

// The image is sized in device pixels but painted in points: a 200 × 24 row at ratio 2 gives 400 ×
// 48 pixels. DrawChildren without DrawWindowBackground leaves the row's own background out, so the
// translucent white fill shows through.
QImage TWChildSourceReorderDrag::snapshotOfRowWidget(QWidget *rowWidget)
{
    const qreal ratio = rowWidget->devicePixelRatioF();
    QImage snapshot(rowWidget->size() * ratio, QImage::Format_ARGB32_Premultiplied);
    snapshot.setDevicePixelRatio(ratio);
    snapshot.fill(QColor::fromRgbF(1, 1, 1, 0.75));
    rowWidget->render(&snapshot, QPoint(), QRegion(), QWidget::DrawChildren);
    return snapshot;
}

QImage TWChildSourceReorderDrag::ghostImageForRowSnapshot(const QImage &snapshot)
{
    const qreal ratio = snapshot.devicePixelRatio();
    const QSizeF rowSize = QSizeF(snapshot.size()) / ratio;
    // Rounded up so that a fractional ratio does not cut the snapshot: 37 pixels at ratio 1.5 are
    // 24.67 points, which become 25, plus 12.
    const QSize size(int(std::ceil(rowSize.width())), int(std::ceil(rowSize.height())) + ghostExtraHeight);
    QImage ghost(size * ratio, QImage::Format_ARGB32_Premultiplied);
    ghost.setDevicePixelRatio(ratio);
    ghost.fill(Qt::transparent);

    // The shadow falls 2 points below the snapshot, blurred by 6, black at 60 %.
    QGraphicsScene scene;
    auto *item = scene.addPixmap(QPixmap::fromImage(snapshot));
    auto *shadow = new QGraphicsDropShadowEffect;
    shadow->setOffset(0, 2);
    shadow->setBlurRadius(6);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, 0.6));
    item->setGraphicsEffect(shadow);
    item->setPos(0, ghostSnapshotTop);
    QPainter painter(&ghost);
    // Equal source and target rectangles keep the drawing at its scale and place; without them the
    // scene would fit its own bounding rectangle into the image.
    scene.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), QRectF(QPointF(0, 0), QSizeF(size)));
    // A faint line just above the snapshot and a darker one just below it.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(0, ghostSnapshotTop - 1, size.width(), 1), QColor::fromRgbF(0, 0, 0, 0.2));
    // The 8 is ghostExtraHeight less ghostSnapshotTop, and has to change with them: for a 24-point
    // row the image is 36 high, the snapshot covers 4 to 28, and the line starts at 28.
    painter.fillRect(QRectF(0, size.height() - 8, size.width(), 1), QColor::fromRgbF(0, 0, 0, 0.4));
    return ghost;
}

// Invalid when the view is gone or the source has no row; callers test isValid.
QRect TWChildSourceReorderDrag::rowRectOfSource(const TWSourceViewController *source) const
{
    return m_outlineView ? m_outlineView->visualRect(indexOfSource(m_outlineView, source)) : QRect();
}

int TWChildSourceReorderDrag::rowHeight() const
{
    const QRect rect = rowRectOfSource(m_child);
    return rect.isValid() ? rect.height() : 0;
}

// The limits apply to the top of the dragged row, not of the ghost image, and let it hang half a
// row over either end. With four 24-point rows starting at 100, the union spans 100 to 196, so
// highest is 88 and lowest 184. On false the outputs are left unset.
bool TWChildSourceReorderDrag::limits(int *highest, int *lowest) const
{
    const TWSourceList visible = m_header->visibleChildSourcesBackedByManagedObjects();
    if (visible.isEmpty())
        return false;
    const QRect first = rowRectOfSource(visible.first().get());
    const QRect last = rowRectOfSource(visible.last().get());
    if (!first.isValid() || !last.isValid())
        return false;
    const QRect both = first.united(last);
    const int height = rowHeight();
    *highest = both.top() - height / 2;
    *lowest = both.top() + both.height() - height / 2;
    return true;
}

// The checks that can fail come before the row, selection or header is touched. The snapshot has
// to be taken before the row is hidden and while it is drawn as unselected.
bool TWChildSourceReorderDrag::begin(const QMouseEvent &pressEvent)
{
    m_outlineView = outlineViewOfHeader(m_header);
    if (!m_header || !m_child || !m_outlineView)
        return false;
    const QModelIndex index = indexOfSource(m_outlineView, m_child);
    QWidget *rowWidget = index.isValid() ? m_outlineView->indexWidget(index) : nullptr;
    if (!rowWidget)
        return false;

    // The snapshot shows the row as unselected.
    auto *rowView = qobject_cast<TWSourceListTableRowView *>(rowWidget);
    const bool wasSelected = rowView && rowView->isSelected();
    if (wasSelected)
        rowView->setSelected(false);
    const QImage ghost = ghostImageForRowSnapshot(snapshotOfRowWidget(rowWidget));
    if (wasSelected)
        rowView->setSelected(true);

    QWidget *viewport = m_outlineView->viewport();
    m_ghostImageView = new QLabel(viewport);
    m_ghostImageView->setObjectName(QStringLiteral("reorderGhost"));
    // The ghost lies under the mouse, so it must let mouse events through to the widgets below.
    m_ghostImageView->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_ghostImageView->setPixmap(QPixmap::fromImage(ghost));
    auto *opacity = new QGraphicsOpacityEffect(m_ghostImageView);
    opacity->setOpacity(ghostOpacity);
    m_ghostImageView->setGraphicsEffect(opacity);
    m_ghostImageView->setGeometry(0, rowWidget->geometry().y(), viewport->width(),
                                  int(std::ceil(ghost.height() / ghost.devicePixelRatio())));
    m_child->setDraggingToReorder(true);
    rowWidget->hide();
    m_ghostImageView->show();
    m_ghostImageView->raise();
    if (m_outlineView->selectionModel())
        m_outlineView->selectionModel()->clearSelection();

    // The distance from the row's top to the press; tracking subtracts it so the row keeps its
    // place under the mouse. Pressed 10 points down, a mouse at 150 puts the row's top at 140.
    m_grabOffset = rowWidget->mapFromGlobal(pressEvent.globalPosition()).y();
    m_lastMouseGlobalPosition = pressEvent.globalPosition();
    m_startingOrder = m_header->visibleChildSourcesBackedByManagedObjects();
    m_running = true;
    // The forced order has to be in place before the first track, which aborts the drag when its
    // members differ from the visible children.
    m_header->setForcedVisibleChildSourceOrderDuringDrag(m_startingOrder);

    m_periodicTimer = new QTimer(this);
    m_periodicTimer->setInterval(periodicIntervalMs);
    // The timer keeps the drag going while the mouse rests outside the view and sends no moves.
    // Scrolling comes first so that track works with the rows' new places.
    connect(m_periodicTimer, &QTimer::timeout, this, [this] {
        autoscroll();
        track();
    });
    m_periodicTimer->start();
    qApp->installEventFilter(this);
    track();
    return true;
}

// Installed on the application, this sees events for all its objects, and one mouse event can pass
// through several times on its way to a widget and its parents. Repeated moves just track again,
// and after the first release m_running is false, so later deliveries do nothing.
bool TWChildSourceReorderDrag::eventFilter(QObject *watched, QEvent *event)
{
    // Events go on to their receivers: the grabber that took the press watches for the release too.
    if (!m_running)
        return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::MouseMove) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->buttons() & Qt::LeftButton) {
            m_lastMouseGlobalPosition = mouse->globalPosition();
            track();
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_lastMouseGlobalPosition = mouse->globalPosition();
            end(true);
        }
    }
    return QObject::eventFilter(watched, event);
}

// mouseY is negative above the viewport and larger than its height below it, which is what
// autoscroll tests.
bool TWChildSourceReorderDrag::limitsAndMouseY(int *highest, int *lowest, double *mouseY) const
{
    if (!limits(highest, lowest))
        return false;
    *mouseY = m_outlineView->viewport()->mapFromGlobal(m_lastMouseGlobalPosition).y();
    return true;
}

void TWChildSourceReorderDrag::autoscroll()
{
    if (!m_running || !m_outlineView || !m_ghostImageView)
        return;
    int highest = 0;
    int lowest = 0;
    double mouseY = 0;
    if (!limitsAndMouseY(&highest, &lowest, &mouseY))
        return;
    QWidget *viewport = m_outlineView->viewport();
    const double position = mouseY - m_grabOffset;
    const int height = rowHeight();
    const bool withinLimits = position > highest && position < lowest;
    const QRect grownGhost = m_ghostImageView->geometry().adjusted(0, -height, 0, height);
    // No scrolling when the row is at or past an end of its range and the ghost, with a row's
    // height added above and below, is fully in view: there is nowhere further to drag it.
    if (!withinLimits && viewport->rect().contains(grownGhost))
        return;
    // Scroll toward the mouse when it is beyond the visible rows, as far as it is beyond them.
    QScrollBar *scrollBar = m_outlineView->verticalScrollBar();
    // One single step per tick, at least 1 so that a zero step still scrolls; the scroll bar
    // clamps the value to its range.
    if (mouseY < 0)
        scrollBar->setValue(scrollBar->value() - std::max(1, scrollBar->singleStep()));
    else if (mouseY > viewport->height())
        scrollBar->setValue(scrollBar->value() + std::max(1, scrollBar->singleStep()));
}

// Ghost position and forced order are both derived from the last known mouse position, so this can
// run repeatedly without a new event.
void TWChildSourceReorderDrag::track()
{
    if (!m_running || !m_header || !m_child || !m_outlineView)
        return;
    const TWSourceList visible = m_header->visibleChildSourcesBackedByManagedObjects();
    TWSourceList forced = m_header->forcedVisibleChildSourceOrderDuringDrag();
    // Takes copies and sorts them by address, so a different sequence alone does not count as a
    // change.
    const auto sameMembers = [](TWSourceList a, TWSourceList b) {
        const auto byAddress = [](const auto &x, const auto &y) { return x.get() < y.get(); };
        std::sort(a.begin(), a.end(), byAddress);
        std::sort(b.begin(), b.end(), byAddress);
        return a == b;
    };
    if (!sameMembers(visible, forced)) {
        // A child came or went: the drag ends without storing anything.
        end(false);
        return;
    }
    int highest = 0;
    int lowest = 0;
    double mouseY = 0;
    // False for an empty child list too, which is what makes forced.first() below valid.
    if (!limitsAndMouseY(&highest, &lowest, &mouseY))
        return;
    // std::clamp needs its bounds in order, hence the max. With limits 88 and 184, a mouse at 230
    // and a grab offset of 10, 220 becomes 184 and the ghost image goes to 180, its snapshot
    // starting 4 lower.
    const int position = std::clamp(int(std::lround(mouseY - m_grabOffset)), highest, std::max(highest, lowest));
    if (m_ghostImageView)
        m_ghostImageView->move(0, position - ghostSnapshotTop);

    const int height = rowHeight();
    // The row under the dragged row's middle decides the target, so neighbours change places once
    // that middle crosses their edge. At the lowest limit the point is just past the last child,
    // possibly on a row with another parent, which is ignored.
    const QModelIndex under = m_outlineView->indexAt(QPoint(0, position + height / 2));
    const QModelIndex first = indexOfSource(m_outlineView, forced.first().get());
    if (under.isValid() && first.isValid() && under.parent() == first.parent()) {
        // Counted from the first child's row, so sibling rows before it do not matter, and clamped
        // for siblings after the children: with four children, row 4 past the first gives 3.
        const qsizetype target = std::clamp<qsizetype>(under.row() - first.row(), 0, forced.size() - 1);
        const qsizetype current =
            std::find_if(forced.begin(), forced.end(), [this](const auto &source) { return source.get() == m_child; }) -
            forced.begin();
        // Setting the order only on a real change spares the header an update per tick. Moving B
        // from 1 to 3 in A B C D gives A C D B.
        if (current < forced.size() && target != current) {
            forced.move(current, target);
            m_header->setForcedVisibleChildSourceOrderDuringDrag(forced);
        }
    }
    if (m_ghostImageView)
        m_ghostImageView->raise();
}

void TWChildSourceReorderDrag::end(bool apply)
{
    if (!m_running)
        return;
    // Cleared first, so that an event or tick arriving during the steps below cannot end or track
    // the drag again.
    m_running = false;
    qApp->removeEventFilter(this);
    if (m_periodicTimer)
        m_periodicTimer->stop();
    auto *model = m_outlineView ? qobject_cast<TWSourceListOutlineModel *>(m_outlineView->model()) : nullptr;
    if (model)
        model->beginUpdates();
    // The forced order must be read here before it is cleared below, since it holds the drop's
    // result. Both steps sit within one beginUpdates and endUpdates pair.
    if (apply && m_header && m_child)
        m_header->applyReorderOfChildSource(m_child, m_startingOrder,
                                            m_header->forcedVisibleChildSourceOrderDuringDrag());
    if (m_header)
        m_header->setForcedVisibleChildSourceOrderDuringDrag({});
    if (model)
        model->endUpdates();

    // Read before the ghost is deleted, as the settling animation starts from it.
    const int ghostY = m_ghostImageView ? m_ghostImageView->y() : 0;
    delete m_ghostImageView.data();
    if (m_child)
        m_child->setDraggingToReorder(false);
    // Looked up again because the updates above may have moved the row. Without a row widget the
    // drag simply ends with no animation.
    const QModelIndex index = indexOfSource(m_outlineView, m_child);
    QWidget *rowWidget = index.isValid() ? m_outlineView->indexWidget(index) : nullptr;
    if (rowWidget) {
        // The row settles from where the ghost was into its place.
        const QRect target = m_outlineView->visualRect(index);
        QRect start = rowWidget->geometry();
        // The ghost's top margin is added back so the row appears exactly where the snapshot was:
        // a ghost at 180 gives a row starting at 184.
        start.moveTop(ghostY + ghostSnapshotTop);
        rowWidget->setGeometry(start);
        rowWidget->show();
        // Parented to the row widget, so the animation goes with it if the row is removed midway.
        auto *animation = new QPropertyAnimation(rowWidget, "geometry", rowWidget);
        animation->setDuration(settleAnimationMs);
        animation->setStartValue(start);
        animation->setEndValue(QRect(start.left(), target.top(), start.width(), start.height()));
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    // Sent for stored and aborted drags alike, after the ghost is gone and the header's forced
    // order is cleared.
    emit finished();
}
