/*
 * Sends notifications over D-Bus and keeps a record of each until it is removed, replaced or
 * closed. A delivery appends a record and, if it is to be shown, send() calls Notify without
 * waiting; notifyFinished() later finds the record by its serial and stores the id the service
 * gave. From then on that id links the record to the service: closing uses it, and the two signal
 * handlers look records up by it. The handlers accept signals only from the sender of the last
 * valid Notify reply, so none count before that reply.
 */
#include "UserNotificationCenter.h"

#include "UserNotificationCenterDelegate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtGui/QGuiApplication>

namespace usernotifications {

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

bool hasType(const QVariant &value, QMetaType::Type type)
{
    // Compares the exact type and converts nothing: a signed integer fails a check for UInt
    // although toUInt() would accept it.
    return value.metaType().id() == type;
}

// Only what D-Bus carries as it is goes into the hint; anything else would make the whole call fail to marshal.
QVariantMap userInfoForHint(const QVariantMap &userInfo)
{
    // Other types are left out silently: a map with a string and a date travels with the string
    // alone. The record keeps the full map, so the delegate still gets both.
    QVariantMap carried;
    for (auto entry = userInfo.constBegin(); entry != userInfo.constEnd(); ++entry) {
        switch (entry->metaType().id()) {
        case QMetaType::QString:
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            carried.insert(entry.key(), *entry);
            break;
        default:
            break;
        }
    }
    return carried;
}

} // namespace

UserNotificationCenter &UserNotificationCenter::defaultUserNotificationCenter()
{
    // Never destroyed: the bus connections it uses are torn down at exit in an order we do not control.
    static auto *center = new UserNotificationCenter(nullptr);
    return *center;
}

UserNotificationCenter::UserNotificationCenter(QObject *parent) : QObject(parent), m_onSessionBus(true) {}

// Only the name is kept, and connection() looks it up again. If that name is no longer registered,
// the result is not connected and send() reports the service as unavailable.
UserNotificationCenter::UserNotificationCenter(const QDBusConnection &connection, QObject *parent)
    : QObject(parent), m_connectionName(connection.name())
{}

UserNotificationCenter::~UserNotificationCenter() = default;

QDBusConnection UserNotificationCenter::connection() const
{
    // Looked up on each use rather than held, so nothing of ours keeps a connection past the application's end.
    return m_onSessionBus ? QDBusConnection::sessionBus() : QDBusConnection(m_connectionName);
}

bool UserNotificationCenter::subscribeIfConnected(const QDBusConnection &connection)
{
    // The result tells whether the bus is connected, not whether the subscription succeeded.
    // Notifications can therefore be sent even when clicks and closings will not be heard.
    if (!connection.isConnected())
        return false;
    if (m_subscribed)
        return true;
    // No service name here: resolving its owner would be a blocking call. Signals are matched to the sender that
    // answered our Notify calls instead.
    QDBusConnection bus = connection;
    m_subscribed = bus.connect(QString(), objectPath, interface, QStringLiteral("ActionInvoked"), this,
                               SLOT(actionInvoked(QDBusMessage))) &&
                   bus.connect(QString(), objectPath, interface, QStringLiteral("NotificationClosed"), this,
                               SLOT(notificationClosed(QDBusMessage)));
    return true;
}

