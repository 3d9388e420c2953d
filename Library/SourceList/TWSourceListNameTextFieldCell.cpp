#include "TWSourceListNameTextFieldCell.h"

#include <QtGui/QPainter>

TWSourceListNameTextFieldCell::TWSourceListNameTextFieldCell(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QColor TWSourceListNameTextFieldCell::effectiveTextColor() const
{
    // The active colour even when disabled: the dimming is ours, not the style's.
    QColor color = palette().color(QPalette::Active, foregroundRole());
    if (!isEnabled() && !text().isEmpty())
        color.setAlphaF(color.alphaF() * 0.6);
    return color;
}

void TWSourceListNameTextFieldCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(effectiveTextColor());
    painter.setFont(font());
    const QRect area = contentsRect();
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}
