#include "TWViewControllerDelegatingView.h"

#include "TWResponderExtras.h"

TWViewControllerDelegatingView::TWViewControllerDelegatingView(QWidget *parent) : QWidget(parent) {}

QObject *TWViewControllerDelegatingView::supplementalTargetForAction(const QByteArray &action, QObject *sender)
{
    if (m_viewController) {
        if (QObject *target = TW::targetConsideringSupplementForAction(m_viewController, action, sender))
            return target;
    }
    // A plain view has no supplemental target of its own.
    return nullptr;
}
