/*
 * Connects notification clicks to the library's sources. A notification's userInfo is decoded into
 * a TWSourceUserNotificationInfo, whose flag decides presentation and whose persistent identifier
 * names the source. On activation the document comes from a replaceable provider, its root source
 * looks the identifier up, and the source found is activated; then the delivered notifications
 * with that identifier are removed. While the provider has no document, the activation is put off
 * and tried again.
 */
#include "TWUserNotificationCenterDelegate.h"

#include "Beeper.h"
#include "Dispatch.h"
#include "LibraryDocument.h"
#include "StringWithFormat.h"
#include "SystemLog.h"
#include "TWApplicationDelegate.h"
#include "TWRootSource.h"
#include "TWSourceUserNotificationInfo.h"
#include "UserNotification.h"
#include "UserNotificationCenter.h"

#include <QtCore/QPointer>

using usernotifications::UserNotification;
using usernotifications::UserNotificationCenter;

namespace {

// Wait between two tries; a try that still finds no document schedules the next, and the number of
// tries has no limit.
constexpr std::chrono::milliseconds activationRetryDelay{1000};

} // namespace

// The application delegate is looked up at call time, not captured, so this object may be built
// before one exists; having no delegate then counts as having no document.
TWUserNotificationCenterDelegate::TWUserNotificationCenterDelegate()
    : m_frontmostLibraryDocument([]() -> LibraryDocument * {
          TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate();
          return delegate ? delegate->frontmostLibraryDocument() : nullptr;
      })
{}

void TWUserNotificationCenterDelegate::load()
{
    // Kept for the life of the process: the centre may call it up to the very end.
    static auto *instance = new TWUserNotificationCenterDelegate;
    UserNotificationCenter::defaultUserNotificationCenter().setDelegate(instance);
}

// An empty function is accepted and counts as having no document open, so activations go on being
// retried.
void TWUserNotificationCenterDelegate::setFrontmostLibraryDocumentProvider(std::function<LibraryDocument *()> provider)
{
    m_frontmostLibraryDocument = std::move(provider);
}

bool TWUserNotificationCenterDelegate::shouldPresentNotification(UserNotificationCenter &,
                                                                 const UserNotification &notification)
{
    return TWSourceUserNotificationInfo::fromDictionary(notification.userInfo).alwaysPresent;
}

void TWUserNotificationCenterDelegate::didActivateNotification(UserNotificationCenter &center,
                                                               const UserNotification &notification)
{
    LibraryDocument *document = m_frontmostLibraryDocument ? m_frontmostLibraryDocument() : nullptr;
    if (!document) {
        // The click started the application and the library is still opening.
        QPointer<UserNotificationCenter> retryCenter(&center);
        // The lambda holds a bare `this`, so the weak pointer must be tested before the member
        // call; the notification is captured by value because the reference ends with this call.
        std::weak_ptr<void> alive = m_alive;
        foundation::dispatchAfterMain(activationRetryDelay, [this, alive, retryCenter, notification] {
            if (retryCenter && !alive.expired())
                didActivateNotification(*retryCenter, notification);
        });
        return;
    }
    const QString identifier =
        TWSourceUserNotificationInfo::fromDictionary(notification.userInfo).sourcePersistentIdentifier;
    TWRootSource *root = document->rootSource();
    TWSourceViewController *source = root ? root->sourceWithPersistentIdentifier(identifier) : nullptr;
    if (source) {
        source->activateForUserNotification();
    } else {
        appkit::Beeper::beep();
        foundation::logToSystem(foundation::stringWithFormat(
            QStringLiteral("Beep! No source for activated user notification; sourcePersistentIdentifier %@"),
            identifier.isNull() ? QVariant() : QVariant(identifier)));
    }
    // Runs after a failed lookup too, so notifications of a source that no longer exists don't
    // stay behind.
    removeNotifications(center, identifier);
}

void TWUserNotificationCenterDelegate::removeNotificationsWithSourcePersistentIdentifier(const QString &identifier)
{
    removeNotifications(UserNotificationCenter::defaultUserNotificationCenter(), identifier);
}

void TWUserNotificationCenterDelegate::removeNotifications(UserNotificationCenter &center, const QString &identifier)
{
    // Without this test an empty identifier would match the notifications that name no source and
    // remove them.
    if (identifier.isEmpty())
        return;
    for (const UserNotification &delivered : center.deliveredNotifications())
        if (TWSourceUserNotificationInfo::fromDictionary(delivered.userInfo).sourcePersistentIdentifier == identifier)
            center.removeDeliveredNotification(delivered);
}
