/*
 * Runs one end of an authenticated command link over a connected socket and uses it to keep two
 * stores in step. Incoming bytes are cut into frames, checked and decoded on a queue, then handled
 * on the main thread by frameDecoded and handleCommand; outgoing commands are numbered on the main
 * thread, signed on another queue and written back on the main thread. Commands wait until the
 * peer's greeting has delivered its token. After that, checkpoint announcements lead to requests,
 * and requests to change bundles. Every ending passes through socketDidDisconnect, except
 * destruction of the object itself.
 */
#include "ZSPairedConnection.h"

#include "Dispatch.h"
#include "Exception.h"
#include "ManagedObjectContext.h"
#include "PropertyList.h"
#include "SystemLog.h"
#include "ZSLoggableText.h"
#include "ZSReadOnlyReplicatedManagedObjectContext.h"
#include "ZSReplicatingManagedObjectContext.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QHostAddress>

#include <array>

namespace {

// Marks a wanted disconnect: disconnectWithProtocolError then logs nothing and hands the delegate
// an empty error.
constexpr qint64 NoError = std::numeric_limits<qint64>::max();
constexpr qsizetype ReadChunkLength = 64 * 1024;
// Room for a few frames of the largest size while they are checked; past it the socket's buffer fills and the
// peer's sending stalls.
constexpr qsizetype MaximumBytesBeingDecoded = qsizetype(ZSPairedConnectionFrame::MaximumCompressedLength) * 2;
// 1 << 20 is 1048576 bytes. With a limit set, Qt stops reading from the system once the buffer is
// full, which is what lets a paused reader slow the peer down.
constexpr qint64 SocketReadBufferLength = qint64(1) << 20;

const QString remoteNameKey = QStringLiteral("remoteName");
const QString waitingKey = QStringLiteral("waitingToReceiveChangeBundle");
const QString isConnectedKey = QStringLiteral("isConnected");
const QString isAuthenticatedKey = QStringLiteral("isAuthenticated");

// The argument classes of each command; a "number" is any numeric property-list value.
enum class ArgumentClass { Number, Data, String, Dictionary };

// Also the list of accepted commands: handleCommand refuses a name that isn't a key here. Each
// list must be as long as the number of colons in its command's name, because handleCommand checks
// the argument count against the colons and then indexes this list.
const QHash<QString, QList<ArgumentClass>> &argumentClassesByCommand()
{
    static const QHash<QString, QList<ArgumentClass>> classes{
        {ZSPairedConnection::GreetingCommand, {ArgumentClass::Number, ArgumentClass::Data}},
        {ZSPairedConnection::SetNameCommand, {ArgumentClass::String}},
        {ZSPairedConnection::CheckpointDidChangeCommand, {ArgumentClass::String}},
        {ZSPairedConnection::RequestChangeBundleCommand, {ArgumentClass::String}},
        {ZSPairedConnection::ReceiveChangeBundleCommand, {ArgumentClass::Dictionary}},
    };
    return classes;
}

bool hasClass(const QVariant &value, ArgumentClass argumentClass)
{
    using foundation::PropertyListType;
    const PropertyListType type = foundation::propertyListType(value);
    switch (argumentClass) {
    case ArgumentClass::Number:
        return type == PropertyListType::Integer || type == PropertyListType::Real || type == PropertyListType::Boolean;
    case ArgumentClass::Data:
        return type == PropertyListType::Data;
    case ArgumentClass::String:
        return type == PropertyListType::String;
    case ArgumentClass::Dictionary:
        return type == PropertyListType::Dictionary;
    }
    return false;
}

QByteArray randomToken()
{
    // The token is filled in 32-bit words, so TokenLength must be a multiple of 4; otherwise the
    // array would be shorter than the bytes copied from it.
    std::array<quint32, ZSPairedConnection::TokenLength / sizeof(quint32)> words;
    // The system generator draws on the operating system's random source rather than on a seeded
    // sequence, so tokens can't be predicted from earlier ones.
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char *>(words.data()), ZSPairedConnection::TokenLength);
}

} // namespace