bool UserNotificationCenter::isApplicationActive()
{
    // The cast comes first so that a process without a GUI application, or with no application
    // object at all, counts as inactive; its notifications are then shown without asking the
    // delegate.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void UserNotificationCenter::deliverNotification(const UserNotification &notification)
{
    Record record;
    record.notification = notification;
    // The identifier must be settled before the removal below, which ignores an empty one. The
    // remaining fields are reset because the caller may pass a notification that was delivered
    // before.
    if (record.notification.identifier.isEmpty())
        record.notification.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
    record.notification.deliveryDate = QDateTime::currentDateTime();
    record.notification.activationType = UserNotification::ActivationTypeNone;
    record.notification.presented = false;
    record.serial = m_nextSerial++;
    // The old record goes before the delegate is asked, so during that question the delivered list
    // holds neither the old notification nor the new one.
    removeDeliveredNotification(record.notification);

    // While the application is in front the user already sees what happens; only the delegate may say otherwise.
    const bool present =
        !applicationIsActive() || (m_delegate && m_delegate->shouldPresentNotification(*this, record.notification));
    // Appended first because send() marks the record it is given, which has to be the stored one
    // and not the local copy.
    m_delivered.append(record);
    if (present)
        send(m_delivered.last());
}

void UserNotificationCenter::scheduleNotification(const UserNotification &notification)
{
    // The lambda holds its own copy, and with the centre as context the delivery is dropped if the
    // centre is destroyed first. The delivery date is taken when the timer fires.
    QTimer::singleShot(0, this, [this, notification] { deliverNotification(notification); });
}

QList<UserNotification> UserNotificationCenter::deliveredNotifications() const
{
    QList<UserNotification> notifications;
    notifications.reserve(m_delivered.size());
    for (const Record &record : m_delivered)
        notifications.append(record.notification);
    return notifications;
}

void UserNotificationCenter::removeDeliveredNotification(const UserNotification &notification)
{
    if (notification.identifier.isEmpty())
        return;
    m_delivered.removeIf([&](const Record &record) {
        if (record.notification.identifier != notification.identifier)
            return false;
        // One still waiting for its id is closed when the id arrives.
        if (record.serverId)
            closeOnServer(record.serverId);
        return true;
    });
}

void UserNotificationCenter::removeAllDeliveredNotifications()
{
    // Records whose id is still 0 cannot be closed here; notifyFinished() closes them when it no
    // longer finds their serial.
    const QList<Record> removed = std::exchange(m_delivered, {});
    for (const Record &record : removed)
        if (record.serverId)
            closeOnServer(record.serverId);
}

void UserNotificationCenter::send(Record &record)
{
    QDBusConnection bus = connection();
    if (!subscribeIfConnected(bus)) {
        reportUnavailable(QStringLiteral("no session bus"));
        return;
    }
    const UserNotification &notification = record.notification;
    QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry}};
    const QVariantMap carriedUserInfo = userInfoForHint(notification.userInfo);
    if (!carriedUserInfo.isEmpty())
        hints.insert(userInfoHint, carriedUserInfo);
    QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
    // The list alternates keys and labels. With a button labelled "Open" it reads: default key,
    // title, action key, "Open".
    QStringList actions{defaultActionKey, notification.title};
    if (notification.hasActionButton)
        actions << actionButtonKey << notification.actionButtonTitle;
    // Joins the two texts with a line break only when both exist: "Part 2" and "Ready" give two
    // lines, while either alone is sent without an empty line.
    const QString body = notification.subtitle.isEmpty() ? notification.informativeText
                         : notification.informativeText.isEmpty()
                             ? notification.subtitle
                             : notification.subtitle + u'\n' + notification.informativeText;
    // The casts fix the D-Bus types Notify expects, unsigned and signed 32-bit. The 0 asks for a
    // new notification, since a replaced one is closed separately, and -1 leaves the display time
    // to the service.
    call << applicationName << quint32(0) << QString() << notification.title << body << actions << hints << qint32(-1);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    // The serial is captured instead of the record, because the list may move or drop its records
    // before the answer comes. The identifier would not do, as a replacement shares it.
    const quint64 serial = record.serial;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, serial](QDBusPendingCallWatcher *finished) {
        notifyFinished(serial, finished->reply());
        finished->deleteLater();
    });
    // Set before the answer is known; notifyFinished() takes it back if the call fails.
    record.notification.presented = true;
}

