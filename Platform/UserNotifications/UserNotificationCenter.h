#pragma once

#include "UserNotification.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtDBus/QDBusMessage>

class QDBusConnection;

namespace usernotifications {

class UserNotificationCenterDelegate;

// Delivers the application's notifications to the desktop's notification service
// (org.freedesktop.Notifications), keeps the list of those delivered and not yet removed or closed by the service,
// and reports clicks to its delegate. Every call to the service is asynchronous; without a session bus or a
// service, notifications are still recorded as delivered and nothing fails. One default centre per process,
// living until the process ends; tests make their own on a private bus. Main thread only.
class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    static inline const QString applicationName = QStringLiteral("Brambly Library");
    static inline const QString desktopEntry = QStringLiteral("com.bramblykestrane.library3");
    // The poster's user info travels with the notification under this hint (string, number and boolean values).
    static inline const QString userInfoHint = QStringLiteral("x-bramblykestrane-user-info");
    static inline const QString defaultActionKey = QStringLiteral("default");
    static inline const QString actionButtonKey = QStringLiteral("action");

    // The process's centre, on the session bus (reached on first delivery, not before).
    static UserNotificationCenter &defaultUserNotificationCenter();
    // A centre on an open connection (a private bus started by a test).
    explicit UserNotificationCenter(const QDBusConnection &connection, QObject *parent = nullptr);
    ~UserNotificationCenter() override;

    // Not owned.
    UserNotificationCenterDelegate *delegate() const { return m_delegate; }
    void setDelegate(UserNotificationCenterDelegate *delegate) { m_delegate = delegate; }

    // Shows the notification now, unless the application is active and the delegate does not want it shown; it
    // is recorded as delivered either way. A notification with the identifier of a delivered one replaces it.
    void deliverNotification(const UserNotification &notification);
    // Delivers the notification on the event loop's next turn.
    void scheduleNotification(const UserNotification &notification);
    // In delivery order.
    QList<UserNotification> deliveredNotifications() const;
    // Removes the delivered notification with the same identifier and closes it on the desktop.
    void removeDeliveredNotification(const UserNotification &notification);
    void removeAllDeliveredNotifications();

    // Whether the application is the one the user works in now (a GUI application whose state is active).
    static bool isApplicationActive();

protected:
    // Asked at each delivery; tests answer for the application.
    virtual bool applicationIsActive() const { return isApplicationActive(); }

private slots:
    void actionInvoked(const QDBusMessage &message);
    void notificationClosed(const QDBusMessage &message);

private:
    struct Record {
        UserNotification notification;
        quint64 serial = 0;   // tells apart deliveries that share an identifier
        quint32 serverId = 0; // 0 until the service has answered
    };

    explicit UserNotificationCenter(QObject *parent);
    QDBusConnection connection() const;
    bool subscribeIfConnected(const QDBusConnection &connection);
    void send(Record &record);
    void notifyFinished(quint64 serial, const QDBusMessage &reply);
    void closeOnServer(quint32 serverId);
    void reportUnavailable(const QString &reason);
    qsizetype indexOfServerId(quint32 serverId) const;
    bool isFromNotificationService(const QDBusMessage &message) const;

    bool m_onSessionBus = false;
    QString m_connectionName;
    bool m_subscribed = false;
    // The unique bus name of the service that answered our last Notify; signals from anyone else are ignored.
    QString m_serverName;
    bool m_reportedUnavailable = false;
    UserNotificationCenterDelegate *m_delegate = nullptr;
    QList<Record> m_delivered;
    quint64 m_nextSerial = 1;
};

} // namespace usernotifications