// The signal handlers are connected here and not in the constructor because they need a weak
// pointer, which exists only once a shared_ptr owns the object. They hold it weakly, so a live
// socket or timer doesn't keep the connection alive.
std::shared_ptr<ZSPairedConnection> ZSPairedConnection::initWithConnectedSocket(QAbstractSocket *socket,
                                                                                const ZSPairingCode &pairingCode)
{
    auto connection = std::make_shared<ZSPairedConnection>(Passkey{}, socket, pairingCode);
    const std::weak_ptr<ZSPairedConnection> weak = connection;
    QObject::connect(socket, &QAbstractSocket::readyRead, socket, [weak] {
        if (const auto self = weak.lock())
            self->readAvailableFrames();
    });
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, [weak] {
        if (const auto self = weak.lock())
            self->socketDidDisconnect({});
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [weak, socket] {
        // An error that leaves the socket connected doesn't end the link. Other errors do, and if
        // disconnected is emitted as well, the second call finds no socket and returns.
        if (socket->state() == QAbstractSocket::ConnectedState)
            return;
        if (const auto self = weak.lock())
            self->socketDidDisconnect({});
    });
    connection->m_handshakeTimer = std::make_unique<QTimer>();
    connection->m_handshakeTimer->setSingleShot(true);
    QObject::connect(connection->m_handshakeTimer.get(), &QTimer::timeout, [weak] {
        if (const auto self = weak.lock())
            self->disconnectWithProtocolError(ZSPairedConnectionAuthenticationError,
                                              QStringLiteral("No greeting in time"));
    });
    connection->setHandshakeTimeout(DefaultHandshakeTimeout);
    // The socket may have dropped, or received bytes, before the handlers were connected, and
    // those signals won't come again. Both cases are caught up with here.
    if (socket->state() != QAbstractSocket::ConnectedState)
        connection->socketDidDisconnect({});
    else
        connection->readAvailableFrames();
    return connection;
}

ZSPairedConnection::ZSPairedConnection(Passkey, QAbstractSocket *socket, const ZSPairingCode &pairingCode)
    : m_requestEncodeQueue(QStringLiteral("com.bramblykestrane.paired-connection.request")),
      m_responseDecodeQueue(QStringLiteral("com.bramblykestrane.paired-connection.response")), m_token(randomToken()),
      m_pairingCode(pairingCode), m_key(pairingCode.codeString().toLatin1()), m_socket(socket)
{
    // The connection owns the socket from here on. Without this, the death of the former parent
    // would delete the socket and leave m_socket dangling.
    socket->setParent(nullptr);
    socket->setReadBufferSize(SocketReadBufferLength);
}

ZSPairedConnection::~ZSPairedConnection()
{
    foundation::NotificationCenter::defaultCenter().removeObserver(m_localContextDidSaveObserver);
    if (m_socket) {
        // Signals are cut before abort, which can emit disconnected, so no handler runs during
        // destruction. The delegate isn't told in this case.
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        m_socket->abort();
        m_socket->deleteLater();
    }
}

QString ZSPairedConnection::peerAddress() const
{
    return m_socket ? m_socket->peerAddress().toString() : QString();
}

void ZSPairedConnection::disconnect()
{
    disconnectWithProtocolError(NoError, QStringLiteral("disconnect"));
}

void ZSPairedConnection::setHandshakeTimeout(std::chrono::milliseconds timeout)
{
    // Calling this again restarts the countdown with the new time. Once the peer has greeted there
    // is nothing left to wait for, and a restarted timer would end a working connection.
    if (!isAuthenticated() && m_socket)
        m_handshakeTimer->start(timeout);
}

void ZSPairedConnection::setLocalName(const QString &name)
{
    if (name == m_localName)
        return;
    m_localName = name;
    sendCommand(SetNameCommand, {name});
}

void ZSPairedConnection::setRemoteName(const QString &name)
{
    changeValueIfDifferent(remoteNameKey, m_remoteName, name);
}

