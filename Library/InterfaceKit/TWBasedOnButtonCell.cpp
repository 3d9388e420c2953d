/*
 * Paints a button as a thin dark line and a faded interior, leaving the interior's content to the
 * base class.
 */
#include "TWBasedOnButtonCell.h"

#include <QtGui/QPainter>

TWBasedOnButtonCell::TWBasedOnButtonCell(QWidget *parent) : appkit::ButtonCell(parent)
{
    setBezelStyle(ShadowlessSquareBezelStyle);
}

void TWBasedOnButtonCell::drawBezelWithFrame(QPainter &painter, const QRectF &frame)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // In a frame 100 by 20 at the origin, the line runs from x 5 to 95 at y 17.
    painter.fillRect(QRectF(frame.x() + 5, frame.y() + frame.height() - 3, frame.width() - 10, 1),
                     QColor::fromRgbF(0, 0, 0, 0.7));
    painter.restore();
}

void TWBasedOnButtonCell::drawInteriorWithFrame(QPainter &painter, const QRectF &frame)
{
    painter.setOpacity(0.7);
    appkit::ButtonCell::drawInteriorWithFrame(painter, frame);
    painter.setOpacity(1);
}
