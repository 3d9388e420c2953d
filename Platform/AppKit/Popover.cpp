/*
 * Shows a panel with an arrow as a child widget of the window that holds the view it points at.
 * show() attaches to that view and window, and reposition() then works out edge, place and arrow
 * from the stored rectangle and content size; later changes of these come back to reposition().
 * Frame paints what reposition() left in it and passes drags and layout changes back to the
 * popover. While the panel is up, a filter on the whole application watches for outside clicks and
 * Escape. Overlay, content, view and window are held by guarded pointers, because a destroyed
 * window takes its children along.
 */
#include "Popover.h"

#include "NotificationCenter.h"
#include "SheetPresenter.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace appkit {

namespace {

constexpr int arrowLength = 10;
constexpr int arrowHalfWidth = 10;
constexpr int cornerRadius = 6;
constexpr int padding = 6;
// Measured as pixels across plus pixels down from the press: 14 across and 10 down make 24, which
// is enough.
constexpr int tearOffDistance = 24;
constexpr int resizeDuration = 150; // ms

// Whether the widget is inside `frame`, or in a pop-up opened from a control inside it (a pop-up button's list, a
// pull-down's menu, a completion list): such a pop-up is a window of its own whose parent, or for a completion list
// the widget it serves, leads back into the frame.
bool isInsideOrOpenedFrom(const QWidget *widget, const QWidget *frame)
{
    // Climbs parent by parent, and from a pop-up without a parent through its focus proxy.
    // Reaching the frame leaves `widget` set; running out of parents leaves it null, so a null
    // widget counts as outside.
    while (widget && widget != frame) {
        const QWidget *parent = widget->parentWidget();
        if (!parent && widget->windowType() == Qt::Popup)
            parent = widget->focusProxy();
        widget = parent;
    }
    return widget != nullptr;
}

bool isVertical(Qt::Edge edge)
{
    return edge == Qt::TopEdge || edge == Qt::BottomEdge;
}

Qt::Edge opposite(Qt::Edge edge)
{
    switch (edge) {
    case Qt::TopEdge:
        return Qt::BottomEdge;
    case Qt::BottomEdge:
        return Qt::TopEdge;
    case Qt::LeftEdge:
        return Qt::RightEdge;
    case Qt::RightEdge:
        return Qt::LeftEdge;
    }
    return edge;
}

// The size a content fixed for itself, as an editor that grows and shrinks does; invalid for none.
QSize fixedSizeOf(const QWidget *content)
{
    // setFixedSize() makes minimum and maximum equal, whereas a plain widget has a minimum of 0 by
    // 0 and a very large maximum. A size without width or height counts as none.
    const QSize size = content->minimumSize();
    return size == content->maximumSize() && !size.isEmpty() ? size : QSize();
}

} // namespace

// The overlay: the body with the content, and the arrow on the side that faces the positioning rectangle.
class Popover::Frame : public QWidget {
public:
    // Made without a parent; frame() and attachTo() put it in a window. The background is
    // translucent because the paint covers only body and arrow, and the window must show through
    // beside them.
    explicit Frame(Popover *popover) : m_popover(popover) { setAttribute(Qt::WA_TranslucentBackground); }

    Qt::Edge arrowEdge = Qt::BottomEdge; // of the positioning rectangle, so the arrow is on the opposite side here
    int arrowOffset = 0;                 // along the arrow's side, from the frame's origin

    // The frame less the strip kept for the arrow. A frame of 212 by 122 below its rectangle has a
    // body of 212 by 112 starting at y = 10.
    QRect bodyRect() const
    {
        switch (arrowEdge) {
        case Qt::BottomEdge:
            return rect().adjusted(0, arrowLength, 0, 0);
        case Qt::TopEdge:
            return rect().adjusted(0, 0, 0, -arrowLength);
        case Qt::RightEdge:
            return rect().adjusted(arrowLength, 0, 0, 0);
        case Qt::LeftEdge:
            return rect().adjusted(0, 0, -arrowLength, 0);
        }
        return rect();
    }

protected:
    // A content that fixes a new size for itself (a section shown or hidden) resizes the popover with it.
    bool event(QEvent *event) override
    {
        // A child whose size limits change has a layout request posted to its parent, here the
        // frame. Comparing with the present content size keeps a request that changes nothing from
        // starting another resize.
        if (event->type() == QEvent::LayoutRequest)
            if (QWidget *content = m_popover->contentWidget())
                if (const QSize fixed = fixedSizeOf(content); fixed.isValid() && fixed != m_popover->contentSize())
                    m_popover->setContentSize(fixed);
        return QWidget::event(event);
    }

