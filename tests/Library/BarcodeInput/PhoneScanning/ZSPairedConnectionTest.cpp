/*
 * Drives the desktop's half of the phone pairing protocol over a loopback socket, with a scripted
 * peer playing the phone. A test builds a ConnectionFixture, may attach a replica or a local
 * store, lets the peer greet, and then sends well-formed or deliberately broken frames. Results
 * are read from what the peer receives, what the delegate was told, what was logged and what the
 * replica holds. Before the peer's greeting the desktop holds its commands back; afterwards both
 * sides number their frames and carry a token. Socket traffic needs the event loop, so outcomes
 * are mostly awaited through waitFor.
 */
#include "PhoneScanningTestSupport.h"

#include "ContextTestHelpers.h"
#include "LogCapture.h"
#include "PropertyListBinaryFormat.h"
#include "ZSChangeBundle.h"
#include "ZSManagedDesktopResult.h"
#include "ZSManagedScan.h"
#include "ZSReadOnlyReplicatedManagedObjectContext.h"
#include "ZSReplicatingManagedObjectContext.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QtEndian>

#include <functional>

namespace {

using namespace phone_testing;

// The desktop's end of one loopback connection, with the phone's end scripted.
struct ConnectionFixture {
    ConnectionFixture()
    {
        auto [accepted, client] = loopbackSocketPair();
        connection = ZSPairedConnection::initWithConnectedSocket(accepted, testPairingCode());
        connection->setDelegate(&delegate);
        peer = std::make_unique<ScriptedPeer>(std::move(client));
    }
    bool waitForDisconnection()
    {
        return waitFor([&] { return delegate.disconnections > 0; }, 5000);
    }