void ZSPairedConnection::setWaitingToReceiveChangeBundle(bool waiting)
{
    changeValueIfDifferent(waitingKey, m_waitingToReceiveChangeBundle, waiting);
}

void ZSPairedConnection::setLocalToRemoteManagedObjectContext(
    const std::shared_ptr<ZSReplicatingManagedObjectContext> &context)
{
    if (context == m_localToRemoteContext)
        return;
    auto &center = foundation::NotificationCenter::defaultCenter();
    // The stored identifier is set to 0 as the old observer is removed, so the destructor doesn't
    // remove it a second time when no new context follows.
    center.removeObserver(std::exchange(m_localContextDidSaveObserver, 0));
    m_localToRemoteContext = context;
    if (!context)
        return;
    const std::weak_ptr<ZSPairedConnection> weak = weak_from_this();
    m_localContextDidSaveObserver = center.addObserver(
        coredata::ManagedObjectContextDidSaveNotification,
        static_cast<const coredata::ManagedObjectContext *>(context.get()), [weak](const foundation::Notification &) {
            // The announcement is put off to a later main-thread turn, so it runs outside the save
            // that posted the notification and on the thread that owns the connection's state.
            foundation::dispatchAsyncMain([weak] {
                if (const auto self = weak.lock())
                    self->announceLocalCheckpoint();
            });
        });
    // The peer has to learn of changes saved before this context was set, not just of the next
    // save.
    announceLocalCheckpoint();
}

void ZSPairedConnection::announceLocalCheckpoint()
{
    if (!m_localToRemoteContext)
        return;
    const QString uuid = m_localToRemoteContext->latestCheckpointUuidString();
    if (!uuid.isEmpty())
        sendCommand(CheckpointDidChangeCommand, {uuid});
}

void ZSPairedConnection::setRemoteToLocalManagedObjectContext(
    const std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> &context)
{
    if (context == m_remoteToLocalContext)
        return;
    m_remoteToLocalContext = context;
    // Starts from the replica's own checkpoint, so a replica that already has one asks for nothing
    // until the peer announces a different one.
    m_lastKnownRemoteCheckpointUuid = context ? context->latestCheckpointUuidString() : QString();
}

// Keeps at most one request under way, with the waiting flag as the guard. An empty replica asks
// even if no checkpoint was announced; otherwise a request goes out only when the replica's latest
// differs from the last one announced.
void ZSPairedConnection::requestChangeBundleIfNecessary()
{
    if (m_waitingToReceiveChangeBundle || !m_remoteToLocalContext)
        return;
    const QString latest = m_remoteToLocalContext->latestCheckpointUuidString();
    if (!latest.isEmpty() && latest == m_lastKnownRemoteCheckpointUuid)
        return;
    setWaitingToReceiveChangeBundle(true);
    sendCommand(RequestChangeBundleCommand, {latest.isEmpty() ? QStringLiteral("") : latest});
}

void ZSPairedConnection::sendCommand(const QString &command, const QVariantList &arguments)
{
    if (!m_socket)
        return;
    const bool isGreeting = command == GreetingCommand;
    // The greeting is dropped rather than queued here; handleGreeting sends it after storing the
    // peer's token. Other commands are kept in order for sendCommandsWaitingOnRemoteToken.
    if (!m_remoteToken) {
        // This end greets only in answer to the peer's verified greeting.
        if (!isGreeting)
            m_commandsWaitingOnRemoteToken.append({command, arguments});
        return;
    }
    // A greeting carries an empty token, which matches frameDecoded, where it is the one command
    // exempt from the token check.
    const auto payload = ZSPairedConnectionPayload::payloadDataWithCounter(
        m_commandCounter, isGreeting ? QByteArray() : *m_remoteToken, command, arguments);
    if (!payload) {
        foundation::logToSystem(QStringLiteral("Couldn't encode the arguments of %1").arg(command));
        return;
    }
    // Counted only after the payload was encoded. If a failed command used up a number, the next
    // one would leave a gap, and a receiver that checks as frameDecoded does would end the
    // connection.
    ++m_commandCounter;
    // The queue works on copies of the key and payload and touches no member. Frames must reach
    // the socket in counter order, so a change to this hand-over must keep the order of the calls.
    m_requestEncodeQueue.dispatchAsync([weak = weak_from_this(), key = m_key, payload = *payload] {
        QByteArray frame = ZSPairedConnectionFrame::frameDataForPayload(payload, key);
        foundation::dispatchAsyncMain([weak, frame = std::move(frame)] {
            const auto self = weak.lock();
            if (self && self->m_socket)
                self->m_socket->write(frame);
        });
    });
}

