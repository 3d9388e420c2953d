#pragma once

#include "TWMediaListTableCellView.h"

// The list cell of a yes-or-no value: a check box whose height follows the row size (10, 12 or 14 points). A click
// on the box, or the space bar while the cell has the keyboard, toggles the value through the item's undo proxy.
// Main thread only.
class TWCheckboxButtonMediaListTableCellView : public TWMediaListTableCellView {
    Q_OBJECT

public:
    explicit TWCheckboxButtonMediaListTableCellView(QString keyPath, QObject *parent = nullptr);

    // The height of the box for the current row size.
    qreal buttonHeight() const { return m_buttonHeight; }
    void adjustSizeForMediaTableViewRowSizeStyle(int rowSizeStyle) override;
    QRectF buttonRectForCellFrame(const QRectF &cellFrame) const;

    bool performClickAtIndex(const QModelIndex &index) override;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

private:
    qreal m_buttonHeight = 12;
};
