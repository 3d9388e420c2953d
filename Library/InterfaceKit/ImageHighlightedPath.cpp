/*
 * Renders a path into an image in two passes: a blurred copy of its shape, clipped to the area
 * outside the path, then the path itself in the fill colour.
 */
#include "ImageHighlightedPath.h"

#include "BKImageHighlighting.h"
#include "PaintingHelpers.h"

#include <QtGui/QPainterPath>

#include <cmath>

QImage imageWithHighlightedPath(const QPainterPath &path, qreal radius, const QColor &fillColor,
                                const QColor &shadowColor)
{
    const QRectF bounds = path.isEmpty() ? QRectF() : path.boundingRect();
    // Bounds at (10, 20) sized 30x40 with radius 5 move by (-5, -15) and give a 40x50 image.
    const QPainterPath placed = path.translated(radius - bounds.x(), radius - bounds.y());
    const QSizeF size = bounds.size() + QSizeF(2 * radius, 2 * radius);
    // The glow is the blurred shape kept only outside the shape, so a translucent fill does not show it through.
    const QImage shape = BK::imageWithGraphicsContextSize(
        size, [&](QPainter &painter, const QRectF &) { painter.fillPath(placed, Qt::black); });
    const int pixels = int(std::lround(radius));
    const QImage glow = appkit::PaintingHelpers::shadow(shape, pixels, shadowColor);
    return BK::imageWithGraphicsContextSize(size, [&](QPainter &painter, const QRectF &rect) {
        QPainterPath outside;
        outside.setFillRule(Qt::OddEvenFill);
        outside.addRect(rect);
        // Under the odd-even rule a point inside both the rectangle and the path counts as
        // outside, so the path becomes a hole in the clip.
        outside.addPath(placed);
        painter.save();
        painter.setClipPath(outside);
        painter.drawImage(QPointF(-pixels, -pixels), glow);
        // Drops the clip, which would otherwise cut away the fill.
        painter.restore();
        painter.fillPath(placed, fillColor);
    });
}
