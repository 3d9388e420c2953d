#pragma once

#include "Device.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <optional>

namespace bluetooth {

class InMemoryHost;
class InMemoryRfcommChannel;

// A remote device with no radio behind it, whose answers the test sets: whether it is in reach, the PIN it wants,
// the serial channel it offers and the failures to report. Outcomes arrive from the event loop, as a radio's would.
class InMemoryDevice : public Device {
    Q_OBJECT
public:
    InMemoryDevice(QString addressString, QString name, int deviceClassMajor, int deviceClassMinor);
    ~InMemoryDevice() override;

    QString addressString() const override { return m_addressString; }
    QString name() const override { return deviceName; }
    bool hasNameUpdate() const override { return nameKnown; }
    int deviceClassMajor() const override { return classMajor; }
    int deviceClassMinor() const override { return classMinor; }
    bool isPaired() const override { return paired; }
    bool isConnected() const override { return connected; }
    bool hasServicesUpdate() const override { return servicesUpdated; }
    int rawRSSI() const override { return rssi; }

    Status startPairing() override;
    void replyPINCode(const QByteArray &pinCode) override;
    Status openConnection() override;
    Status closeConnection() override;
    Status performSDPQuery() override;
    Status remoteNameRequest() override;
    bool hasSerialPortServiceRecord() const override { return serialPortChannelID.has_value(); }
    Status serialPortRFCOMMChannelID(quint8 *channelID) const override;
    Status openRFCOMMChannelAsync(quint8 channelID, std::shared_ptr<RfcommChannel> *channel) override;

    // Whether the device answers: off or out of reach it times out every page.
    bool inReach() const;
    // The radio link goes (the host or the device switched off): the connection and its open channels close.
    void dropLink();

    QPointer<InMemoryHost> host;
    QString deviceName;
    bool nameKnown = true;
    int classMajor = 0;
    int classMinor = 0;
    bool paired = false;
    bool connected = false;
    bool servicesUpdated = false;
    int rssi = RSSIUnavailable;
    bool switchedOn = true;
    // Empty: the device pairs without asking for a PIN.
    QByteArray expectedPINCode;
    // None: the device offers no serial port service.
    std::optional<quint8> serialPortChannelID = quint8(1);
    Status serialPortChannelIDStatus = StatusSuccess;
    Status pairingStartStatus = StatusSuccess;
    Status connectionStartStatus = StatusSuccess;
    Status connectionCompleteStatus = StatusSuccess; // when in reach
    Status sdpStartStatus = StatusSuccess;
    Status channelOpenStartStatus = StatusSuccess;
    Status channelOpenCompleteStatus = StatusSuccess;

    QList<QByteArray> repliedPINCodes;
    int pairingRequests = 0;
    int connectionRequests = 0;
    int disconnectionRequests = 0;
    int sdpQueries = 0;
    int nameRequests = 0;
    QList<quint8> channelOpenRequests;
    QList<std::shared_ptr<InMemoryRfcommChannel>> channels;

private:
    void later(std::function<void()> work);

    QString m_addressString;
    bool m_pinCodeAwaited = false;
};

} // namespace bluetooth
