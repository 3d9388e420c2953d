#include "LogindPowerManagement.h"

#include <QtCore/QUuid>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusError>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>

namespace power {

namespace {

// Long enough for a busy logind, short enough that a hung one does not freeze the caller for long.
constexpr int inhibitCallTimeoutMilliseconds = 5000;

// The descriptor logind handed out; the inhibitor ends when the last copy of it is closed.
class LogindInhibitor final : public PowerManagement::Inhibitor {
public:
    explicit LogindInhibitor(const QDBusUnixFileDescriptor &descriptor) : m_descriptor(descriptor) {}

private:
    QDBusUnixFileDescriptor m_descriptor; // closes its duplicate of the descriptor when destroyed
};

int errorCodeForReply(const QDBusError &error)
{
    switch (error.type()) {
    case QDBusError::AccessDenied:
    case QDBusError::NotSupported:
        return PowerRefused;
    default:
        // No such service, no reply, a broken connection: nothing we can talk to.
        return error.name() == QLatin1String("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired")
                   ? PowerRefused
                   : PowerNotAvailable;
    }
}

} // namespace

LogindPowerManagement::LogindPowerManagement() = default;

LogindPowerManagement::LogindPowerManagement(const QString &busAddress)
    : m_privateConnectionName(QStringLiteral("power-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    QDBusConnection::connectToBus(busAddress, m_privateConnectionName);
}

LogindPowerManagement::~LogindPowerManagement()
{
    if (!m_privateConnectionName.isEmpty())
        QDBusConnection::disconnectFromBus(m_privateConnectionName);
}

std::unique_ptr<PowerManagement::Inhibitor> LogindPowerManagement::inhibitIdleSleep(const QString &why, int *error)
{
    *error = PowerNotAvailable;
    const QDBusConnection connection =
        m_privateConnectionName.isEmpty() ? QDBusConnection::systemBus() : QDBusConnection(m_privateConnectionName);
    if (!connection.isConnected())
        return nullptr;
    if (!(connection.connectionCapabilities() & QDBusConnection::UnixFileDescriptorPassing))
        return nullptr;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
    call << QStringLiteral("idle") << inhibitorWho << why << QStringLiteral("block");
    // Never ask for a password dialog on behalf of a background assertion.
    call.setInteractiveAuthorizationAllowed(false);
    const QDBusMessage reply = connection.call(call, QDBus::Block, inhibitCallTimeoutMilliseconds);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        *error = errorCodeForReply(QDBusError(reply));
        return nullptr;
    }
    const QList<QVariant> arguments = reply.arguments();
    const auto descriptor =
        arguments.isEmpty() ? QDBusUnixFileDescriptor() : qvariant_cast<QDBusUnixFileDescriptor>(arguments.first());
    if (!descriptor.isValid())
        return nullptr;
    *error = PowerSuccess;
    return std::make_unique<LogindInhibitor>(descriptor);
}

} // namespace power