    // Members are destroyed from the bottom up: the peer, then the connection, then the delegate.
    // The connection is handed a plain pointer to the delegate, so the delegate has to stay
    // declared first.
    RecordingDelegate delegate;
    std::shared_ptr<ZSPairedConnection> connection;
    std::unique_ptr<ScriptedPeer> peer;
};

// A binary property list whose array elements point twice at the next array, `levels` deep: a few bytes that read
// as 2^levels values.
QByteArray propertyListBomb(int levels)
{
    // For 40 levels this gives an 8-byte header, 124 bytes of objects, 42 one-byte offsets and the
    // 32-byte trailer, 206 bytes in total. Object n refers twice to object n + 1, so a reader that
    // expands references doubles its work at each level and ends with 2^40 integers.
    QByteArray objects, offsets;
    const int count = levels + 2;
    // Object 0, the arguments: an array holding the first level.
    offsets.append(char(8));
    objects.append(char(0xA1)).append(char(1));
    for (int level = 1; level <= levels; ++level) {
        // An offset counts from the start of the property list, hence the 8 for the header, and
        // has to be taken before its object is appended. It must fit one byte: with 40 levels the
        // last offset is 130, and above 81 levels it would overflow.
        offsets.append(char(8 + objects.size()));
        objects.append(char(0xA2)).append(char(level + 1)).append(char(level + 1));
    }
    offsets.append(char(8 + objects.size()));
    objects.append(char(0x10)).append(char(0));
    QByteArray plist = QByteArrayLiteral("bplist00") + objects + offsets;
    QByteArray trailer(32, '\0');
    trailer[6] = 1; // offset size
    trailer[7] = 1; // reference size
    // The trailer ends with three big-endian numbers: the object count, the number of the top
    // object and the position of the offset table, which is 132 for 40 levels.
    qToBigEndian<quint64>(quint64(count), trailer.data() + 8);
    qToBigEndian<quint64>(0, trailer.data() + 16);
    qToBigEndian<quint64>(quint64(8 + objects.size()), trailer.data() + 24);
    return plist + trailer;
}

// Builds a signed frame whose arguments are raw bytes, where ScriptedPeer::send takes a list of
// values. If the caller passes the right counter and token, the arguments alone decide what
// happens to the frame. Token, command and arguments each follow their own length in bytes.
QByteArray rawFrame(quint32 counter, const QByteArray &token, const QString &command, const QByteArray &arguments)
{
    QByteArray payload = ZSPairedConnectionPayload::dataFromUint(counter);
    payload += ZSPairedConnectionPayload::dataFromUint(quint32(token.size())) + token;
    const QByteArray commandBytes = command.toUtf8();
    payload += ZSPairedConnectionPayload::dataFromUint(quint32(commandBytes.size())) + commandBytes;
    payload += ZSPairedConnectionPayload::dataFromUint(quint32(arguments.size())) + arguments;
    return ZSPairedConnectionFrame::frameDataForPayload(payload, TestCode.toLatin1());
}

TEST(ZSPairedConnection, GreetsOnlyAfterThePeerHasGreeted)
{
    ConnectionFixture fixture;
    // The name is set before any greeting, so it has to be held back; it turns up below as the
    // second frame.
    fixture.connection->setLocalName(QStringLiteral("Desk"));
    EXPECT_FALSE(fixture.peer->receive(300).has_value()) << "nothing signed goes to a peer that has not proved itself";
    EXPECT_FALSE(fixture.connection->isAuthenticated());

    fixture.peer->greet();
    const auto greeting = fixture.peer->receive();
    ASSERT_TRUE(greeting.has_value());
    EXPECT_EQ(greeting->command, ZSPairedConnection::GreetingCommand);
    // The desktop's count starts at 0 with its greeting, whose token field is still empty. The
    // token it expects from the peer travels as the second argument.
    EXPECT_EQ(greeting->counter, 0u);
    EXPECT_TRUE(greeting->token.isEmpty());
    ASSERT_EQ(greeting->arguments.size(), 2);
    EXPECT_EQ(greeting->arguments.at(0).toLongLong(), 1);
    EXPECT_EQ(greeting->arguments.at(1).toByteArray().size(), 32);
    // Later frames of the peer have to carry this token. It is stored by hand because the test
    // calls greet() and reads the answer itself; without it the setName below would be turned
    // away.
    fixture.peer->desktopToken = greeting->arguments.at(1).toByteArray();

    const auto name = fixture.peer->receive();
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(name->command, ZSPairedConnection::SetNameCommand);
    EXPECT_EQ(name->arguments, QVariantList{QStringLiteral("Desk")});
    EXPECT_TRUE(fixture.connection->isAuthenticated());

    int nameChanges = 0;
    fixture.connection->addObserver(QStringLiteral("remoteName"), {},
                                    [&](const foundation::KeyValueChange &) { ++nameChanges; });
    fixture.peer->send(ZSPairedConnection::SetNameCommand, {QStringLiteral("Phone")});
    ASSERT_TRUE(waitFor([&] { return fixture.connection->remoteName() == QStringLiteral("Phone"); }, 5000));
    EXPECT_EQ(nameChanges, 1);
    EXPECT_TRUE(fixture.connection->isConnected());
    EXPECT_EQ(fixture.delegate.disconnections, 0);
}

TEST(ZSPairedConnection, HeldBackCommandsFollowTheGreetingInOrder)
{
    ConnectionFixture fixture;
    fixture.connection->setLocalName(QStringLiteral("first"));
    fixture.connection->sendCommand(ZSPairedConnection::CheckpointDidChangeCommand, {QStringLiteral("second")});
    fixture.connection->setLocalName(QStringLiteral("third"));
    fixture.peer->handshake();
    QStringList seen;
    for (int i = 0; i < 3; ++i) {
        const auto payload = fixture.peer->receive();
        ASSERT_TRUE(payload.has_value());
        // Counter 0 went to the greeting, which handshake() has taken in, so the three queued
        // commands carry 1, 2 and 3.
        EXPECT_EQ(payload->counter, quint32(i + 1));
        seen.append(payload->arguments.value(0).toString());
    }
    EXPECT_EQ(seen, (QStringList{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("third")}));
}

TEST(ZSPairedConnection, TakesRemoteTokensUpTo256Bytes)
{
    ConnectionFixture fixture;
    const QByteArray token(256, 't');
    // The header token of this greeting is junk and the greeting still passes: the peer cannot
    // know the desktop's token yet. The token that counts is the 256-byte one in the arguments.
    fixture.peer->send(ZSPairedConnection::GreetingCommand, {qint64(1), token}, std::nullopt, QByteArray("ignored"));
    ASSERT_TRUE(fixture.peer->receive().has_value());
    fixture.connection->setLocalName(QStringLiteral("Desk"));
    ZSPairedConnectionFrameReader reader;
    // The scripted peer checks its own token; this one asked for another, so read by hand.
    ZSPairedConnectionFrameReader::Frame frame;
    ASSERT_TRUE(waitFor(
        [&] {
            reader.append(fixture.peer->socket().readAll());
            return reader.takeFrame(&frame) == ZSPairedConnectionFrameReader::Status::FrameReady;
        },
        5000));
    const auto decoded =
        ZSPairedConnectionFrame::decodeFrame(frame.signature, frame.compressedPayload, TestCode.toLatin1());
    EXPECT_EQ(decoded.payload.token, token);
    EXPECT_TRUE(fixture.connection->isConnected());
}

// One row of the failure table: script misbehaves on a new connection, after a handshake if
// handshakeFirst is set. In the table, code -1 goes with faults in the signature, length, counter,
// token or packing of a frame, and -2 with a command or arguments that cannot be used.
struct FailureCase {
    const char *what;
    bool handshakeFirst;
    std::function<void(ScriptedPeer &)> script;
    qint64 code;
    const char *note;
};

TEST(ZSPairedConnection, EveryProtocolFailureEndsTheConnection)
{
    const QString setName = ZSPairedConnection::SetNameCommand;
    // The scripts read counters and tokens when they run, which is after the handshake has set
    // them. Some capture setName by reference, which holds because setName is declared before the
    // table and outlives it.
    const FailureCase cases[] = {
        {"signed with another code", false,
         [](ScriptedPeer &peer) {
             const auto payload = ZSPairedConnectionPayload::payloadDataWithCounter(
                 0, {}, ZSPairedConnection::GreetingCommand, {qint64(1), QByteArray(32, 'x')});
             peer.sendRaw(ZSPairedConnectionFrame::frameDataForPayload(*payload, "9780306406157"));
         },
         -1, "Invalid HMAC"},
        {"first counter is 1", false,
         [](ScriptedPeer &peer) {
             peer.send(ZSPairedConnection::GreetingCommand, {qint64(1), peer.token()}, 1);
         },
         -1, "Counter out of sync"},
        {"counter one ahead later", true,
         [&](ScriptedPeer &peer) { peer.send(setName, {QStringLiteral("x")}, peer.nextCounter + 1); }, -1,
         "Counter out of sync"},
        {"replayed frame", true,
         [&](ScriptedPeer &peer) { peer.send(setName, {QStringLiteral("x")}, peer.nextCounter - 1); }, -1,
         "Counter out of sync"},
        {"command before the greeting", false,
         [&](ScriptedPeer &peer) { peer.send(setName, {QStringLiteral("x")}, std::nullopt, QByteArray(32, 'g')); }, -1,
         "Invalid token"},
        {"foreign token", true,
         [&](ScriptedPeer &peer) { peer.send(setName, {QStringLiteral("x")}, std::nullopt, QByteArray(32, 'f')); }, -1,
         "Invalid token"},
        {"empty token", true,
         [&](ScriptedPeer &peer) { peer.send(setName, {QStringLiteral("x")}, std::nullopt, QByteArray()); }, -1,
         "Invalid token"},
        {"greeting echoing the desktop's token", true,
         [](ScriptedPeer &peer) {
             // Counter, header token and signature are right; the fault is a peer naming the
             // desktop's own token as its own. With equal tokens, frames of the two directions
             // could not be told apart by token.
             peer.send(ZSPairedConnection::GreetingCommand, {qint64(1), peer.desktopToken});
         },
         -1, "Duplicate token not allowed!"},
        {"token of 257 bytes", false,
         [](ScriptedPeer &peer) {
             peer.send(ZSPairedConnection::GreetingCommand, {qint64(1), QByteArray(257, 't')});
         },
         -1, "Remote token too long (257 bytes; limit is 256)"},
        {"frame announcing 4 GiB", true,
         [](ScriptedPeer &peer) {
             // A 32-byte signature, then the length 0xffffffff, then just 64 bytes. The refusal
             // has to come from the announced length, since the rest does not arrive.
             peer.sendRaw(QByteArray(32, 's') + QByteArray::fromHex("ffffffff") + QByteArray(64, 'p'));
         },
         -1, "Frame too long (4294967295 bytes; limit is 16777216)"},
        {"unreadable payload", true,
         [](ScriptedPeer &peer) {
             // Starts like gzip data but does not unpack. The signature is computed over these
             // very bytes and the length is right, so the frame passes the signature check and
             // fails afterwards.
             const QByteArray garbage("\x1f\x8b not really gzip");
             peer.sendRaw(ZSPairedConnectionFrame::hmacForData(garbage, TestCode.toLatin1()) +
                          ZSPairedConnectionPayload::dataFromUint(quint32(garbage.size())) + garbage);
         },
         -1, "Couldn't parse response"},
        {"setName with two arguments", true,
         [&](ScriptedPeer &peer) {
             peer.send(setName, {QStringLiteral("a"), QStringLiteral("b")});
         },
         -2, "Incorrect argument count"},
        {"setName with a number", true, [&](ScriptedPeer &peer) { peer.send(setName, {qint64(7)}); }, -2, "Bad types"},
        {"greeting with a string for a version", false,
         [](ScriptedPeer &peer) {
             peer.send(ZSPairedConnection::GreetingCommand, {QStringLiteral("1"), peer.token()});
         },
         -2, "Bad types"},
        {"unknown command", true,
         [](ScriptedPeer &peer) { peer.send(QStringLiteral("eraseEverything:"), {qint64(1)}); }, -2,
         "unknown command eraseEverything:"},
        {"unknown command with a name made to flood and forge the log", true,
         [](ScriptedPeer &peer) { peer.send(QStringLiteral("evil\nline:") + QString(500, u'x'), {qint64(1)}); }, -2,
         "unknown command "
         "evil?line:xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…"},
        {"property-list bomb", true,
         [](ScriptedPeer &peer) {
             // Counter, token and signature are right, so the frame gets as far as its arguments.
             // nextCounter is raised by hand because sendRaw is given finished bytes. The expected
             // failure is an argument count, although the outer array has one element as a
             // bundle's arguments do: the nested value is not handed on.
             peer.sendRaw(rawFrame(peer.nextCounter++, peer.desktopToken,
                                   ZSPairedConnection::ReceiveChangeBundleCommand, propertyListBomb(40)));
         },
         -2, "Incorrect argument count"},
    };
    for (const FailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        ConnectionFixture fixture;
        if (c.handshakeFirst)
            fixture.peer->handshake();
        c.script(*fixture.peer);
        ASSERT_TRUE(fixture.waitForDisconnection());
        EXPECT_EQ(fixture.delegate.disconnections, 1);
        EXPECT_EQ(fixture.delegate.lastError.domain(), ZSPairedConnectionErrorDomain);
        EXPECT_EQ(fixture.delegate.lastError.code(), c.code);
        // The note for the overlong command name shows what the log does to such text: the line
        // break becomes a question mark and the tail is cut off with an ellipsis.
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.note))) << log.lines().join(u'\n').toStdString();
        EXPECT_FALSE(fixture.connection->isConnected());
        // The peer sees the connection close.
        EXPECT_TRUE(waitFor([&] { return fixture.peer->socket().state() == QAbstractSocket::UnconnectedState; }, 5000));
    }
}

