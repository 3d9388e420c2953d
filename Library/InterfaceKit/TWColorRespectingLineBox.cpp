/*
 * Takes over the drawing of separators alone and hands other box types to the base class.
 */
#include "TWColorRespectingLineBox.h"

#include <QtGui/QPainter>

TWColorRespectingLineBox::TWColorRespectingLineBox(QWidget *parent) : appkit::Box(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setAutoFillBackground(false);
}

void TWColorRespectingLineBox::drawBox(QPainter &painter)
{
    if (boxType() != BoxType::Separator) {
        appkit::Box::drawBox(painter);
        return;
    }
    const QRectF bounds(rect());
    // In a box 200 by 5 the line starts at y = 2 and is 1 high. A square box gets the vertical
    // line, as the width must be strictly greater.
    const QRectF line = bounds.width() > bounds.height()
                            ? QRectF(bounds.x(), bounds.y() + bounds.height() / 2 - 0.5, bounds.width(), 1)
                            : QRectF(bounds.x() + bounds.width() / 2 - 0.5, bounds.y(), 1, bounds.height());
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(line, borderColor());
}