    void paintEvent(QPaintEvent *) override
    {
        // Moved in by half a pixel so that the one-pixel outline runs along pixel centres and is
        // not cut off at the widget's edge.
        const QRectF body = QRectF(bodyRect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(body, cornerRadius, cornerRadius);
        QPolygonF arrow;
        const qreal at = arrowOffset + 0.5;
        switch (arrowEdge) {
        case Qt::BottomEdge:
            arrow << QPointF(at - arrowHalfWidth, body.top()) << QPointF(at, 0.5)
                  << QPointF(at + arrowHalfWidth, body.top());
            break;
        case Qt::TopEdge:
            arrow << QPointF(at - arrowHalfWidth, body.bottom()) << QPointF(at, height() - 0.5)
                  << QPointF(at + arrowHalfWidth, body.bottom());
            break;
        case Qt::RightEdge:
            arrow << QPointF(body.left(), at - arrowHalfWidth) << QPointF(0.5, at)
                  << QPointF(body.left(), at + arrowHalfWidth);
            break;
        case Qt::LeftEdge:
            arrow << QPointF(body.right(), at - arrowHalfWidth) << QPointF(width() - 0.5, at)
                  << QPointF(body.right(), at + arrowHalfWidth);
            break;
        }
        QPainterPath arrowPath;
        arrowPath.addPolygon(arrow);
        arrowPath.closeSubpath();
        // Joined into one shape; drawn apart, the pen would also stroke the arrow's base across
        // the body's border.
        path = path.united(arrowPath);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().window());
        painter.drawPath(path);
    }

    // Clicks inside never reach the widgets under the overlay; a drag of the frame tears a detachable popover off.
    void mousePressEvent(QMouseEvent *event) override
    {
        // Kept in global coordinates, so the distance stays right if the frame moves under the
        // pointer.
        m_pressPosition = event->globalPosition().toPoint();
        event->accept();
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // After a successful detach() the popover is closed, and detach() returns at once for the
        // remaining moves of the same drag.
        if ((event->buttons() & Qt::LeftButton) && m_popover->isDetachable() &&
            (event->globalPosition().toPoint() - m_pressPosition).manhattanLength() >= tearOffDistance)
            m_popover->detach();
        event->accept();
    }

private:
    Popover *m_popover;
    QPoint m_pressPosition;
};

Popover::Popover(QObject *parent) : QObject(parent) {}

Popover::~Popover()
{
    // The observer's callback and the application's filter both lead to this object, so they go
    // before it does. Deleting the frame also deletes a content still inside it; the pointer is
    // already null if the window deleted them first.
    foundation::NotificationCenter::defaultCenter().removeObserver(m_sheetObserver);
    if (isShown())
        qApp->removeEventFilter(this);
    delete m_frame;
}

Popover::Frame *Popover::frame()
{
    if (!m_frame) {
        m_frame = new Frame(this);
        // An explicit hide() keeps the overlay from appearing together with its window when that
        // is shown, and it is the state isShown() reads.
        m_frame->hide();
        if (m_window)
            m_frame->setParent(m_window);
    }
    return m_frame;
}

void Popover::setContentWidget(QWidget *content)
{
    // Setting the same content again must stop here, because the next step deletes the present
    // one.
    if (m_content == content)
        return;
    delete m_content;
    m_content = content;
    if (!content)
        return;
    content->setParent(frame());
    // Only an empty size is taken from the content; a size already set is kept for a new content
    // too. A widget without a layout may have a size hint of -1 by -1, which expandedTo() raises
    // to 1 by 1.
    if (m_contentSize.isEmpty()) {
        const QSize fixed = fixedSizeOf(content);
        m_contentSize = fixed.isValid() ? fixed : content->sizeHint().expandedTo(QSize(1, 1));
    }
    reposition();
}

