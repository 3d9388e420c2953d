/*
 * Draws a header that holds two sortable parts in one cell, the title and the creators. The base
 * class paints the title; the creator part is then placed from the title's sort indicator
 * rectangle, so both the drawing and the reported left edge follow the title's layout. The creator
 * part's text, sort descriptor and priority are plain state that must be set before drawing.
 */
#include "TWTitleCreatorColumnTableHeaderCell.h"

#include "StringTable.h"
#include "StringWithFormat.h"
#include "TWMediumKeyPathHolder.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

TWTitleCreatorColumnTableHeaderCell::TWTitleCreatorColumnTableHeaderCell(QString stringValue)
    : BKMultiSortTableHeaderCell(std::move(stringValue))
{}

QString TWTitleCreatorColumnTableHeaderCell::creatorString() const
{
    if (m_creatorStringValue.isEmpty())
        return {};
    return foundation::stringWithFormat(foundation::localizedString(QStringLiteral(" and %@")), {m_creatorStringValue});
}

bool TWTitleCreatorColumnTableHeaderCell::isMainSortColumn() const
{
    // The descriptor is tested too because clearing it leaves the priority as it was, possibly
    // still 0.
    return BKMultiSortTableHeaderCell::isMainSortColumn() || (m_creatorSortDescriptor && m_creatorSortPriority == 0);
}

std::optional<qreal> TWTitleCreatorColumnTableHeaderCell::leftEdgeOfCreatorStringWithFrame(const QRectF &frame) const
{
    // With the indicator's place at 60 and 10 wide, the creators start at 70 while the title is
    // sorted and at 60 otherwise.
    qreal edge = sortIndicatorRectForBounds(frame).left();
    if (sortDescriptor())
        edge += sortIndicatorRectForBounds(frame).width();
    return edge;
}

std::optional<foundation::SortDescriptor> TWTitleCreatorColumnTableHeaderCell::creatorsSortDescriptor() const
{
    return foundation::SortDescriptor(TW::keyPathForSorting(QStringLiteral("creatorsCompositeString")), true);
}

void TWTitleCreatorColumnTableHeaderCell::drawInteriorWithFrame(QPainter *painter, const QRectF &cellFrame,
                                                                QWidget *controlView)
{
    if (stringValue().isEmpty())
        return;
    BKMultiSortTableHeaderCell::drawInteriorWithFrame(painter, cellFrame, controlView);
    const QString creators = creatorString();
    if (creators.isEmpty())
        return;
    const qreal left = *leftEdgeOfCreatorStringWithFrame(cellFrame);
    // In a column too narrow for the title, left can lie beyond the right edge; the width is then
    // 0, not negative.
    QRectF creatorFrame(left, cellFrame.top(), std::max<qreal>(0, cellFrame.right() - left), cellFrame.height());
    drawString(painter, creators, creatorFrame, controlView);
    if (m_creatorSortDescriptor) {
        const QFontMetricsF metrics(headerStringAttributes().font);
        QRectF indicator = sortIndicatorRectForBounds(cellFrame);
        // Measured with the header's font, leading space included: left 70 and a text 55 wide put
        // the indicator at 127.
        indicator.moveLeft(left + metrics.horizontalAdvance(creators) + 2);
        drawSortIndicatorInBounds(painter, indicator, controlView, m_creatorSortDescriptor->ascending(),
                                  m_creatorSortPriority);
    }
}
