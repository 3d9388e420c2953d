#pragma once

#include "BluetoothStatus.h"

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

namespace bluetooth {

// A serial (RFCOMM) channel to a remote device, opened by us or by the device: bytes arrive through
// dataReceived, go out with writeAsync, and closed tells when either end has closed it. Main thread only.
class RfcommChannel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The address of the device at the other end.
    virtual QString deviceAddressString() const = 0;
    // Whether the device opened the channel to us.
    virtual bool isIncoming() const = 0;
    virtual bool isOpen() const = 0;
    virtual Status writeAsync(const QByteArray &data) = 0;
    virtual Status closeChannel() = 0;

signals:
    void openComplete(bluetooth::Status status);
    void dataReceived(const QByteArray &data);
    void closed();
};

} // namespace bluetooth
