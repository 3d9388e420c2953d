#include "TWSafariLookalikeTextFieldCell.h"

#include "PaintingHelpers.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

using appkit::PaintingHelpers;

QColor white(qreal level, qreal alpha = 1.0)
{
    return QColor::fromRgbF(float(level), float(level), float(level), float(alpha));
}

QColor black(qreal alpha)
{
    return QColor::fromRgbF(0, 0, 0, float(alpha));
}

// The emboss below the field and its text: offset one point down, blur radius 1.
constexpr qreal fieldShadowOffset = 1.0;
constexpr qreal fieldShadowBlur = 1.0;
QColor fieldShadowColor()
{
    return white(1.0, 0.68);
}

const QGradientStops &fieldFillStops()
{
    static const QGradientStops stops = {
        {0.0, white(216.0 / 255)}, {0.05, white(228.0 / 255)}, {0.1, white(240.0 / 255)}, {0.15, white(246.0 / 255)},
        {0.2, white(248.0 / 255)}, {0.9, white(1.0)},          {0.95, white(1.0)},        {1.0, white(247.0 / 255)},
    };
    return stops;
}

// A faint darkening one and two points in from the field's ends. The stops are worked out once, from the width of
// the first field drawn, and kept for every field after it.
const QGradientStops &fieldEdgeStops(qreal firstWidth)
{
    static const QGradientStops stops = [w = firstWidth] {
        return QGradientStops{{0.0, black(0.07)},        {1 / w, black(0.035)},       {2 / w, black(0.0)},
                              {(w - 2) / w, black(0.0)}, {(w - 1) / w, black(0.035)}, {1.0, black(0.07)}};
    }();
    return stops;
}

const QGradientStops &fieldRimStops()
{
    static const QGradientStops stops = {{0.0, black(0.36)}, {1.0, black(0.3)}};
    return stops;
}

// Draws `layer` (origin at the widget's origin) with the field shadow under it.
void drawWithFieldShadow(QPainter &painter, const QImage &layer)
{
    const qreal scale = layer.devicePixelRatio();
    const int radius = qRound(fieldShadowBlur * scale);
    const QImage shadow = PaintingHelpers::shadow(layer, radius, fieldShadowColor());
    painter.drawImage(QPointF(-radius / scale, fieldShadowOffset - radius / scale), shadow);
    painter.drawImage(QPointF(0, 0), layer);
}

} // namespace

TWSafariLookalikeTextFieldCell::TWSafariLookalikeTextFieldCell(QWidget *parent) : QLineEdit(parent)
{
    setFrame(false);
    setAutoFillBackground(false);
    // The field's own shading is the background; the line edit's base colour would cover it.
    QPalette palette = this->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    setPalette(palette);
    // The interior is the drawing rectangle of the field less its bottom strip, which holds the emboss.
    const QRectF bounds(0, 0, 100, 100);
    const QRectF interior = drawingRectForBounds(bounds.adjusted(0, 0, 0, -1));
    setTextMargins(int(interior.left() - bounds.left()), int(interior.top() - bounds.top()),
                   int(bounds.right() - interior.right()), int(bounds.bottom() - interior.bottom()));
}

QRectF TWSafariLookalikeTextFieldCell::drawingRectForBounds(const QRectF &bounds) const
{
    // Moved 11 points right after an inset of 11 on both sides: room for an icon at the left end only.
    return bounds.adjusted(22, 0, 0, 0);
}

QRectF TWSafariLookalikeTextFieldCell::focusRingMaskBoundsForFrame(const QRectF &frame) const
{
    return frame.adjusted(1, 1, -1, -2);
}

void TWSafariLookalikeTextFieldCell::drawFocusRingMaskWithFrame(QPainter &painter, const QRectF &frame) const
{
    painter.fillRect(focusRingMaskBoundsForFrame(frame), Qt::white);
}

void TWSafariLookalikeTextFieldCell::drawWithFrame(QPainter &painter, const QRectF &frame) const
{
    const QRectF field = frame.adjusted(0, 0, 0, -1);
    const qreal scale = PaintingHelpers::devicePixelRatio(painter);
    const QSize layerSize = frame.toAlignedRect().size() + QSize(qCeil(frame.left()), qCeil(frame.top()));

    QImage fieldLayer = PaintingHelpers::transparencyLayer(layerSize, scale);
    {
        QPainter layer(&fieldLayer);
        layer.setRenderHint(QPainter::Antialiasing);
        QPainterPath inner;
        inner.addRoundedRect(field.adjusted(1, 1, -1, -1), 3, 3);
        const QRectF innerRect = inner.boundingRect();
        layer.fillPath(inner, PaintingHelpers::linearGradientInRect(innerRect, 90, fieldFillStops()));
        layer.fillPath(inner, PaintingHelpers::linearGradientInRect(innerRect, 0, fieldEdgeStops(innerRect.width())));

        // The rim: a black outline that keeps 36 % of its black at the top and 30 % at the bottom.
        QImage rimLayer = PaintingHelpers::transparencyLayer(layerSize, scale);
        {
            QPainter rim(&rimLayer);
            rim.setRenderHint(QPainter::Antialiasing);
            QPainterPath outline;
            outline.addRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
            rim.strokePath(outline, QPen(Qt::black, 1.0));
            rim.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            rim.fillRect(field, PaintingHelpers::linearGradientInRect(field, 90, fieldRimStops()));
        }
        layer.drawImage(QPointF(0, 0), rimLayer);
    }
    drawWithFieldShadow(painter, fieldLayer);
}

void TWSafariLookalikeTextFieldCell::paintEvent(QPaintEvent *event)
{
    const QRectF frame = rect();
    {
        QPainter painter(this);
        drawWithFrame(painter, frame);
    }
    // The text, cursor and selection are the line edit's own, drawn over the field within the text margins.
    QLineEdit::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        QPainterPath mask;
        mask.addRect(focusRingMaskBoundsForFrame(frame));
        QColor ring = palette().color(QPalette::Highlight);
        ring.setAlphaF(0.6f);
        PaintingHelpers::drawFocusRing(painter, mask, ring);
    }
}
