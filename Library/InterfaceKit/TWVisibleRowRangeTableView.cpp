/*
 * Tracks which rows a table's viewport shows and offers them by key as a range and as a list of
 * indexes. Scrolling, geometry updates, resizes and moves first run QTableView's handling, then
 * renewGState, which measures the rows and stores the range if it differs. The list is not stored
 * but built from the range on request, so its key is declared to depend on the range's key.
 */
#include "TWVisibleRowRangeTableView.h"

#include <QtWidgets/QHeaderView>

namespace {

const QString visibleRowRangeKey = QStringLiteral("visibleRowRange");
const QString visibleRowIndexesKey = QStringLiteral("visibleRowIndexes");

} // namespace

TWVisibleRowRangeTableView::TWVisibleRowRangeTableView(QWidget *parent) : QTableView(parent) {}

TWVisibleRowRangeTableView::~TWVisibleRowRangeTableView() = default;

void TWVisibleRowRangeTableView::setVisibleRowRange(const TWRowRange &range)
{
    changeValueIfDifferent(visibleRowRangeKey, m_visibleRowRange, range);
}

QList<int> TWVisibleRowRangeTableView::visibleRowIndexes() const
{
    QList<int> rows;
    rows.reserve(qsizetype(m_visibleRowRange.length));
    // The end is exclusive: location 3 and length 4 give 3, 4, 5 and 6, and an empty range gives
    // an empty list.
    for (quint64 row = m_visibleRowRange.location; row < m_visibleRowRange.location + m_visibleRowRange.length; ++row)
        rows.append(int(row));
    return rows;
}

QStringList TWVisibleRowRangeTableView::keyPathsForValuesAffectingVisibleRowIndexes()
{
    return {visibleRowRangeKey};
}

QStringList TWVisibleRowRangeTableView::keyPathsForValuesAffectingValueForKey(const QString &key) const
{
    if (key == visibleRowIndexesKey)
        return keyPathsForValuesAffectingVisibleRowIndexes();
    return KeyValueObject::keyPathsForValuesAffectingValueForKey(key);
}

QVariant TWVisibleRowRangeTableView::valueForKey(const QString &key) const
{
    if (key == visibleRowRangeKey)
        return QVariant::fromValue(m_visibleRowRange);
    if (key == visibleRowIndexesKey) {
        QVariantList rows;
        for (const int row : visibleRowIndexes())
            rows.append(row);
        return rows;
    }
    return KeyValueObject::valueForKey(key);
}

void TWVisibleRowRangeTableView::setValueForKey(const QVariant &value, const QString &key)
{
    // A value that does not convert to a range goes to the base class, as does the index list's
    // key, which has no setter here.
    if (key == visibleRowRangeKey && value.canConvert<TWRowRange>())
        setVisibleRowRange(value.value<TWRowRange>());
    else
        KeyValueObject::setValueForKey(value, key);
}

TWRowRange TWVisibleRowRangeTableView::rowsInVisibleRect() const
{
    const int rows = model() ? model()->rowCount(rootIndex()) : 0;
    const int height = viewport()->height();
    if (rows == 0 || height <= 0)
        return {};
    // Positions are relative to the viewport, so 0 is its top edge at whatever scroll offset, and
    // a partly visible row counts.
    const int first = verticalHeader()->visualIndexAt(0);
    if (first < 0)
        return {};
    // The result is -1 when the rows end above the bottom edge; the last row then closes the
    // range.
    int last = verticalHeader()->visualIndexAt(height - 1);
    if (last < 0)
        last = rows - 1;
    // Both ends are inclusive, hence the 1. Unscrolled rows of height 20 in a viewport of 210 run
    // from 0 to 10, so the length is 11.
    return {quint64(first), quint64(last - first + 1)};
}

void TWVisibleRowRangeTableView::renewGState()
{
    const TWRowRange range = rowsInVisibleRect();
    if (range != m_visibleRowRange)
        setVisibleRowRange(range);
}

void TWVisibleRowRangeTableView::scrollContentsBy(int dx, int dy)
{
    // The base class moves the header's offset, so measuring before it would give the rows of the
    // old position.
    QTableView::scrollContentsBy(dx, dy);
    renewGState();
}

void TWVisibleRowRangeTableView::updateGeometries()
{
    // Changed row counts or heights can alter the range without any scrolling, and this catches
    // them.
    QTableView::updateGeometries();
    renewGState();
}

void TWVisibleRowRangeTableView::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    renewGState();
}

void TWVisibleRowRangeTableView::moveEvent(QMoveEvent *event)
{
    QTableView::moveEvent(event);
    renewGState();
}
