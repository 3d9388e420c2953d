/*
 * Accepts key presses and releases without acting on them, which stops Qt from offering them to
 * the parent widgets.
 */
#include "TWKeyAcceptAndIgnoreView.h"

#include <QtGui/QKeyEvent>

TWKeyAcceptAndIgnoreView::TWKeyAcceptAndIgnoreView(QWidget *parent) : QWidget(parent)
{
    setFocusPolicy(acceptsFirstResponder() ? Qt::StrongFocus : Qt::NoFocus);
}

void TWKeyAcceptAndIgnoreView::keyPressEvent(QKeyEvent *event)
{
    event->accept();
}

void TWKeyAcceptAndIgnoreView::keyReleaseEvent(QKeyEvent *event)
{
    event->accept();
}
