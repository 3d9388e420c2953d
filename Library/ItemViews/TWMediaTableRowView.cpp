/*
 * Paints the parts of a table row that belong to no single cell, working from the row rectangle
 * and pixel ratio fixed at construction; the badge's drawing is passed on to TWOutBadgeView.
 */
#include "TWMediaTableRowView.h"

#include "TWOutBadgeView.h"

#include <QtGui/QPainter>
#include <QtGui/QPalette>

// A ratio of zero or less becomes 1, which keeps the division in drawSeparatorInRect defined.
TWMediaTableRowView::TWMediaTableRowView(const QRectF &rowRect, qreal devicePixelRatio)
    : m_rowRect(rowRect), m_devicePixelRatio(devicePixelRatio > 0 ? devicePixelRatio : 1)
{}

QRectF TWMediaTableRowView::outBadgeRect() const
{
    return QRectF(m_rowRect.left(), m_rowRect.top(), m_rowRect.height(), m_rowRect.height());
}

void TWMediaTableRowView::drawSelectionInRect(QPainter &painter, const QRectF &rect, bool emphasized,
                                              const QPalette &palette) const
{
    // Emphasized: the strong selection colour of a list with the keyboard; otherwise the quiet one.
    const QColor colour = emphasized ? palette.color(QPalette::Active, QPalette::Highlight)
                                     : palette.color(QPalette::Inactive, QPalette::Highlight).lighter(125);
    painter.fillRect(rect, colour);
}

void TWMediaTableRowView::drawSeparatorInRect(QPainter &painter, const QColor &gridColor) const
{
    const qreal pixel = 1 / m_devicePixelRatio;
    // At ratio 2 a row from 0 to 20 has a pixel of 0.5, so the strip starts at 19.5 and is 0.25
    // tall.
    const QRectF strip(m_rowRect.left(), m_rowRect.bottom() - pixel, m_rowRect.width(), pixel / 2);
    painter.save();
    // Source-over lets a translucent grid colour blend with the row beneath, whatever mode the
    // painter had.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(strip, gridColor);
    painter.restore();
}

void TWMediaTableRowView::drawOutBadge(QPainter &painter, const QVariant &dueDate, double fontSize) const
{
    TWOutBadgeView::drawBadge(painter, outBadgeRect(), dueDate, false, fontSize);
}
