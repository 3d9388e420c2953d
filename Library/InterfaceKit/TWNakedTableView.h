#pragma once

#include <QtWidgets/QTableView>

// A table without scroll view chrome, placed inside other views, whose preferred height is the height of its rows.
// It never takes the keyboard focus, does not scroll into view while its window is resized live (a window says so
// with the dynamic property "inLiveResize"), and keeps its last column's cells clear of an overlay scroll bar of the
// scroll area around it. Owned by its parent widget; main thread only.
class TWNakedTableView : public QTableView {
    Q_OBJECT

public:
    explicit TWNakedTableView(QWidget *parent = nullptr);
    ~TWNakedTableView() override;

    bool acceptsFirstResponder() const { return false; }
    bool hasIntrinsicHeight() const { return m_hasIntrinsicHeight; }
    qreal intrinsicHeight() const { return m_intrinsicHeight; }
    // No width of its own; the height of the rows.
    QSize sizeHint() const override;

    void setFrameSize(const QSize &size);
    // Asks the scroll areas around the table to show `rect` (table coordinates); false when nothing scrolled.
    bool scrollRectToVisible(const QRect &rect);
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    // A cell's rectangle in the table; see the class comment for the last column.
    QRect frameOfCellAtColumn(int column, int row) const;
    QRect visualRect(const QModelIndex &index) const override;
    void sizeLastColumnToFit();

protected:
    bool event(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void viewDidMoveToSuperview();
    bool inLiveResize() const;

private:
    void frameSizeDidChange(bool sizeChanged);
    // What the rows need, as the table's frame would grow to on the original platform.
    void rowsDidChange();
    void cacheIntrinsicHeight(qreal height);
    qreal heightOfRows() const;
    bool lastColumnIsUnderOverlayScroller() const;

    bool m_hasIntrinsicHeight = false;
    qreal m_intrinsicHeight = 0;
};
