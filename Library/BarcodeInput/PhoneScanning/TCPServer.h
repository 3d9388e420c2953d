#pragma once

#include "Error.h"

#include <QtCore/QString>

#include <memory>

class QHostAddress;
class QTcpServer;
class QTcpSocket;
class TCPServer;
class TCPServerServicePublisher;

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

// A small listening TCP server: one port over IPv4 and IPv6 (an IPv6-only socket beside the IPv4 one), announced as
// a DNS-SD service, handing every accepted connection to its delegate. Stops when destroyed. Callbacks run on the
// thread that started it; main thread in practice.
class TCPServer {
public:
    TCPServer();
    ~TCPServer();
    TCPServer(const TCPServer &) = delete;
    TCPServer &operator=(const TCPServer &) = delete;

    void setDelegate(TCPServerDelegate *delegate) { m_delegate = delegate; }
    // Empty means the default domains.
    const QString &domain() const { return m_domain; }
    void setDomain(const QString &domain) { m_domain = domain; }
    // Empty means the host name.
    const QString &name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    // Required.
    const QString &type() const { return m_type; }
    void setType(const QString &type) { m_type = type; }
    // 0 means any free port; after a start, the port in use.
    quint16 port() const { return m_port; }
    void setPort(quint16 port) { m_port = port; }
    // Where the service is published; without one nothing is announced.
    void setServicePublisher(std::unique_ptr<TCPServerServicePublisher> publisher);
    TCPServerServicePublisher *servicePublisher() const { return m_publisher.get(); }
    bool isListening() const { return m_ipv4Server != nullptr; }
    // The service name a start publishes: the name, else the host name without ".local".
    QString serviceName() const;

    // NO without an error when there is no type.
    bool start(foundation::Error *error);
    bool stop();

private:
    void handleNewConnections(QTcpServer *server);
    bool fail(qint64 code, const QString &reason, foundation::Error *error);

    TCPServerDelegate *m_delegate = nullptr;
    QString m_domain;
    QString m_name;
    QString m_type;
    quint16 m_port = 0;
    std::unique_ptr<QTcpServer> m_ipv4Server;
    std::unique_ptr<QTcpServer> m_ipv6Server;
    std::unique_ptr<TCPServerServicePublisher> m_publisher;
    bool m_published = false;
};
