/*
 * Draws a borderless image button whose images are fitted to a small square when they are set, not
 * when they are drawn. setImage() and setAlternateImage() pass through resizeImage() before the
 * base class gets the result. While the button is off, drawImage() lays the overlay colour over
 * the image; otherwise the base class draws it untinted.
 */
#include "TWBaseboardButtonCell.h"

#include "PaintingHelpers.h"
#include "TWImageHelpers.h"
#include "TWImageWithSize.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

qreal baseboardImageSide(appkit::ControlSize controlSize)
{
    switch (controlSize) {
    case appkit::ControlSize::Regular:
        return 18;
    case appkit::ControlSize::Small:
    case appkit::ControlSize::Mini:
        return 16;
    }
    return 18;
}

constexpr qreal MinimumOverlayAlpha = 0.01;

} // namespace

TWBaseboardButtonCell::TWBaseboardButtonCell(QWidget *parent) : appkit::ButtonCell(parent)
{
    setBezelStyle(0);
    setHighlightsBy(ContentsCellMask);
    setShowsStateBy(ContentsCellMask);
    setBordered(false);
    setBackgroundStyle(BackgroundStyle::Raised);
}

void TWBaseboardButtonCell::setOverlayColorForOffState(const QColor &color)
{
    m_overlayColorForOffState = color;
    update();
}

QImage TWBaseboardButtonCell::resizeImage(const QImage &image, appkit::ControlSize controlSize)
{
    if (image.isNull())
        return {};
    const qreal side = baseboardImageSide(controlSize);
    // Measured in points, not pixels: 72 by 48 pixels at ratio 2 count as 36 by 24, which fits the
    // regular square as 18 by 12.
    const QSizeF size = image.deviceIndependentSize();
    const QRectF fitted = TWAspectFitRect(size.width(), size.height(), QRectF(0, 0, side, side));
    return TW::imageWithSize(image, fitted.size());
}

void TWBaseboardButtonCell::setImage(const QImage &image)
{
    appkit::ButtonCell::setImage(resizeImage(image, controlSize()));
}

void TWBaseboardButtonCell::setAlternateImage(const QImage &image)
{
    appkit::ButtonCell::setAlternateImage(resizeImage(image, controlSize()));
}

void TWBaseboardButtonCell::setTitle(const QString &title)
{
    const appkit::ImagePosition position = imagePosition();
    appkit::ButtonCell::setTitle(title);
    setImagePosition(position);
}

void TWBaseboardButtonCell::drawImage(QPainter &painter, const QImage &image, const QRectF &frame)
{
    const QColor &overlay = m_overlayColorForOffState;
    // Only state 0 is tinted; an invalid or nearly clear overlay skips the layer as well.
    if (state() != 0 || !overlay.isValid() || overlay.alphaF() <= MinimumOverlayAlpha) {
        appkit::ButtonCell::drawImage(painter, image, frame);
        return;
    }
    // Drawn in a layer of its own, so the colour lands on the image's opaque pixels only.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so a fractional frame is not cut off, and at least 1 so the layer has pixels to
    // paint on: 17.5 by 0 gives 18 by 1.
    const QSize layerSize(std::max(1, int(std::ceil(frame.width()))), std::max(1, int(std::ceil(frame.height()))));
    QImage layer = appkit::PaintingHelpers::transparencyLayer(layerSize, ratio);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHints(painter.renderHints());
        const QRectF layerFrame(QPointF(0, 0), frame.size());
        appkit::ButtonCell::drawImage(layerPainter, image, layerFrame);
        // Must follow the image: source atop keeps the layer's alpha, so clear pixels stay clear
        // and an overlay at half alpha mixes evenly with opaque ones.
        layerPainter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        layerPainter.fillRect(layerFrame, overlay);
    }
    painter.drawImage(frame.topLeft(), layer);
}
