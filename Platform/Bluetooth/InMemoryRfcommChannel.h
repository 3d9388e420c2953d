#pragma once

#include "RfcommChannel.h"

#include <QtCore/QList>

namespace bluetooth {

// A serial channel with no radio behind it: what is written is kept, what the device "sends" is handed in by
// receive. Drives the tests of the scanners.
class InMemoryRfcommChannel : public RfcommChannel {
    Q_OBJECT
public:
    InMemoryRfcommChannel(QString deviceAddressString, bool incoming, QObject *parent = nullptr);

    QString deviceAddressString() const override { return m_deviceAddressString; }
    bool isIncoming() const override { return m_incoming; }
    bool isOpen() const override { return m_open; }
    Status writeAsync(const QByteArray &data) override;
    Status closeChannel() override;

    // The opening reported to the opener (later, from the event loop).
    void completeOpen(Status status);
    // Bytes arriving from the device.
    void receive(const QByteArray &data);
    // The device closes its end, or the radio link goes.
    void closeFromDevice();

    QList<QByteArray> written;
    int closeRequests = 0;

private:
    QString m_deviceAddressString;
    bool m_incoming = false;
    bool m_open = false;
};

} // namespace bluetooth
