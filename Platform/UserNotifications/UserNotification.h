#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace usernotifications {

// One notification for the user: what the poster fills in (identifier, texts, user info) and what the centre
// records when delivering it (the delivery date, whether it was shown) and when the user activates it. A plain
// value; any thread.
struct UserNotification {
    enum ActivationType {
        ActivationTypeNone = 0,
        ActivationTypeContentsClicked = 1,
        ActivationTypeActionButtonClicked = 2,
    };

    // Names the notification within the centre; the centre makes one up when it is left empty.
    QString identifier;
    QString title;
    // Shown above the informative text.
    QString subtitle;
    QString informativeText;
    // A button besides the notification itself; clicking it activates with ActivationTypeActionButtonClicked.
    bool hasActionButton = false;
    QString actionButtonTitle;
    // The poster's own dictionary, handed back on activation.
    QVariantMap userInfo;
    ActivationType activationType = ActivationTypeNone;
    QDateTime deliveryDate;
    // Whether the notification was sent to the desktop when delivered (not when the application was frontmost
    // and the delegate declined, nor without a notification service).
    bool presented = false;
};

} // namespace usernotifications
