#pragma once

#include <QtWidgets/QTabWidget>

// A tab view that can sit in a table cell: while it shows no tabs, a click on it goes on to the widget behind it, so
// the cell and its row get the click and can be dragged; with visible tabs it keeps the click. Main thread only.
class TWDraggableInTableCellTabView : public QTabWidget {
    Q_OBJECT
public:
    explicit TWDraggableInTableCellTabView(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
};
