#pragma once

#include "RfcommChannel.h"

class QBluetoothSocket;

namespace bluetooth {

// A serial channel over a Qt Bluetooth RFCOMM socket, opened by us (connecting) or accepted from a device (open).
// Main thread only.
class BlueZRfcommChannel : public RfcommChannel {
    Q_OBJECT
public:
    // Takes the socket over. An incoming socket is connected already.
    BlueZRfcommChannel(QBluetoothSocket *socket, QString deviceAddressString, bool incoming);
    ~BlueZRfcommChannel() override;

    QString deviceAddressString() const override { return m_deviceAddressString; }
    bool isIncoming() const override { return m_incoming; }
    bool isOpen() const override;
    Status writeAsync(const QByteArray &data) override;
    Status closeChannel() override;

private:
    QBluetoothSocket *m_socket = nullptr;
    QString m_deviceAddressString;
    bool m_incoming = false;
    bool m_opened = false;
};

} // namespace bluetooth
