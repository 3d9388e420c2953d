/*
 * Exports an agent object on the bus and registers its path with the BlueZ agent manager, which
 * then calls the scriptable slots. A PIN request goes to the handler, and its answer or a
 * rejection is the D-Bus reply. Two flags record export and registration separately, so each can
 * be retried or undone alone.
 */
#include "PinCodeAgent.h"

#include <QtDBus/QDBusMessage>

namespace bluetooth {

namespace {

const QString serviceName = QStringLiteral("org.bluez");
const QString agentManagerPath = QStringLiteral("/org/bluez");
const QString agentManagerInterface = QStringLiteral("org.bluez.AgentManager1");
const QString rejectedError = QStringLiteral("org.bluez.Error.Rejected");

QDBusMessage agentManagerCall(const QString &method)
{
    return QDBusMessage::createMethodCall(serviceName, agentManagerPath, agentManagerInterface, method);
}

} // namespace

PinCodeAgent::PinCodeAgent(QDBusConnection bus, QObject *parent) : QObject(parent), m_bus(std::move(bus)) {}

PinCodeAgent::~PinCodeAgent()
{
    // Unregistered while the object is still exported, and without waiting for the reply, so
    // destruction does not block.
    if (m_registered)
        m_bus.call(agentManagerCall(QStringLiteral("UnregisterAgent"))
                       << QVariant::fromValue(QDBusObjectPath(objectPath())),
                   QDBus::NoBlock);
    if (m_exported)
        m_bus.unregisterObject(objectPath());
}

QString PinCodeAgent::objectPath()
{
    return QStringLiteral("/com/bramblykestrane/library3/BluetoothPinCodeAgent");
}

bool PinCodeAgent::registerAgent(QString *error)
{
    // After a failed registration the object stays exported, and a second call goes straight to
    // registering.
    if (!m_exported) {
        m_exported = m_bus.registerObject(objectPath(), this, QDBusConnection::ExportScriptableSlots);
        if (!m_exported) {
            if (error)
                *error = QStringLiteral("cannot export the pairing agent: ") + m_bus.lastError().message();
            return false;
        }
    }
    // A keyboard-and-display agent is asked for PINs; we do not ask to be the default agent.
    const QDBusMessage reply =
        m_bus.call(agentManagerCall(QStringLiteral("RegisterAgent"))
                   << QVariant::fromValue(QDBusObjectPath(objectPath())) << QStringLiteral("KeyboardDisplay"));
    // An error message, such as the one for a service that is not running, counts as failure.
    m_registered = reply.type() == QDBusMessage::ReplyMessage;
    if (!m_registered && error)
        *error = reply.errorMessage();
    return m_registered;
}

void PinCodeAgent::reject()
{
    // An error reply needs the D-Bus call being handled; on a direct C++ call there is none.
    if (calledFromDBus())
        sendErrorReply(rejectedError, QStringLiteral("Declined by the application"));
}

QString PinCodeAgent::RequestPinCode(const QDBusObjectPath &device)
{
    // A missing handler declines like one returning nothing. An empty string, however, is an
    // answer.
    const std::optional<QString> pinCode = m_handler ? m_handler(device) : std::nullopt;
    if (!pinCode) {
        reject();
        return {};
    }
    return *pinCode;
}

uint PinCodeAgent::RequestPasskey(const QDBusObjectPath &)
{
    reject();
    // Not sent when reject has already replied with the error.
    return 0;
}

void PinCodeAgent::DisplayPinCode(const QDBusObjectPath &, const QString &)
{
    reject();
}

// Accepted with an empty reply, unlike the requests that are rejected.
void PinCodeAgent::DisplayPasskey(const QDBusObjectPath &, uint, ushort) {}

void PinCodeAgent::RequestConfirmation(const QDBusObjectPath &, uint)
{
    reject();
}

void PinCodeAgent::RequestAuthorization(const QDBusObjectPath &)
{
    reject();
}

void PinCodeAgent::AuthorizeService(const QDBusObjectPath &, const QString &)
{
    reject();
}

// Nothing is left pending, since RequestPinCode answers before it returns.
void PinCodeAgent::Cancel() {}

void PinCodeAgent::Release()
{
    // The service has let go of the agent, so the destructor must not unregister it; the export
    // remains for another registerAgent.
    m_registered = false;
}

} // namespace bluetooth
