/*
 * Passes both action questions unchanged to appkit::ResponderChain, which does the lookup and the
 * walk along supplemental targets; nothing is kept here.
 */
#include "TWResponderExtras.h"

#include "ResponderChain.h"

namespace TW {

bool respondsToAction(const QObject *object, const QByteArray &action)
{
    return appkit::ResponderChain::respondsToAction(object, action);
}

QObject *targetConsideringSupplementForAction(QObject *receiver, const QByteArray &action, QObject *sender)
{
    return appkit::ResponderChain::targetConsideringSupplementForAction(receiver, action, sender);
}

} // namespace TW
