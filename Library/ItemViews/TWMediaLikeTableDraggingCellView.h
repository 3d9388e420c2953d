#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>

#include <memory>

class QModelIndex;
class TWManagedAbstractMedium;

// What the first cell of a row of a media-like table offers for drag images: the row's item, where its cover is
// drawn and where its labels are drawn, all for a cell drawn in `cellFrame`. The table's owner paints the cell in
// its plain (unselected) style and takes these parts of it.
class TWMediaLikeTableDraggingCellView {
public:
    virtual ~TWMediaLikeTableDraggingCellView() = default;
    virtual std::shared_ptr<TWManagedAbstractMedium> abstractMedium(const QModelIndex &index) const = 0;
    virtual QRectF draggingCoverImageRect(const QRectF &cellFrame) const = 0;
    virtual QList<QRectF> draggingLabelRects(const QRectF &cellFrame) const = 0;
};
