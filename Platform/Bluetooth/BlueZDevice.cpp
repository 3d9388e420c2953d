/*
 * Drives one remote device over D-Bus calls to BlueZ for pairing and disconnecting, and over Qt
 * Bluetooth for reading services and opening RFCOMM sockets. Pairing, service reads and name
 * requests return once started and report their outcome later as a signal. Opening a connection
 * and querying services share one service read, so a call made while it runs joins it. The getters
 * answer from cached members, which property updates, discovery results and finished requests
 * overwrite. A serial channel number is available only after a read has found one.
 */
#include "BlueZDevice.h"

#include "BlueZRfcommChannel.h"

#include <QtBluetooth/QBluetoothAddress>
#include <QtBluetooth/QBluetoothServiceDiscoveryAgent>
#include <QtBluetooth/QBluetoothSocket>
#include <QtBluetooth/QBluetoothUuid>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>

namespace bluetooth {

namespace {

const QString deviceInterface = QStringLiteral("org.bluez.Device1");

// Expects a finished call. A missing reply counts as a page timeout, just like the two named
// errors; other failures become StatusError.
Status statusOfReply(const QDBusPendingCall &call)
{
    if (!call.isError())
        return StatusSuccess;
    const QString name = call.error().name();
    // The service's names for a device that did not answer.
    if (name == QLatin1String("org.bluez.Error.ConnectionAttemptFailed") ||
        name == QLatin1String("org.bluez.Error.AuthenticationTimeout") || call.error().type() == QDBusError::NoReply)
        return StatusPageTimeout;
    return StatusError;
}

} // namespace

BlueZDevice::BlueZDevice(QDBusConnection bus, QString objectPath, QString addressString, QString localAdapterAddress)
    : m_bus(std::move(bus)), m_objectPath(std::move(objectPath)), m_addressString(std::move(addressString)),
      m_localAdapterAddress(std::move(localAdapterAddress))
{}

BlueZDevice::~BlueZDevice()
{
    if (m_serviceDiscovery)
        m_serviceDiscovery->stop();
}

void BlueZDevice::updateProperties(const QVariantMap &properties)
{
    // A key missing from the map leaves its member as it was, so a partial set of properties is
    // fine.
    const auto take = [&](const char *key, auto apply) {
        const auto found = properties.find(QLatin1String(key));
        if (found != properties.end())
            apply(*found);
    };
    take("Name", [this](const QVariant &value) { m_name = value.toString(); });
    // Major class is bits 8 to 12, minor class bits 2 to 7: 0x2540 gives major 5 (0x25 & 0x1F) and
    // minor 16 (0x950 & 0x3F).
    take("Class", [this](const QVariant &value) {
        const uint classOfDevice = value.toUInt();
        m_classMajor = int((classOfDevice >> 8) & 0x1F);
        m_classMinor = int((classOfDevice >> 2) & 0x3F);
    });
    take("Paired", [this](const QVariant &value) { m_paired = value.toBool(); });
    take("Connected", [this](const QVariant &value) { m_connected = value.toBool(); });
    take("RSSI", [this](const QVariant &value) { m_rssi = value.toInt(); });
}

void BlueZDevice::updateFromDiscovery(const QString &name, int classMajor, int classMinor, int rssi)
{
    // An empty name must not wipe one learned earlier, since hasNameUpdate is derived from m_name.
    if (!name.isEmpty())
        m_name = name;
    m_classMajor = classMajor;
    m_classMinor = classMinor;
    // Zero is taken as no reading and stored as 127, while a real value such as -60 is kept.
    m_rssi = rssi == 0 ? RSSIUnavailable : rssi;
}

std::optional<QString> BlueZDevice::pinCodeForPairing()
{
    // The listener must call replyPINCode during the emit, as the answer is collected right after
    // it. Clearing before and taking out after keep one pairing's PIN from serving the next.
    m_pinCodeReply.reset();
    emit pairingPINCodeRequested();
    return std::exchange(m_pinCodeReply, std::nullopt);
}

Status BlueZDevice::startPairing()
{
    if (ensureAgent && !ensureAgent())
        return StatusNotReady;
    // The watcher is a child of the device, so destroying the device also drops the pending
    // answer.
    auto *watcher = new QDBusPendingCallWatcher(
        m_bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), m_objectPath, deviceInterface,
                                                       QStringLiteral("Pair")),
                        // Pairing waits for the user's device: allow the service's own timeout.
                        120000),
        this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Status status = statusOfReply(*watcher);
        // Pairing a paired device counts as success.
        const bool alreadyPaired = watcher->error().name() == QLatin1String("org.bluez.Error.AlreadyExists");
        if (status == StatusSuccess || alreadyPaired)
            m_paired = true;
        emit pairingFinished(alreadyPaired ? StatusSuccess : status);
    });
    return StatusSuccess;
}

