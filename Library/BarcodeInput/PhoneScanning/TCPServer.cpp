/*
 * Listens on one port with an IPv4 socket and, where the host has IPv6, a second socket on the
 * same port. start() binds IPv4 first because that bind settles the port number the IPv6 socket
 * then asks for. Both sockets feed handleNewConnections(), which passes each accepted socket to
 * the delegate. Any bind error that ends the start goes through fail(), so the server is never
 * left half started.
 */
#include "TCPServer.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

TCPServer::TCPServer() = default;

TCPServer::~TCPServer()
{
    stop();
}

// The reason comes from errorString() by value, so it outlives the server object reset here.
bool TCPServer::fail(qint64 code, const QString &reason, foundation::Error *error)
{
    m_ipv4Server.reset();
    m_ipv6Server.reset();
    if (error)
        *error = foundation::Error(TCPServerErrorDomain, code, {{foundation::LocalizedFailureReasonErrorKey, reason}});
    return false;
}

bool TCPServer::start(foundation::Error *error)
{
    // Already listening also gives false with the error untouched.
    if (m_type.isEmpty() || isListening())
        return false;
    m_ipv4Server = std::make_unique<QTcpServer>();
    if (!m_ipv4Server->listen(QHostAddress::AnyIPv4, m_port)) {
        const auto socketError = m_ipv4Server->serverError();
        const bool noSocket = socketError == QAbstractSocket::SocketResourceError ||
                              socketError == QAbstractSocket::UnsupportedSocketOperationError;
        return fail(noSocket ? TCPServerNoSocketsAvailable : TCPServerIPv4BindError, m_ipv4Server->errorString(),
                    error);
    }
    // With port 0 the system picks one, say 50123; storing it makes the IPv6 socket ask for 50123
    // too.
    m_port = m_ipv4Server->serverPort();
    QTcpServer *ipv4 = m_ipv4Server.get();
    QObject::connect(ipv4, &QTcpServer::newConnection, ipv4, [this, ipv4] { handleNewConnections(ipv4); });

    // The IPv6 socket takes IPv6 only, so it can share the port with the IPv4 one.
    m_ipv6Server = std::make_unique<QTcpServer>();
    if (!m_ipv6Server->listen(QHostAddress::AnyIPv6, m_port)) {
        // A host without IPv6 serves over IPv4 alone.
        if (m_ipv6Server->serverError() != QAbstractSocket::UnsupportedSocketOperationError)
            return fail(TCPServerIPv6BindError, m_ipv6Server->errorString(), error);
        m_ipv6Server.reset();
    } else {
        QTcpServer *ipv6 = m_ipv6Server.get();
        QObject::connect(ipv6, &QTcpServer::newConnection, ipv6, [this, ipv6] { handleNewConnections(ipv6); });
    }
    return true;
}

bool TCPServer::stop()
{
    m_ipv4Server.reset();
    m_ipv6Server.reset();
    return true;
}

void TCPServer::handleNewConnections(QTcpServer *server)
{
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // The server does not keep what it accepted.
        socket->setParent(nullptr);
        // Without a delegate nobody would own the detached socket, so it is dropped here.
        if (!m_delegate) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_delegate->TCPServerDidReceiveConnectionFromAddress(*this, socket->peerAddress(), socket);
    }
}