// A phone that has greeted and replicated one scan, to show that attacks on other connections leave it alone.
struct AuthenticatedPhone {
    // The fatal ASSERT macros of gtest return from the function and cannot be used in a
    // constructor, hence EXPECT throughout.
    AuthenticatedPhone()
    {
        phone.connection->setRemoteToLocalManagedObjectContext(replica);
        phone.peer->handshake();
        phone.peer->send(ZSPairedConnection::CheckpointDidChangeCommand, {QStringLiteral("C1")});
        const auto request = phone.peer->receiveCommand(ZSPairedConnection::RequestChangeBundleCommand);
        EXPECT_TRUE(request.has_value());
        EXPECT_EQ(request.value_or(ZSPairedConnectionPayload()).arguments, QVariantList{QStringLiteral("")});
        // The bundle names no base checkpoint, so it is a complete one. It inserts one scan and
        // sets the replica's head to C1, the state that expectUnaffected compares with.
        phone.peer->send(ZSPairedConnection::ReceiveChangeBundleCommand,
                         {QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("C1")},
                                      {ZSChangeBundle::InsertedAndUpdatedAttributeDictionariesByEntityNameKey,
                                       QVariantMap{{QStringLiteral("Scan"),
                                                    QVariantList{QVariantMap{{QStringLiteral("uuidString"), scanUuid},
                                                                             {QStringLiteral("mediumNumericIdentifier"),
                                                                              QStringLiteral("9780306406157")}}}}}}}});
        EXPECT_TRUE(waitFor([&] { return replica->latestCheckpointUuidString() == QStringLiteral("C1"); }, 5000));
        EXPECT_FALSE(phone.connection->waitingToReceiveChangeBundle());
    }

    // The phone is still heard, and the replica holds what it held.
    void expectUnaffected(const QString &nameToSend)
    {
        // Pass a name the phone has not sent before: if remoteName already had this value, the
        // wait would succeed without the frame being read.
        phone.peer->send(ZSPairedConnection::SetNameCommand, {nameToSend});
        EXPECT_TRUE(waitFor([&] { return phone.connection->remoteName() == nameToSend; }, 5000));
        EXPECT_TRUE(phone.connection->isConnected());
        EXPECT_EQ(phone.delegate.disconnections, 0);
        EXPECT_EQ(replica->latestCheckpointUuidString(), QStringLiteral("C1"));
        const auto scans = testing_support::fetchObjects(*replica, QStringLiteral("Scan"));
        ASSERT_EQ(scans.size(), 1);
        EXPECT_EQ(scans.first()->valueForKey(QStringLiteral("uuidString")).toString(), scanUuid);
        EXPECT_EQ(testing_support::fetchObjects(*replica, QStringLiteral("ChangeCheckpoint")).size(), 1);
    }

    const QString scanUuid = QStringLiteral("5A1E0000-0000-4000-8000-000000000001");
    // The replica's store is made in this folder, so folder is declared before replica. On
    // destruction the connection goes first, then the replica, then the folder.
    QTemporaryDir folder;
    std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> replica =
        makeScannerContext<ZSReadOnlyReplicatedManagedObjectContext>(folder, QStringLiteral("scans"));
    ConnectionFixture phone;
};

