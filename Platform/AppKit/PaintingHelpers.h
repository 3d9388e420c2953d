#pragma once

#include <QtCore/QRectF>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QLinearGradient>

class QPainter;
class QPainterPath;

namespace appkit {

// Drawing that QPainter lacks: layers to composite as a group, recoloured template images, the "color" blend mode,
// blurred shadows, and alignment to device pixels. Any thread (images only).
class PaintingHelpers {
public:
    // The density of what `painter` really paints into: a widget painted into an image by QWidget::render() reports
    // its screen's ratio, the image may have another.
    static qreal devicePixelRatio(const QPainter &painter);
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
    // Composites `source` onto `backdrop` (both premultiplied, the same size) in the "plus-darker" mode:
    // result = max(0, 1 − ((1 − backdrop) + (1 − source))), with the alphas folded in as for premultiplied colours.
    // Computed exactly per pixel, so a black source at alpha a darkens an opaque backdrop by a in every channel.
    static void compositePlusDarker(QImage &backdrop, const QImage &source);
    // A gradient laid across `rect` at `angleDegrees` (counter-clockwise from the x axis, in the painter's own
    // coordinates): its line runs through the centre, from the first point of the rectangle it reaches to the last,
    // so the stops span the whole rectangle.
    static QLinearGradient linearGradientInRect(const QRectF &rect, qreal angleDegrees, const QGradientStops &stops);
    // Paints a border one point wide along the inside of `rect`.
    static void frameRect(QPainter &painter, const QRectF &rect, const QColor &color);
    // A keyboard-focus ring: a band 3 points wide around the outside of `shape`, in `color`.
    static void drawFocusRing(QPainter &painter, const QPainterPath &shape, const QColor &color);
    // The nearest position on the device-pixel grid.
    static qreal alignToDevicePixel(qreal value, qreal devicePixelRatio);
    // The rectangle with each edge moved to the nearest device pixel.
    static QRectF alignToDevicePixels(const QRectF &rect, qreal devicePixelRatio);
};

} // namespace appkit
