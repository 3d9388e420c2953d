#include "TWResponderExtras.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QObject>
#include <QtCore/QSet>

namespace TW {

namespace {

constexpr const char *supplementSignature = "supplementalTargetForAction(QByteArray,QObject*)";

QObject *supplementalTarget(QObject *object, const QByteArray &action, QObject *sender)
{
    const QMetaObject *metaObject = object->metaObject();
    const int index = metaObject->indexOfMethod(supplementSignature);
    if (index < 0)
        return nullptr;
    QObject *target = nullptr;
    metaObject->method(index).invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QObject *, target),
                                     Q_ARG(QByteArray, action), Q_ARG(QObject *, sender));
    return target;
}

} // namespace

bool respondsToAction(const QObject *object, const QByteArray &action)
{
    if (!object || action.isEmpty())
        return false;
    const QMetaObject *metaObject = object->metaObject();
    for (int i = 0; i < metaObject->methodCount(); ++i) {
        const QMetaMethod method = metaObject->method(i);
        if (method.methodType() != QMetaMethod::Signal && method.name() == action)
            return true;
    }
    return false;
}

QObject *targetConsideringSupplementForAction(QObject *receiver, const QByteArray &action, QObject *sender)
{
    QSet<QObject *> asked;
    for (QObject *candidate = receiver; candidate && !asked.contains(candidate);
         candidate = supplementalTarget(candidate, action, sender)) {
        if (respondsToAction(candidate, action))
            return candidate;
        asked.insert(candidate);
    }
    return nullptr;
}

} // namespace TW
