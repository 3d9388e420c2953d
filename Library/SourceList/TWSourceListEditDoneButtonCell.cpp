/*
 * Draws the alternate title in the palette's active highlight colour while the button is down or
 * checked, and leaves other drawing to the base cell.
 */
#include "TWSourceListEditDoneButtonCell.h"

#include <QtGui/QPainter>

TWSourceListEditDoneButtonCell::TWSourceListEditDoneButtonCell(QWidget *parent) : appkit::ButtonCell(parent) {}

void TWSourceListEditDoneButtonCell::setAlternateTitle(const QString &title)
{
    m_alternateTitle = title;
    update();
}

QColor TWSourceListEditDoneButtonCell::alternateTitleColor() const
{
    return palette().color(QPalette::Active, QPalette::Highlight);
}

void TWSourceListEditDoneButtonCell::drawTitle(QPainter &painter, const QString &title, const QRectF &frame)
{
    // Without an alternate title a pressed button falls through to the base drawing and keeps its
    // normal title.
    if ((isDown() || isChecked()) && !m_alternateTitle.isEmpty()) {
        painter.save();
        painter.setPen(alternateTitleColor());
        painter.setFont(font());
        painter.drawText(frame, Qt::AlignCenter, m_alternateTitle);
        painter.restore();
        return;
    }
    appkit::ButtonCell::drawTitle(painter, title, frame);
}
