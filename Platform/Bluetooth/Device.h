#pragma once

#include "BluetoothStatus.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

namespace bluetooth {

class RfcommChannel;

// One remote Bluetooth device as the host knows it: its identity, its pairing, its baseband connection, its
// services and the serial channels opened to it. Requests that start answer a non-zero status when they cannot;
// otherwise their outcome arrives later through the matching signal. The host hands out one object per device, so
// objects compare by identity. Main thread only.
class Device : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // "AA:BB:CC:DD:EE:FF".
    virtual QString addressString() const = 0;
    // The six bytes of the address, most significant first; empty when the address is not well formed.
    QByteArray address() const;
    virtual QString name() const = 0;
    // Whether the device's name has ever been learned.
    virtual bool hasNameUpdate() const = 0;
    virtual int deviceClassMajor() const = 0;
    virtual int deviceClassMinor() const = 0;
    virtual bool isPaired() const = 0;
    virtual bool isConnected() const = 0;
    // Whether the device's services have ever been read.
    virtual bool hasServicesUpdate() const = 0;
    // The signed strength of the last signal heard, or RSSIUnavailable.
    virtual int rawRSSI() const = 0;

    // Pairing: the device may ask for a PIN (pairingPINCodeRequested), which is answered at once with
    // replyPINCode; pairingFinished tells the outcome.
    virtual Status startPairing() = 0;
    virtual void replyPINCode(const QByteArray &pinCode) = 0;
    virtual Status openConnection() = 0;
    virtual Status closeConnection() = 0;
    virtual Status performSDPQuery() = 0;
    virtual Status remoteNameRequest() = 0;

    // The serial port service the last query found, if any, and the RFCOMM channel it names.
    virtual bool hasSerialPortServiceRecord() const = 0;
    virtual Status serialPortRFCOMMChannelID(quint8 *channelID) const = 0;
    // On success `channel` is the new channel, whose openComplete tells when it is usable.
    virtual Status openRFCOMMChannelAsync(quint8 channelID, std::shared_ptr<RfcommChannel> *channel) = 0;

signals:
    void pairingPINCodeRequested();
    void pairingFinished(bluetooth::Status status);
    void connectionComplete(bluetooth::Status status);
    void sdpQueryComplete(bluetooth::Status status);
    void remoteNameRequestComplete(bluetooth::Status status);
};

} // namespace bluetooth
