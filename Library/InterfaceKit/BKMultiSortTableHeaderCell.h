#pragma once

#include "SortDescriptor.h"

#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QFont>

#include <limits>
#include <optional>

class QPainter;
class QPainterPath;
class QWidget;

// Draws one column's header in a table sorted by several keys: the title (bold for the main sort column), a stack of
// chevrons whose count tells the column's place among the sort keys and whose direction tells ascending or
// descending, and the hairlines between headers. Installed per column in a BKMultiSortTableHeaderView by the table's
// owner, which keeps sortDescriptor and sortPriority up to date. Main thread only.
class BKMultiSortTableHeaderCell {
public:
    // The priority of a column that takes no part in the sort.
    static constexpr quint64 NotFound = std::numeric_limits<quint64>::max();

    struct StringAttributes {
        QFont font;
        Qt::Alignment alignment;
        QColor foregroundColor;
    };

    explicit BKMultiSortTableHeaderCell(QString stringValue = {});
    virtual ~BKMultiSortTableHeaderCell();
    BKMultiSortTableHeaderCell(const BKMultiSortTableHeaderCell &) = delete;
    BKMultiSortTableHeaderCell &operator=(const BKMultiSortTableHeaderCell &) = delete;

    const QString &stringValue() const { return m_stringValue; }
    void setStringValue(const QString &stringValue) { m_stringValue = stringValue; }
    // Horizontal alignment of the title: left (the default), right or centred.
    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment) { m_alignment = alignment & Qt::AlignHorizontal_Mask; }

    const std::optional<foundation::SortDescriptor> &sortDescriptor() const { return m_sortDescriptor; }
    void setSortDescriptor(std::optional<foundation::SortDescriptor> descriptor)
    {
        m_sortDescriptor = std::move(descriptor);
    }
    // The descriptor's position among the table's sort descriptors, 0 for the main key.
    quint64 sortPriority() const { return m_sortPriority; }
    void setSortPriority(quint64 priority) { m_sortPriority = priority; }

    virtual bool isMainSortColumn() const;
    virtual qreal leftMargin() const;
    virtual qreal rightMargin() const;
    // The desktop style's font for table headers, the cell's alignment and the text colour.
    virtual StringAttributes headerStringAttributes() const;

    virtual QSizeF cellSize() const;
    virtual void drawWithFrame(QPainter *painter, const QRectF &cellFrame, QWidget *controlView);
    virtual void drawInteriorWithFrame(QPainter *painter, const QRectF &cellFrame, QWidget *controlView);
    // Follows a short left-aligned title instead of staying at the far right.
    virtual QRectF sortIndicatorRectForBounds(const QRectF &bounds) const;
    virtual void drawSortIndicatorWithFrame(QPainter *painter, const QRectF &cellFrame, QWidget *controlView,
                                            bool ascending, quint64 priority);
    virtual void drawSortIndicatorInBounds(QPainter *painter, const QRectF &bounds, QWidget *controlView,
                                           bool ascending, quint64 priority);
    virtual void drawString(QPainter *painter, const QString &string, const QRectF &frame, QWidget *controlView);

    // A header split into a title part and a creator part answers where the creator part begins in the column's
    // header rectangle, and the descriptor a click there sorts by; other cells answer none to both.
    virtual std::optional<qreal> leftEdgeOfCreatorStringWithFrame(const QRectF &frame) const;
    virtual std::optional<foundation::SortDescriptor> creatorsSortDescriptor() const;

    // One chevron, (0, 3) to (3, 0) to (6, 3); built once per process.
    static const QPainterPath &chevronPath();
    // The width the title takes under the header attributes.
    qreal titleWidth() const;

protected:
    // The plain header cell's indicator place: a 9-point square 4 points in from the right, centred vertically.
    static QRectF standardSortIndicatorRectForBounds(const QRectF &bounds);
    // The plain header cell's height.
    static qreal standardCellHeight();

private:
    QString m_stringValue;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    std::optional<foundation::SortDescriptor> m_sortDescriptor;
    quint64 m_sortPriority = 0;
};