void BlueZDevice::replyPINCode(const QByteArray &pinCode)
{
    m_pinCodeReply = QString::fromLatin1(pinCode);
}

Status BlueZDevice::openConnection()
{
    // Connecting has no call of its own: a successful service read sets m_connected.
    return readServices(&Device::connectionComplete);
}

Status BlueZDevice::performSDPQuery()
{
    return readServices(&Device::sdpQueryComplete);
}

Status BlueZDevice::readServices(void (Device::*completion)(bluetooth::Status))
{
    // Queued before the check below, so that a request joining a running read still gets its own
    // signal.
    m_serviceReadCompletions.append(completion);
    if (m_serviceDiscovery)
        return StatusSuccess;
    // Reading the device's service records pages it: a device that does not answer fails here as it would when
    // the link was brought up alone.
    auto *agent = new QBluetoothServiceDiscoveryAgent(QBluetoothAddress(m_localAdapterAddress), this);
    if (!agent->setRemoteAddress(QBluetoothAddress(m_addressString))) {
        delete agent;
        m_serviceReadCompletions.clear();
        return StatusError;
    }
    agent->setUuidFilter(QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort));
    m_serviceDiscovery = agent;
    // Forgets the channel of an earlier read, as the device may have moved or dropped the service.
    m_serialPortChannel.reset();
    connect(agent, &QBluetoothServiceDiscoveryAgent::serviceDiscovered, this,
            [this](const QBluetoothServiceInfo &service) {
                // The first record with a channel wins; serverChannel is negative for a record
                // without one.
                if (service.serverChannel() >= 0 && !m_serialPortChannel)
                    m_serialPortChannel = service.serverChannel();
            });
    connect(agent, &QBluetoothServiceDiscoveryAgent::finished, this, [this] { servicesRead(StatusSuccess); });
    connect(agent, &QBluetoothServiceDiscoveryAgent::errorOccurred, this,
            [this](QBluetoothServiceDiscoveryAgent::Error error) {
                servicesRead(error == QBluetoothServiceDiscoveryAgent::InputOutputError ? StatusPageTimeout
                                                                                        : StatusError);
            });
    // Full discovery asks the device itself, where a minimal one could answer from cached records.
    agent->start(QBluetoothServiceDiscoveryAgent::FullDiscovery);
    return StatusSuccess;
}

void BlueZDevice::servicesRead(Status status)
{
    if (!m_serviceDiscovery)
        return;
    // Called from the agent's own signals, hence deleteLater. Disconnecting and clearing the
    // pointer first make the read count as over before anyone is told.
    m_serviceDiscovery->disconnect(this);
    m_serviceDiscovery->deleteLater();
    m_serviceDiscovery = nullptr;
    if (status == StatusSuccess) {
        m_servicesRead = true;
        m_connected = true;
    }
    // The list is emptied before the signals go out, so a listener may start a new read from its
    // handler without disturbing this loop.
    for (const auto completion : std::exchange(m_serviceReadCompletions, {}))
        emit(this->*completion)(status);
}

Status BlueZDevice::closeConnection()
{
    // Marked closed at once, without waiting for the service's reply; no signal follows.
    m_connected = false;
    m_bus.asyncCall(QDBusMessage::createMethodCall(QStringLiteral("org.bluez"), m_objectPath, deviceInterface,
                                                   QStringLiteral("Disconnect")));
    return StatusSuccess;
}

Status BlueZDevice::remoteNameRequest()
{
    // The service learns names by itself; what it knows now is the answer.
    QMetaObject::invokeMethod(
        this, [this] { emit remoteNameRequestComplete(m_name.isEmpty() ? StatusError : StatusSuccess); },
        Qt::QueuedConnection);
    return StatusSuccess;
}

Status BlueZDevice::serialPortRFCOMMChannelID(quint8 *channelID) const
{
    // A number such as 300 is refused here, since the cast would turn it into 44. On failure the
    // output is left untouched.
    if (!m_serialPortChannel || *m_serialPortChannel < 0 || *m_serialPortChannel > 0xFF)
        return StatusError;
    *channelID = quint8(*m_serialPortChannel);
    return StatusSuccess;
}

Status BlueZDevice::openRFCOMMChannelAsync(quint8 channelID, std::shared_ptr<RfcommChannel> *channel)
{
    auto *socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol);
    // Wrapped before connecting, so the channel's handlers are in place for the first signal. On
    // an immediate error the last reference goes here and takes the socket with it.
    auto opened = std::make_shared<BlueZRfcommChannel>(socket, m_addressString, false);
    socket->connectToService(QBluetoothAddress(m_addressString), channelID);
    if (socket->error() != QBluetoothSocket::SocketError::NoSocketError)
        return StatusError;
    *channel = opened;
    return StatusSuccess;
}

} // namespace bluetooth
