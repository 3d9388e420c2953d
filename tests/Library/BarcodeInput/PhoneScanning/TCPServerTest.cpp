#include "TCPServer.h"
#include "TCPServerServicePublisher.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Publication {
    QString domain, type, name;
    quint16 port = 0;
    bool stopped = false;
};

class RecordingPublisher : public TCPServerServicePublisher {
public:
    explicit RecordingPublisher(std::shared_ptr<QList<Publication>> log) : m_log(std::move(log)) {}
    void publish(const QString &domain, const QString &type, const QString &name, quint16 port) override
    {
        m_log->append({domain, type, name, port, false});
    }
    void stop() override { m_log->last().stopped = true; }

private:
    std::shared_ptr<QList<Publication>> m_log;
};

struct AcceptingDelegate : TCPServerDelegate {
    void TCPServerDidReceiveConnectionFromAddress(TCPServer &, const QHostAddress &address, QTcpSocket *socket) override
    {
        addresses.append(address);
        sockets.emplace_back(socket);
    }
    QList<QHostAddress> addresses;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
};

TEST(TCPServer, ListensOnAChosenPortOverBothFamiliesAndPublishesIt)
{
    auto publications = std::make_shared<QList<Publication>>();
    AcceptingDelegate delegate;
    TCPServer server;
    server.setDelegate(&delegate);
    server.setType(QStringLiteral("_bramblyscannerhost._tcp."));
    server.setName(QStringLiteral("Desk"));
    server.setServicePublisher(std::make_unique<RecordingPublisher>(publications));
    foundation::Error error;
    ASSERT_TRUE(server.start(&error)) << error.localizedDescription().toStdString();
    EXPECT_NE(server.port(), 0);
    ASSERT_EQ(publications->size(), 1);
    EXPECT_EQ(publications->first().port, server.port());
    EXPECT_EQ(publications->first().type, QStringLiteral("_bramblyscannerhost._tcp."));
    EXPECT_EQ(publications->first().name, QStringLiteral("Desk"));
    EXPECT_TRUE(publications->first().domain.isEmpty());

    QList<QHostAddress> targets{QHostAddress(QHostAddress::LocalHost)};
    {
        // Only where the machine has IPv6 at all.
        QTcpSocket probe;
        probe.bind(QHostAddress(QHostAddress::LocalHostIPv6), 0);
        if (probe.state() == QAbstractSocket::BoundState)
            targets.append(QHostAddress(QHostAddress::LocalHostIPv6));
    }
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const QHostAddress &target : targets) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(target, server.port());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.sockets.size() == size_t(targets.size()); }, 5000));
    for (qsizetype i = 0; i < targets.size(); ++i)
        EXPECT_TRUE(delegate.addresses.contains(targets.at(i))) << targets.at(i).toString().toStdString();
    // The delegate owns what it was handed, beyond the server's life.
    EXPECT_EQ(delegate.sockets.front()->parent(), nullptr);

    EXPECT_TRUE(server.stop());
    EXPECT_TRUE(publications->first().stopped);
    EXPECT_TRUE(server.stop()) << "stopping twice is harmless";
    EXPECT_FALSE(server.isListening());
}

TEST(TCPServer, RefusesToStartWithoutATypeOrOnATakenPort)
{
    TCPServer untyped;
    foundation::Error error;
    EXPECT_FALSE(untyped.start(&error));
    EXPECT_TRUE(error.isNull());

    TCPServer first;
    first.setType(QStringLiteral("_test._tcp."));
    ASSERT_TRUE(first.start(&error));
    TCPServer second;
    second.setType(QStringLiteral("_test._tcp."));
    second.setPort(first.port());
    EXPECT_FALSE(second.start(&error));
    EXPECT_EQ(error.domain(), TCPServerErrorDomain);
    EXPECT_EQ(error.code(), TCPServerIPv4BindError);
    EXPECT_FALSE(second.isListening());
}

TEST(TCPServer, ServiceNameFallsBackToTheHostName)
{
    TCPServer server;
    EXPECT_FALSE(server.serviceName().isEmpty());
    EXPECT_FALSE(server.serviceName().endsWith(QStringLiteral(".local")));
    server.setName(QStringLiteral("Named"));
    EXPECT_EQ(server.serviceName(), QStringLiteral("Named"));
}

TEST(TCPServer, ConnectionsWithoutADelegateAreClosed)
{
    TCPServer server;
    server.setType(QStringLiteral("_test._tcp."));
    ASSERT_TRUE(server.start(nullptr));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

} // namespace