void Popover::setContentSize(const QSize &size)
{
    // A running animation is stopped before the comparison, because m_contentSize follows it step
    // by step. Asked for 240 while passing 240 on the way to 300, the popover stays at 240 instead
    // of running on.
    if (m_sizeAnimation) {
        m_sizeAnimation->stop();
        delete m_sizeAnimation;
        m_sizeAnimation = nullptr;
    }
    if (size == m_contentSize)
        return;
    if (!isShown() || !m_animates) {
        applySize(size);
        return;
    }
    m_sizeAnimation = new QVariantAnimation(this);
    m_sizeAnimation->setStartValue(m_contentSize);
    m_sizeAnimation->setEndValue(size);
    m_sizeAnimation->setDuration(resizeDuration);
    m_sizeAnimation->setEasingCurve(QEasingCurve::InOutQuad);
    // Each step goes through reposition(), so the arrow stays on its rectangle while the body
    // grows or shrinks.
    connect(m_sizeAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { applySize(value.toSize()); });
    m_sizeAnimation->start();
}

void Popover::applySize(const QSize &size)
{
    m_contentSize = size;
    reposition();
}

void Popover::show(const QRect &rect, QWidget *positioningView, Qt::Edge edge)
{
    if (!positioningView)
        return;
    // Attaching comes first, since reposition() does nothing without a view, window and overlay;
    // placing comes before showing, so the popover doesn't appear in an old place.
    attachTo(positioningView);
    m_positioningRect = rect;
    m_preferredEdge = edge;
    reposition();
    // Above whatever the window gained since the last showing.
    frame()->raise();
    // A popover already up has now been moved and raised, and no second didShow() goes out. One
    // moved to another visible window does go on from here, because changing its parent hides a
    // widget.
    if (isShown())
        return;
    // Outside clicks go to other widgets, so only a filter on the application sees them all. It
    // stays installed just while the popover is shown.
    qApp->installEventFilter(this);
    m_frame->show();
    emit didShow();
}

void Popover::prepareToShowFrom(QWidget *positioningView)
{
    if (!positioningView)
        return;
    attachTo(positioningView);
    frame()->ensurePolished();
}

void Popover::attachTo(QWidget *positioningView)
{
    QWidget *window = positioningView->window();
    if (m_positioningView != positioningView) {
        if (m_positioningView)
            m_positioningView->removeEventFilter(this);
        positioningView->installEventFilter(this);
        m_positioningView = positioningView;
    }
    if (m_window != window) {
        if (m_window)
            m_window->removeEventFilter(this);
        window->installEventFilter(this);
        // Set before frame() is called, so that an overlay made anew there gets this window as its
        // parent.
        m_window = window;
        frame()->setParent(window);
        foundation::NotificationCenter::defaultCenter().removeObserver(m_sheetObserver);
        // The observer is bound to one window and is replaced with it. The behaviour is read when
        // the notification arrives, so a later setBehavior() still counts.
        m_sheetObserver = foundation::NotificationCenter::defaultCenter().addObserver(
            WindowWillBeginSheetNotification, window, [this](const foundation::Notification &) {
                if (m_behavior != Behavior::ApplicationDefined)
                    close(CloseReason::SheetWillBegin);
            });
    }
}

void Popover::setPositioningRect(const QRect &rect)
{
    m_positioningRect = rect;
    reposition();
}

bool Popover::isShown() const
{
    // Asks for isHidden() rather than isVisible(): a popover whose window is itself hidden still
    // counts as shown.
    return m_frame && !m_frame->isHidden();
}

QWidget *Popover::frameWidget() const
{
    return m_frame;
}

