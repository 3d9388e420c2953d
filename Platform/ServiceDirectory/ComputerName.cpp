/*
 * Gets a display name by falling back step by step. hostnamedName queries the connection it is
 * given and turns each failure into an empty string. computerName chooses the bus, then replaces
 * an empty result with the kernel's host name, and that, if empty too, with "localhost".
 */
#include "ComputerName.h"

#include <QtCore/QSysInfo>
#include <QtCore/QUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusVariant>

namespace servicedirectory {

namespace {

// hostnamed answers at once when it runs; a missing one is started by bus activation, which may take a moment, but
// the name is not worth a long wait.
constexpr int hostnamedCallTimeoutMilliseconds = 1000;

QString hostnamedName(const QDBusConnection &connection)
{
    if (!connection.isConnected())
        return {};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.hostname1"), QStringLiteral("/org/freedesktop/hostname1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    call << QStringLiteral("org.freedesktop.hostname1");
    call.setInteractiveAuthorizationAllowed(false);
    // A timeout or an unreachable service comes back as an error message rather than a
    // ReplyMessage, so it ends in the same empty result.
    const QDBusMessage reply = connection.call(call, QDBus::Block, hostnamedCallTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().first());
    // The order is the preference. A pretty name of only spaces trims to empty, so the static name
    // is tried next.
    for (const char *property : {"PrettyHostname", "StaticHostname"}) {
        const QString name = properties.value(QLatin1String(property)).toString().trimmed();
        if (!name.isEmpty())
            return name;
    }
    return {};
}

} // namespace

QString computerName(const QString &busAddress)
{
    QString name;
    if (busAddress.isEmpty()) {
        name = hostnamedName(QDBusConnection::systemBus());
    } else {
        // connectToBus returns the existing connection for a name already in use, so a fresh name
        // keeps parallel calls from closing each other's connection.
        const QString connectionName = QStringLiteral("hostname-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        name = hostnamedName(QDBusConnection::connectToBus(busAddress, connectionName));
        QDBusConnection::disconnectFromBus(connectionName);
    }
    if (name.isEmpty())
        name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}

} // namespace servicedirectory
