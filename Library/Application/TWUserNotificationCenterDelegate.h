#pragma once

#include "UserNotificationCenterDelegate.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

class LibraryDocument;

// The one delegate of the process's default user-notification centre: decides whether a notification is shown
// while the application is frontmost, brings the user to a notification's source when it is clicked, and removes
// the delivered notifications of a source. Made by load() at start and kept until the process ends; other parts
// reach it as the default centre's delegate. Main thread only.
class TWUserNotificationCenterDelegate : public usernotifications::UserNotificationCenterDelegate {
public:
    TWUserNotificationCenterDelegate();

    // Makes the process's instance and installs it as the default centre's delegate; later calls do nothing.
    static void load();

    bool shouldPresentNotification(usernotifications::UserNotificationCenter &center,
                                   const usernotifications::UserNotification &notification) override;
    // Until a library document is open (the click started the application) this tries again every second.
    void didActivateNotification(usernotifications::UserNotificationCenter &center,
                                 const usernotifications::UserNotification &notification) override;
    // Removes each delivered notification of the default centre that names this source; one naming no source is
    // never removed.
    void removeNotificationsWithSourcePersistentIdentifier(const QString &identifier);

    // Where activation looks for the library: the application delegate's frontmost library document by default.
    void setFrontmostLibraryDocumentProvider(std::function<LibraryDocument *()> provider);

private:
    static void removeNotifications(usernotifications::UserNotificationCenter &center, const QString &identifier);

    std::function<LibraryDocument *()> m_frontmostLibraryDocument;
    // A pending retry does nothing once this instance is gone.
    std::shared_ptr<void> m_alive = std::make_shared<int>(0);
};
