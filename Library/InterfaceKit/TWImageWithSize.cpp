/*
 * Redraws an image into a transparent bitmap whose pixel count is the wanted point size times the
 * source's pixel density.
 */
#include "TWImageWithSize.h"

#include "TWImageTemplateFlag.h"

#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace TW {

QImage imageWithSize(const QImage &image, const QSizeF &size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    if (image.deviceIndependentSize() == size)
        return image;
    const qreal ratio = image.isNull() ? 1.0 : image.devicePixelRatio();
    // Rounded up so that fractional sizes are covered: 10.2 points at ratio 2 is 20.4, giving 21
    // pixels. Tiny sizes still get one pixel.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * ratio))),
                       std::max(1, int(std::ceil(size.height() * ratio))));
    QImage resized(pixels, QImage::Format_ARGB32_Premultiplied);
    resized.setDevicePixelRatio(ratio);
    resized.fill(Qt::transparent);
    if (!image.isNull()) {
        QPainter painter(&resized);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(QPointF(0, 0), size), image);
    }
    setTemplateImage(resized, isTemplateImage(image));
    return resized;
}

} // namespace TW
