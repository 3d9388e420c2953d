/*
 * Creates four shades when switched on, places those the delegate leaves to the clip view along
 * the sides of the viewport view, and sets each shade's alpha from the content clipped beyond its
 * edge. A scroll, a document frame change or a bounds change leads to new strengths; a resize of
 * the viewport view leads to a new layout. Whether the optional list exists is itself the on/off
 * state.
 */
#include "TWClipView_FadedEdges.h"

#include "BKFadedEdgeView.h"
#include "TWClipViewDelegate.h"
#include "TWGroupRowFloatingTable.h"
#include "TWViewportView.h"

#include <QtCore/QEvent>

#include <algorithm>
#include <cmath>

namespace {
// Clipped content from which a shade shows at full strength, in points.
constexpr double fullStrengthDistance = 16.0;
} // namespace

TWClipView_FadedEdges::TWClipView_FadedEdges(QWidget *parent) : TWClipView_Viewport(parent) {}

TWClipView_FadedEdges::~TWClipView_FadedEdges() = default;

QList<BKFadedEdgeView *> TWClipView_FadedEdges::fadedEdgeViews() const
{
    QList<BKFadedEdgeView *> views;
    if (m_fadeViews) {
        // A shade destroyed elsewhere reads as null here and is left out, so the result can hold
        // fewer than four.
        for (const QPointer<BKFadedEdgeView> &view : *m_fadeViews)
            if (view)
                views.append(view);
    }
    return views;
}

void TWClipView_FadedEdges::setShowFadedEdges(bool show)
{
    if (show == showFadedEdges())
        return;
    if (show) {
        // Must come before the loop: addFadedEdgeView() makes the viewport view the parent of the
        // shades it places.
        setWantsViewportView(true);
        for (unsigned edge : {0u, 1u, 2u, 3u}) {
            auto *fadeView = new BKFadedEdgeView;
            fadeView->setEdgeIndex(edge);
            fadeView->setGeometry(QRect());
            // Widgets have no autoresizing constraints to switch off; the placement below is all there is.
            addFadedEdgeView(fadeView);
        }
        updateFadedEdgeStrength();
        return;
    }
    // The list is copied and both members are emptied before the first delete, so code that runs
    // during destruction already finds the faded edges off. Deleting a pointer that has become
    // null does nothing. The viewport view stays, as other floating views may sit in it.
    const QList<QPointer<BKFadedEdgeView>> fadeViews = *m_fadeViews;
    m_fadeViews.reset();
    m_pinnedFadeViews.clear();
    for (const QPointer<BKFadedEdgeView> &view : fadeViews)
        delete view.data();
}

void TWClipView_FadedEdges::addFadedEdgeView(BKFadedEdgeView *fadeView)
{
    if (!m_fadeViews)
        m_fadeViews.emplace();
    // Recorded before the delegate is asked, so a shade the delegate places still gets its
    // strength updated and is deleted when the edges are switched off.
    m_fadeViews->append(fadeView);
    if (auto *fadeDelegate = dynamic_cast<TWClipViewDelegate_FadedEdges *>(delegate())) {
        const std::optional<bool> addHere = fadeDelegate->clipViewWillAddFadedEdgeView(this, fadeView);
        // Only an explicit false hands the placement over; true and no answer both go on to the
        // viewport view.
        if (addHere && !*addHere) {
            // The delegate places it; until it does, the clip view keeps it so it goes away with the others.
            if (!fadeView->parent())
                fadeView->setParent(this);
            return;
        }
    }
    TWViewportView *viewport = viewportView();
    fadeView->setParent(viewport);
    fadeView->show();
    // Reached once for each placed shade, but Qt keeps a filter object installed only once per
    // watched object, so one resize gives one layout.
    viewport->installEventFilter(this);
    m_pinnedFadeViews.append(fadeView);
    layOutFadedEdgeViews();
}

