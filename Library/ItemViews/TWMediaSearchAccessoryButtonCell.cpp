/*
 * Customises two steps of the button's drawing: drawImage sets the fading and takes its picture
 * from renderedImage, which applies the overlay colour stored by setOverlayColor.
 */
#include "TWMediaSearchAccessoryButtonCell.h"

#include "PaintingHelpers.h"

#include <QtGui/QPainter>

TWMediaSearchAccessoryButtonCell::TWMediaSearchAccessoryButtonCell(QWidget *parent)
    : appkit::ButtonCell(parent)
{
    setBordered(false);
    setImagePosition(appkit::ImagePosition::ImageOnly);
    setFocusPolicy(Qt::NoFocus);
}

void TWMediaSearchAccessoryButtonCell::setOverlayColor(const QColor &color)
{
    if (color == m_overlayColor)
        return;
    m_overlayColor = color;
    update();
}

QImage TWMediaSearchAccessoryButtonCell::renderedImage(const QImage &image) const
{
    if (image.isNull())
        return image;
    // Implicit sharing makes this copy cheap, and writing to it detaches it, so the caller's image
    // keeps its own colours.
    QImage layer = image;
    if (m_overlayColor.isValid() && m_overlayColor.alphaF() > 0.01) {
        // The blend keeps each pixel's alpha, so the tint stays inside the image's shape (the source-in layer).
        appkit::PaintingHelpers::blendColor(layer, m_overlayColor);
    }
    return layer;
}

void TWMediaSearchAccessoryButtonCell::drawImage(QPainter &painter, const QImage &image, const QRectF &frame)
{
    if (image.isNull())
        return;
    painter.save();
    // Multiplied, not set, so fading already on the painter still counts: 0.5 becomes 0.375.
    painter.setOpacity(painter.opacity() * 0.75);
    appkit::ButtonCell::drawImage(painter, renderedImage(image), frame);
    painter.restore();
}
