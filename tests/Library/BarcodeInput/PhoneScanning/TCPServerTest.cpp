/*
 * Checks the TCP server over real loopback connections: starting, handing accepted sockets to a
 * delegate, stopping, and refusing to start. The server needs a type before `start`, while the
 * port may be left for it to choose and read back afterwards. Accepting happens in the event loop,
 * so the tests wait with `QTest::qWaitFor` before they look at results.
 */
#include "TCPServer.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct AcceptingDelegate : TCPServerDelegate {
    // Takes ownership of the socket at once; the server hands it over without a parent, so nothing
    // else would delete it.
    void TCPServerDidReceiveConnectionFromAddress(TCPServer &, const QHostAddress &address, QTcpSocket *socket) override
    {
        addresses.append(address);
        sockets.emplace_back(socket);
    }
    QList<QHostAddress> addresses;
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
};

TEST(TCPServer, ListensOnAChosenPortOverBothFamilies)
{
    AcceptingDelegate delegate;
    TCPServer server;
    server.setDelegate(&delegate);
    server.setType(QStringLiteral("_bramblyscannerhost._tcp."));
    foundation::Error error;
    ASSERT_TRUE(server.start(&error)) << error.localizedDescription().toStdString();
    EXPECT_NE(server.port(), 0);

    QList<QHostAddress> targets{QHostAddress(QHostAddress::LocalHost)};
    {
        // Only where the machine has IPv6 at all.
        QTcpSocket probe;
        // Binding to the IPv6 loopback address fails where the family is missing, which leaves the
        // probe unbound and IPv4 as the one target.
        probe.bind(QHostAddress(QHostAddress::LocalHostIPv6), 0);
        if (probe.state() == QAbstractSocket::BoundState)
            targets.append(QHostAddress(QHostAddress::LocalHostIPv6));
    }
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (const QHostAddress &target : targets) {
        clients.push_back(std::make_unique<QTcpSocket>());
        clients.back()->connectToHost(target, server.port());
    }
    // One accepted socket is expected per target: two with IPv6, otherwise one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return delegate.sockets.size() == size_t(targets.size()); }, 5000));
    for (qsizetype i = 0; i < targets.size(); ++i)
        EXPECT_TRUE(delegate.addresses.contains(targets.at(i))) << targets.at(i).toString().toStdString();
    // The delegate owns what it was handed, beyond the server's life.
    EXPECT_EQ(delegate.sockets.front()->parent(), nullptr);

    EXPECT_TRUE(server.stop());
    EXPECT_TRUE(server.stop()) << "stopping twice is harmless";
    EXPECT_FALSE(server.isListening());
}

TEST(TCPServer, RefusesToStartWithoutATypeOrOnATakenPort)
{
    TCPServer untyped;
    foundation::Error error;
    EXPECT_FALSE(untyped.start(&error));
    // A missing type is refused through the return value alone, with the error left null.
    EXPECT_TRUE(error.isNull());

    TCPServer first;
    first.setType(QStringLiteral("_test._tcp."));
    ASSERT_TRUE(first.start(&error));
    TCPServer second;
    second.setType(QStringLiteral("_test._tcp."));
    // Asks for the very port the first server holds, so binding must fail, and on IPv4 first.
    second.setPort(first.port());
    EXPECT_FALSE(second.start(&error));
    EXPECT_EQ(error.domain(), TCPServerErrorDomain);
    EXPECT_EQ(error.code(), TCPServerIPv4BindError);
    EXPECT_FALSE(second.isListening());
}

TEST(TCPServer, ConnectionsWithoutADelegateAreClosed)
{
    TCPServer server;
    server.setType(QStringLiteral("_test._tcp."));
    ASSERT_TRUE(server.start(nullptr));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    // `connectToHost` leaves the unconnected state right away, so this wait isn't met before the
    // connection attempt has ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

} // namespace
