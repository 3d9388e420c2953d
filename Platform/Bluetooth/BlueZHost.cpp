/*
 * Presents the machine's Bluetooth controller by joining Qt Bluetooth, for power, discovery and
 * the listening server, with BlueZ's object tree, for known devices. One map, keyed by address,
 * holds a single object per device, and paired lists, discovery results and PIN requests go
 * through it. The constructor stops early when the service or controller is absent, and the
 * queries then answer from that state. The PIN agent and the discovery agent are created on first
 * use and then kept.
 */
#include "BlueZHost.h"

#include "BlueZDevice.h"
#include "BlueZRfcommChannel.h"
#include "DesktopBluetoothSettings.h"
#include "PinCodeAgent.h"

#include <QtBluetooth/QBluetoothDeviceDiscoveryAgent>
#include <QtBluetooth/QBluetoothLocalDevice>
#include <QtBluetooth/QBluetoothServer>
#include <QtBluetooth/QBluetoothSocket>
#include <QtBluetooth/QBluetoothUuid>
#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnectionInterface>
#include <QtDBus/QDBusMetaType>
#include <QtDBus/QDBusReply>

using BlueZInterfaces = QMap<QString, QVariantMap>;
using BlueZManagedObjects = QMap<QDBusObjectPath, BlueZInterfaces>;
// The aliases are needed because a macro would split the bare template types at their commas.
Q_DECLARE_METATYPE(BlueZInterfaces)
Q_DECLARE_METATYPE(BlueZManagedObjects)

