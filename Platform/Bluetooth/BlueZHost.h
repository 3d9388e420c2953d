#pragma once

#include "Host.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtDBus/QDBusConnection>

class QBluetoothDeviceDiscoveryAgent;
class QBluetoothLocalDevice;
class QBluetoothServer;

namespace bluetooth {

class BlueZDevice;
class PinCodeAgent;

// The machine's controller through the system's Bluetooth service (BlueZ): power and nearby devices through Qt
// Bluetooth, paired devices and pairing through the service's D-Bus interface with our own PIN agent, and a serial
// port service of ours that scanners may open channels to. Without a system bus or a controller it reports none.
// Main thread only.
class BlueZHost : public Host {
    Q_OBJECT
public:
    explicit BlueZHost(QObject *parent = nullptr);
    ~BlueZHost() override;

    bool hasController() const override;
    bool isPoweredOn() const override;
    QList<std::shared_ptr<Device>> pairedDevices() const override;
    Status startInquiry() override;
    void stopInquiry() override;
    bool canOpenSettings() const override;
    bool openSettings() override;

private:
    std::shared_ptr<BlueZDevice> deviceForAddress(const QString &address) const;
    void refreshManagedObjects() const;
    bool ensureAgent();
    void listenForIncomingChannels();

    QDBusConnection m_bus;
    QPointer<QBluetoothLocalDevice> m_localDevice;
    QPointer<QBluetoothDeviceDiscoveryAgent> m_inquiry;
    QPointer<QBluetoothServer> m_server;
    PinCodeAgent *m_agent = nullptr;
    mutable QHash<QString, std::shared_ptr<BlueZDevice>> m_devicesByAddress;
};

} // namespace bluetooth
