#pragma once

#include "Error.h"

#include <QtCore/QString>

#include <memory>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class TCPServer;

inline const QString TCPServerErrorDomain = QStringLiteral("TCPServerErrorDomain");
enum TCPServerErrorCode : qint64 {
    TCPServerIPv4BindError = 1,
    TCPServerIPv6BindError = 2,
    TCPServerNoSocketsAvailable = 3,
};

class TCPServerDelegate {
public:
    virtual ~TCPServerDelegate() = default;
    // The delegate owns the socket from now on.
    virtual void TCPServerDidReceiveConnectionFromAddress(TCPServer &server, const QHostAddress &address,
                                                          QTcpSocket *socket) = 0;
};

// A small listening TCP server: one port over IPv4 and IPv6 (an IPv6-only socket beside the IPv4 one), handing every
// accepted connection to its delegate. Whoever runs it announces the port, if at all, through the service
// directory. Stops when destroyed. Callbacks run on the thread that started it; main thread in practice.
class TCPServer {
public:
    TCPServer();
    ~TCPServer();
    TCPServer(const TCPServer &) = delete;
    TCPServer &operator=(const TCPServer &) = delete;

    void setDelegate(TCPServerDelegate *delegate) { m_delegate = delegate; }
    // The DNS-SD service type the port is for; required.
    const QString &type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }
    // 0 means any free port; after a start, the port in use.
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    bool isListening() const { return m_ipv4Server != nullptr; }

    // NO without an error when there is no type.
    bool start(foundation::Error *error);
    bool stop();

private:
    void handleNewConnections(QTcpServer *server);
    bool fail(qint64 code, const QString &reason, foundation::Error *error);

    TCPServerDelegate *m_delegate = nullptr;
    QString m_type;
    quint16 m_port = 0;
    std::unique_ptr<QTcpServer> m_ipv4Server;
    std::unique_ptr<QTcpServer> m_ipv6Server;
};
