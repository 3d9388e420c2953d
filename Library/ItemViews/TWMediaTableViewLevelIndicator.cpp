/*
 * Offers each key press to the inherited keyDown before the rating control's own handling, and
 * calls scrollControlToVisible on gaining focus, once the base class has handled that event.
 */
#include "TWMediaTableViewLevelIndicator.h"

#include <QtGui/QKeyEvent>

TWMediaTableViewLevelIndicator::TWMediaTableViewLevelIndicator(QWidget *parent) : LevelIndicator(parent) {}

bool TWMediaTableViewLevelIndicator::event(QEvent *event)
{
    // Tab reaches a widget's event() before the focus chain takes it.
    if (event->type() == QEvent::KeyPress && keyDown(this, *static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return LevelIndicator::event(event);
}

void TWMediaTableViewLevelIndicator::focusInEvent(QFocusEvent *event)
{
    LevelIndicator::focusInEvent(event);
    scrollControlToVisible(this);
}