void Popover::reposition()
{
    // The setters call this before the first showing too; they then only store their values, and
    // show() places the popover later.
    if (!m_window || !m_positioningView || !m_frame)
        return;
    // Everything from here on is in the window's coordinates, as the overlay is its child. A
    // content of 200 by 100 makes a body of 212 by 112.
    const QRect anchor(m_positioningView->mapTo(m_window, m_positioningRect.topLeft()), m_positioningRect.size());
    const QSize body = m_contentSize + QSize(2 * padding, 2 * padding);
    // Inside the window, but never over its menu bar.
    QRect bounds = m_window->rect();
    if (const auto *mainWindow = qobject_cast<const QMainWindow *>(m_window.data()))
        if (const QWidget *menuBar = mainWindow->menuWidget(); menuBar && menuBar->isVisible())
            bounds.setTop(std::max(bounds.top(), menuBar->geometry().bottom() + 1));
    struct Placement {
        QPoint tip;
        QRect frame;
    };
    // The tip sits at the middle of the chosen edge and the frame is centred on it. For a
    // rectangle at (100, 50) of 80 by 20 and a body of 212 by 112, the bottom edge gives the tip
    // (139, 70) and a frame at (33, 70) of 212 by 122. The added 1 is needed because QRect's
    // bottom() and right() are the last pixels inside.
    const auto place = [&](Qt::Edge edge) -> Placement {
        const QPoint centre = anchor.center();
        switch (edge) {
        case Qt::BottomEdge: {
            const QPoint tip(centre.x(), anchor.bottom() + 1);
            return {tip, QRect(tip.x() - body.width() / 2, tip.y(), body.width(), body.height() + arrowLength)};
        }
        case Qt::TopEdge: {
            const QPoint tip(centre.x(), anchor.top());
            const int height = body.height() + arrowLength;
            return {tip, QRect(tip.x() - body.width() / 2, tip.y() - height, body.width(), height)};
        }
        case Qt::RightEdge: {
            const QPoint tip(anchor.right() + 1, centre.y());
            return {tip, QRect(tip.x(), tip.y() - body.height() / 2, body.width() + arrowLength, body.height())};
        }
        case Qt::LeftEdge: {
            const QPoint tip(anchor.left(), centre.y());
            const int width = body.width() + arrowLength;
            return {tip, QRect(tip.x() - width, tip.y() - body.height() / 2, width, body.height())};
        }
        }
        return {};
    };
    // Looks only along the axis that leads away from the rectangle; the other axis is settled by
    // sliding below.
    const auto fits = [&](const Placement &placement, Qt::Edge edge) {
        return isVertical(edge) ? placement.frame.top() >= bounds.top() && placement.frame.bottom() <= bounds.bottom()
                                : placement.frame.left() >= bounds.left() && placement.frame.right() <= bounds.right();
    };
    Qt::Edge edge = m_preferredEdge;
    Placement placement = place(edge);
    // The opposite edge is taken only if the popover fits there. When neither side has room, the
    // preferred edge stays.
    if (!fits(placement, edge)) {
        const Placement other = place(opposite(edge));
        if (fits(other, opposite(edge))) {
            edge = opposite(edge);
            placement = other;
        }
    }
    // Slide along the anchored side to stay inside the window; the arrow keeps pointing at the rectangle.
    QRect geometry = placement.frame;
    // The inner max() keeps the upper limit from falling under the lower one, which std::clamp()
    // doesn't allow; a popover wider than the window then starts at its left. In a window 300
    // wide, a frame of 212 wanted at x = 144 moves to 88.
    if (isVertical(edge))
        geometry.moveLeft(
            std::clamp(geometry.left(), bounds.left(), std::max(bounds.left(), bounds.right() + 1 - geometry.width())));
    else
        geometry.moveTop(
            std::clamp(geometry.top(), bounds.top(), std::max(bounds.top(), bounds.bottom() + 1 - geometry.height())));
    m_arrowEdge = edge;
    m_arrowTip = placement.tip;
    m_frame->arrowEdge = edge;
    const int along = isVertical(edge) ? placement.tip.x() - geometry.left() : placement.tip.y() - geometry.top();
    const int length = isVertical(edge) ? geometry.width() : geometry.height();
    const int margin = cornerRadius + arrowHalfWidth;
    // Keeps the arrow's base off the rounded corners: on a side of 212 the offset stays within 16
    // to 196. On a side shorter than 32 both limits become the half, so the arrow is centred.
    m_frame->arrowOffset = std::clamp(along, std::min(margin, length / 2), std::max(length - margin, length / 2));
    // The edge and the geometry must both be set before bodyRect() is read for the content, since
    // it depends on both.
    m_frame->setGeometry(geometry);
    if (m_content)
        m_content->setGeometry(m_frame->bodyRect().adjusted(padding, padding, -padding, -padding));
    // The arrow can move while the geometry stays the same, and setGeometry() alone would not
    // repaint then.
    m_frame->update();
}