namespace bluetooth {

namespace {

const QString serviceName = QStringLiteral("org.bluez");

// The order matters: without a connection there is no bus interface to ask. A failed query yields
// false.
bool serviceRuns(const QDBusConnection &bus)
{
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(serviceName).value();
}

} // namespace

std::unique_ptr<Host> Host::systemHost()
{
    return std::make_unique<BlueZHost>();
}

BlueZHost::BlueZHost(QObject *parent) : Host(parent), m_bus(QDBusConnection::systemBus())
{
    // Qt Bluetooth would only complain without the service; the host then simply has no controller.
    if (!serviceRuns(m_bus))
        return;
    // Must precede the first GetManagedObjects call, whose nested maps QtDBus can't convert to
    // unregistered types.
    qDBusRegisterMetaType<BlueZInterfaces>();
    qDBusRegisterMetaType<BlueZManagedObjects>();
    m_localDevice = new QBluetoothLocalDevice(this);
    if (!m_localDevice->isValid())
        return;
    connect(m_localDevice, &QBluetoothLocalDevice::hostModeStateChanged, this,
            [this](QBluetoothLocalDevice::HostMode mode) {
                // Every mode but powered off counts as on, so a change from connectable to
                // discoverable emits poweredOn too. Listening starts before listeners hear of it.
                if (mode == QBluetoothLocalDevice::HostPoweredOff) {
                    emit poweredOff();
                } else {
                    listenForIncomingChannels();
                    emit poweredOn();
                }
            });
    connect(m_localDevice, &QBluetoothLocalDevice::pairingFinished, this, [this] { emit pairedDevicesChanged(); });
    // The signal above tells only of changes, so a controller that is already on is handled here.
    if (isPoweredOn())
        listenForIncomingChannels();
}

BlueZHost::~BlueZHost() = default;

bool BlueZHost::hasController() const
{
    return m_localDevice && m_localDevice->isValid();
}

bool BlueZHost::isPoweredOn() const
{
    return hasController() && m_localDevice->hostMode() != QBluetoothLocalDevice::HostPoweredOff;
}

// Blocks until the service replies. A failed call leaves the map as it was.
void BlueZHost::refreshManagedObjects() const
{
    const QDBusReply<BlueZManagedObjects> reply = m_bus.call(QDBusMessage::createMethodCall(
        serviceName, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.ObjectManager"),
        QStringLiteral("GetManagedObjects")));
    if (!reply.isValid())
        return;
    const BlueZManagedObjects objects = reply.value();
    for (auto object = objects.cbegin(); object != objects.cend(); ++object) {
        const auto device = object->find(QStringLiteral("org.bluez.Device1"));
        // The tree also holds adapters and other objects; only those with the device interface
        // matter.
        if (device == object->cend())
            continue;
        const QString address = device->value(QStringLiteral("Address")).toString();
        if (address.isEmpty())
            continue;
        // The reference creates an empty slot for a new address, filled just below. A known device
        // is refreshed in place, so holders of its pointer see the update.
        std::shared_ptr<BlueZDevice> &known = m_devicesByAddress[address];
        if (!known) {
            known =
                std::make_shared<BlueZDevice>(m_bus, object.key().path(), address, m_localDevice->address().toString());
            known->ensureAgent = [host = const_cast<BlueZHost *>(this)] { return host->ensureAgent(); };
        }
        known->updateProperties(*device);
    }
}

std::shared_ptr<BlueZDevice> BlueZHost::deviceForAddress(const QString &address) const
{
    // Asks the service only for an unknown address; the result is null if the service doesn't know
    // it either.
    if (!m_devicesByAddress.contains(address))
        refreshManagedObjects();
    return m_devicesByAddress.value(address);
}

QList<std::shared_ptr<Device>> BlueZHost::pairedDevices() const
{
    QList<std::shared_ptr<Device>> paired;
    if (!hasController())
        return paired;
    // Refreshed on each call, since pairing can also change outside this program.
    refreshManagedObjects();
    for (const auto &device : std::as_const(m_devicesByAddress))
        if (device->isPaired())
            paired.append(device);
    return paired;
}

bool BlueZHost::ensureAgent()
{
    if (!m_agent) {
        m_agent = new PinCodeAgent(m_bus, this);
        m_agent->setPinCodeHandler([this](const QDBusObjectPath &path) -> std::optional<QString> {
            // The service names a device by object path while the map is keyed by address, hence
            // the search.
            for (const auto &device : std::as_const(m_devicesByAddress))
                if (device->objectPath() == path.path())
                    return device->pinCodeForPairing();
            return std::nullopt;
        });
    }
    // An agent that failed to register is kept, and registering is tried again on the next call.
    return m_agent->isRegistered() || m_agent->registerAgent();
}

Status BlueZHost::startInquiry()
{
    if (!isPoweredOn())
        return StatusNotReady;
    // Built once and reused: connecting again for each search would deliver every signal several
    // times.
    if (!m_inquiry) {
        m_inquiry = new QBluetoothDeviceDiscoveryAgent(m_localDevice->address(), this);
        const auto found = [this](const QBluetoothDeviceInfo &info) {
            // A device found by Qt but unknown to the service is skipped. Later updates of a
            // device come here too, so its name can be announced more than once in a search.
            std::shared_ptr<BlueZDevice> device = deviceForAddress(info.address().toString());
            if (!device)
                return;
            device->updateFromDiscovery(info.name(), int(info.majorDeviceClass()), int(info.minorDeviceClass()),
                                        info.rssi());
            if (device->hasNameUpdate())
                emit inquiryDeviceNameUpdated(device);
        };
        connect(m_inquiry, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this, found);
        connect(m_inquiry, &QBluetoothDeviceDiscoveryAgent::deviceUpdated, this,
                [found](const QBluetoothDeviceInfo &info, QBluetoothDeviceInfo::Fields) { found(info); });
        connect(m_inquiry, &QBluetoothDeviceDiscoveryAgent::finished, this,
                [this] { emit inquiryComplete(StatusSuccess, false); });
        connect(m_inquiry, &QBluetoothDeviceDiscoveryAgent::canceled, this,
                [this] { emit inquiryComplete(StatusSuccess, true); });
        connect(m_inquiry, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this,
                [this] { emit inquiryComplete(StatusError, false); });
    }
    // Classic devices only, as RFCOMM channels don't run over Low Energy.
    m_inquiry->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
    return m_inquiry->error() == QBluetoothDeviceDiscoveryAgent::NoError ? StatusSuccess : StatusError;
}

void BlueZHost::stopInquiry()
{
    // The resulting canceled signal completes the search with aborted set to true.
    if (m_inquiry && m_inquiry->isActive())
        m_inquiry->stop();
}

bool BlueZHost::canOpenSettings() const
{
    return DesktopBluetoothSettings::command().has_value();
}

bool BlueZHost::openSettings()
{
    return DesktopBluetoothSettings::open();
}

void BlueZHost::listenForIncomingChannels()
{
    if (m_server)
        return;
    m_server = new QBluetoothServer(QBluetoothServiceInfo::RfcommProtocol, this);
    connect(m_server, &QBluetoothServer::newConnection, this, [this] {
        // Takes all waiting connections, as several may have queued up by one signal. The channel
        // owns its socket, so if no listener keeps the pointer, the connection is dropped at the
        // end of the pass.
        while (QBluetoothSocket *socket = m_server->nextPendingConnection()) {
            const QString address = socket->peerAddress().toString();
            emit incomingRFCOMMChannelOpened(std::make_shared<BlueZRfcommChannel>(socket, address, true));
        }
    });
    // Scanners set up to call the computer look for its serial port service.
    const QBluetoothServiceInfo service = m_server->listen(QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort),
                                                           QStringLiteral("Brambly Library barcode scanners"));
    if (!service.isValid()) {
        // Clearing the server lets a later power-on try again, because the check at the top
        // returns early when one exists.
        delete m_server;
        m_server = nullptr;
    }
}

} // namespace bluetooth
