/*
 * Keeps a document widget at the place that a fractional origin in document coordinates asks for.
 * Scrolling, resizing and document size changes all end in the same state: m_boundsOrigin is the
 * wanted position, m_documentFrame the last seen document size, and placeDocumentView turns the
 * origin into a child position. Scroll requests pass through constrainBoundsOrigin first, while
 * setBoundsOrigin takes its argument as given. The document's own resizes arrive through an event
 * filter, and the enclosing scroll view is told by a separate call to reflectInScrollView.
 */
#include "ClipView.h"

#include "ScrollView.h"

#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

#include <algorithm>

namespace appkit {

ClipView::ClipView(QWidget *parent) : QWidget(parent)
{
    // The document view is positioned by hand, never by a layout.
    setAttribute(Qt::WA_OpaquePaintEvent, m_drawsBackground);
}

ClipView::~ClipView() = default;

void ClipView::setDocumentView(QWidget *view)
{
    if (view == m_documentView)
        return;
    if (m_documentView) {
        // The filter comes off before the delete, so the old view's teardown sends no more events
        // through eventFilter.
        m_documentView->removeEventFilter(this);
        delete m_documentView.data();
    }
    m_documentView = view;
    m_documentFrame = QRectF();
    if (view) {
        view->setParent(this);
        view->installEventFilter(this);
        m_documentFrame = QRectF(QPointF(0, 0), QSizeF(view->size()));
        // Changing a widget's parent hides it, so it has to be shown again explicitly.
        view->show();
    }
    // A new document shows from its top left, below whatever the content insets cover.
    const QMarginsF insets = scrollView() ? scrollView()->contentInsets() : QMarginsF();
    // With a top inset of 20 the origin becomes y = -20, which puts the document widget 20 points
    // below the clip view's top edge.
    m_boundsOrigin = constrainBoundsOrigin(QPointF(-insets.left(), -insets.top()));
    placeDocumentView();
    viewBoundsDidChange();
    reflectInScrollView();
}

// The caller becomes responsible for the returned widget, which is hidden by losing its parent.
// The filter is removed so that its later resizes no longer change this clip view.
QWidget *ClipView::takeDocumentView()
{
    QWidget *view = m_documentView;
    if (!view)
        return nullptr;
    view->removeEventFilter(this);
    m_documentView = nullptr;
    m_documentFrame = QRectF();
    view->setParent(nullptr);
    return view;
}

// Does not tell the scroll view; a caller that needs the scroll bars brought in line follows up
// with reflectInScrollView, as scrollRectToVisible does.
void ClipView::setBoundsOrigin(const QPointF &origin)
{
    if (origin == m_boundsOrigin)
        return;
    m_boundsOrigin = origin;
    placeDocumentView();
    viewBoundsDidChange();
}

void ClipView::scrollToPoint(const QPointF &point)
{
    setBoundsOrigin(constrainBoundsOrigin(point));
}

QPointF ClipView::constrainBoundsOrigin(const QPointF &origin) const
{
    const QMarginsF insets = scrollView() ? scrollView()->contentInsets() : QMarginsF();
    const QPointF lowest(-insets.left(), -insets.top());
    // The outer max covers a document smaller than the view and keeps the bounds valid for
    // std::clamp. With a top inset of 20 and a height of 100, a document 300 high allows y from
    // -20 to 200; one 50 high would give -50, so both ends become -20 and it stays at the top.
    const QPointF highest(std::max(lowest.x(), m_documentFrame.right() + insets.right() - width()),
                          std::max(lowest.y(), m_documentFrame.bottom() + insets.bottom() - height()));
    return QPointF(std::clamp(origin.x(), lowest.x(), highest.x()), std::clamp(origin.y(), lowest.y(), highest.y()));
}

QRectF ClipView::documentRect() const
{
    if (!m_documentView)
        return QRectF();
    return QRectF(m_documentFrame.topLeft(), m_documentFrame.size().expandedTo(QSizeF(size())));
}

QRectF ClipView::documentVisibleRect() const
{
    return bounds().intersected(m_documentFrame);
}

ScrollView *ClipView::scrollView() const
{
    return qobject_cast<ScrollView *>(parentWidget());
}

bool ClipView::scrollRectToVisible(const QRectF &rect, QWidget *view)
{
    if (!m_documentView)
        return false;
    QRectF target = rect;
    // mapTo needs the view to be a descendant of the document view.
    if (view && view != m_documentView)
        target.translate(QPointF(view->mapTo(m_documentView, QPoint(0, 0))));
    const QRectF visible = bounds();
    QPointF origin = visible.topLeft();
    // Per axis: bring the far side in, then the near side, so a rectangle larger than the view shows its start.
    if (target.right() > visible.right())
        origin.rx() += target.right() - visible.right();
    // Compares with the origin as already moved. With 0 to 100 visible, a target of 150 to 170
    // moves the origin to 70 and stops there; a target of 50 to 250 moves it to 150 and then back
    // to 50.
    if (target.left() < origin.x())
        origin.setX(target.left());
    if (target.bottom() > visible.bottom())
        origin.ry() += target.bottom() - visible.bottom();
    if (target.top() < origin.y())
        origin.setY(target.top());
    const QPointF before = m_boundsOrigin;
    scrollToPoint(origin);
    // Constraining can cancel the whole move, so the result is judged by the origin reached and
    // not by the one requested.
    if (m_boundsOrigin == before)
        return false;
    reflectInScrollView();
    return true;
}

void ClipView::setDrawsBackground(bool draws)
{
    m_drawsBackground = draws;
    setAttribute(Qt::WA_OpaquePaintEvent, draws);
    update();
}

void ClipView::setBackgroundColor(const QColor &color)
{
    m_backgroundColor = color;
    update();
}

void ClipView::documentViewFrameDidChange()
{
    m_documentFrame = m_documentView ? QRectF(QPointF(0, 0), QSizeF(m_documentView->size())) : QRectF();
    // A document that shrank may leave the origin past its new end, so the origin is constrained
    // again against the frame just stored.
    const QPointF constrained = constrainBoundsOrigin(m_boundsOrigin);
    if (constrained != m_boundsOrigin) {
        m_boundsOrigin = constrained;
        viewBoundsDidChange();
    }
    placeDocumentView();
    reflectInScrollView();
}

void ClipView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Growing the view lowers the highest allowed origin: without insets, a document 300 high
    // scrolled to 200 goes back to 50 when the view grows from 100 to 250.
    m_boundsOrigin = constrainBoundsOrigin(m_boundsOrigin);
    placeDocumentView();
    viewBoundsDidChange();
    reflectInScrollView();
}

void ClipView::paintEvent(QPaintEvent *event)
{
    if (!m_drawsBackground)
        return;
    QPainter painter(this);
    painter.fillRect(event->rect(), m_backgroundColor);
}

bool ClipView::eventFilter(QObject *watched, QEvent *event)
{
    // The widget already has its new size when the resize event arrives, so the frame can be read
    // from it here. The event is not consumed and still reaches the document view.
    if (watched == m_documentView && event->type() == QEvent::Resize)
        documentViewFrameDidChange();
    return QWidget::eventFilter(watched, event);
}

void ClipView::placeDocumentView()
{
    // Only the widget's position is rounded; m_boundsOrigin keeps its fraction, so small scroll
    // steps add up instead of being lost.
    if (m_documentView)
        m_documentView->move(-qRound(m_boundsOrigin.x()), -qRound(m_boundsOrigin.y()));
}

void ClipView::reflectInScrollView()
{
    if (ScrollView *scroll = scrollView())
        scroll->reflectScrolledClipView(this);
}

} // namespace appkit