TEST(ZSPairedConnection, ThousandRandomFramesEachEndTheirConnection)
{
    AuthenticatedPhone phone;
    QRandomGenerator random(7);
    const auto randomBytes = [&](qsizetype count) {
        QByteArray bytes(count, Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        return bytes;
    };
    for (int i = 0; i < 1000; ++i) {
        ConnectionFixture attacker;
        attacker.connection->setRemoteToLocalManagedObjectContext(phone.replica);
        // Every tenth attacker knows the code and has greeted; its random frame still fails.
        if (i % 10 == 0)
            attacker.peer->handshake();
        // A plausible length, so the frame is read whole and reaches the checks.
        const QByteArray body = randomBytes(random.bounded(1, 2000));
        // The upper bound is exclusive, so bodies have 1 to 1999 bytes, and the length field tells
        // the truth. The 32 random bytes stand where the signature belongs; a match by chance is
        // out of the question.
        attacker.peer->sendRaw(randomBytes(32) + ZSPairedConnectionPayload::dataFromUint(quint32(body.size())) + body);
        ASSERT_TRUE(attacker.waitForDisconnection()) << i;
        ASSERT_EQ(attacker.delegate.lastError.code(), -1) << i;
    }
    phone.expectUnaffected(QStringLiteral("Still here"));
}

TEST(ZSPairedConnection, AnAttackOnOneConnectionLeavesTheAuthenticatedOneAndTheReplicaAlone)
{
    AuthenticatedPhone phone;
    const std::function<void(ScriptedPeer &)> attacks[] = {
        [](ScriptedPeer &peer) {
            // Signed with a guessed code.
            const auto payload = ZSPairedConnectionPayload::payloadDataWithCounter(
                0, {}, ZSPairedConnection::ReceiveChangeBundleCommand, {QVariantMap{}});
            peer.sendRaw(ZSPairedConnectionFrame::frameDataForPayload(*payload, "9912000000000"));
        },
        [](ScriptedPeer &peer) {
            // Knows the code: a replayed first frame of the phone, then a bomb.
            peer.handshake();
            peer.send(ZSPairedConnection::SetNameCommand, {QStringLiteral("x")}, 0);
        },
        [](ScriptedPeer &peer) {
            peer.handshake();
            peer.sendRaw(rawFrame(peer.nextCounter++, peer.desktopToken, ZSPairedConnection::ReceiveChangeBundleCommand,
                                  propertyListBomb(40)));
        },
        [](ScriptedPeer &peer) { peer.sendRaw(QByteArray(32, 's') + QByteArray::fromHex("ffffffff")); },
        [](ScriptedPeer &peer) {
            // A bundle trying to replace the replica's scan with a checkpoint of its own.
            peer.handshake();
            // The deletion list holds a number where UUID strings belong, and the bundle names
            // EVIL as current. Neither may take hold: the closing check wants C1 and the one scan.
            peer.send(ZSPairedConnection::ReceiveChangeBundleCommand,
                      {QVariantMap{{ZSChangeBundle::CurrentCheckpointUuidStringKey, QStringLiteral("EVIL")},
                                   {ZSChangeBundle::DeletedUuidStringsByEntityNameKey,
                                    QVariantMap{{QStringLiteral("Scan"), QVariantList{qint64(1)}}}}}});
            // Hanging up here means the wait for a disconnection does not depend on how the bundle
            // is answered. Qt writes out pending data before it closes the socket, so the bundle
            // still goes out.
            peer.socket().disconnectFromHost();
        },
    };
    for (const auto &attack : attacks) {
        ConnectionFixture attacker;
        attacker.connection->setRemoteToLocalManagedObjectContext(phone.replica);
        attack(*attacker.peer);
        ASSERT_TRUE(attacker.waitForDisconnection());
    }
    phone.expectUnaffected(QStringLiteral("Still here"));
}

TEST(ZSPairedConnection, RequestsEverythingWhileTheReplicaIsEmpty)
{
    QTemporaryDir folder;
    const auto replica = makeScannerContext<ZSReadOnlyReplicatedManagedObjectContext>(folder, QStringLiteral("scans"));
    ConnectionFixture fixture;
    fixture.connection->setRemoteToLocalManagedObjectContext(replica);
    // Called before the handshake: the waiting flag is set at once, while the request itself is
    // held back until the peer has greeted.
    fixture.connection->requestChangeBundleIfNecessary();
    EXPECT_TRUE(fixture.connection->waitingToReceiveChangeBundle());
    // Asked once only while the answer is awaited.
    fixture.connection->requestChangeBundleIfNecessary();
    fixture.peer->handshake();
    const auto request = fixture.peer->receive();
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->command, ZSPairedConnection::RequestChangeBundleCommand);
    EXPECT_EQ(request->arguments, QVariantList{QStringLiteral("")});
    EXPECT_FALSE(fixture.peer->receive(300).has_value());
}

