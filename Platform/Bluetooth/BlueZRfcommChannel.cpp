/*
 * Turns the signals of one RFCOMM socket into channel events. m_opened separates a failed attempt,
 * reported by openComplete, from a lost channel, reported by closed.
 */
#include "BlueZRfcommChannel.h"

#include <QtBluetooth/QBluetoothSocket>

namespace bluetooth {

// An accepted socket won't signal connected again, so it starts as opened.
BlueZRfcommChannel::BlueZRfcommChannel(QBluetoothSocket *socket, QString deviceAddressString, bool incoming)
    : m_socket(socket), m_deviceAddressString(std::move(deviceAddressString)), m_incoming(incoming), m_opened(incoming)
{
    m_socket->setParent(this);
    connect(m_socket, &QBluetoothSocket::connected, this, [this] {
        m_opened = true;
        emit openComplete(StatusSuccess);
    });
    connect(m_socket, &QBluetoothSocket::errorOccurred, this, [this](QBluetoothSocket::SocketError error) {
        if (m_opened)
            return; // a broken open channel reports through disconnected
        emit openComplete(error == QBluetoothSocket::SocketError::HostNotFoundError ? StatusPageTimeout : StatusError);
    });
    connect(m_socket, &QBluetoothSocket::disconnected, this, [this] {
        // An attempt that never opened emits no closed.
        if (std::exchange(m_opened, false))
            emit closed();
    });
    connect(m_socket, &QBluetoothSocket::readyRead, this, [this] { emit dataReceived(m_socket->readAll()); });
}

BlueZRfcommChannel::~BlueZRfcommChannel()
{
    // Cut off first, so that aborting can't call handlers of an object being destroyed.
    m_socket->disconnect(this);
    m_socket->abort();
}

bool BlueZRfcommChannel::isOpen() const
{
    // While closing, m_opened is still true, so the socket's state is checked too.
    return m_opened && m_socket->state() == QBluetoothSocket::SocketState::ConnectedState;
}

Status BlueZRfcommChannel::writeAsync(const QByteArray &data)
{
    if (!isOpen())
        return StatusNotReady;
    // Success means the socket took all bytes, not that the device received them.
    return m_socket->write(data) == data.size() ? StatusSuccess : StatusError;
}

Status BlueZRfcommChannel::closeChannel()
{
    if (m_socket->state() == QBluetoothSocket::SocketState::UnconnectedState)
        return StatusNotReady;
    m_socket->disconnectFromService();
    return StatusSuccess;
}

} // namespace bluetooth
