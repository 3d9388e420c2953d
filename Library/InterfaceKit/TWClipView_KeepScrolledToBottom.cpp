/*
 * Follows the bottom of the document by noting the bounds and the document rectangle before a
 * change, letting the base class handle it, and then scrolling to the new bottom if the old
 * position was within the threshold. A resize counts only when the height shrinks, a document
 * change only when the height grows.
 */
#include "TWClipView_KeepScrolledToBottom.h"

#include <QtGui/QResizeEvent>

#include <cmath>

TWClipView_KeepScrolledToBottom::TWClipView_KeepScrolledToBottom(QWidget *parent) : TWClipView_ScrollToAnimate(parent)
{}

TWClipView_KeepScrolledToBottom::~TWClipView_KeepScrolledToBottom() = default;

bool TWClipView_KeepScrolledToBottom::isWithinThreshold(const QRectF &oldBounds, const QRectF &oldDocument) const
{
    // A document ending at 1000 with the visible part ending at 990 is 10 points away, which a
    // threshold of 10 still accepts.
    const double distanceFromBottom = oldDocument.bottom() - oldBounds.bottom();
    return !std::isnan(m_keepScrolledToBottomThreshold) && !std::isnan(distanceFromBottom) &&
           distanceFromBottom <= m_keepScrolledToBottomThreshold;
}

void TWClipView_KeepScrolledToBottom::resizeEvent(QResizeEvent *event)
{
    // The new size is in place already; the bounds before it are the same origin with the old size.
    const QRectF oldBounds(boundsOrigin(), QSizeF(event->oldSize()));
    const QRectF oldDocument = documentRect();
    TWClipView_ScrollToAnimate::resizeEvent(event);
    // A widget's first resize carries an invalid old size, so there is no earlier position to
    // keep.
    if (!event->oldSize().isValid() || !isWithinThreshold(oldBounds, oldDocument))
        return;
    const QRectF newBounds = bounds();
    if (newBounds.height() >= oldBounds.height())
        return;
    ClipView::scrollToPoint(QPointF(newBounds.x(), documentRect().bottom() - newBounds.height()));
    reflectInScrollView();
}

void TWClipView_KeepScrolledToBottom::documentViewFrameDidChange()
{
    const QRectF oldBounds = bounds();
    const QRectF oldDocument = documentRect();
    TWClipView_ScrollToAnimate::documentViewFrameDidChange();
    if (!isWithinThreshold(oldBounds, oldDocument))
        return;
    const QRectF newDocument = documentRect();
    if (newDocument.height() > oldDocument.height()) {
        // A document grown to end at 1200 under bounds 300 high scrolls to y = 900.
        ClipView::scrollToPoint(QPointF(oldBounds.x(), newDocument.bottom() - oldBounds.height()));
        reflectInScrollView();
    }
}
