#pragma once

#include "TWClipView_Viewport.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <optional>

class BKFadedEdgeView;

// Adds shades along the four edges that grow with the amount of content clipped there: full strength from 16
// points of clipped content on. The shades sit in the viewport view unless the delegate places them itself.
// Main thread only.
class TWClipView_FadedEdges : public TWClipView_Viewport {
    Q_OBJECT
public:
    explicit TWClipView_FadedEdges(QWidget *parent = nullptr);
    ~TWClipView_FadedEdges() override;

    bool showFadedEdges() const { return m_fadeViews.has_value(); }
    void setShowFadedEdges(bool show);
    // The fade views in the order added (left, top, right, bottom); empty while faded edges are off.
    QList<BKFadedEdgeView *> fadedEdgeViews() const;

    void updateFadedEdgeStrength();
    double strengthOfFadeOnEdge(unsigned edgeIndex) const;
    static double fadedEdgeStrengthForClippedDistance(double distance);

protected:
    void addFadedEdgeView(BKFadedEdgeView *fadeView);
    void documentVisibleRectDidChange() override;
    void documentViewFrameDidChange() override;
    void viewBoundsDidChange() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void layOutFadedEdgeViews();

    // None while faded edges are off; the fade views, whoever placed them, while on.
    std::optional<QList<QPointer<BKFadedEdgeView>>> m_fadeViews;
    // The fade views placed in the viewport view along three of its sides.
    QList<QPointer<BKFadedEdgeView>> m_pinnedFadeViews;
};