void ZSPairedConnection::sendCommandsWaitingOnRemoteToken()
{
    // The peer's token must be set before this runs, or sendCommand would put the commands back in
    // the list. Taking the list out first keeps the loop clear of the member while it sends.
    const auto waiting = std::exchange(m_commandsWaitingOnRemoteToken, {});
    for (const auto &[command, arguments] : waiting)
        sendCommand(command, arguments);
}

void ZSPairedConnection::sendGreeting()
{
    // Set before sending, so a repeated greeting from the peer isn't answered with a second one.
    m_greetingSent = true;
    sendCommand(GreetingCommand, {ProtocolVersion, m_token});
}

void ZSPairedConnection::readAvailableFrames()
{
    // Ending the connection calls the delegate, which may let go of the last reference while this
    // loop still runs.
    const auto keepAlive = shared_from_this();
    while (m_socket) {
        ZSPairedConnectionFrameReader::Frame frame;
        switch (m_reader.takeFrame(&frame)) {
        case ZSPairedConnectionFrameReader::Status::FrameReady: {
            // Read before the frame is moved into the lambda. The same number travels with the
            // frame, so frameDecoded subtracts exactly what was added here.
            const qsizetype size = frame.compressedPayload.size();
            m_bytesBeingDecoded += size;
            m_responseDecodeQueue.dispatchAsync([weak = weak_from_this(), key = m_key, frame = std::move(frame), size] {
                auto decoded = ZSPairedConnectionFrame::decodeFrame(frame.signature, frame.compressedPayload, key);
                foundation::dispatchAsyncMain([weak, decoded = std::move(decoded), size] {
                    if (const auto self = weak.lock())
                        self->frameDecoded(decoded, size);
                });
            });
            break;
        }
        case ZSPairedConnectionFrameReader::Status::FrameTooLong:
            disconnectWithProtocolError(ZSPairedConnectionAuthenticationError,
                                        QStringLiteral("Frame too long (%1 bytes; limit is %2)")
                                            .arg(m_reader.announcedLength())
                                            .arg(ZSPairedConnectionFrame::MaximumCompressedLength));
            return;
        case ZSPairedConnectionFrameReader::Status::NeedMoreBytes: {
            // Checked only when the reader needs more bytes, so frames it already holds are still
            // sent for decoding. Returning leaves the rest in the socket, and frameDecoded resumes
            // the reading as the total falls.
            if (m_bytesBeingDecoded > MaximumBytesBeingDecoded)
                return;
            const QByteArray chunk = m_socket->read(ReadChunkLength);
            // Nothing more has arrived for now; the next readyRead continues with the partial
            // frame still held by the reader.
            if (chunk.isEmpty())
                return;
            m_reader.append(chunk);
            break;
        }
        }
    }
}

