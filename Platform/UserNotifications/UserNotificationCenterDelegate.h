#pragma once

namespace usernotifications {

class UserNotificationCenter;
struct UserNotification;

// What a user-notification centre asks of the application. The centre does not own its delegate; the delegate
// outlives the centre or is unset first. Called on the main thread.
class UserNotificationCenterDelegate {
public:
    virtual ~UserNotificationCenterDelegate() = default;

    // Asked only while the application is active: YES sends the notification to the desktop anyway.
    virtual bool shouldPresentNotification(UserNotificationCenter &center, const UserNotification &notification) = 0;
    // The user clicked the notification (activation type 1) or its action button (2).
    virtual void didActivateNotification(UserNotificationCenter &center, const UserNotification &notification) = 0;
};

} // namespace usernotifications
