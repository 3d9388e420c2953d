/*
 * Builds new images from existing ones: gradient tints, masks, inner and outer shadows, and
 * dimming. Each effect hands a drawing function to imageWithGraphicsContextSize(), which prepares
 * a transparent canvas and a painter, and most of the effect lies in the order of drawing and the
 * composition mode. Sizes and offsets are in points, and results keep the source's device pixel
 * ratio. Source images are not modified.
 */
#include "BKImageHighlighting.h"

#include "PaintingHelpers.h"

#include <algorithm>
#include <cmath>

namespace BK {

namespace {

QLinearGradient bottomToTop(const QGradientStops &stops, qreal height)
{
    // QPainter's y axis points down, so starting at the full height puts the first stop at the
    // bottom.
    QLinearGradient gradient(QPointF(0, height), QPointF(0, 0));
    gradient.setStops(stops);
    return gradient;
}

// A shadow of `shape`'s coverage, blurred by `blurRadius` points, as an image whose origin lies `radius` points up
// and left of the shape's.
QImage shadowOf(const QImage &shape, qreal blurRadius, const QColor &color, qreal *radius)
{
    // The blur is rounded to whole device pixels, and the radius handed back is the rounded one,
    // so callers place the shadow exactly: 1.3 points at ratio 1 gives 1 pixel and a radius of 1.
    const int pixels = int(std::lround(blurRadius * shape.devicePixelRatio()));
    *radius = pixels / shape.devicePixelRatio();
    return appkit::PaintingHelpers::shadow(shape, pixels, color);
}

} // namespace

QImage imageWithGraphicsContextSize(const QSizeF &size,
                                    const std::function<void(QPainter &, const QRectF &)> &graphicsCalls,
                                    qreal devicePixelRatio)
{
    // Rounds up so a fractional size is not cut: 10.2 points at ratio 2 needs 21 pixels. The
    // minimum of 1 keeps the image valid for an empty size, since a painter cannot begin on a null
    // image.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * devicePixelRatio))),
                       std::max(1, int(std::ceil(size.height() * devicePixelRatio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // Must precede the painter, so that the drawing function works in points.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new QImage holds uninitialised pixels, which would show wherever nothing is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    graphicsCalls(painter, QRectF(QPointF(0, 0), size));
    return image;
}

QImage imageWithSourceInCGGradient(const QImage &image, const QGradientStops &gradient)
{
    // Source-in keeps the gradient only where the image has coverage, so the image acts as a
    // stencil and its own colours are lost.
    return imageWithGradient(image, gradient, QPainter::CompositionMode_SourceIn);
}

QImage imageWithGradient(const QImage &image, const QGradientStops &gradient, QPainter::CompositionMode operation)
{
    return imageWithGraphicsContextSize(
        image.deviceIndependentSize(),
        [&](QPainter &painter, const QRectF &rect) {
            // The image goes first because the operation combines the gradient with what is
            // already on the canvas.
            painter.drawImage(rect.topLeft(), image);
            painter.setCompositionMode(operation);
            painter.fillRect(rect, bottomToTop(gradient, rect.height()));
        },
        image.devicePixelRatio());
}

QImage imageWithSourceInImage(const QImage &image, const QImage &other, const QPointF &offset)
{
    return imageWithGraphicsContextSize(
        image.deviceIndependentSize(),
        [&](QPainter &painter, const QRectF &rect) {
            painter.drawImage(rect.topLeft(), image);
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // Source-in is unbounded in QPainter: what the other image does not cover must go too, as it would.
            QImage placed(image.size(), QImage::Format_ARGB32_Premultiplied);
            placed.setDevicePixelRatio(image.devicePixelRatio());
            placed.fill(Qt::transparent);
            // The temporary painter ends with this statement, so placed is finished before it is
            // drawn below.
            QPainter(&placed).drawImage(offset, other);
            painter.drawImage(rect.topLeft(), placed);
        },
        image.devicePixelRatio());
}

QImage imageWithInnerShadowOffset(const QImage &image, const QSizeF &offset, qreal blurRadius, const QColor &color)
{
    const QSizeF size = image.deviceIndependentSize();
    const qreal margin = 2 * blurRadius;
    // White wherever the image is transparent, with a margin so the edges of the image cast a shadow too.
    const QImage invertedMask = imageWithGraphicsContextSize(
        size + QSizeF(2 * margin, 2 * margin),
        [&](QPainter &painter, const QRectF &rect) {
            painter.fillRect(rect, Qt::white);
            // Destination-out erases the white by the image's alpha: opaque pixels leave a hole,
            // half-transparent ones leave half the white.
            painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
            painter.drawImage(QPointF(margin, margin), image);
        },
        image.devicePixelRatio());
    qreal radius = 0;
    const QImage shadow = shadowOf(invertedMask, blurRadius, color, &radius);
    return imageWithGraphicsContextSize(
        size,
        [&](QPainter &painter, const QRectF &) {
            painter.drawImage(QPointF(0, 0), image);
            // Source-atop keeps the canvas's alpha, so the shadow darkens the image without
            // spilling outside its shape.
            painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
            // Undoes both borders, the mask's margin and the shadow's radius. With blur 3, ratio 1
            // and offset (0, 1), margin is 6 and radius 3, so the shadow is drawn at (-9, -8).
            painter.drawImage(QPointF(offset.width() - margin - radius, offset.height() - margin - radius), shadow);
        },
        image.devicePixelRatio());
}

QImage imageWithOuterShadowOffset(const QImage &image, const QSizeF &offset, qreal blurRadius, const QColor &color)
{
    // The same padding on all four sides fits the shadow whichever way it is offset. Offset (0,
    // -2) with blur 4 gives 6, so a 20 by 20 image becomes 32 by 32 with the original at (6, 6).
    const qreal padding = std::max(std::abs(offset.width()), std::abs(offset.height())) + blurRadius;
    qreal radius = 0;
    const QImage shadow = shadowOf(image, blurRadius, color, &radius);
    return imageWithGraphicsContextSize(
        image.deviceIndependentSize() + QSizeF(2 * padding, 2 * padding),
        [&](QPainter &painter, const QRectF &) {
            // The shadow is drawn first so that the image covers it.
            painter.drawImage(QPointF(padding + offset.width() - radius, padding + offset.height() - radius), shadow);
            painter.drawImage(QPointF(padding, padding), image);
        },
        image.devicePixelRatio());
}

QImage imageDimmedByAlpha(const QImage &image, qreal alpha)
{
    return imageWithGraphicsContextSize(
        image.deviceIndependentSize(),
        [&](QPainter &painter, const QRectF &) {
            // Scales the image's existing transparency: at alpha 0.5 a half-transparent pixel ends
            // at a quarter. QPainter limits the value to 0 to 1.
            painter.setOpacity(alpha);
            painter.drawImage(QPointF(0, 0), image);
        },
        image.devicePixelRatio());
}

} // namespace BK
