#pragma once

#include <QtCore/QRectF>

#include <optional>

class BKFadedEdgeView;
class QWidget;
class TWClipView_Delegate;

// What the owner of a layered clip view (usually its view controller) adopts to become its delegate. Every method
// is optional: a default answer of "nothing" (an empty optional) stands for a delegate that does not implement it,
// and the clip view then does what it would without a delegate.
class TWClipViewDelegate {
public:
    virtual ~TWClipViewDelegate() = default;
};

// Told about scrolling and asked where to scroll to.
class TWClipViewDelegate_Viewport : public virtual TWClipViewDelegate {
public:
    virtual void clipViewDocumentVisibleRectDidChange(TWClipView_Delegate *clipView, const QRectF &documentVisibleRect)
    {
        Q_UNUSED(clipView)
        Q_UNUSED(documentVisibleRect)
    }
    // The rectangle to scroll to visible instead of `rect` (in `view`'s coordinates).
    virtual std::optional<QRectF> clipViewAdjustScrolledRect(TWClipView_Delegate *clipView, const QRectF &rect,
                                                             QWidget *view)
    {
        Q_UNUSED(clipView)
        Q_UNUSED(rect)
        Q_UNUSED(view)
        return std::nullopt;
    }
};

// Asked how strong each faded edge is and whether the clip view places a new fade view itself.
class TWClipViewDelegate_FadedEdges : public virtual TWClipViewDelegate {
public:
    // A NaN answer means "use the default strength".
    virtual std::optional<double> clipViewStrengthOfFadeOnEdge(TWClipView_Delegate *clipView, unsigned edgeIndex)
    {
        Q_UNUSED(clipView)
        Q_UNUSED(edgeIndex)
        return std::nullopt;
    }
    // False: the delegate places the fade view itself.
    virtual std::optional<bool> clipViewWillAddFadedEdgeView(TWClipView_Delegate *clipView, BKFadedEdgeView *view)
    {
        Q_UNUSED(clipView)
        Q_UNUSED(view)
        return std::nullopt;
    }
};
