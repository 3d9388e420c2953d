/*
 * A key press goes to the inherited keyDown first; one it takes is accepted and ends here, so the
 * base pop-up button acts only on the keys it declines.
 */
#include "TWMediaTableViewPopUpButton.h"

#include <QtGui/QKeyEvent>

TWMediaTableViewPopUpButton::TWMediaTableViewPopUpButton(QWidget *parent) : BKResizingPopUpButton(parent) {}

QMargins TWMediaTableViewPopUpButton::alignmentRectInsets() const
{
    return QMargins(10, 2, 0, 2);
}

bool TWMediaTableViewPopUpButton::event(QEvent *event)
{
    if (event->type() == QEvent::KeyPress && keyDown(this, *static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return BKResizingPopUpButton::event(event);
}

void TWMediaTableViewPopUpButton::focusInEvent(QFocusEvent *event)
{
    BKResizingPopUpButton::focusInEvent(event);
    scrollControlToVisible(this);
}