void TWClipView_FadedEdges::layOutFadedEdgeViews()
{
    TWViewportView *viewport = viewportView();
    if (!viewport)
        return;
    const int w = viewport->width();
    const int h = viewport->height();
    for (const QPointer<BKFadedEdgeView> &fadeView : std::as_const(m_pinnedFadeViews)) {
        // Skips shades that are gone or have been moved to another parent, where the viewport
        // view's coordinates would not apply.
        if (!fadeView || fadeView->parentWidget() != viewport)
            continue;
        // Three sides follow the viewport view's; the fourth comes from the shade's own thickness.
        const QSize hint = fadeView->sizeHint();
        switch (fadeView->edgeIndex()) {
        case 0:
            fadeView->setGeometry(0, 0, hint.width(), h);
            break;
        case 1:
            fadeView->setGeometry(0, 0, w, hint.height());
            break;
        case 2:
            // In a viewport view 300 points wide, a shade 20 points thick starts at x = 280 and so
            // ends at the right side.
            fadeView->setGeometry(w - hint.width(), 0, hint.width(), h);
            break;
        default:
            fadeView->setGeometry(0, h - hint.height(), w, hint.height());
            break;
        }
    }
}

bool TWClipView_FadedEdges::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewportView() && event->type() == QEvent::Resize)
        layOutFadedEdgeViews();
    return TWClipView_Viewport::eventFilter(watched, event);
}

void TWClipView_FadedEdges::updateFadedEdgeStrength()
{
    if (!m_fadeViews)
        return;
    for (const QPointer<BKFadedEdgeView> &fadeView : std::as_const(*m_fadeViews)) {
        // A constantly extra dark shade stays at full alpha; neither the delegate nor the clipped
        // distance is asked for it.
        if (fadeView)
            fadeView->setAlphaValue(fadeView->isConstantExtraDark() ? 1.0
                                                                    : strengthOfFadeOnEdge(fadeView->edgeIndex()));
    }
}

// The first source with an answer wins: faded edges being off, then the delegate, then the group
// row rule for the top edge, and last the clipped distance.
double TWClipView_FadedEdges::strengthOfFadeOnEdge(unsigned edgeIndex) const
{
    if (!showFadedEdges())
        return 0;
    if (auto *fadeDelegate = dynamic_cast<TWClipViewDelegate_FadedEdges *>(delegate())) {
        const std::optional<double> answer =
            fadeDelegate->clipViewStrengthOfFadeOnEdge(const_cast<TWClipView_FadedEdges *>(this), edgeIndex);
        // NaN counts as no answer and falls through to the default. Other answers are returned as
        // they are, without the clamping to 0 to 1 that the default gets.
        if (answer && !std::isnan(*answer))
            return *answer;
    }
    if (edgeIndex == 1) {
        const auto *table = dynamic_cast<const TWGroupRowFloatingTable *>(documentView());
        // Such a table gets no top shade by default, however far it is scrolled; its other three
        // edges are unaffected.
        if (table && table->floatsGroupRows() && table->delegateTellsGroupRows())
            return 0;
    }
    const QRectF b = bounds();
    const QRectF f = documentViewFrame();
    double distance = 0;
    switch (edgeIndex) {
    case 0:
        distance = b.x() - f.x();
        break;
    case 1:
        distance = b.y() - f.y();
        break;
    case 2:
        distance = (f.x() + f.width()) - (b.x() + b.width());
        break;
    case 3:
        // With a document from y = 0 to 408 and bounds from y = 100 to 400, 8 points are clipped
        // at the bottom and 100 at the top.
        distance = (f.y() + f.height()) - (b.y() + b.height());
        break;
    default:
        distance = 0;
        break;
    }
    return fadedEdgeStrengthForClippedDistance(distance);
}

double TWClipView_FadedEdges::fadedEdgeStrengthForClippedDistance(double distance)
{
    // 8 clipped points give 0.5 and 100 give 1. A negative distance, where the document ends
    // inside the bounds, gives 0.
    return std::clamp(distance / fullStrengthDistance, 0.0, 1.0);
}

void TWClipView_FadedEdges::documentVisibleRectDidChange()
{
    // The base class first fits the viewport view to the clip view; the layout after it reads that
    // size.
    TWClipView_Viewport::documentVisibleRectDidChange();
    layOutFadedEdgeViews();
    updateFadedEdgeStrength();
}

void TWClipView_FadedEdges::documentViewFrameDidChange()
{
    TWClipView_Viewport::documentViewFrameDidChange();
    updateFadedEdgeStrength();
}

void TWClipView_FadedEdges::viewBoundsDidChange()
{
    TWClipView_Viewport::viewBoundsDidChange();
    updateFadedEdgeStrength();
}
