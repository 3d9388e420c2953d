#pragma once

#include <QtCore/QByteArray>

class QObject;

// Finding who takes an action. An action is the name of a slot or invokable method; an object may hand actions it
// does not take to a supplemental target by declaring
//     Q_INVOKABLE QObject *supplementalTargetForAction(const QByteArray &action, QObject *sender);
// Main thread, like the objects it asks.
namespace TW {

// The receiver when it takes the action; otherwise the same question asked of its supplemental target, and so on
// down the chain; nullptr when no one takes it (or the chain runs in a circle).
QObject *targetConsideringSupplementForAction(QObject *receiver, const QByteArray &action, QObject *sender);

// Whether the object has a slot or invokable method named `action`.
bool respondsToAction(const QObject *object, const QByteArray &action);

} // namespace TW