TEST(ZSPairedConnection, AnnouncesEveryNewCheckpointOfTheLocalStore)
{
    QTemporaryDir folder;
    const auto results = makeScannerContext<ZSReplicatingManagedObjectContext>(folder, QStringLiteral("results"));
    const auto insertResult = [&] {
        results->insertNewObjectForEntityForName(ZSManagedDesktopResult::entityName());
        testing_support::saveContext(*results);
        return results->latestCheckpointUuidString();
    };
    // This checkpoint exists before the connection does, so its announcement comes from attaching
    // the store, not from observing a save.
    const QString first = insertResult();
    ConnectionFixture fixture;
    fixture.connection->setLocalToRemoteManagedObjectContext(results);
    fixture.peer->handshake();
    auto announcement = fixture.peer->receive();
    ASSERT_TRUE(announcement.has_value());
    EXPECT_EQ(announcement->command, ZSPairedConnection::CheckpointDidChangeCommand);
    EXPECT_EQ(announcement->arguments, QVariantList{first});

    const QString second = insertResult();
    announcement = fixture.peer->receive();
    ASSERT_TRUE(announcement.has_value());
    EXPECT_EQ(announcement->arguments, QVariantList{second});

    // The peer asks for what it lacks and gets it.
    fixture.peer->send(ZSPairedConnection::RequestChangeBundleCommand, {first});
    const auto bundle = fixture.peer->receiveCommand(ZSPairedConnection::ReceiveChangeBundleCommand);
    ASSERT_TRUE(bundle.has_value());
    const QVariantMap answer = bundle->arguments.value(0).toMap();
    EXPECT_EQ(answer.value(ZSChangeBundle::BaseCheckpointUuidStringKey).toString(), first);
    EXPECT_EQ(answer.value(ZSChangeBundle::CurrentCheckpointUuidStringKey).toString(), second);
}

