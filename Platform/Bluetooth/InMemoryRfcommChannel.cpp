/*
 * Records writes and turns the device's side into signals, with m_open deciding which calls take
 * effect. An incoming channel starts open; an outgoing one stays closed until completeOpen runs
 * from the event loop.
 */
#include "InMemoryRfcommChannel.h"

namespace bluetooth {

InMemoryRfcommChannel::InMemoryRfcommChannel(QString deviceAddressString, bool incoming, QObject *parent)
    : RfcommChannel(parent), m_deviceAddressString(std::move(deviceAddressString)), m_incoming(incoming),
      m_open(incoming)
{}

Status InMemoryRfcommChannel::writeAsync(const QByteArray &data)
{
    if (!m_open)
        return StatusNotReady;
    written.append(data);
    return StatusSuccess;
}

Status InMemoryRfcommChannel::closeChannel()
{
    ++closeRequests;
    if (!m_open)
        return StatusNotReady;
    m_open = false;
    // Our own close is announced later, whereas closeFromDevice emits at once.
    QMetaObject::invokeMethod(this, &RfcommChannel::closed, Qt::QueuedConnection);
    return StatusSuccess;
}

void InMemoryRfcommChannel::completeOpen(Status status)
{
    QMetaObject::invokeMethod(
        this,
        [this, status] {
            // Set before the signal, so a listener can write from its slot.
            m_open = status == StatusSuccess;
            emit openComplete(status);
        },
        Qt::QueuedConnection);
}

void InMemoryRfcommChannel::receive(const QByteArray &data)
{
    emit dataReceived(data);
}

void InMemoryRfcommChannel::closeFromDevice()
{
    // Keeps closed from being emitted twice when our side has already closed.
    if (!m_open)
        return;
    m_open = false;
    emit closed();
}

} // namespace bluetooth
