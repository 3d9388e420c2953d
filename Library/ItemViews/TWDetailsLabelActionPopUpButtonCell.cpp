/*
 * Supplies the colour and the arrow for a label pull-down, both taken from the palette of the
 * widget being drawn. The arrow is first drawn as a mask in an off-screen image, then tinted, then
 * painted at reduced opacity.
 */
#include "TWDetailsLabelActionPopUpButtonCell.h"

#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cmath>

QColor TWDetailsLabelActionPopUpButtonCell::secondaryLabelColor(const QWidget *controlView)
{
    // Without a widget the application's palette serves instead.
    const QPalette palette = controlView ? controlView->palette() : QApplication::palette();
    return palette.color(QPalette::PlaceholderText);
}

TWDetailsLabelActionPopUpButtonCell::AttributedTitle
TWDetailsLabelActionPopUpButtonCell::attributedTitle(const QString &title, const QWidget *controlView) const
{
    return {title, secondaryLabelColor(controlView)};
}

void TWDetailsLabelActionPopUpButtonCell::drawBorderAndBackgroundWithFrame(QPainter &painter, const QRectF &frame,
                                                                           const QWidget *controlView,
                                                                           bool popUpButtonIsHidden) const
{
    // An empty frame would also give a null image, on which no painter can work.
    if (popUpButtonIsHidden || frame.isEmpty())
        return;
    // Drawn into a layer of its own, so that the tint replaces the colours of what was drawn and nothing else.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The image is sized in device pixels and rounded up so that no edge is cut: 14 by 17 at a
    // ratio of 1.5 gives 21 by 26.
    QImage layer(QSize(int(std::ceil(frame.width() * ratio)), int(std::ceil(frame.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing);
        const QRectF local(0, 1, frame.width(), frame.height() - 1);
        // The pull-down's arrow at the trailing end, one point lower than the title's centre.
        const qreal size = std::min<qreal>(7, local.height() / 2);
        const QPointF centre(local.right() - size, local.center().y() + 1);
        QPainterPath arrow;
        arrow.moveTo(centre.x() - size / 2, centre.y() - size / 4);
        arrow.lineTo(centre.x() + size / 2, centre.y() - size / 4);
        arrow.lineTo(centre.x(), centre.y() + size / 3);
        arrow.closeSubpath();
        layerPainter.fillPath(arrow, Qt::black);
        // SourceIn keeps the fill only where the layer is already opaque, so black serves purely
        // as a mask.
        layerPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        layerPainter.fillRect(QRectF(QPointF(0, 0), frame.size()), secondaryLabelColor(controlView));
    }
    painter.save();
    painter.setOpacity(0.8);
    painter.drawImage(frame.topLeft(), layer);
    painter.restore();
}
