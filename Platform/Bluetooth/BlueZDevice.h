#pragma once

#include "Device.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtDBus/QDBusConnection>

#include <optional>

class QBluetoothServiceDiscoveryAgent;

namespace bluetooth {

// A remote device of the system's Bluetooth service: its properties as the service last told them, pairing
// through the service (our agent answers the PIN request), services read with Qt Bluetooth's discovery and serial
// channels over RFCOMM sockets. Made and refreshed by BlueZHost. Main thread only.
class BlueZDevice : public Device {
    Q_OBJECT
public:
    BlueZDevice(QDBusConnection bus, QString objectPath, QString addressString, QString localAdapterAddress);
    ~BlueZDevice() override;

    QString objectPath() const { return m_objectPath; }
    // Takes the properties the service reports for its org.bluez.Device1 interface.
    void updateProperties(const QVariantMap &properties);
    void updateFromDiscovery(const QString &name, int classMajor, int classMinor, int rssi);
    // Asks the pairing's PIN from whoever listens; none when nobody answered.
    std::optional<QString> pinCodeForPairing();

    QString addressString() const override { return m_addressString; }
    QString name() const override { return m_name; }
    bool hasNameUpdate() const override { return !m_name.isEmpty(); }
    int deviceClassMajor() const override { return m_classMajor; }
    int deviceClassMinor() const override { return m_classMinor; }
    bool isPaired() const override { return m_paired; }
    bool isConnected() const override { return m_connected; }
    bool hasServicesUpdate() const override { return m_servicesRead; }
    int rawRSSI() const override { return m_rssi; }

    Status startPairing() override;
    void replyPINCode(const QByteArray &pinCode) override;
    Status openConnection() override;
    Status closeConnection() override;
    Status performSDPQuery() override;
    Status remoteNameRequest() override;
    bool hasSerialPortServiceRecord() const override { return m_serialPortChannel.has_value(); }
    Status serialPortRFCOMMChannelID(quint8 *channelID) const override;
    Status openRFCOMMChannelAsync(quint8 channelID, std::shared_ptr<RfcommChannel> *channel) override;

    // Set by the host before the first pairing: the agent must be known to the service by then.
    std::function<bool()> ensureAgent;

private:
    // Reads the services, which also pages the device; `completion` hears the outcome.
    Status readServices(void (Device::*completion)(bluetooth::Status));
    void servicesRead(Status status);

    QDBusConnection m_bus;
    QString m_objectPath;
    QString m_addressString;
    QString m_localAdapterAddress;
    QString m_name;
    int m_classMajor = 0;
    int m_classMinor = 0;
    bool m_paired = false;
    bool m_connected = false;
    bool m_servicesRead = false;
    int m_rssi = RSSIUnavailable;
    std::optional<int> m_serialPortChannel;
    QPointer<QBluetoothServiceDiscoveryAgent> m_serviceDiscovery;
    std::optional<QString> m_pinCodeReply;
    QList<void (Device::*)(bluetooth::Status)> m_serviceReadCompletions;
};

} // namespace bluetooth
