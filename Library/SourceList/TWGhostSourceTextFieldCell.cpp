#include "TWGhostSourceTextFieldCell.h"

#include <QtGui/QPainter>

TWGhostSourceTextFieldCell::TWGhostSourceTextFieldCell(QWidget *parent) : QLabel(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TWGhostSourceTextFieldCell::setInteriorBackgroundStyle(BackgroundStyle style)
{
    if (style == m_backgroundStyle)
        return;
    m_backgroundStyle = style;
    update();
}

QColor TWGhostSourceTextFieldCell::effectiveTextColor() const
{
    if (m_backgroundStyle == BackgroundStyle::Normal && !text().isEmpty())
        return QColor::fromRgbF(0, 0, 0, 0.5);
    return palette().color(foregroundRole());
}

void TWGhostSourceTextFieldCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(effectiveTextColor());
    painter.setFont(font());
    const QRect area = contentsRect();
    painter.drawText(area, static_cast<int>(alignment()),
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}