void UserNotificationCenter::notifyFinished(quint64 serial, const QDBusMessage &reply)
{
    const auto record =
        std::find_if(m_delivered.begin(), m_delivered.end(), [&](const Record &each) { return each.serial == serial; });
    const QList<QVariant> arguments = reply.arguments();
    // An id of 0 is refused too, since in a record it means that no answer has come yet.
    const bool valid = reply.type() == QDBusMessage::ReplyMessage && arguments.size() == 1 &&
                       hasType(arguments.first(), QMetaType::UInt) && arguments.first().toUInt() != 0;
    if (!valid) {
        reportUnavailable(reply.type() == QDBusMessage::ErrorMessage
                              ? reply.errorName() + QStringLiteral(": ") + reply.errorMessage()
                              : QStringLiteral("the notification service answered Notify with ") + reply.signature());
        if (record != m_delivered.end())
            record->notification.presented = false;
        return;
    }
    // A valid answer rearms the warning, so a later outage is logged once more.
    m_reportedUnavailable = false;
    m_serverName = reply.service();
    const quint32 serverId = arguments.first().toUInt();
    if (record == m_delivered.end())
        closeOnServer(serverId); // removed while the service was still answering
    else
        record->serverId = serverId;
}

void UserNotificationCenter::closeOnServer(quint32 serverId)
{
    QDBusConnection bus = connection();
    if (!bus.isConnected())
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("CloseNotification"));
    call << serverId;
    // Without this, closing a notification could start a service that has nothing to close.
    call.setAutoStartService(false);
    bus.send(call);
}

void UserNotificationCenter::reportUnavailable(const QString &reason)
{
    if (m_reportedUnavailable)
        return;
    m_reportedUnavailable = true;
    qWarning().noquote() << QStringLiteral("User notifications are not shown on the desktop (%1).").arg(reason);
}

qsizetype UserNotificationCenter::indexOfServerId(quint32 serverId) const
{
    // Searching for 0 would find a record that has no id yet, so both callers reject 0 themselves.
    for (qsizetype index = 0; index < m_delivered.size(); ++index)
        if (m_delivered.at(index).serverId == serverId)
            return index;
    return -1;
}

bool UserNotificationCenter::isFromNotificationService(const QDBusMessage &message) const
{
    return !m_serverName.isEmpty() && message.service() == m_serverName;
}

void UserNotificationCenter::actionInvoked(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (!isFromNotificationService(message) || arguments.size() != 2 || !hasType(arguments.at(0), QMetaType::UInt) ||
        !hasType(arguments.at(1), QMetaType::QString))
        return;
    const qsizetype index = indexOfServerId(arguments.at(0).toUInt());
    if (index < 0 || arguments.at(0).toUInt() == 0)
        return;
    Record &record = m_delivered[index];
    // Any key other than the default one counts as the action button. The record stays in the list
    // after a click until it is closed or removed.
    record.notification.activationType = arguments.at(1).toString() == defaultActionKey
                                             ? UserNotification::ActivationTypeContentsClicked
                                             : UserNotification::ActivationTypeActionButtonClicked;
    // A copy: the delegate usually removes the notification while handling it.
    const UserNotification activated = record.notification;
    if (m_delegate)
        m_delegate->didActivateNotification(*this, activated);
}

void UserNotificationCenter::notificationClosed(const QDBusMessage &message)
{
    const QList<QVariant> arguments = message.arguments();
    if (!isFromNotificationService(message) || arguments.size() != 2 || !hasType(arguments.at(0), QMetaType::UInt) ||
        !hasType(arguments.at(1), QMetaType::UInt) || arguments.at(0).toUInt() == 0)
        return;
    // The closing reason is checked for its type but not used, so expiry and dismissal both drop
    // the record. After a close we asked for, the record is already gone and nothing is found.
    const qsizetype index = indexOfServerId(arguments.at(0).toUInt());
    if (index >= 0)
        m_delivered.removeAt(index);
}

} // namespace usernotifications
