/*
 * Paints a curved shade over one edge of a view, plus a one-point darker line on the outermost row
 * or column. The setters store the state and ask for a repaint, and paintEvent() derives the whole
 * drawing from the edge index, the alpha and the current size. Nothing is cached between paints
 * except the line's colour stops.
 */
#include "BKFadedEdgeView.h"

#include <QtGui/QPainter>

#include <algorithm>

namespace {

constexpr int thicknessInPoints = 7;

// The darker line along the clipped side: darkest at its middle, made once.
const QGradientStops &clippedLineStops()
{
    static const QGradientStops stops = {{0.0, QColor::fromRgbF(0, 0, 0, 0.25)},
                                         {1.0, QColor::fromRgbF(0, 0, 0, 0.025)}};
    return stops;
}

} // namespace

BKFadedEdgeView::BKFadedEdgeView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves the background unpainted, so the content beneath shows through the transparent parts.
    setAttribute(Qt::WA_NoSystemBackground);
}

BKFadedEdgeView::~BKFadedEdgeView() = default;

void BKFadedEdgeView::setEdgeIndex(unsigned edgeIndex)
{
    m_edgeIndex = edgeIndex;
    // Changing between a vertical and a horizontal edge swaps the fixed dimension in sizeHint(),
    // so the layout must ask again.
    updateGeometry();
    update();
}

void BKFadedEdgeView::setIsConstantExtraDark(bool extraDark)
{
    m_isConstantExtraDark = extraDark;
    update();
}

void BKFadedEdgeView::setAlphaValue(double alpha)
{
    if (alpha == m_alphaValue)
        return;
    m_alphaValue = alpha;
    update();
}

QSize BKFadedEdgeView::sizeHint() const
{
    return (m_edgeIndex == 0 || m_edgeIndex == 2) ? QSize(thicknessInPoints, -1) : QSize(-1, thicknessInPoints);
}

void BKFadedEdgeView::paintEvent(QPaintEvent *)
{
    if (m_alphaValue <= 0)
        return;
    const qreal w = width();
    const qreal h = height();
    if (w <= 0 || h <= 0)
        return;
    const bool across = m_edgeIndex == 0 || m_edgeIndex == 2;
    const qreal thickness = across ? w : h;
    const qreal length = across ? h : w;
    // The circle of radius r + t touches the inner side at its middle and passes through the outer corners; the
    // shade runs from the circle of radius r (touching the clipped side at its middle) outwards.
    const qreal r = ((length / 2) * (length / 2) - thickness * thickness) / (2 * thickness);
    QPointF centre;
    QRectF clippedSide;
    switch (m_edgeIndex) {
    case 0:
        centre = QPointF(-r, h / 2);
        clippedSide = QRectF(0, 0, 1, h);
        break;
    case 1:
        centre = QPointF(w / 2, -r);
        clippedSide = QRectF(0, 0, w, 1);
        break;
    case 2:
        centre = QPointF(w + r, h / 2);
        clippedSide = QRectF(w - 1, 0, 1, h);
        break;
    // Takes 3 and any higher index, matching the horizontal case chosen for across.
    default:
        centre = QPointF(w / 2, h + r);
        clippedSide = QRectF(0, h - 1, w, 1);
        break;
    }
    // Longer edges get a lighter shade: 0.5 at 200 points, 0.25 at 800, and below 0.75 at any
    // size.
    const qreal a = 300.0 / (std::max(w, h) + 400.0);
    const QGradientStops stops = {{0.0, QColor::fromRgbF(0, 0, 0, a)},
                                  {0.3, QColor::fromRgbF(0, 0, 0, 0.4 * a)},
                                  {1.0, QColor::fromRgbF(0, 0, 0, 0)}};

    QPainter painter(this);
    painter.setOpacity(m_alphaValue);
    painter.setPen(Qt::NoPen);
    if (m_isConstantExtraDark) {
        QLinearGradient gradient(QPointF(0, 0), QPointF(0, h));
        gradient.setStops(stops);
        painter.fillRect(rect(), gradient);
    } else if (r > 0) {
        // The focal radius r carries stop 0 and the outer radius stop 1, so the fade spans exactly
        // the thickness at the middle and reaches nothing at the outer corners.
        QRadialGradient gradient(centre, r + thickness, centre, r);
        gradient.setStops(stops);
        painter.fillRect(rect(), gradient);
    }
    painter.setClipRect(clippedSide);
    if (m_isConstantExtraDark) {
        painter.fillRect(clippedSide, QColor::fromRgbF(0, 0, 0, 0.25));
    } else {
        const QPointF middle(w / 2, h / 2);
        QRadialGradient line(middle, std::max(w, h) / 2);
        line.setStops(clippedLineStops());
        painter.fillRect(clippedSide, line);
    }
}