void ZSPairedConnection::frameDecoded(const ZSPairedConnectionFrame::DecodedFrame &decoded, qsizetype frameSize)
{
    // The total is lowered before the refusal check, so it stays right for refused frames too.
    m_bytesBeingDecoded -= frameSize;
    // Frames that arrived before the peer went away still count; none after a failure or the owner's disconnect.
    if (m_refusingFrames)
        return;
    const auto keepAlive = shared_from_this();
    using ZSPairedConnectionFrame::DecodeOutcome;
    if (decoded.outcome == DecodeOutcome::InvalidSignature)
        return disconnectWithProtocolError(ZSPairedConnectionAuthenticationError, QStringLiteral("Invalid HMAC"));
    if (decoded.outcome == DecodeOutcome::Unparsable)
        return disconnectWithProtocolError(ZSPairedConnectionAuthenticationError,
                                           QStringLiteral("Couldn't parse response"));
    const ZSPairedConnectionPayload &payload = decoded.payload;
    // The expected number goes up by one per frame, so a repeated, missing or reordered frame ends
    // the connection. If 7 is expected, a second frame numbered 6 fails even though its signature
    // is valid.
    if (payload.counter != m_nextRemoteCommandCounter++)
        return disconnectWithProtocolError(ZSPairedConnectionAuthenticationError,
                                           QStringLiteral("Counter out of sync"));
    // The token was made for this connection alone, so a validly signed command recorded from
    // another connection with the same pairing code is refused here.
    if (payload.command != GreetingCommand && !ZSPairedConnectionFrame::signaturesEqual(payload.token, m_token))
        return disconnectWithProtocolError(ZSPairedConnectionAuthenticationError, QStringLiteral("Invalid token"));
    handleCommand(payload.command, payload.arguments);
    // Reading may have paused while frames were being checked.
    if (m_socket)
        readAvailableFrames();
}

// Acts on a command only after its name, argument count and argument classes have been checked in
// that order. The count check must come before the loop, which indexes the class list by argument
// position.
void ZSPairedConnection::handleCommand(const QString &command, const QVariantList &arguments)
{
    const auto classes = argumentClassesByCommand().constFind(command);
    if (classes == argumentClassesByCommand().cend())
        return disconnectWithProtocolError(ZSPairedConnectionCommandError,
                                           QStringLiteral("unknown command %1").arg(ZS::loggableText(command)));
    if (arguments.size() != command.count(u':'))
        return disconnectWithProtocolError(ZSPairedConnectionCommandError, QStringLiteral("Incorrect argument count"));
    for (qsizetype i = 0; i < arguments.size(); ++i)
        if (!hasClass(arguments.at(i), classes->at(i)))
            return disconnectWithProtocolError(ZSPairedConnectionCommandError, QStringLiteral("Bad types"));

    if (command == GreetingCommand) {
        handleGreeting(arguments.at(1).toByteArray());
    } else if (command == SetNameCommand) {
        setRemoteName(arguments.at(0).toString());
    } else if (command == CheckpointDidChangeCommand) {
        // The announced checkpoint is noted even while a bundle is awaited; the request then goes
        // out when that bundle has arrived.
        m_lastKnownRemoteCheckpointUuid = arguments.at(0).toString();
        requestChangeBundleIfNecessary();
    } else if (command == RequestChangeBundleCommand) {
        if (!m_localToRemoteContext)
            return;
        QVariantMap bundle;
        try {
            // The bundle starts at the checkpoint the peer says it has. A failure is logged and
            // the request goes unanswered, but the connection stays up.
            bundle = m_localToRemoteContext->changeBundleSinceCheckpointUuidString(arguments.at(0).toString());
        } catch (const foundation::Exception &exception) {
            foundation::logToSystem(QStringLiteral("Couldn't make a change bundle: %1").arg(exception.reason()));
            return;
        }
        sendCommand(ReceiveChangeBundleCommand, {bundle});
    } else if (command == ReceiveChangeBundleCommand) {
        // Must be cleared before the call below, which returns at once while the flag is set.
        setWaitingToReceiveChangeBundle(false);
        if (m_remoteToLocalContext && !m_remoteToLocalContext->applyChangeBundle(arguments.at(0).toMap()))
            foundation::logToSystem(QStringLiteral("Remote-to-local context %1 failed to apply change bundle")
                                        .arg(quintptr(m_remoteToLocalContext.get()), 0, 16));
        // The peer may have saved again meanwhile. If B's bundle was requested and C was announced
        // on the way, the replica now stands at B, differs from C and asks again; once both are
        // equal, the exchange rests.
        requestChangeBundleIfNecessary();
    }
}