TEST(ZSPairedConnection, DropsAPeerThatNeverGreets)
{
    ConnectionFixture fixture;
    // The fixture has already started the connection, so the new limit has to take effect on a
    // running one.
    fixture.connection->setHandshakeTimeout(std::chrono::milliseconds(100));
    ASSERT_TRUE(fixture.waitForDisconnection());
    EXPECT_EQ(fixture.delegate.lastError.code(), -1);

    ConnectionFixture greeted;
    greeted.connection->setHandshakeTimeout(std::chrono::milliseconds(100));
    greeted.peer->handshake();
    QTest::qWait(250);
    EXPECT_TRUE(greeted.connection->isConnected());
}

TEST(ZSPairedConnection, EndingWithoutAFaultReportsNoError)
{
    {
        ConnectionFixture fixture;
        fixture.peer->handshake();
        fixture.connection->disconnect();
        // No waiting here: disconnect() tells the delegate before it returns. The second call
        // below must not report again.
        EXPECT_EQ(fixture.delegate.disconnections, 1);
        EXPECT_TRUE(fixture.delegate.lastError.isNull());
        EXPECT_FALSE(fixture.connection->isConnected());
        fixture.connection->disconnect();
        EXPECT_EQ(fixture.delegate.disconnections, 1);
    }
    {
        ConnectionFixture fixture;
        fixture.peer->handshake();
        fixture.peer->socket().disconnectFromHost();
        ASSERT_TRUE(fixture.waitForDisconnection());
        EXPECT_TRUE(fixture.delegate.lastError.isNull());
    }
}

