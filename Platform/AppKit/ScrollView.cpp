/*
 * Keeps a ClipView as the viewport and two scroll bars in step with it, in both directions. A
 * wheel event goes through wheelEvent() and scrollWheel() to the base class, which moves a bar;
 * scrollContentsBy() then turns the bar values into a clip view origin. In the other direction
 * reflectScrolledClipView() derives the bars' ranges and values from the clip view, with
 * m_reflecting set so that this does not scroll it again. The bars count from zero while origins
 * start at lowestOrigin(), so both directions apply that offset.
 */
#include "ScrollView.h"

#include "ClipView.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyle>

#include <algorithm>

namespace appkit {

namespace {
// The distance one line of the wheel or an arrow of a scroll bar scrolls, in points.
constexpr int lineScroll = 10;
} // namespace

ScrollView::ScrollView(QWidget *parent) : QAbstractScrollArea(parent)
{
    m_scrollerStyle = style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, this) ? ScrollerStyle::Overlay
                                                                                        : ScrollerStyle::Legacy;
    setFrameShape(QFrame::NoFrame);
    // Virtual calls made from here, tile() among them, run this class's versions even when a
    // subclass is being built.
    setContentView(new ClipView);
}

ScrollView::~ScrollView() = default;

ClipView *ScrollView::contentView() const
{
    // Null when the viewport is not a ClipView, as before the constructor has installed one, so
    // callers check the result.
    return qobject_cast<ClipView *>(viewport());
}

void ScrollView::setContentView(ClipView *clipView)
{
    if (!clipView || clipView == viewport())
        return;
    // The filter must come off first, since setViewport() deletes the old viewport.
    if (QWidget *old = viewport())
        old->removeEventFilter(this);
    setViewport(clipView);
    clipView->installEventFilter(this);
    reflectScrolledClipView(clipView);
    tile();
}

QWidget *ScrollView::documentView() const
{
    ClipView *clip = contentView();
    return clip ? clip->documentView() : nullptr;
}

void ScrollView::setDocumentView(QWidget *view)
{
    if (ClipView *clip = contentView())
        clip->setDocumentView(view);
}

void ScrollView::setContentInsets(const QMarginsF &insets)
{
    m_contentInsets = insets;
    if (ClipView *clip = contentView()) {
        clip->scrollToPoint(clip->boundsOrigin());
        reflectScrolledClipView(clip);
    }
}

void ScrollView::setScrollerStyle(ScrollerStyle style)
{
    m_scrollerStyle = style;
}

bool ScrollView::autohidesScrollers() const
{
    // Only the vertical policy is read; the setter keeps both bars alike.
    return verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
}

void ScrollView::setAutohidesScrollers(bool autohides)
{
    const Qt::ScrollBarPolicy policy = autohides ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn;
    setVerticalScrollBarPolicy(policy);
    setHorizontalScrollBarPolicy(policy);
}

QPointF ScrollView::lowestOrigin() const
{
    const QMarginsF insets = contentInsets();
    // A top inset of 30 lets the origin go up to -30, where the document's top edge sits just
    // below the inset. Bar value 0 stands for this point.
    return QPointF(-insets.left(), -insets.top());
}

void ScrollView::reflectScrolledClipView(ClipView *clipView)
{
    // Calls about a clip view that is no longer the viewport are dropped, and so are nested calls
    // while the bars are being set.
    if (!clipView || clipView != viewport() || m_reflecting)
        return;
    m_reflecting = true;
    const QPointF lowest = lowestOrigin();
    const QMarginsF insets = contentInsets();
    const QRectF document = clipView->documentViewFrame();
    const QPointF origin = clipView->boundsOrigin();
    // With a top inset of 30, a document bottom of 500 and a height of 200, the range is 0 to 330;
    // origin -30 gives value 0 and origin 300 gives 330. A document smaller than the clip view
    // gives a range of 0. setRange() may itself clamp the value and signal it, which m_reflecting
    // absorbs.
    const auto reflect = [](QScrollBar *bar, qreal extent, qreal visible, qreal offset) {
        bar->setRange(0, std::max(0, qRound(extent - visible)));
        bar->setPageStep(std::max(1, qRound(visible)));
        bar->setSingleStep(lineScroll);
        const QSignalBlocker blocker(bar);
        bar->setValue(qRound(offset));
    };
    reflect(horizontalScrollBar(), document.right() + insets.left() + insets.right(), clipView->width(),
            origin.x() - lowest.x());
    reflect(verticalScrollBar(), document.bottom() + insets.top() + insets.bottom(), clipView->height(),
            origin.y() - lowest.y());
    m_reflecting = false;
}

void ScrollView::scrollWheel(QWheelEvent *event)
{
    QAbstractScrollArea::wheelEvent(event);
}

bool ScrollView::event(QEvent *event)
{
    // A wheel event that a widget over the clip view left alone arrives here instead of through the viewport.
    if (event->type() == QEvent::Wheel) {
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    }
    return QAbstractScrollArea::event(event);
}

bool ScrollView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    // The clip view draws, resizes and takes clicks and drags itself, rather than through the scroll view.
    case QEvent::Resize:
    case QEvent::Paint:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::DragLeave:
    case QEvent::Drop:
        // False lets the event go on to the clip view; true would consume it here.
        return false;
    // The wheel scrolls the scroll view, and only once: the clip view must not pass it on again.
    case QEvent::Wheel:
        wheelEvent(static_cast<QWheelEvent *>(event));
        return true;
    default:
        return QAbstractScrollArea::viewportEvent(event);
    }
}

void ScrollView::wheelEvent(QWheelEvent *event)
{
    scrollWheel(event);
}

void ScrollView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    tile();
}

void ScrollView::scrollContentsBy(int, int)
{
    ClipView *clip = contentView();
    if (m_reflecting || !clip)
        return;
    const QPointF lowest = lowestOrigin();
    // The deltas are ignored in favour of the bars' absolute values. These are whole numbers, so
    // running this during a reflection would round the clip view's origin, turning 12.5 into 13.
    clip->scrollToPoint(lowest + QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()));
    reflectScrolledClipView(clip);
}

bool ScrollView::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport can change geometry while the scroll view keeps its own, for example when a
    // scroll bar appears, so tile() has to follow it as well.
    if (watched == viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        tile();
    return QAbstractScrollArea::eventFilter(watched, event);
}

} // namespace appkit
