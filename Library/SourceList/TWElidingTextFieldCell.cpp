/*
 * Replaces QLabel's own painting, so just the text, elided to the contents width, is drawn,
 * without frame or pixmap.
 */
#include "TWElidingTextFieldCell.h"

#include <QtGui/QPainter>

void TWElidingTextFieldCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(effectiveTextColor());
    painter.setFont(font());
    const QRect area = contentsRect();
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}
