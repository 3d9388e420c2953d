#pragma once

#include <QtCore/QRectF>
#include <QtCore/QVariant>

class QPainter;
class QPalette;

// One row's own drawing in a media table: the selection behind its cells, the hairline under it and the loan badge
// of a lent item, a square as tall as the row at its left end. The table makes one for each row it paints, so 100 000
// rows need no widget each. Main thread only.
class TWMediaTableRowView {
public:
    TWMediaTableRowView(const QRectF &rowRect, qreal devicePixelRatio);

    const QRectF &rowRect() const { return m_rowRect; }
    // The badge keeps its width equal to its height.
    QRectF outBadgeRect() const;

    void drawSelectionInRect(QPainter &painter, const QRectF &rect, bool emphasized, const QPalette &palette) const;
    // Half a device pixel tall, from one device pixel above the bottom edge, across the row.
    void drawSeparatorInRect(QPainter &painter, const QColor &gridColor) const;
    // Nothing for a row whose item is not lent.
    void drawOutBadge(QPainter &painter, const QVariant &dueDate, double fontSize) const;

private:
    QRectF m_rowRect;
    qreal m_devicePixelRatio;
};
