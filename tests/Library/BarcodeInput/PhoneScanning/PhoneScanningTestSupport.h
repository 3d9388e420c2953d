#pragma once

#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "ZSManagedObject.h"
#include "ZSPairedConnection.h"
#include "ZSPairedConnectionFrame.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <utility>

// Scanner stores, loopback socket pairs and a scripted peer for the tests of the phone's connection. Main thread.
namespace phone_testing {

inline const QString TestCode = QStringLiteral("9912435678901");

// Runs the event loop until the predicate holds, a millisecond at a time (finer than QTest::qWaitFor's steps, so
// the tests that open a thousand connections stay quick).
template <class Predicate> bool waitFor(Predicate predicate, int timeoutMilliseconds = 5000)
{
    QDeadlineTimer deadline(timeoutMilliseconds);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

inline ZSPairingCode testPairingCode()
{
    return *ZSPairingCode::initWithString(TestCode);
}

// A context of the given side over a new SQLite store in `folder`.
template <class Context> std::shared_ptr<Context> makeScannerContext(const QTemporaryDir &folder, const QString &name)
{
    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(ZSManagedObject::managedObjectModel());
    foundation::Error error;
    EXPECT_TRUE(
        coordinator->addPersistentStore(coredata::SQLiteStoreType, QDir(folder.path()).filePath(name), {}, &error))
        << error.localizedDescription().toStdString();
    auto context = std::make_shared<Context>();
    context->setPersistentStoreCoordinator(coordinator);
    return context;
}

// Both ends of one TCP connection over loopback: the accepted socket and the connecting one.
inline std::pair<QTcpSocket *, std::unique_ptr<QTcpSocket>> loopbackSocketPair()
{
    QTcpServer server;
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    auto client = std::make_unique<QTcpSocket>();
    client->connectToHost(QHostAddress::LocalHost, server.serverPort());
    EXPECT_TRUE(server.waitForNewConnection(5000));
    QTcpSocket *accepted = server.nextPendingConnection();
    accepted->setParent(nullptr);
    EXPECT_TRUE(waitFor([&] { return client->state() == QAbstractSocket::ConnectedState; }, 5000));
    return {accepted, std::move(client)};
}

// Records what the connection tells its delegate.
struct RecordingDelegate : ZSPairedConnectionDelegate {
    void pairedConnectionDidDisconnectWithError(ZSPairedConnection &, const foundation::Error &error) override
    {
        ++disconnections;
        lastError = error;
    }
    int disconnections = 0;
    foundation::Error lastError;
};

// The phone's end written with the frame codec: sends what a test scripts (any counter, token or bytes) and reads
// what the desktop sends.
class ScriptedPeer {
public:
    explicit ScriptedPeer(std::unique_ptr<QTcpSocket> socket, QByteArray key = TestCode.toLatin1())
        : m_socket(std::move(socket)), m_key(std::move(key))
    {}

    QTcpSocket &socket() { return *m_socket; }
    const QByteArray &token() const { return m_token; }
    // The desktop's token, from its greeting.
    QByteArray desktopToken;
    quint32 nextCounter = 0;

    void sendRaw(const QByteArray &bytes)
    {
        m_socket->write(bytes);
        m_socket->flush();
    }
    // A frame with the next counter and the desktop's token (empty for a greeting), unless given others.
    void send(const QString &command, const QVariantList &arguments, std::optional<quint32> counter = std::nullopt,
              std::optional<QByteArray> token = std::nullopt)
    {
        const QByteArray usedToken =
            token ? *token : (command == ZSPairedConnection::GreetingCommand ? QByteArray() : desktopToken);
        const auto payload = ZSPairedConnectionPayload::payloadDataWithCounter(counter ? *counter : nextCounter,
                                                                               usedToken, command, arguments);
        ASSERT_TRUE(payload.has_value());
        if (!counter)
            ++nextCounter;
        sendRaw(ZSPairedConnectionFrame::frameDataForPayload(*payload, m_key));
    }
    void greet() { send(ZSPairedConnection::GreetingCommand, {qint64(1), m_token}); }
    // Greets and reads the desktop's greeting.
    void handshake()
    {
        greet();
        const auto greeting = receive();
        ASSERT_TRUE(greeting.has_value());
        ASSERT_EQ(greeting->command, ZSPairedConnection::GreetingCommand);
        desktopToken = greeting->arguments.value(1).toByteArray();
    }

    // The next frame the desktop sends, checked as a phone would check it; none on time-out.
    std::optional<ZSPairedConnectionPayload> receive(int timeoutMilliseconds = 5000)
    {
        ZSPairedConnectionFrameReader::Frame frame;
        const bool ready = waitFor(
            [&] {
                m_reader.append(m_socket->readAll());
                return m_reader.takeFrame(&frame) == ZSPairedConnectionFrameReader::Status::FrameReady;
            },
            timeoutMilliseconds);
        if (!ready)
            return std::nullopt;
        const auto decoded = ZSPairedConnectionFrame::decodeFrame(frame.signature, frame.compressedPayload, m_key);
        EXPECT_EQ(decoded.outcome, ZSPairedConnectionFrame::DecodeOutcome::Decoded);
        EXPECT_EQ(decoded.payload.counter, m_receivedCount) << "the desktop's counters run in order";
        ++m_receivedCount;
        if (decoded.payload.command != ZSPairedConnection::GreetingCommand)
            EXPECT_EQ(decoded.payload.token, m_token) << "the desktop uses the token this end asked for";
        return decoded.payload;
    }
    // Receives until a frame of that command arrives.
    std::optional<ZSPairedConnectionPayload> receiveCommand(const QString &command)
    {
        for (;;) {
            auto payload = receive();
            if (!payload || payload->command == command)
                return payload;
        }
    }

private:
    std::unique_ptr<QTcpSocket> m_socket;
    QByteArray m_key;
    QByteArray m_token = QByteArray(32, '\x5a');
    ZSPairedConnectionFrameReader m_reader;
    quint32 m_receivedCount = 0;
};

} // namespace phone_testing