void ZSPairedConnection::handleGreeting(const QByteArray &remoteToken)
{
    // Receiving this end's own token means its greeting came back to it, which would let a party
    // without the pairing code appear to have answered.
    if (ZSPairedConnectionFrame::signaturesEqual(remoteToken, m_token))
        return disconnectWithProtocolError(ZSPairedConnectionAuthenticationError,
                                           QStringLiteral("Duplicate token not allowed!"));
    if (remoteToken.size() > MaximumRemoteTokenLength)
        return disconnectWithProtocolError(ZSPairedConnectionAuthenticationError,
                                           QStringLiteral("Remote token too long (%1 bytes; limit is %2)")
                                               .arg(remoteToken.size())
                                               .arg(MaximumRemoteTokenLength));
    // Observers hear of the change only at the first greeting. A later one still replaces the
    // token but isn't announced as a new authentication.
    const bool wasAuthenticated = isAuthenticated();
    if (!wasAuthenticated)
        willChangeValueForKey(isAuthenticatedKey);
    m_remoteToken = remoteToken;
    m_handshakeTimer->stop();
    if (!wasAuthenticated)
        didChangeValueForKey(isAuthenticatedKey);
    // The greeting goes ahead of the waiting commands, so the peer has this end's token before any
    // other command reaches it.
    if (!m_greetingSent)
        sendGreeting();
    sendCommandsWaitingOnRemoteToken();
}

void ZSPairedConnection::disconnectWithProtocolError(qint64 code, const QString &debugNote)
{
    if (!foundation::isMainThread()) {
        foundation::dispatchAsyncMain([weak = weak_from_this(), code, debugNote] {
            if (const auto self = weak.lock())
                self->disconnectWithProtocolError(code, debugNote);
        });
        return;
    }
    // Set even when the socket is already gone, so frames still being decoded are dropped. A peer
    // that merely hangs up goes straight to socketDidDisconnect and leaves this unset, which is
    // why its last frames are still handled.
    m_refusingFrames = true;
    if (!m_socket)
        return;
    foundation::Error error;
    if (code != NoError) {
        foundation::logToSystem(QStringLiteral("Paired connection with %1 ended: %2").arg(peerAddress(), debugNote));
        error = foundation::Error(ZSPairedConnectionErrorDomain, code);
    }
    socketDidDisconnect(error);
}

void ZSPairedConnection::socketDidDisconnect(const foundation::Error &error)
{
    // A null socket means the end was already handled, so the delegate hears of it once whichever
    // of the several paths comes first.
    if (!m_socket)
        return;
    const auto keepAlive = shared_from_this();
    QAbstractSocket *socket = m_socket;
    // Handlers are removed before abort, whose disconnected signal would otherwise call back into
    // this method while m_socket is still set.
    QObject::disconnect(socket, nullptr, nullptr, nullptr);
    socket->abort();
    // Possibly inside one of the socket's own signals.
    socket->deleteLater();
    willChangeValueForKey(isConnectedKey);
    m_socket = nullptr;
    didChangeValueForKey(isConnectedKey);
    m_commandsWaitingOnRemoteToken.clear();
    m_handshakeTimer->stop();
    // Told last, when the socket is cleared and the timer stopped, so the delegate sees the final
    // state and may drop its reference; keepAlive holds the object until the return.
    if (m_delegate)
        m_delegate->pairedConnectionDidDisconnectWithError(*this, error);
}

// Lets observers read by name the properties whose changes are announced under these keys. A new
// observable property needs a branch here, or the lookup falls through to the base class.
QVariant ZSPairedConnection::valueForKey(const QString &key) const
{
    if (key == remoteNameKey)
        return m_remoteName;
    if (key == waitingKey)
        return m_waitingToReceiveChangeBundle;
    if (key == isConnectedKey)
        return isConnected();
    if (key == isAuthenticatedKey)
        return isAuthenticated();
    if (key == QStringLiteral("localName"))
        return m_localName;
    return foundation::KeyValueObject::valueForKey(key);
}