void Popover::performClose()
{
    if (isShown() && askShouldClose())
        close();
}

bool Popover::askShouldClose() const
{
    return !m_shouldClose || m_shouldClose();
}

void Popover::close(CloseReason reason)
{
    if (!isShown())
        return;
    // Listeners hear willClose() while the overlay is still up and didClose() once it is hidden.
    // Closing a hidden popover sends neither.
    emit willClose(reason);
    if (m_sizeAnimation) {
        m_sizeAnimation->stop();
        delete m_sizeAnimation;
        m_sizeAnimation = nullptr;
    }
    qApp->removeEventFilter(this);
    m_frame->hide();
    emit didClose(reason);
}

QWidget *Popover::detach()
{
    if (!isShown() || !m_detachable || !m_content)
        return nullptr;
    QWidget *content = m_content;
    // Taken before the content gets a new parent, as its place on the screen is lost with the old
    // one.
    const QPoint origin = content->mapToGlobal(QPoint(0, 0));
    // Let go before the factory runs, because the content then belongs to the new window; a
    // factory that answers null gets it put back below.
    m_content = nullptr;
    QWidget *window = nullptr;
    if (m_detachedWindowFactory) {
        window = m_detachedWindowFactory(content, m_contentSize);
    } else {
        // A tool window with the popover's window as parent is destroyed along with it. Closed by
        // the user, it deletes itself and the content in it.
        window = new QWidget(m_window, Qt::Tool);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(content->windowTitle());
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        window->resize(m_contentSize);
        window->move(origin);
    }
    if (!window) {
        m_content = content;
        return nullptr;
    }
    // Changing its parent hid the content, so it has to be shown again explicitly.
    content->show();
    window->show();
    close(CloseReason::DetachToWindow);
    return window;
}

bool Popover::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        // While shown, one event can come both through the application's filter and through the
        // object's own; placing the popover twice gives the same result.
        if (isShown() && (watched == m_positioningView || watched == m_window))
            reposition();
        break;
    // The second press of a quick pair arrives as a double click, not as a press. The
    // application's filter also sees objects that are not widgets, such as the QWindow underneath,
    // and these are passed over. The click itself is not consumed and still reaches its widget.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (isShown() && watched->isWidgetType())
            closeForClickIn(static_cast<QWidget *>(watched),
                            static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        break;
    case QEvent::KeyPress:
        // Escape in a popover the user may dismiss closes it, as a click outside would.
        if (isShown() && m_behavior != Behavior::ApplicationDefined && watched->isWidgetType() &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            m_frame->isAncestorOf(static_cast<QWidget *>(watched)) && askShouldClose()) {
            // The key is consumed, so that a dialog holding the popover doesn't close on the same
            // Escape. If the close is refused, the key goes on as usual.
            close(CloseReason::Standard);
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Rules out clicks that belong to the popover before its behaviour is considered, and asks the
// owner's callback last, for a click that would really close it. The window is compared as well as
// the position, because a pop-up lying over the overlay covers the same points without being part
// of it.
void Popover::closeForClickIn(QWidget *clicked, const QPoint &globalPosition)
{
    // Judged by position: a click that a widget inside passes on to its parents is still inside.
    if (m_frame->rect().contains(m_frame->mapFromGlobal(globalPosition)) && clicked->window() == m_window)
        return;
    // A click in a pop-up the popover's own controls opened is a click on those controls.
    if (clicked->window() != m_window && isInsideOrOpenedFrom(clicked, m_frame))
        return;
    // The button the popover stands on shows and hides it itself: closing on the press would have the click that
    // follows open it again.
    if (qobject_cast<QAbstractButton *>(m_positioningView) &&
        (clicked == m_positioningView || m_positioningView->isAncestorOf(clicked)))
        return;
    // A semi-transient popover ignores clicks in other windows, and an application-defined one
    // ignores them all.
    const bool closes =
        m_behavior == Behavior::Transient || (m_behavior == Behavior::Semitransient && clicked->window() == m_window);
    if (closes && askShouldClose())
        close(CloseReason::OutsideClick);
}

} // namespace appkit
