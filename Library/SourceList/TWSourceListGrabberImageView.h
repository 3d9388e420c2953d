#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class TWSourceListTableRowView;

// The handle at the trailing edge of a row in editing mode: pressing it starts the drag that moves the row's source
// to a new place among its siblings (when the parent is an ordered header and dragging is allowed). Shows the open
// hand, the closed hand while dragging. Control-click and right-click go on to the row's context menu. Owned by its
// row view; main thread only.
class TWSourceListGrabberImageView : public QWidget {
    Q_OBJECT
public:
    explicit TWSourceListGrabberImageView(QWidget *parent = nullptr);
    ~TWSourceListGrabberImageView() override;

    TWSourceListTableRowView *tableRowView() const { return m_tableRowView; }
    void setTableRowView(TWSourceListTableRowView *rowView) { m_tableRowView = rowView; }
    bool allowsDragging() const { return m_allowsDragging; }
    void setAllowsDragging(bool allowsDragging) { m_allowsDragging = allowsDragging; }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void popClosedHand();

    QPointer<TWSourceListTableRowView> m_tableRowView;
    bool m_allowsDragging = false;
    bool m_closedHandPushed = false;
};
