#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QGradient>
#include <QtGui/QImage>
#include <QtGui/QPainter>

#include <functional>

// Compositions of images for highlighted and shadowed states. Sizes and offsets are in points, with y running
// downwards; results keep the receiver's pixel density. Gradients run from their first stop at the bottom of the
// image to their last at the top. Any thread.
namespace BK {

// A transparent image of `size` points at `devicePixelRatio`, drawn by `graphicsCalls` given the whole rectangle.
QImage imageWithGraphicsContextSize(const QSizeF &size,
                                    const std::function<void(QPainter &, const QRectF &)> &graphicsCalls,
                                    qreal devicePixelRatio = 1.0);

// The gradient, only where the image is (keeping the image's coverage).
QImage imageWithSourceInCGGradient(const QImage &image, const QGradientStops &gradient);
// The image with the gradient drawn over it in the given compositing mode.
QImage imageWithGradient(const QImage &image, const QGradientStops &gradient, QPainter::CompositionMode operation);
// `other`, placed at `offset`, only where the image is.
QImage imageWithSourceInImage(const QImage &image, const QImage &other, const QPointF &offset = {});
// The image with a shadow cast inwards from its edges, only onto its opaque pixels.
QImage imageWithInnerShadowOffset(const QImage &image, const QSizeF &offset, qreal blurRadius, const QColor &color);
// The image with its shadow behind it, grown on every side by the larger of |offset| and the blur radius summed.
QImage imageWithOuterShadowOffset(const QImage &image, const QSizeF &offset, qreal blurRadius, const QColor &color);
QImage imageDimmedByAlpha(const QImage &image, qreal alpha);

} // namespace BK
