#pragma once

#include "BKMultiSortTableHeaderCell.h"

// The header of a list's title column: the title and, after it, " and <creator role>" (" and Author"), each with its
// own sort indicator; a click on the creator part sorts by the creators. The table keeps both places in the sort up
// to date. Main thread only.
class TWTitleCreatorColumnTableHeaderCell : public BKMultiSortTableHeaderCell {
public:
    explicit TWTitleCreatorColumnTableHeaderCell(QString stringValue = {});

    const QString &creatorStringValue() const { return m_creatorStringValue; }
    void setCreatorStringValue(const QString &value) { m_creatorStringValue = value; }
    const std::optional<foundation::SortDescriptor> &creatorSortDescriptor() const { return m_creatorSortDescriptor; }
    void setCreatorSortDescriptor(std::optional<foundation::SortDescriptor> descriptor)
    {
        m_creatorSortDescriptor = std::move(descriptor);
    }
    quint64 creatorSortPriority() const { return m_creatorSortPriority; }
    void setCreatorSortPriority(quint64 priority) { m_creatorSortPriority = priority; }

    // The creator part as drawn: " and %@" with the creator string.
    QString creatorString() const;

    void drawInteriorWithFrame(QPainter *painter, const QRectF &cellFrame, QWidget *controlView) override;
    // The title's own answer, or the creators at priority 0.
    bool isMainSortColumn() const override;
    qreal leftMargin() const override { return 14; }
    std::optional<qreal> leftEdgeOfCreatorStringWithFrame(const QRectF &frame) const override;
    std::optional<foundation::SortDescriptor> creatorsSortDescriptor() const override;

private:
    QString m_creatorStringValue;
    std::optional<foundation::SortDescriptor> m_creatorSortDescriptor;
    quint64 m_creatorSortPriority = NotFound;
};
