/*
 * Loads two caps and a middle by name suffix, measures the caps along the drawing direction and
 * splits the frame into three adjoining spans. One code path serves both directions, because
 * lengths and spans are worked out through the vertical switch. The painter's state is saved and
 * restored around the drawing.
 */
#include "TWDrawThreePartImageNamed.h"

#include "TWExpectImageNamed.h"

#include <algorithm>

namespace {

// A piece's length along the drawing direction, in points.
qreal lengthOf(const QImage &image, bool vertical)
{
    if (image.isNull())
        return 0;
    // Device-independent size, so a 40-pixel cap with a device pixel ratio of 2 counts as 20
    // points.
    const QSizeF points = image.deviceIndependentSize();
    return vertical ? points.height() : points.width();
}

} // namespace

void TWDrawThreePartImageNamed(QPainter &painter, const QString &baseName, bool vertical,
                               QPainter::CompositionMode operation, bool flipped, qreal alphaFraction,
                               const QRectF &frame)
{
    Q_UNUSED(flipped);
    const QImage startCap = TWExpectImageNamed::imageNamed(baseName + (vertical ? " T" : " L"), true);
    const QImage centerFill = TWExpectImageNamed::imageNamed(baseName + " M", true);
    const QImage endCap = TWExpectImageNamed::imageNamed(baseName + (vertical ? " B" : " R"), true);

    const qreal length = vertical ? frame.height() : frame.width();
    // Caps that do not fit share the frame between them.
    qreal startLength = lengthOf(startCap, vertical);
    qreal endLength = lengthOf(endCap, vertical);
    // Caps of 10 and 30 in a length of 20 shrink by 0.5 to 5 and 15, leaving nothing for the
    // middle. The second test keeps the division from a zero sum.
    if (startLength + endLength > length && startLength + endLength > 0) {
        const qreal shrink = length / (startLength + endLength);
        startLength *= shrink;
        endLength *= shrink;
    }
    auto span = [&](qreal offset, qreal spanLength) {
        return vertical ? QRectF(frame.x(), frame.y() + offset, frame.width(), spanLength)
                        : QRectF(frame.x() + offset, frame.y(), spanLength, frame.height());
    };

    painter.save();
    painter.setCompositionMode(operation);
    // Multiplied, so a caller's own opacity still counts.
    painter.setOpacity(painter.opacity() * alphaFraction);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF pieces[] = {span(0, startLength),
                             span(startLength, std::max<qreal>(length - startLength - endLength, 0)),
                             span(length - endLength, endLength)};
    const QImage *images[] = {&startCap, &centerFill, &endCap};
    for (int index = 0; index < 3; ++index) {
        if (!images[index]->isNull() && !pieces[index].isEmpty())
            painter.drawImage(pieces[index], *images[index]);
    }
    painter.restore();
}