// held is the test's own strong reference, so resetting it in the callback can destroy the
// connection while that connection is still calling the delegate. ConnectionFixture cannot serve
// here, as it keeps a reference of its own.
TEST(ZSPairedConnection, TheDelegateMayReleaseTheConnectionWhenTold)
{
    struct ReleasingDelegate : ZSPairedConnectionDelegate {
        void pairedConnectionDidDisconnectWithError(ZSPairedConnection &, const foundation::Error &error) override
        {
            // The error comes by reference, so its code is copied before the reset, after which
            // the reference may no longer hold.
            code = error.code();
            held.reset();
        }
        std::shared_ptr<ZSPairedConnection> held;
        qint64 code = 0;
    } delegate;
    auto [accepted, client] = loopbackSocketPair();
    delegate.held = ZSPairedConnection::initWithConnectedSocket(accepted, testPairingCode());
    delegate.held->setDelegate(&delegate);
    ScriptedPeer peer(std::move(client));
    // The first 32 bytes are taken as the signature and the next 4 as a length of 0; 4 bytes are
    // left over, and a further frame follows. Input is thus still waiting when the first frame
    // fails and the connection is released.
    peer.sendRaw(QByteArray(36, '\0') + QByteArray(4, '\0'));
    peer.send(ZSPairedConnection::SetNameCommand, {QStringLiteral("x")});
    ASSERT_TRUE(waitFor([&] { return !delegate.held; }, 5000));
    EXPECT_EQ(delegate.code, -1);
    // Gives events left behind by the released connection time to run, where a late use of it
    // could show.
    QTest::qWait(50);
}

} // namespace
