#pragma once

#include "UserInterfaceValidations.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

class QObject;
class QWidget;

namespace appkit {

// Finds who takes a named action. An action names a slot or invokable method, "newShelf" or, written as a
// selector, "newShelf:"; the method takes the sender (QObject *) or nothing. The chain a window offers runs from its
// focus widget (or the window itself) through the parents to the window, then the window's controller, the document
// of the window, and the application. Each link takes the action itself or hands it to a supplemental target, which
// it names by declaring
//     Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);
// (asked with the method name), and so on recursively. Main thread only, like the objects it asks.
class ResponderChain {
public:
    // The method an action calls: the name up to its first colon.
    static QByteArray methodName(const QByteArray &action);
    static bool respondsToAction(const QObject *object, const QByteArray &action);
    // The receiver when it takes the action; else the same question asked of its supplemental target, and so on;
    // nullptr when no one takes it (or the supplements run in a circle).
    static QObject *targetConsideringSupplementForAction(QObject *receiver, const QByteArray &action, QObject *sender);

    // The controller is the link after the window; it is forgotten when either is destroyed.
    static void setWindowController(QWidget *window, QObject *controller);
    static QObject *windowController(const QWidget *window);

    // The links of `window`'s chain in order; with no window, those of the active window.
    static QList<QObject *> chain(QWidget *window);
    // The first link that takes the action, through supplements; `target`, when given, is asked alone instead.
    static QObject *targetForAction(const QByteArray &action, QWidget *window, QObject *sender,
                                    QObject *target = nullptr);
    // Whether the item is enabled: nobody taking its action disables it; a target that validates decides, and may
    // change the item's title, state and visibility. Validators see the action as its method name.
    static bool validate(UserInterfaceItem &item, QWidget *window, QObject *target = nullptr);
    // Sends the action to its target; when nobody takes it, beeps and answers false.
    static bool sendAction(const QByteArray &action, QWidget *window, QObject *sender, QObject *target = nullptr);
};

} // namespace appkit
