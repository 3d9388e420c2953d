#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace appkit {

// Drawing that QPainter lacks: layers to composite as a group, recoloured template images, the "color" blend mode,
// blurred shadows, and alignment to device pixels. Any thread (images only).
class PaintingHelpers {
public:
    // A transparent layer of `size` points at `devicePixelRatio`, to draw in and then composite as one image.
    static QImage transparencyLayer(const QSize &size, qreal devicePixelRatio);
    // A monochrome template image in `color`: the template's shape and coverage, none of its own colour.
    static QImage tintedTemplateImage(const QImage &templateImage, const QColor &color);
    // Gives each pixel the hue and saturation of `color` and keeps its luminosity and alpha (the "color" blend mode,
    // mixed in by the colour's alpha).
    static void blendColor(QImage &image, const QColor &color);
    // The shadow of `shape`'s alpha in `color`, blurred by `radius` pixels (about two standard deviations) and grown
    // by the radius on every side, so the image's own origin lies at (radius, radius) in it.
    static QImage shadow(const QImage &shape, int radius, const QColor &color);
    // The nearest position on the device-pixel grid.
    static qreal alignToDevicePixel(qreal value, qreal devicePixelRatio);
    // The rectangle with each edge moved to the nearest device pixel.
    static QRectF alignToDevicePixels(const QRectF &rect, qreal devicePixelRatio);
};

} // namespace appkit
