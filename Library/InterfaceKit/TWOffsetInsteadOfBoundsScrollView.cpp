/*
 * Lays a hosted view exactly over the clip view and passes it the clip view's origin as its scroll
 * offset. tile keeps the hosted view's parent, stacking and geometry in step with the clip view,
 * and reflectScrolledClipView hands on each new position. Setting a hosted view runs both, so it
 * starts in place and at the current offset.
 */
#include "TWOffsetInsteadOfBoundsScrollView.h"

#include "ClipView.h"
#include "TWLibraryWindow.h"
#include "TWOffsetInsteadOfBoundsScrolling.h"

#include <cmath>

TWOffsetInsteadOfBoundsScrollView::TWOffsetInsteadOfBoundsScrollView(QWidget *parent) : appkit::ScrollView(parent)
{
    applyScrollerStyle();
}

TWOffsetInsteadOfBoundsScrollView::~TWOffsetInsteadOfBoundsScrollView() = default;

void TWOffsetInsteadOfBoundsScrollView::setOffsettingView(QWidget *view)
{
    if (view == m_offsettingView)
        return;
    m_offsettingView = view;
    tile();
    if (appkit::ClipView *clip = contentView())
        reflectScrolledClipView(clip);
}

QMarginsF TWOffsetInsteadOfBoundsScrollView::contentInsets() const
{
    return TWLibraryWindow::windowScrollViewContentInsets();
}

void TWOffsetInsteadOfBoundsScrollView::setScrollerStyle(ScrollerStyle style)
{
    appkit::ScrollView::setScrollerStyle(style);
    applyScrollerStyle();
}

void TWOffsetInsteadOfBoundsScrollView::applyScrollerStyle()
{
    // In either style a scroll bar shows only while there is something to scroll (not on an empty shelf).
    setAutohidesScrollers(true);
    tile();
}

void TWOffsetInsteadOfBoundsScrollView::tile()
{
    // The base class places the clip view first; its geometry is copied below.
    appkit::ScrollView::tile();
    QWidget *view = m_offsettingView;
    appkit::ClipView *clip = contentView();
    if (!view || !clip)
        return;
    // Directly above the clip view, the other children keeping their order.
    if (view->parentWidget() != this) {
        // setParent hides a widget, so it has to be shown again.
        view->setParent(this);
        view->show();
    }
    QWidget *next = nullptr;
    bool afterClip = false;
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (!widget || widget == view)
            continue;
        // Children are listed from bottom to top, so the first other widget after the clip view is
        // the one to stay under. When the clip view is the topmost, raising gives the same result.
        if (afterClip) {
            next = widget;
            break;
        }
        afterClip = widget == clip;
    }
    if (next)
        view->stackUnder(next);
    else
        view->raise();
    if (view->geometry() != clip->geometry())
        view->setGeometry(clip->geometry());
}

void TWOffsetInsteadOfBoundsScrollView::reflectScrolledClipView(appkit::ClipView *clipView)
{
    appkit::ScrollView::reflectScrolledClipView(clipView);
    // The cast gives null both for no view and for one that does not adopt the interface, and the
    // offset is then dropped.
    if (auto *offsetting = dynamic_cast<TWOffsetInsteadOfBoundsScrolling *>(m_offsettingView.data());
        offsetting && clipView)
        offsetting->setScrollOffset(clipView->boundsOrigin());
}

void TWOffsetInsteadOfBoundsScrollView::scrollWheel(QWheelEvent *event)
{
    appkit::ClipView *clip = contentView();
    if (clip) {
        // Whatever left the clip view between pixels, the wheel goes on from a whole pixel.
        const qreal scale = devicePixelRatioF();
        // At scale 2 a pixel is half a point: 10.3 becomes 20.6, rounds to 21 and comes back as
        // 10.5.
        const auto toPixel = [scale](qreal value) { return std::round(value * scale) / scale; };
        const QPointF aligned(toPixel(clip->boundsOrigin().x()), toPixel(clip->boundsOrigin().y()));
        // Only a vertical misalignment causes the move; x is then rounded along with it.
        if (aligned.y() != clip->boundsOrigin().y()) {
            clip->scrollToPoint(aligned);
            reflectScrolledClipView(clip);
        }
    }
    appkit::ScrollView::scrollWheel(event);
}
