#pragma once

#include "TWMediaLikeTableDraggingCellView.h"
#include "TWMediaListFollowButtonTableCellView.h"

// The first column of a media list: the item's cover in a square as tall as the row, and beside it the title above
// the creators, each line with its own font size and spacing per row size. Its follow button offers the title and
// then each creator. Drag images of rows are composed from its cover and its two lines. Main thread only.
class TWTitleCellView : public TWMediaListFollowButtonTableCellView, public TWMediaLikeTableDraggingCellView {
    Q_OBJECT

public:
    struct Metrics {
        qreal titleFontSize;
        qreal creatorsFontSize;
        qreal titleFixedHeight;
        qreal topToTitleVerticalSpace;
        qreal titleToCreatorsVerticalSpace;
        qreal creatorsToBottomVerticalSpace;
    };
    static const Metrics &metricsForRowSizeStyle(int rowSizeStyle);

    explicit TWTitleCellView(QString keyPath = QStringLiteral("title"), QObject *parent = nullptr);

    const Metrics &metrics() const { return metricsForRowSizeStyle(rowSizeStyle()); }
    // Keeps the faces of the two lines and changes only their sizes.
    void adjustSizeForMediaTableViewRowSizeStyle(int rowSizeStyle) override;

    // The parts of a cell: the cover's square (width equals height), the title line and the creators line.
    QRectF coverImageRectForCellFrame(const QRectF &cellFrame) const;
    QRectF titleRectForCellFrame(const QRectF &cellFrame) const;
    QRectF creatorsRectForCellFrame(const QRectF &cellFrame) const;
    // What drag images are made of: the cover's place, and the title's and the creators' places, in that order.
    QRectF draggingCoverImageRect(const QRectF &cellFrame) const override
    {
        return coverImageRectForCellFrame(cellFrame);
    }
    QList<QRectF> draggingLabelRects(const QRectF &cellFrame) const override;
    std::shared_ptr<TWManagedAbstractMedium> abstractMedium(const QModelIndex &index) const override
    {
        return mediumAtIndex(index);
    }

    QString creatorsTextForIndex(const QModelIndex &index) const;
    QString creatorsPlaceholderForIndex(const QModelIndex &index) const;

    QStringList stringsForFollowButton(const TWManagedAbstractMedium &medium) const override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    QRectF textFrameForCellFrame(const QRectF &cellFrame, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) const override;
};
