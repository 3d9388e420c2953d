#pragma once

#include <QtWidgets/QStyledItemDelegate>

// A text cell whose expansion tool tip (shown over a cell whose text is cut off, with the text in full) wraps the
// text as the cell does, instead of running it on in one line past the tip's frame. Base of the media table's text
// cells. Main thread only.
class TWBugFixExpansionOnWrapTextFieldCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TWBugFixExpansionOnWrapTextFieldCell(QObject *parent = nullptr);

    // The frame of the expansion tool tip for the cell drawn in `option.rect`, in the same coordinates: a wrapping
    // cell's width and the height of all its lines, else the cell's height and the width of its whole line. Empty
    // when the text fits the cell.
    QRect expansionFrameWithFrame(const QStyleOptionViewItem &option, const QModelIndex &index) const;
    // Draws the cell in its expansion tool tip: set to wrap first.
    virtual void drawWithExpansionFrame(QPainter *painter, const QRect &frame, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const;

    // A cell without a tool tip of its own shows its expansion tool tip when its text is cut off.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;
};
