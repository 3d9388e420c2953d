#include "TWDraggableInTableCellTabView.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QTabBar>

TWDraggableInTableCellTabView::TWDraggableInTableCellTabView(QWidget *parent) : QTabWidget(parent) {}

void TWDraggableInTableCellTabView::mousePressEvent(QMouseEvent *event)
{
    if (!tabBar()->isVisibleTo(this)) {
        // An ignored press travels on to the parent widget.
        event->ignore();
        return;
    }
    QTabWidget::mousePressEvent(event);
    event->accept();
}
