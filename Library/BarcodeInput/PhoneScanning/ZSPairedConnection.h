#pragma once

#include "Error.h"
#include "KeyValueObject.h"
#include "NotificationCenter.h"
#include "SerialQueue.h"
#include "ZSPairedConnectionFrame.h"
#include "ZSPairingCode.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariantList>

#include <chrono>
#include <limits>
#include <memory>
#include <optional>

class QAbstractSocket;
class QTimer;
class ZSPairedConnection;
class ZSReadOnlyReplicatedManagedObjectContext;
class ZSReplicatingManagedObjectContext;

inline const QString ZSPairedConnectionErrorDomain = QStringLiteral("ZSPairedConnectionErrorDomain");
enum ZSPairedConnectionErrorCode : qint64 {
    // The peer failed authentication or sequencing.
    ZSPairedConnectionAuthenticationError = -1,
    // A command was unknown or malformed.
    ZSPairedConnectionCommandError = -2,
};

class ZSPairedConnectionDelegate {
public:
    virtual ~ZSPairedConnectionDelegate() = default;
    // A null error when the peer went away or the owner disconnected. The delegate may drop the connection here.
    virtual void pairedConnectionDidDisconnectWithError(ZSPairedConnection & /*connection*/,
                                                        const foundation::Error & /*error*/)
    {}
};

// The authenticated command channel to one paired companion phone over a TCP connection the phone opened. Every
// frame is signed with the pairing code and carries a per-direction counter and the token its receiver asked for
// in its greeting; commands drive replication both ways: the phone's scans into the replica, the desktop's
// results back on the phone's requests. This end greets only once the peer's greeting has verified, so a stranger
// gets nothing signed with the code to test guesses against. Any failure ends the connection for good.
// Observable keys: "remoteName", "waitingToReceiveChangeBundle", "isConnected", "isAuthenticated".
// Held by its owner (the per-phone scanner) through std::shared_ptr; main thread only. Signing and compressing run
// on one serial queue, checking and inflating on another.
class ZSPairedConnection : public foundation::KeyValueObject, public std::enable_shared_from_this<ZSPairedConnection> {
    struct Passkey {};

public:
    static inline const QString GreetingCommand = QStringLiteral("greetingsFromVersion:pleaseUseToken:");
    static inline const QString SetNameCommand = QStringLiteral("setName:");
    static inline const QString CheckpointDidChangeCommand =
        QStringLiteral("replicatingContextCheckpointUuidDidChange:");
    static inline const QString RequestChangeBundleCommand = QStringLiteral("requestChangeBundleSinceCheckpoint:");
    static inline const QString ReceiveChangeBundleCommand = QStringLiteral("receiveChangeBundle:");
    static constexpr qint64 ProtocolVersion = 1;
    static constexpr qsizetype TokenLength = 32;
    static constexpr qsizetype MaximumRemoteTokenLength = 256;
    // A peer that has not greeted by then is dropped, so silent connections do not pile up.
    static constexpr std::chrono::milliseconds DefaultHandshakeTimeout{30000};

    // Takes the connected socket (made a child of nothing; the connection deletes it).
    static std::shared_ptr<ZSPairedConnection> initWithConnectedSocket(QAbstractSocket *socket,
                                                                       const ZSPairingCode &pairingCode);
    ZSPairedConnection(Passkey, QAbstractSocket *socket, const ZSPairingCode &pairingCode);
    ~ZSPairedConnection() override;

    const ZSPairingCode &pairingCode() const { return m_pairingCode; }
    bool isConnected() const { return m_socket != nullptr; }
    // Whether the peer's greeting has verified: it knows the code.
    bool isAuthenticated() const { return m_remoteToken.has_value(); }
    // The peer's address as text; empty once disconnected.
    QString peerAddress() const;
    // Ends the connection without an error.
    void disconnect();
    // Restarts the wait for the peer's greeting with another length; nothing once it has greeted.
    void setHandshakeTimeout(std::chrono::milliseconds timeout);

    void setDelegate(ZSPairedConnectionDelegate *delegate) { m_delegate = delegate; }
    const QString &localName() const { return m_localName; }
    // Sends "setName:" when the name changes.
    void setLocalName(const QString &name);
    const QString &remoteName() const { return m_remoteName; }
    bool waitingToReceiveChangeBundle() const { return m_waitingToReceiveChangeBundle; }

    const std::shared_ptr<ZSReplicatingManagedObjectContext> &localToRemoteManagedObjectContext() const
    {
        return m_localToRemoteContext;
    }
    // Announces the context's latest checkpoint now and after every save.
    void setLocalToRemoteManagedObjectContext(const std::shared_ptr<ZSReplicatingManagedObjectContext> &context);
    const std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> &remoteToLocalManagedObjectContext() const
    {
        return m_remoteToLocalContext;
    }
    // Nothing is requested until the peer announces a checkpoint newer than the replica's latest.
    void setRemoteToLocalManagedObjectContext(const std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> &context);

    // Asks for a change bundle unless one is awaited or the replica holds the peer's latest checkpoint.
    void requestChangeBundleIfNecessary();

    // Commands other than the greeting wait until the peer has greeted.
    void sendCommand(const QString &command, const QVariantList &arguments);
    void sendCommandsWaitingOnRemoteToken();
    void handleCommand(const QString &command, const QVariantList &arguments);
    // Ends the connection; the delegate hears of an error with the code unless the code is
    // std::numeric_limits<qint64>::max(). The note goes to the log only.
    void disconnectWithProtocolError(qint64 code, const QString &debugNote);

    QVariant valueForKey(const QString &key) const override;

private:
    void readAvailableFrames();
    void frameDecoded(const ZSPairedConnectionFrame::DecodedFrame &decoded, qsizetype frameSize);
    void handleGreeting(const QByteArray &remoteToken);
    void sendGreeting();
    void announceLocalCheckpoint();
    void setRemoteName(const QString &name);
    void setWaitingToReceiveChangeBundle(bool waiting);
    // Drops the socket and tells the delegate, which may release this connection.
    void socketDidDisconnect(const foundation::Error &error);

    foundation::SerialQueue m_requestEncodeQueue;
    foundation::SerialQueue m_responseDecodeQueue;
    QList<std::pair<QString, QVariantList>> m_commandsWaitingOnRemoteToken;
    QString m_lastKnownRemoteCheckpointUuid;
    quint32 m_commandCounter = 0;
    QByteArray m_token;
    std::optional<QByteArray> m_remoteToken;
    quint32 m_nextRemoteCommandCounter = 0;
    bool m_greetingSent = false;
    bool m_refusingFrames = false;
    bool m_waitingToReceiveChangeBundle = false;
    ZSPairedConnectionDelegate *m_delegate = nullptr;
    QString m_localName;
    std::shared_ptr<ZSReplicatingManagedObjectContext> m_localToRemoteContext;
    foundation::NotificationCenter::Token m_localContextDidSaveObserver = 0;
    ZSPairingCode m_pairingCode;
    QByteArray m_key;
    QString m_remoteName;
    QPointer<QAbstractSocket> m_socket;
    std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> m_remoteToLocalContext;
    ZSPairedConnectionFrameReader m_reader;
    std::unique_ptr<QTimer> m_handshakeTimer;
    // Received bytes handed to the decode queue and not yet back: reading pauses above a bound, so a peer
    // cannot pile up frames faster than they are checked.
    qsizetype m_bytesBeingDecoded = 0;
};
