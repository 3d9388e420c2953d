#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

class QKeyEvent;
class QObject;
class QWidget;

namespace foundation {
struct Notification;
}

// What a list or details controller implements to move editing from cell to cell when a control ends editing by
// the keyboard: the notification is named NSControlTextDidEndEditingNotification, its object is the control and
// its "NSTextMovement" the movement (17 tab, 18 back-tab, 21 up, 22 down).
class TWControlTextDidEndEditingDelegate {
public:
    virtual ~TWControlTextDidEndEditingDelegate() = default;
    virtual void controlTextDidEndEditing(const foundation::Notification &notification) = 0;
};

// The keyboard behaviour shared by the list's level indicator, button and pop-up button: Tab, back-tab and the up
// and down arrows end editing with a movement, as a text field would. The delegate (a QObject, held weakly) takes
// part only when it implements TWControlTextDidEndEditingDelegate. Main thread only.
class TWControlWithKeyboardInputDelegate {
public:
    static inline const QString NSControlTextDidEndEditingNotification =
        QStringLiteral("NSControlTextDidEndEditingNotification");
    static inline const QString NSTextMovement = QStringLiteral("NSTextMovement");
    enum TextMovement { TabTextMovement = 17, BacktabTextMovement = 18, UpTextMovement = 21, DownTextMovement = 22 };

    virtual ~TWControlWithKeyboardInputDelegate() = default;
    QObject *keyboardInputDelegate() const { return m_keyboardInputDelegate; }
    void setKeyboardInputDelegate(QObject *delegate) { m_keyboardInputDelegate = delegate; }

    // The movement a key stands for; 0 for other keys.
    static int textMovementForKey(const QKeyEvent &event);

protected:
    // True when the key was turned into a movement for the delegate; otherwise the control handles it.
    bool keyDown(QWidget *control, const QKeyEvent &event);
    // Once the control has the focus, the scroll view or table around it shows it.
    static void scrollControlToVisible(QWidget *control);

private:
    QPointer<QObject> m_keyboardInputDelegate;
};
