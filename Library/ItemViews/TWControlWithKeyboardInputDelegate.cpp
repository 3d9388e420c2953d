/*
 * Turns Tab, back-tab and the up and down arrows into an end-of-editing notification handed
 * straight to the delegate, and scrolls a control into view. The result of keyDown tells the
 * control whether the key was used.
 */
#include "TWControlWithKeyboardInputDelegate.h"

#include "NotificationCenter.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QScrollArea>

int TWControlWithKeyboardInputDelegate::textMovementForKey(const QKeyEvent &event)
{
    switch (event.key()) {
    case Qt::Key_Tab:
        // Shift+Tab may arrive as Key_Tab with the modifier or as Key_Backtab; both give 18.
        return event.modifiers() & Qt::ShiftModifier ? BacktabTextMovement : TabTextMovement;
    case Qt::Key_Backtab:
        return BacktabTextMovement;
    case Qt::Key_Up:
        return UpTextMovement;
    case Qt::Key_Down:
        return DownTextMovement;
    default:
        return 0;
    }
}

bool TWControlWithKeyboardInputDelegate::keyDown(QWidget *control, const QKeyEvent &event)
{
    // A cross-cast from QObject to the interface: it gives null when the delegate is gone or does
    // not implement it, and the key is then left to the control.
    auto *delegate = dynamic_cast<TWControlTextDidEndEditingDelegate *>(m_keyboardInputDelegate.data());
    const int movement = textMovementForKey(event);
    if (!delegate || movement == 0)
        return false;
    foundation::Notification notification;
    notification.name = NSControlTextDidEndEditingNotification;
    notification.object = control;
    notification.userInfo.insert(NSTextMovement, movement);
    delegate->controlTextDidEndEditing(notification);
    return true;
}

void TWControlWithKeyboardInputDelegate::scrollControlToVisible(QWidget *control)
{
    for (QWidget *ancestor = control->parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (auto *scrollArea = qobject_cast<QScrollArea *>(ancestor)) {
            scrollArea->ensureWidgetVisible(control);
            return;
        }
        if (auto *itemView = qobject_cast<QAbstractItemView *>(ancestor)) {
            // The item is found under the control's top left corner, in viewport coordinates.
            const QModelIndex index = itemView->indexAt(control->mapTo(itemView->viewport(), QPoint(0, 0)));
            if (index.isValid())
                itemView->scrollTo(index);
            return;
        }
    }
}
