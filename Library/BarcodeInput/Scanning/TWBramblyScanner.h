#pragma once

#include "KeyValueObject.h"
#include "NotificationCenter.h"
#include "TCPServer.h"
#include "ZSHandshakeThrottle.h"
#include "ZSPairedConnection.h"
#include "ZSPairingCode.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

class LibraryDocument;
class TWLibraryManagedObjectContext;
class TWManagedMediaCreationReason;
class TWManagedPhysicalMedium;
class ZSManagedDesktopResult;
class ZSReadOnlyReplicatedManagedObjectContext;
class ZSReplicatingManagedObjectContext;

namespace coredata {
class ManagedObjectContext;
}
namespace foundation {
class Timer;
}
namespace servicedirectory {
class Registration;
class ServiceDirectory;
} // namespace servicedirectory

// The values of ZSManagedDesktopResult::lookupState.
enum TWDesktopResultLookupState : qint16 {
    TWDesktopResultLookupStateLookingUp = 0,
    TWDesktopResultLookupStateFailed = -1,
    TWDesktopResultLookupStateFound = 2,
    TWDesktopResultLookupStateAlreadyOwned = -2,
    TWDesktopResultLookupStateNoItem = -3,
};

// One paired companion phone, known by its pairing code: listens on a port of its own, announces it on the local
// network with the code's public string, takes the phone's authenticated connection, keeps the replica of the
// phone's scans and the store of the answers the phone reads back, and turns every new scan into an answer from an
// owned item or a new item of the library. Observable keys: "remoteDeviceName", "pairedConnection". Made with
// initWithPairingCode and held by the phone scanner controller; main thread only.
class TWBramblyScanner : public foundation::KeyValueObject,
                         public TCPServerDelegate,
                         public ZSPairedConnectionDelegate,
                         public std::enable_shared_from_this<TWBramblyScanner> {
    struct Passkey {};

public:
    static inline const QString TWBramblyScannerRemoteNameByPairingCodeKey =
        QStringLiteral("TWBramblyScannerRemoteNameByPairingCode");
    static inline const QString HostServiceType = QStringLiteral("_bkscannerhost._tcp.");
    static inline const QString OverlyLongScanner10HostServiceType = QStringLiteral("_bramblyscannerhost._tcp.");
    static inline const QString PairingCodePublicStringKey = QStringLiteral("pairingCodePublicString");
    static inline const QString LatestRequestCheckpointUuidStringMetadataKey =
        QStringLiteral("latestRequestCheckpointUuidString");
    // Connections that have not greeted yet, beyond which the oldest is dropped.
    static constexpr qsizetype MaximumPendingConnections = 8;

    // What the scanner uses from the rest of the application; replaceable so tests can run it alone.
    struct Services {
        // The library new scans go into; null while none is open.
        std::function<LibraryDocument *()> frontmostLibraryDocument;
        // Where the phone finds this desktop.
        std::function<servicedirectory::ServiceDirectory &()> serviceDirectory;
        // The name the phone shows for this desktop.
        std::function<QString()> computerName;
        // Deletes every file of an SQLite database; false when one of them remains.
        std::function<bool(const QUrl &databaseURL)> removeDatabaseAtURL;
    };
    static Services &services();
    static void resetServices();

    // Starts listening at once.
    static std::shared_ptr<TWBramblyScanner> initWithPairingCode(const ZSPairingCode &pairingCode);
    TWBramblyScanner(Passkey, const ZSPairingCode &pairingCode);
    ~TWBramblyScanner() override;

    static void clearStoredRemoteDeviceNameForPairingCode(const std::optional<ZSPairingCode> &pairingCode);
    // Ends the scanner for good: stops listening, drops the connection and the phone's name, deletes both stores.
    void deleteAfterUnpairing();

    const ZSPairingCode &pairingCode() const { return m_pairingCode; }
    // The phone's authenticated connection, or none. A new connection takes over once it has authenticated.
    const std::shared_ptr<ZSPairedConnection> &pairedConnection() const { return m_pairedConnection; }
    void setPairedConnection(const std::shared_ptr<ZSPairedConnection> &connection);
    // Connections accepted that have not authenticated yet.
    qsizetype pendingConnectionCount() const { return m_pendingConnections.size(); }
    const QString &remoteDeviceName() const { return m_remoteDeviceName; }
    void setRemoteDeviceName(const QString &name);

    QUrl remoteRequestsDatabaseURL() const;
    // Opened on first use; none when the store cannot be opened.
    std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> remoteRequestsMOC();
    QUrl localResponsesDatabaseURL() const;
    std::shared_ptr<ZSReplicatingManagedObjectContext> localResponsesMOC();
    // Kept in the responses store's metadata.
    QString latestRequestCheckpointUuidStringWithGeneratedResponses() const;
    void setLatestRequestCheckpointUuidStringWithGeneratedResponses(const QString &uuidString);

    void processPendingRemoteScans();
    // Nothing without a result; no item means there is none (any more).
    void _updateResult(ZSManagedDesktopResult *result, const TWManagedPhysicalMedium *medium);
    bool _shouldObserveCreatedMediumForResult(const ZSManagedDesktopResult &result) const;
    // The results whose items are followed, by item UUID.
    QStringList followedMediumUuidStrings() const { return m_resultsObservingCreatedMediaByMediumUuid.keys(); }

    bool isListening() const { return m_listenSocket != nullptr; }
    // 0 while not listening.
    quint16 listeningPort() const;
    // The two announcements while listening.
    QList<const servicedirectory::Registration *> serviceRegistrations() const;
    void startListening();
    void stopListening();

    void TCPServerDidReceiveConnectionFromAddress(TCPServer &server, const QHostAddress &address,
                                                  QTcpSocket *socket) override;
    void pairedConnectionDidDisconnectWithError(ZSPairedConnection &connection,
                                                const foundation::Error &error) override;

    QVariant valueForKey(const QString &key) const override;

private:
    struct PendingConnection;
    void pendingConnectionDidAuthenticate(ZSPairedConnection *connection);
    void pendingConnectionDidDisconnect(ZSPairedConnection *connection, const foundation::Error &error);
    void dropPendingConnection(ZSPairedConnection *connection);
    void saveResponsesSoon();
    void processPendingRemoteScansSoon();
    void retryProcessingAfterDelay();
    void startServingLibraryContext(TWLibraryManagedObjectContext &libraryContext);
    void saveResponses();
    void forgetStores();
    void handleScanChange(const QString &scanUuidString, bool isDeletion, LibraryDocument &document,
                          TWLibraryManagedObjectContext &libraryContext,
                          const std::shared_ptr<TWManagedMediaCreationReason> &creationReason);
    std::shared_ptr<ZSManagedDesktopResult> resultForScanUuidString(const QString &scanUuidString);
    void followResultIfNeeded(const std::shared_ptr<ZSManagedDesktopResult> &result);
    void libraryObjectsDidChange(const foundation::Notification &notification);

    std::unique_ptr<TCPServer> m_listenSocket;
    std::unique_ptr<servicedirectory::Registration> m_netService;
    std::unique_ptr<servicedirectory::Registration> m_netService_overlyLongScanner10Name;
    QHash<QString, std::shared_ptr<ZSManagedDesktopResult>> m_resultsObservingCreatedMediaByMediumUuid;
    std::weak_ptr<coredata::ManagedObjectContext> m_libraryManagedObjectContext;
    bool m_servingLibrary = false;
    std::shared_ptr<ZSReplicatingManagedObjectContext> m_localResponsesMOC;
    std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> m_remoteRequestsMOC;
    QString m_remoteDeviceName;
    ZSPairingCode m_pairingCode;
    std::shared_ptr<ZSPairedConnection> m_pairedConnection;
    foundation::KeyValueObject::ObserverToken m_remoteNameObserver = 0;
    QList<std::shared_ptr<PendingConnection>> m_pendingConnections;
    ZSHandshakeThrottle m_handshakeThrottle;
    QString m_computerName;
    foundation::NotificationCenter::Token m_requestsDidSaveObserver = 0;
    foundation::NotificationCenter::Token m_responsesDidChangeObserver = 0;
    foundation::NotificationCenter::Token m_libraryObjectsDidChangeObserver = 0;
    std::shared_ptr<foundation::Timer> m_responsesSaveTimer;
    bool m_processingScheduled = false;
    bool m_retryScheduled = false;
    bool m_deleted = false;
};
