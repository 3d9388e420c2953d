/*
 * Paints a rounded, filled box with a dashed border, scaling the corner radius and line thickness
 * with the height of the box. The setters store a value and schedule a repaint; paintEvent then
 * hands the widget's rectangle to drawBox, which fills the box, builds the border in a separate
 * image and composites it, above a shadow when the fill is nearly transparent. The corner square,
 * twice the thickness plus 4, is worked out in drawDashes, dashCount and drawBox alike, so the
 * three must change together.
 */
#include "TWGhostSourceBox.h"

#include "PaintingHelpers.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

#include <cmath>

namespace {

// Rounding with halves to even, as the pattern's maths asks for.
double roundHalfToEven(double value)
{
    // nearbyint follows the current floating-point rounding mode; under the default mode 2.5 gives
    // 2 and 3.5 gives 4.
    return std::nearbyint(value);
}

// Shared by every ghost box: blur radius 1, white at 0.7, one point below what it shades.
struct GhostShadow {
    int blurRadius = 1;
    QColor color = QColor::fromRgbF(1.0, 1.0, 1.0, 0.7);
    QPointF offset{0, 1};
};

const GhostShadow &sharedShadow()
{
    static const GhostShadow shadow;
    return shadow;
}

QPainterPath roundedRect(const QRectF &rect, double radius)
{
    QPainterPath path;
    // drawBox passes the radius less 1 and less half a line, which falls below zero for small
    // boxes; the clamp then gives square corners.
    path.addRoundedRect(rect, std::max(0.0, radius), std::max(0.0, radius));
    return path;
}

// The free length between an edge's two corner squares, cut into 2n + 1 equal parts; the odd parts are dashes.
template <class Fill> void drawDashes(double start, double edgeLength, int thickness, Fill fill)
{
    const double cornerSize = 2.0 * thickness + 4;
    const double freeLength = edgeLength - 2 * cornerSize;
    const int count = TWGhostSourceBox::dashCount(edgeLength, thickness);
    // An edge too short for a dash gives zero or a negative count and shows its corners alone.
    if (count <= 0)
        return;
    const double segment = freeLength / (2 * count + 1);
    // Starting at part 1 and stopping at part 2n - 1 leaves a gap beside both corners: for n = 2
    // the dashes are parts 1 and 3, the gaps 0, 2 and 4.
    for (int index = 1; index <= 2 * count - 1; index += 2)
        fill(start + cornerSize + index * segment, segment);
}

} // namespace

TWGhostSourceBox::TWGhostSourceBox(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TWGhostSourceBox::setCornerRadius(double cornerRadius)
{
    m_cornerRadius = cornerRadius;
    update();
}

void TWGhostSourceBox::setBorderWidth(double borderWidth)
{
    m_borderWidth = borderWidth;
    update();
}

void TWGhostSourceBox::setFillColor(const QColor &fillColor)
{
    m_fillColor = fillColor;
    update();
}

void TWGhostSourceBox::setBorderColor(const QColor &borderColor)
{
    m_borderColor = borderColor;
    update();
}

int TWGhostSourceBox::lineThickness(double borderWidth, double height)
{
    // With a border width of 2, a height of 32 gives 2, and a height of 40 gives 2.5, which also
    // rounds to 2.
    return static_cast<int>(roundHalfToEven(borderWidth * height / 32.0));
}

int TWGhostSourceBox::dashCount(double edgeLength, int lineThickness)
{
    const double cornerSize = 2.0 * lineThickness + 4;
    const double freeLength = edgeLength - 2 * cornerSize;
    // Solves freeLength = (2n + 1) * cornerSize for n, so a dash comes out about as long as a
    // corner square. With thickness 2 and an edge of 56, the square is 8, the free length 40 and n
    // = (5 - 1) / 2 = 2.
    return static_cast<int>(roundHalfToEven((freeLength / cornerSize - 1) / 2));
}

void TWGhostSourceBox::drawBox(QPainter &painter, const QRectF &bounds) const
{
    const double height = bounds.height();
    const double radius = m_cornerRadius * height / 32.0;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(roundedRect(bounds, radius), m_fillColor);

    // The border is drawn in a layer of its own, so it and its shadow are composited once.
    const qreal ratio = appkit::PaintingHelpers::devicePixelRatio(painter);
    QImage layer = appkit::PaintingHelpers::transparencyLayer(bounds.size().toSize(), ratio);
    {
        // The enclosing block ends this painter before the layer is read for the shadow and drawn.
        QPainter border(&layer);
        border.setRenderHint(QPainter::Antialiasing);
        const QRectF inner = QRectF(QPointF(0, 0), bounds.size()).adjusted(1, 1, -1, -1);
        const int thickness = lineThickness(m_borderWidth, height);
        const double cornerSize = 2.0 * thickness + 4;
        drawDashes(inner.x(), inner.width(), thickness, [&](double x, double length) {
            border.fillRect(QRectF(x, inner.top(), length, thickness), m_borderColor);
            border.fillRect(QRectF(x, inner.bottom() - thickness, length, thickness), m_borderColor);
        });
        drawDashes(inner.y(), inner.height(), thickness, [&](double y, double length) {
            border.fillRect(QRectF(inner.left(), y, thickness, length), m_borderColor);
            border.fillRect(QRectF(inner.right() - thickness, y, thickness, length), m_borderColor);
        });
        // Each corner square shows a quarter of a rounded line: the ring between the two rounded rectangles.
        QPainterPath ring = roundedRect(inner, radius - 1);
        ring.addPath(
            roundedRect(inner.adjusted(thickness, thickness, -thickness, -thickness), (radius - 1) - thickness / 2.0));
        // Odd-even filling leaves out the area inside both rectangles, so the clip lets only the
        // ring between them through.
        ring.setFillRule(Qt::OddEvenFill);
        border.setClipPath(ring);
        for (const QPointF &corner : {inner.topLeft(), QPointF(inner.right() - cornerSize, inner.top()),
                                      QPointF(inner.left(), inner.bottom() - cornerSize),
                                      QPointF(inner.right() - cornerSize, inner.bottom() - cornerSize)})
            border.fillRect(QRectF(corner, QSizeF(cornerSize, cornerSize)), m_borderColor);
    }
    if (m_fillColor.alphaF() < 0.05) {
        const GhostShadow &shadow = sharedShadow();
        const QImage shade = appkit::PaintingHelpers::shadow(layer, shadow.blurRadius, shadow.color);
        // The blur radius counts in device pixels: at a ratio of 2, radius 1 shifts the shadow
        // image out by 0.5 points. It is drawn first so that the border lies on top.
        const qreal grown = shadow.blurRadius / ratio;
        painter.drawImage(bounds.topLeft() + shadow.offset - QPointF(grown, grown), shade);
    }
    painter.drawImage(bounds.topLeft(), layer);
    painter.restore();
}

void TWGhostSourceBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawBox(painter, rect());
}
