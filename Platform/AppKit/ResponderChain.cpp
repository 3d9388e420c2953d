/*
 * Resolves an action name to an object through Qt's meta-object system and calls the matching
 * method on it. chain() lists the candidates from the focus widget outwards, and targetForAction()
 * asks them in turn, following the supplemental targets of one before going on to the next.
 * validate() and sendAction() share that search, so an item is enabled by the same object that
 * would receive its action. Nothing is cached: focus, controller and document are read anew for
 * each question.
 */
#include "ResponderChain.h"

#include "Beeper.h"
#include "Document.h"
#include "DocumentController.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QSet>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace appkit {

namespace {

// indexOfMethod() compares normalized signatures, so the const reference in the declaration
// appears here as a plain QByteArray and without spaces.
constexpr const char *supplementSignature = "supplementalTargetForAction(QByteArray,QObject*)";
constexpr const char *controllerProperty = "appkitWindowController";

QObject *supplementalTarget(QObject *object, const QByteArray &method, QObject *sender)
{
    const QMetaObject *metaObject = object->metaObject();
    const int index = metaObject->indexOfMethod(supplementSignature);
    if (index < 0)
        return nullptr;
    // Stays null if the call fails. A direct call runs at once, which is what lets the answer come
    // back.
    QObject *target = nullptr;
    metaObject->method(index).invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QObject *, target),
                                     Q_ARG(QByteArray, method), Q_ARG(QObject *, sender));
    return target;
}

// The method an action calls on `object`: one taking the sender if there is one, else one taking nothing.
QMetaMethod actionMethod(const QObject *object, const QByteArray &method)
{
    QMetaMethod withoutSender;
    const QMetaObject *metaObject = object->metaObject();
    // The list includes inherited methods, base classes first, so among methods without parameters
    // the most derived one wins. Signals are passed over, since invoking one would emit it.
    for (int i = 0; i < metaObject->methodCount(); ++i) {
        const QMetaMethod candidate = metaObject->method(i);
        if (candidate.methodType() == QMetaMethod::Signal || candidate.name() != method)
            continue;
        if (candidate.parameterCount() == 1 && candidate.parameterMetaType(0) == QMetaType::fromType<QObject *>())
            return candidate;
        if (candidate.parameterCount() == 0)
            withoutSender = candidate;
    }
    return withoutSender;
}

} // namespace

QByteArray ResponderChain::methodName(const QByteArray &action)
{
    // "newShelf:" becomes "newShelf" and "delete:" becomes "delete_". A name already converted
    // comes out unchanged, which matters because callers here convert it more than once.
    const qsizetype colon = action.indexOf(':');
    const QByteArray name = colon < 0 ? action : action.left(colon);
    // "delete" is a C++ keyword, so the methods that take Delete are named "delete_".
    return name == "delete" ? QByteArrayLiteral("delete_") : name;
}

bool ResponderChain::respondsToAction(const QObject *object, const QByteArray &action)
{
    const QByteArray method = methodName(action);
    if (!object || method.isEmpty())
        return false;
    // A text field undoes only its own typing; with none, Undo and Redo go on to the window's document, whose
    // undo the field's edits join once written.
    if (const auto *field = qobject_cast<const QLineEdit *>(object)) {
        if (method == "undo")
            return field->isUndoAvailable();
        if (method == "redo")
            return field->isRedoAvailable();
    }
    const QMetaObject *metaObject = object->metaObject();
    // Matches by name alone; the parameters are looked at only when the action is sent.
    for (int i = 0; i < metaObject->methodCount(); ++i) {
        const QMetaMethod candidate = metaObject->method(i);
        if (candidate.methodType() != QMetaMethod::Signal && candidate.name() == method)
            return true;
    }
    return false;
}

QObject *ResponderChain::targetConsideringSupplementForAction(QObject *receiver, const QByteArray &action,
                                                              QObject *sender)
{
    const QByteArray method = methodName(action);
    // Remembers who was asked, so supplements that name each other end the search: from A to B and
    // back to A gives null.
    QSet<QObject *> asked;
    for (QObject *candidate = receiver; candidate && !asked.contains(candidate);
         candidate = supplementalTarget(candidate, method, sender)) {
        if (respondsToAction(candidate, method))
            return candidate;
        asked.insert(candidate);
    }
    return nullptr;
}

void ResponderChain::setWindowController(QWidget *window, QObject *controller)
{
    window->setProperty(controllerProperty, QVariant::fromValue(controller));
    if (!controller)
        return;
    // A dynamic property holds no guard; clear it when the controller goes first.
    QObject::connect(controller, &QObject::destroyed, window, [window, controller] {
        // Another controller may have been set meanwhile, and it must stay. With the window as the
        // connection's context, the connection goes with the window and the captured pointer is
        // not used after it.
        if (windowController(window) == controller)
            window->setProperty(controllerProperty, QVariant());
    });
}

QObject *ResponderChain::windowController(const QWidget *window)
{
    return window ? window->property(controllerProperty).value<QObject *>() : nullptr;
}

QList<QObject *> ResponderChain::chain(QWidget *window)
{
    // With no active window either, the application is the only link.
    if (!window)
        window = QApplication::activeWindow();
    QList<QObject *> links;
    if (window) {
        window = window->window();
        // Stops at the first window, so the chain of a dialog doesn't run on into the window that
        // is its parent.
        for (QWidget *widget = window->focusWidget() ? window->focusWidget() : window; widget;
             widget = widget->isWindow() ? nullptr : widget->parentWidget())
            links.append(widget);
        if (QObject *controller = windowController(window))
            links.append(controller);
        if (Document *document = DocumentController::shared().documentForWindow(window))
            links.append(document);
    }
    if (QCoreApplication *application = QCoreApplication::instance())
        links.append(application);
    return links;
}

QObject *ResponderChain::targetForAction(const QByteArray &action, QWidget *window, QObject *sender, QObject *target)
{
    // A given target is asked with its supplements, and the chain is not tried if they all
    // decline.
    if (target)
        return targetConsideringSupplementForAction(target, action, sender);
    for (QObject *link : chain(window)) {
        if (QObject *found = targetConsideringSupplementForAction(link, action, sender))
            return found;
    }
    return nullptr;
}

bool ResponderChain::validate(UserInterfaceItem &item, QWidget *window, QObject *target)
{
    // Rewritten in the caller's item, so the method name is still there after the call.
    item.action = methodName(item.action);
    QObject *taker = targetForAction(item.action, window, item.sender, target);
    if (!taker)
        return false;
    // The object that would take the action validates it, even when a link only named it as its
    // supplement. One that doesn't validate leaves the item enabled.
    if (auto *validations = dynamic_cast<UserInterfaceValidations *>(taker))
        return validations->validateUserInterfaceItem(item);
    return true;
}

bool ResponderChain::sendAction(const QByteArray &action, QWidget *window, QObject *sender, QObject *target)
{
    QObject *taker = targetForAction(action, window, sender, target);
    const QMetaMethod method = taker ? actionMethod(taker, methodName(action)) : QMetaMethod();
    // Also reached when the taker has a method of that name but with other parameters than the
    // sender or none.
    if (!method.isValid()) {
        Beeper::beep();
        return false;
    }
    // The answer says whether the call was made, not what the method returned. validate() is not
    // consulted here.
    if (method.parameterCount() == 1)
        return method.invoke(taker, Qt::DirectConnection, Q_ARG(QObject *, sender));
    return method.invoke(taker, Qt::DirectConnection);
}

} // namespace appkit
