/*
 * Serves one paired phone. It listens on a TCP port, announces that port in the service directory,
 * and makes an incoming connection the current one once it has authenticated with the pairing
 * code. Scans arrive in a replica store; a new one is answered with a result object in a second
 * store, and usually with a medium added to the frontmost library. A checkpoint in the metadata of
 * the results store marks how far the replica has been handled. Library changes then update
 * results whose lookup is unfinished or failed. Deferred callbacks hold weak pointers, so a
 * shared_ptr must own the scanner.
 */
#include "TWBramblyScanner.h"

#include "ComputerName.h"
#include "Dispatch.h"
#include "FetchRequest.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocument.h"
#include "PersistentStoreCoordinator.h"
#include "Registration.h"
#include "ServiceDirectory.h"
#include "SystemLog.h"
#include "TWApplicationDelegate.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWPendingUserWorkToken.h"
#include "TWPermittedLocations.h"
#include "Timer.h"
#include "UndoManager.h"
#include "UserDefaults.h"
#include "ZSManagedDesktopResult.h"
#include "ZSManagedScan.h"
#include "ZSReadOnlyReplicatedManagedObjectContext.h"
#include "ZSReplicatingManagedObjectContext.h"

#include <QtNetwork/QTcpSocket>

using namespace std::chrono_literals;

namespace {

// Observers are told of changes under these keys, and valueForKey answers to the same strings, so
// the two places have to agree.
const QString remoteDeviceNameKey = QStringLiteral("remoteDeviceName");
const QString pairedConnectionKey = QStringLiteral("pairedConnection");
// Counted from the first unsaved change, not the last, because saveResponsesSoon leaves a running
// timer alone.
constexpr auto responsesSaveDelay = 1000ms;
constexpr auto noLibraryRetryDelay = 1000ms;

// Builds the set of functions through which a scanner reaches the rest of the program. An empty
// function is tolerated for the document, the computer name and the database removal, whose
// callers check first; serviceDirectory is called without a check and must be set.
TWBramblyScanner::Services defaultServices()
{
    TWBramblyScanner::Services services;
    // Without an application delegate the answer is null, which processPendingRemoteScans treats
    // like having no library open: it tries again later.
    services.frontmostLibraryDocument = []() -> LibraryDocument * {
        TWApplicationDelegate *delegate = TWApplicationDelegate::sharedDelegate();
        return delegate ? delegate->frontmostLibraryDocument() : nullptr;
    };
    services.serviceDirectory = []() -> servicedirectory::ServiceDirectory & {
        return servicedirectory::ServiceDirectory::systemDirectory();
    };
    services.computerName = [] { return servicedirectory::computerName(); };
    services.removeDatabaseAtURL = [](const QUrl &url) {
        return TWPermittedLocations::removeDatabaseAtURL(url.toLocalFile());
    };
    return services;
}

// A service name holds at most 63 bytes of UTF-8; whole characters are dropped from the end until it fits.
QString serviceNameFromComputerName(QString name)
{
    // The limit counts bytes, not characters: 22 three-byte characters make 66 bytes and lose one
    // to end at 63. A character outside the basic plane takes two QChars, so both halves go
    // together: 16 such characters make 64 bytes and become 15, or 60 bytes. An empty name has 0
    // bytes, so the loop ends.
    while (name.toUtf8().size() > 63)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return name;
}

// One map in the user defaults holds the names for all pairing codes, keyed by code string.
QVariantMap storedRemoteNames()
{
    return foundation::UserDefaults::standard()
        .objectForKey(TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey)
        .toMap();
}

// Replaces the whole map, so a caller reads it, changes its own entry and writes everything back;
// otherwise the names of other pairings would be lost.
void storeRemoteNames(const QVariantMap &names)
{
    foundation::UserDefaults::standard().setObjectForKey(names,
                                                         TWBramblyScanner::TWBramblyScannerRemoteNameByPairingCodeKey);
}

// Calls the setter only for a new value, so refreshing a result that already matches its medium
// gives the responses context no change to announce, save or replicate.
template <class Value, class Setter> void setIfDifferent(const Value &current, const Value &value, Setter setter)
{
    if (current != value)
        setter(value);
}

} // namespace

// A connection that has not yet shown that it knows the code. The address is kept for the
// handshake throttle, and the token lets the observer be removed when the entry leaves the list.
struct TWBramblyScanner::PendingConnection {
    std::shared_ptr<ZSPairedConnection> connection;
    QHostAddress address;
    foundation::KeyValueObject::ObserverToken authenticationObserver = 0;
};

// The returned reference can be assigned to, and every scanner in the process reads the same
// object, so a replaced function takes effect for all of them until resetServices.
TWBramblyScanner::Services &TWBramblyScanner::services()
{
    static Services services = defaultServices();
    return services;
}

void TWBramblyScanner::resetServices()
{
    services() = defaultServices();
}

// Listening starts only after make_shared has returned, because weak_from_this gives an empty
// pointer while the constructor runs and the connection callbacks depend on it.
std::shared_ptr<TWBramblyScanner> TWBramblyScanner::initWithPairingCode(const ZSPairingCode &pairingCode)
{
    auto scanner = std::make_shared<TWBramblyScanner>(Passkey{}, pairingCode);
    scanner->startListening();
    return scanner;
}

// The name last stored for this code is taken over directly, without notifying observers or
// writing it back, so the phone has its name before it connects. An unknown code gives an empty
// name.
TWBramblyScanner::TWBramblyScanner(Passkey, const ZSPairingCode &pairingCode)
    : m_remoteDeviceName(storedRemoteNames().value(pairingCode.codeString()).toString()), m_pairingCode(pairingCode)
{}

// Weak pointers to this object have already expired here, but the connections also hold it as
// their delegate. The delegate is therefore cleared before each disconnect, so that no disconnect
// report arrives in the middle of destruction.
TWBramblyScanner::~TWBramblyScanner()
{
    stopListening();
    for (const auto &pending : std::as_const(m_pendingConnections)) {
        pending->connection->setDelegate(nullptr);
        pending->connection->disconnect();
    }
    if (m_pairedConnection) {
        m_pairedConnection->removeObserver(m_remoteNameObserver);
        m_pairedConnection->setDelegate(nullptr);
        m_pairedConnection->disconnect();
    }
    // Answers not written yet would otherwise be lost with the process's last scanner.
    if (m_localResponsesMOC && m_localResponsesMOC->hasChanges())
        saveResponses();
    // Has to follow the save above, since it drops the context without writing it.
    forgetStores();
    foundation::NotificationCenter::defaultCenter().removeObserver(m_libraryObjectsDidChangeObserver);
}

// No code, or a code without a stored name, leaves the user defaults untouched.
void TWBramblyScanner::clearStoredRemoteDeviceNameForPairingCode(const std::optional<ZSPairingCode> &pairingCode)
{
    if (!pairingCode)
        return;
    QVariantMap names = storedRemoteNames();
    if (names.remove(pairingCode->codeString()))
        storeRemoteNames(names);
}

// Tells observers of the new name and stores it under the pairing code, where the next scanner
// made for that code finds it. An unchanged name is not written again.
void TWBramblyScanner::setRemoteDeviceName(const QString &name)
{
    // A null name becomes an empty one, so that observers and the stored map are given a real
    // string.
    const QString copy = name.isNull() ? QStringLiteral("") : name;
    if (!changeValueIfDifferent(remoteDeviceNameKey, m_remoteDeviceName, copy))
        return;
    QVariantMap names = storedRemoteNames();
    names.insert(m_pairingCode.codeString(), copy);
    storeRemoteNames(names);
}

// ---- Listening ------------------------------------------------------------------------------------------------

quint16 TWBramblyScanner::listeningPort() const
{
    // Port 0 means that nothing is listening.
    return m_listenSocket ? m_listenSocket->port() : 0;
}

// Holds the announcements that exist at the moment, and is empty before listening starts, after it
// stops and when the server could not start.
QList<const servicedirectory::Registration *> TWBramblyScanner::serviceRegistrations() const
{
    QList<const servicedirectory::Registration *> registrations;
    for (const auto *registration : {m_netService.get(), m_netService_overlyLongScanner10Name.get()})
        if (registration)
            registrations.append(registration);
    return registrations;
}

// Starts the server first and announces it second, since the announcements need the port it was
// given. Calling it while listening does nothing, and after unpairing it refuses for good.
void TWBramblyScanner::startListening()
{
    if (isListening() || m_deleted)
        return;
    auto server = std::make_unique<TCPServer>();
    server->setType(HostServiceType);
    server->setDelegate(this);
    foundation::Error error;
    if (!server->start(&error)) {
        // Nothing is announced then: the phone could not reach a port that is not there.
        foundation::logToSystem(QStringLiteral("Error starting listen port: %1").arg(error.debugDescription()));
        return;
    }
    // Kept only once it has started, so that after a failure listeningPort still gives 0 and a
    // later call can try again.
    m_listenSocket = std::move(server);
    // The full name is kept because connections are given it as their local name; only the
    // announced service name is cut to the byte limit.
    m_computerName = services().computerName ? services().computerName() : QString();
    const QString name = serviceNameFromComputerName(m_computerName);
    const servicedirectory::TxtRecord txtRecord{{PairingCodePublicStringKey, m_pairingCode.publicString().toUtf8()}};
    servicedirectory::ServiceDirectory &directory = services().serviceDirectory();
    // Both announcements share the name, the port and the record and differ only in their service
    // type, so a phone that looks for either type reaches the same server.
    m_netService = directory.publish(name, HostServiceType, m_listenSocket->port(), txtRecord);
    m_netService_overlyLongScanner10Name =
        directory.publish(name, OverlyLongScanner10HostServiceType, m_listenSocket->port(), txtRecord);
    for (servicedirectory::Registration *registration :
         {m_netService.get(), m_netService_overlyLongScanner10Name.get()}) {
        const auto logFailure = [registration](servicedirectory::Registration::State state) {
            if (state == servicedirectory::Registration::State::Failed)
                foundation::logToSystem(QStringLiteral("Can't announce the scanner service %1: %2")
                                            .arg(registration->type(), registration->errorString()));
        };
        // The registration is also the context object of the connection, so the handler goes away
        // with it and the captured pointer cannot outlive it.
        QObject::connect(registration, &servicedirectory::Registration::stateChanged, registration, logFailure);
        // A registration that had failed before the signal was connected would otherwise go
        // unlogged.
        logFailure(registration->state());
    }
}

// Withdraws both announcements before closing the port, so that no phone is sent to a port that is
// already shut. Connections already accepted are left as they are.
void TWBramblyScanner::stopListening()
{
    if (!isListening())
        return;
    m_netService.reset();
    m_netService_overlyLongScanner10Name.reset();
    m_listenSocket->stop();
    m_listenSocket.reset();
}

// ---- Connections ----------------------------------------------------------------------------------------------

void TWBramblyScanner::TCPServerDidReceiveConnectionFromAddress(TCPServer &server, const QHostAddress &address,
                                                                QTcpSocket *socket)
{
    // A refused socket has to be disposed of here, since no connection object takes it over.
    // deleteLater leaves the deletion to the event loop, so the caller does not return to a
    // destroyed socket.
    if (&server != m_listenSocket.get() || !m_handshakeThrottle.allowsConnectionFromAddress(address)) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto connection = ZSPairedConnection::initWithConnectedSocket(socket, m_pairingCode);
    if (!connection->isConnected())
        return;
    // The connection waits beside the phone's current one until it proves it knows the code: a stranger who
    // connects must not cut the phone off.
    auto pending = std::make_shared<PendingConnection>();
    pending->connection = connection;
    pending->address = address;
    connection->setDelegate(this);
    const std::weak_ptr<TWBramblyScanner> weak = weak_from_this();
    ZSPairedConnection *raw = connection.get();
    // The observer holds the connection as a raw pointer: a shared one, stored inside the
    // connection it points to, would keep that connection alive indefinitely. The scanner is held
    // weakly for the same reason.
    pending->authenticationObserver =
        connection->addObserver(QStringLiteral("isAuthenticated"), {}, [weak, raw](const foundation::KeyValueChange &) {
            if (const auto self = weak.lock(); self && raw->isAuthenticated())
                self->pendingConnectionDidAuthenticate(raw);
        });
    // Given before the phone can greet, so nothing it sends right after its greeting finds the connection without
    // its stores; what the connection sends waits until the greeting has verified.
    if (const auto requests = remoteRequestsMOC())
        connection->setRemoteToLocalManagedObjectContext(requests);
    if (const auto responses = localResponsesMOC())
        connection->setLocalToRemoteManagedObjectContext(responses);
    connection->setLocalName(m_computerName);
    m_pendingConnections.append(pending);
    // The newest connection is kept and the oldest gives way, which bounds how many strangers can
    // wait at once. As the delegate is cleared before the disconnect, being pushed out is not
    // counted as a failed handshake.
    while (m_pendingConnections.size() > MaximumPendingConnections) {
        const auto oldest = m_pendingConnections.takeFirst();
        oldest->connection->removeObserver(oldest->authenticationObserver);
        oldest->connection->setDelegate(nullptr);
        oldest->connection->disconnect();
    }
}

// Moves a connection from the waiting list to being the phone's current one. One that is no longer
// in the list is ignored.
void TWBramblyScanner::pendingConnectionDidAuthenticate(ZSPairedConnection *connection)
{
    for (qsizetype i = 0; i < m_pendingConnections.size(); ++i) {
        // Copied, not referenced: removeAt destroys the list's own pointer, and the entry and its
        // connection are still needed below.
        const auto pending = m_pendingConnections.at(i);
        if (pending->connection.get() != connection)
            continue;
        m_pendingConnections.removeAt(i);
        connection->removeObserver(pending->authenticationObserver);
        m_handshakeThrottle.noteSucceededHandshakeFromAddress(pending->address);
        setPairedConnection(pending->connection);
        return;
    }
}

// Takes the connection out of the list and detaches it without disconnecting it. One caller has a
// connection that is already closed; the other, deleteAfterUnpairing, closes it afterwards.
void TWBramblyScanner::dropPendingConnection(ZSPairedConnection *connection)
{
    for (qsizetype i = 0; i < m_pendingConnections.size(); ++i)
        if (m_pendingConnections.at(i)->connection.get() == connection) {
            const auto pending = m_pendingConnections.takeAt(i);
            pending->connection->removeObserver(pending->authenticationObserver);
            pending->connection->setDelegate(nullptr);
            return;
        }
}

// A connection that ends without an error is dropped but not held against its address.
void TWBramblyScanner::pendingConnectionDidDisconnect(ZSPairedConnection *connection, const foundation::Error &error)
{
    for (const auto &pending : std::as_const(m_pendingConnections))
        if (pending->connection.get() == connection) {
            // A peer that failed the handshake may be guessing the code.
            if (!error.isNull())
                m_handshakeThrottle.noteFailedHandshakeFromAddress(pending->address);
            break;
        }
    // Dropped only now because the address for the throttle is read from the entry in the list.
    dropPendingConnection(connection);
}

// The one delegate method serves both kinds of connection, so identity decides: only the loss of
// the current connection clears pairedConnection, while a failing stranger affects just its own
// waiting entry.
void TWBramblyScanner::pairedConnectionDidDisconnectWithError(ZSPairedConnection &connection,
                                                              const foundation::Error &error)
{
    if (&connection != m_pairedConnection.get()) {
        pendingConnectionDidDisconnect(&connection, error);
        return;
    }
    foundation::logToSystem(QStringLiteral("pairedConnectionDidDisconnectWithError %1")
                                .arg(error.isNull() ? QStringLiteral("(no error)") : error.debugDescription()));
    setPairedConnection(nullptr);
}

// Replaces the current connection, with null meaning that there is none. Setting the one already
// in place does nothing, so its observer is not added twice.
void TWBramblyScanner::setPairedConnection(const std::shared_ptr<ZSPairedConnection> &connection)
{
    if (connection == m_pairedConnection)
        return;
    if (const auto old = m_pairedConnection) {
        old->removeObserver(std::exchange(m_remoteNameObserver, 0));
        // Must come before the disconnect. At this point m_pairedConnection is still the old
        // connection, so its disconnect report would be taken for the loss of the current one and
        // enter this method again with null.
        old->setDelegate(nullptr);
        old->disconnect();
    }
    willChangeValueForKey(pairedConnectionKey);
    m_pairedConnection = connection;
    didChangeValueForKey(pairedConnectionKey);
    if (connection) {
        connection->setDelegate(this);
        const std::weak_ptr<TWBramblyScanner> weak = weak_from_this();
        ZSPairedConnection *raw = connection.get();
        // With Initial the handler also runs at once, which picks up a name the phone sent before
        // this observer existed. Empty names are skipped, so the stored name stays until the phone
        // gives a real one.
        m_remoteNameObserver =
            connection->addObserver(QStringLiteral("remoteName"), foundation::KeyValueObservingOption::Initial,
                                    [weak, raw](const foundation::KeyValueChange &) {
                                        const auto self = weak.lock();
                                        if (self && !raw->remoteName().isEmpty())
                                            self->setRemoteDeviceName(raw->remoteName());
                                    });
    }
    // While unpairing, this method runs with null after m_deleted has been set: observers still
    // hear that the connection is gone, but no store is opened again.
    if (m_deleted)
        return;
    // Opened even without a connection, because processPendingRemoteScans works only when both
    // contexts exist and does not create them. Scans that were replicated earlier can thus be
    // answered while the phone is away.
    const auto requests = remoteRequestsMOC();
    const auto responses = localResponsesMOC();
    if (connection) {
        connection->setRemoteToLocalManagedObjectContext(requests);
        connection->setLocalToRemoteManagedObjectContext(responses);
    }
    processPendingRemoteScans();
}

// ---- Stores ---------------------------------------------------------------------------------------------------

QUrl TWBramblyScanner::remoteRequestsDatabaseURL() const
{
    // The code string in the name gives each pairing files of its own. The URL depends on nothing
    // but the code, so deleteAfterUnpairing can build it again once the stores are closed.
    return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
        QStringLiteral("Brambly Scanner %1 Requests.sqlite3").arg(m_pairingCode.codeString()), true);
}

QUrl TWBramblyScanner::localResponsesDatabaseURL() const
{
    return LibraryDataFileLocation::standardPathToLibraryDirectoryURLWithSubfile(
        QStringLiteral("Brambly Scanner %1 Responses.sqlite3").arg(m_pairingCode.codeString()), true);
}

// Opens the replica on first use and keeps it. A failure is not remembered: the result is null and
// the next call tries again. After unpairing nothing is opened any more.
std::shared_ptr<ZSReadOnlyReplicatedManagedObjectContext> TWBramblyScanner::remoteRequestsMOC()
{
    if (m_remoteRequestsMOC || m_deleted)
        return m_remoteRequestsMOC;
    const QUrl url = remoteRequestsDatabaseURL();
    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(ZSManagedObject::managedObjectModel());
    foundation::Error error;
    coredata::PersistentStore *store =
        coordinator->addPersistentStore(coredata::SQLiteStoreType, url.toLocalFile(), {}, &error);
    // The replica can always be fetched again from the phone.
    if (!store && services().removeDatabaseAtURL && services().removeDatabaseAtURL(url))
        store = coordinator->addPersistentStore(coredata::SQLiteStoreType, url.toLocalFile(), {}, &error);
    if (!store) {
        foundation::logToSystem(
            QStringLiteral("Unable to create persistent store for remote scan requests at URL %1").arg(url.toString()));
        return nullptr;
    }
    auto context = std::make_shared<ZSReadOnlyReplicatedManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    const std::weak_ptr<TWBramblyScanner> weak = weak_from_this();
    // Limited to saves of this one context. Each save may have brought new scans, so each asks for
    // a processing pass.
    m_requestsDidSaveObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        coredata::ManagedObjectContextDidSaveNotification,
        static_cast<const coredata::ManagedObjectContext *>(context.get()), [weak](const foundation::Notification &) {
            if (const auto self = weak.lock())
                self->processPendingRemoteScansSoon();
        });
    m_remoteRequestsMOC = context;
    return m_remoteRequestsMOC;
}

// Opens the answers on first use, like the requests, but a file that will not open is left in
// place instead of being removed: it holds the checkpoint and the answers, which were made on this
// side.
std::shared_ptr<ZSReplicatingManagedObjectContext> TWBramblyScanner::localResponsesMOC()
{
    if (m_localResponsesMOC || m_deleted)
        return m_localResponsesMOC;
    const QUrl url = localResponsesDatabaseURL();
    auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(ZSManagedObject::managedObjectModel());
    foundation::Error error;
    if (!coordinator->addPersistentStore(coredata::SQLiteStoreType, url.toLocalFile(), {}, &error)) {
        foundation::logToSystem(
            QStringLiteral("Unable to create persistent store for scan responses at URL %1").arg(url.toString()));
        return nullptr;
    }
    auto context = std::make_shared<ZSReplicatingManagedObjectContext>();
    context->setPersistentStoreCoordinator(coordinator);
    const std::weak_ptr<TWBramblyScanner> weak = weak_from_this();
    // Code that edits a result does not have to ask for a save; every change in this context leads
    // to one after the delay.
    m_responsesDidChangeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        coredata::ManagedObjectContextObjectsDidChangeNotification,
        static_cast<const coredata::ManagedObjectContext *>(context.get()), [weak](const foundation::Notification &) {
            if (const auto self = weak.lock())
                self->saveResponsesSoon();
        });
    // Answers can stay in memory for the whole save delay, and a process ended during that time
    // would lose them.
    TWPendingUserWorkToken::disableAutomaticAndSuddenTerminationWhenManagedObjectContextHasUnsavedChanges(*context);
    m_localResponsesMOC = context;
    return m_localResponsesMOC;
}

// The first change sets the deadline and later ones join it: changes at 0, 300 and 900 ms are all
// written by one save at 1000 ms. A steady stream of changes therefore cannot keep putting the
// save off.
void TWBramblyScanner::saveResponsesSoon()
{
    if (!m_localResponsesMOC || (m_responsesSaveTimer && m_responsesSaveTimer->isValid()))
        return;
    const std::weak_ptr<TWBramblyScanner> weak = weak_from_this();
    m_responsesSaveTimer = foundation::Timer::scheduledTimer(responsesSaveDelay, false, [weak] {
        if (const auto self = weak.lock())
            self->saveResponses();
    });
}

// Invalidates the timer first, so that an early save leaves none pending and the next change
// starts a new one. A failed save is only logged and not repeated from here; the next change asks
// for another.
void TWBramblyScanner::saveResponses()
{
    if (m_responsesSaveTimer)
        m_responsesSaveTimer->invalidate();
    if (!m_localResponsesMOC)
        return;
    foundation::Error error;
    if (!m_localResponsesMOC->save(&error))
        foundation::logToSystem(QStringLiteral("Couldn't save the scan responses of %1: %2")
                                    .arg(m_pairingCode.description(), error.debugDescription()));
}

// Closes both stores without saving. A caller that wants to keep the answers has to save
// beforehand, as the destructor does. The timer is stopped too, since there will be nothing left
// for it to write.
void TWBramblyScanner::forgetStores()
{
    auto &center = foundation::NotificationCenter::defaultCenter();
    center.removeObserver(std::exchange(m_requestsDidSaveObserver, 0));
    center.removeObserver(std::exchange(m_responsesDidChangeObserver, 0));
    if (m_responsesSaveTimer)
        m_responsesSaveTimer->invalidate();
    m_remoteRequestsMOC.reset();
    m_localResponsesMOC.reset();
}

// Reads the checkpoint up to which the scans have been answered, without opening the store. It is
// empty when the store is not open or nothing has been recorded yet.
QString TWBramblyScanner::latestRequestCheckpointUuidStringWithGeneratedResponses() const
{
    if (!m_localResponsesMOC)
        return {};
    const auto &coordinator = m_localResponsesMOC->persistentStoreCoordinator();
    const QList<coredata::PersistentStore *> stores = coordinator->persistentStores();
    if (stores.isEmpty())
        return {};
    return coordinator->metadataForPersistentStore(stores.first())
        .value(LatestRequestCheckpointUuidStringMetadataKey)
        .toString();
}

// The checkpoint lives in the same store as the answers it stands for, so a new one goes to disk
// through the same delayed save. An unchanged checkpoint asks for no save.
void TWBramblyScanner::setLatestRequestCheckpointUuidStringWithGeneratedResponses(const QString &uuidString)
{
    const auto context = localResponsesMOC();
    if (!context)
        return;
    const auto &coordinator = context->persistentStoreCoordinator();
    const QList<coredata::PersistentStore *> stores = coordinator->persistentStores();
    if (stores.isEmpty())
        return;
    // The whole map is read, changed and set again, so that the other metadata of the store
    // survives.
    QVariantMap metadata = coordinator->metadataForPersistentStore(stores.first());
    if (metadata.value(LatestRequestCheckpointUuidStringMetadataKey).toString() == uuidString)
        return;
    metadata.insert(LatestRequestCheckpointUuidStringMetadataKey, uuidString);
    coordinator->setMetadata(metadata, stores.first());
    // Metadata alone marks no object changed, so the save is asked for here.
    saveResponsesSoon();
}

// ---- Scans ----------------------------------------------------------------------------------------------------

void TWBramblyScanner::processPendingRemoteScansSoon()
{
    // Several saves before the main queue gets its turn lead to a single pass. The flag is cleared
    // before that pass runs, so a save that happens during it still schedules another.
    if (m_processingScheduled)
        return;
    m_processingScheduled = true;
    // After the replica's save has finished announcing itself.
    foundation::dispatchAsyncMain([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->m_processingScheduled = false;
            self->processPendingRemoteScans();
        }
    });
}

// Has a flag of its own, so waiting for a library does not hold back a pass asked for by a save.
// Clearing the flag first lets the pass schedule the next try if there is still no library.
void TWBramblyScanner::retryProcessingAfterDelay()
{
    if (m_retryScheduled)
        return;
    m_retryScheduled = true;
    foundation::dispatchAfterMain(noLibraryRetryDelay, [weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->m_retryScheduled = false;
            self->processPendingRemoteScans();
        }
    });
}

// Answers what changed in the replica since the checkpoint. It can run at any time: without both
// contexts it returns, and without a library it comes back after a delay, with the checkpoint
// unmoved so that no scan is skipped.
void TWBramblyScanner::processPendingRemoteScans()
{
    // Local shared pointers keep both contexts alive for the whole pass, even if a callback drops
    // the members.
    const auto requests = m_remoteRequestsMOC;
    const auto responses = m_localResponsesMOC;
    if (m_deleted || !requests || !responses)
        return;
    LibraryDocument *document = services().frontmostLibraryDocument ? services().frontmostLibraryDocument() : nullptr;
    if (!document || !document->libraryManagedObjectContext()) {
        retryProcessingAfterDelay();
        return;
    }
    TWLibraryManagedObjectContext &libraryContext = *document->libraryManagedObjectContext();
    // The first library context served stays the only one for the life of this object. With a
    // different one in front the pass ends before the walk, so the checkpoint does not move and
    // the scans stay unanswered.
    if (m_servingLibrary) {
        if (m_libraryManagedObjectContext.lock().get() != &libraryContext) {
            foundation::logToSystem(QStringLiteral("%1 LibraryDocument changed, and we can't handle that.")
                                        .arg(QStringLiteral("-[TWBramblyScanner processPendingRemoteScans]")));
            return;
        }
    } else {
        startServingLibraryContext(libraryContext);
    }

    // Obtained once before the loop, so that all media created in this pass share one reason,
    // which carries the pairing code and the phone's name.
    const auto reason = TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
        TWCreationReasonTypeBramblyScanner, m_pairingCode.codeString(), QVariantMap(), m_remoteDeviceName,
        libraryContext);
    // Gathered first: handling a change edits the library, whose notifications must not run into the walk.
    QList<std::pair<QString, bool>> scanChanges;
    QString actualBase;
    const bool walked = requests->enumerateTrackedChangesSinceCheckpointUuidString(
        latestRequestCheckpointUuidStringWithGeneratedResponses(), &actualBase,
        [&scanChanges](const coredata::EntityDescription *entity, const QString &uuidString, bool isDeletion) {
            if (entity && entity->name() == ZSManagedScan::entityName())
                scanChanges.append({uuidString, isDeletion});
        });
    // Changes gathered before a failed walk are handled as well. Meeting them again later does no
    // harm: a scan that has a result is skipped, and so is the deletion of a scan that has none.
    for (const auto &[uuidString, isDeletion] : std::as_const(scanChanges))
        handleScanChange(uuidString, isDeletion, *document, libraryContext, reason);
    // A walk that failed is tried again with the next save of the replica, from the same checkpoint.
    if (walked)
        setLatestRequestCheckpointUuidStringWithGeneratedResponses(requests->latestCheckpointUuidString());
}

// Binds the scanner to its library and picks up results left unfinished by an earlier run, since
// the map of followed media exists only in memory.
void TWBramblyScanner::startServingLibraryContext(TWLibraryManagedObjectContext &libraryContext)
{
    m_servingLibrary = true;
    // Held weakly, so that the scanner does not keep a closed library alive.
    m_libraryManagedObjectContext = libraryContext.shared_from_this();
    coredata::FetchRequest request(ZSManagedDesktopResult::entityName());
    // These are the two states that _shouldObserveCreatedMediumForResult accepts; a state added in
    // one place is needed in the other, or such results are no longer followed after a restart.
    request.setPredicate(foundation::Predicate::predicateWithFormat(
        QStringLiteral("%K = %d OR %K = %d"), {QStringLiteral("lookupState"), int(TWDesktopResultLookupStateLookingUp),
                                               QStringLiteral("lookupState"), int(TWDesktopResultLookupStateFailed)}));
    foundation::Error error;
    const auto unfinished = m_localResponsesMOC->executeFetchRequest(request, &error);
    m_resultsObservingCreatedMediaByMediumUuid.clear();
    for (const auto &object : unfinished) {
        const auto result = std::dynamic_pointer_cast<ZSManagedDesktopResult>(object);
        if (!result)
            continue;
        const QString mediumUuid = result->createdMediumUuidString();
        // A result without a medium, or whose medium was deleted while nothing was watching, gets
        // null here. _updateResult then turns it into NoItem, and it is not followed.
        const auto medium = mediumUuid.isEmpty()
                                ? nullptr
                                : libraryContext.managedObjectWithUUIDString<TWManagedPhysicalMedium>(mediumUuid);
        _updateResult(result.get(), medium.get());
        followResultIfNeeded(result);
    }
    const std::weak_ptr<TWBramblyScanner> weak = weak_from_this();
    m_libraryObjectsDidChangeObserver = foundation::NotificationCenter::defaultCenter().addObserver(
        coredata::ManagedObjectContextObjectsDidChangeNotification,
        static_cast<const coredata::ManagedObjectContext *>(&libraryContext),
        [weak](const foundation::Notification &notification) {
            if (const auto self = weak.lock())
                self->libraryObjectsDidChange(notification);
        });
}

std::shared_ptr<ZSManagedDesktopResult> TWBramblyScanner::resultForScanUuidString(const QString &scanUuidString)
{
    coredata::FetchRequest request(ZSManagedDesktopResult::entityName());
    request.setPredicate(foundation::Predicate::predicateWithFormat(
        QStringLiteral("%K = %@"), {QStringLiteral("scanUuidString"), scanUuidString}));
    request.setFetchLimit(1);
    foundation::Error error;
    const auto found = m_localResponsesMOC->executeFetchRequest(request, &error);
    return found.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZSManagedDesktopResult>(found.first());
}

// Handles one tracked change. A deleted scan takes its result and the medium created for it away;
// any other change creates a result if the scan has none yet. An edit to a scan that is already
// answered changes nothing.
void TWBramblyScanner::handleScanChange(const QString &scanUuidString, bool isDeletion, LibraryDocument &document,
                                        TWLibraryManagedObjectContext &libraryContext,
                                        const std::shared_ptr<TWManagedMediaCreationReason> &creationReason)
{
    auto result = resultForScanUuidString(scanUuidString);
    if (isDeletion) {
        if (!result)
            return;
        const QString mediumUuid = result->createdMediumUuidString();
        // Only media created for a scan are recorded in the result. When the scan found an item
        // already owned, this is empty, and deleting the scan leaves the user's item alone.
        if (!mediumUuid.isEmpty()) {
            // Taken off the map before the medium is deleted, so that the library's notification
            // does not update a result that is about to go.
            m_resultsObservingCreatedMediaByMediumUuid.remove(mediumUuid);
            if (const auto medium = libraryContext.managedObjectWithUUIDString<TWManagedPhysicalMedium>(mediumUuid)) {
                // The phone's word alone must not lose an item for good: each such deletion is one step the user
                // can undo.
                foundation::UndoManager *undoManager = document.undoManager();
                // Closes the open undo group and starts a new one. Without this, two scans deleted
                // in the same pass would share one group, and a single undo would bring both media
                // back.
                if (undoManager && undoManager->groupingLevel() > 0) {
                    undoManager->endUndoGrouping();
                    undoManager->beginUndoGrouping();
                }
                medium->userRequestsDeleteWithUndo(true);
            }
        }
        // Runs even if the medium is no longer in the library, so the result does not outlive its
        // scan.
        m_localResponsesMOC->deleteObject(result);
        return;
    }
    if (result)
        return;

    result = std::dynamic_pointer_cast<ZSManagedDesktopResult>(
        m_localResponsesMOC->insertNewObjectForEntityForName(ZSManagedDesktopResult::entityName()));
    // This is what ties the result to its scan: resultForScanUuidString finds it by this value,
    // which keeps a repeated change from creating a second medium.
    result->setScanUuidString(scanUuidString);
    const auto scan = std::dynamic_pointer_cast<ZSManagedScan>(m_remoteRequestsMOC->managedObjectWithUUIDString(
        scanUuidString,
        m_remoteRequestsMOC->persistentStoreCoordinator()->managedObjectModel()->entity(ZSManagedScan::entityName())));
    // The scan may be missing from the replica or carry no number. Either gives an empty code, so
    // neither lookup below is made and the result ends as NoItem.
    const QString code = scan ? scan->mediumNumericIdentifier() : QString();
    const TWMediaList owned =
        code.isEmpty() ? TWMediaList()
                       : document.ownedPhysicalMediaMatchingNumericIdentifierString(code).value_or(TWMediaList());
    const auto ownedItem =
        owned.isEmpty() ? nullptr : std::dynamic_pointer_cast<TWManagedAbstractMedium>(owned.first());
    // The title and creators are copied once and the created medium is left unset, so this result
    // is not followed and later edits to the item do not reach it.
    if (ownedItem) {
        result->setLookupState(TWDesktopResultLookupStateAlreadyOwned);
        result->setTitle(ownedItem->title());
        result->setCreatorsCompositeString(ownedItem->creatorsCompositeString());
        return;
    }
    // The phone's scans are not the user's edits at this desk: they are not undone from here.
    foundation::UndoManager *undoManager = document.undoManager();
    // Has to be matched by the enable below. An early return added in between would leave undo
    // switched off for the user's own edits.
    if (undoManager)
        undoManager->disableUndoRegistration();
    const auto medium =
        code.isEmpty() ? nullptr
                       : document.lookupNewUnknownMediumWithNumericIdentifierString(code, QString(), creationReason);
    if (undoManager)
        undoManager->enableUndoRegistration();
    // Set before the next two calls because followResultIfNeeded reads this value together with
    // the state that _updateResult sets.
    result->setCreatedMediumUuidString(medium ? medium->uuidString() : QString());
    _updateResult(result.get(), medium.get());
    followResultIfNeeded(result);
}

// Derives the result from the medium. No medium gives NoItem; a fetch key without an error gives
// LookingUp; an error gives Failed, even while the key is still there; anything else gives Found.
// The texts are copied only for the last two, so an unfinished lookup shows no half-filled title.
void TWBramblyScanner::_updateResult(ZSManagedDesktopResult *result, const TWManagedPhysicalMedium *medium)
{
    if (!result)
        return;
    const auto setState = [result](qint16 state) {
        setIfDifferent(result->lookupState(), state, [result](qint16 value) { result->setLookupState(value); });
    };
    if (!medium) {
        setState(TWDesktopResultLookupStateNoItem);
        return;
    }
    const bool failed = !medium->creationFetchingError().isNull();
    if (!medium->creationFetchKeyName().isEmpty() && !failed) {
        setState(TWDesktopResultLookupStateLookingUp);
        return;
    }
    setIfDifferent(result->title(), medium->title(), [result](const QString &value) { result->setTitle(value); });
    setIfDifferent(result->creatorsCompositeString(), medium->creatorsCompositeString(),
                   [result](const QString &value) { result->setCreatorsCompositeString(value); });
    // Copied for Found as well as for Failed, so that a lookup that succeeds after a failure
    // replaces the old message with what the medium reports now.
    setIfDifferent(result->creationErrorDescription(), medium->creationFetchingErrorLocalizedDescription(),
                   [result](const QString &value) { result->setCreationErrorDescription(value); });
    setState(failed ? TWDesktopResultLookupStateFailed : TWDesktopResultLookupStateFound);
}

// Only LookingUp and Failed can still change, since a failed lookup may succeed later. Found,
// NoItem and AlreadyOwned are final here, and a result without a medium has no key to be followed
// by.
bool TWBramblyScanner::_shouldObserveCreatedMediumForResult(const ZSManagedDesktopResult &result) const
{
    const qint16 state = result.lookupState();
    return !result.createdMediumUuidString().isEmpty() &&
           (state == TWDesktopResultLookupStateLookingUp || state == TWDesktopResultLookupStateFailed);
}

// Call it only after the medium's identifier and the state are set, because it reads both. It adds
// to the map but does not remove; libraryObjectsDidChange removes a result that has reached a
// final state.
void TWBramblyScanner::followResultIfNeeded(const std::shared_ptr<ZSManagedDesktopResult> &result)
{
    if (_shouldObserveCreatedMediumForResult(*result))
        m_resultsObservingCreatedMediaByMediumUuid.insert(result->createdMediumUuidString(), result);
}

// Runs for every change in the library, so it returns at once when nothing is followed. A medium
// that goes from LookingUp to Found updates its result and leaves the map; renaming it afterwards
// is no longer passed on.
void TWBramblyScanner::libraryObjectsDidChange(const foundation::Notification &notification)
{
    if (m_resultsObservingCreatedMediaByMediumUuid.isEmpty() || !m_localResponsesMOC)
        return;
    for (const QString &key : {coredata::UpdatedObjectsKey, coredata::DeletedObjectsKey}) {
        const bool deletions = key == coredata::DeletedObjectsKey;
        for (const QVariant &value : foundation::collectionElements(notification.userInfo.value(key))) {
            const auto *medium = dynamic_cast<const TWManagedPhysicalMedium *>(foundation::objectInValue(value));
            if (!medium)
                continue;
            const QString uuid = medium->uuidString();
            const auto followed = m_resultsObservingCreatedMediaByMediumUuid.constFind(uuid);
            if (followed == m_resultsObservingCreatedMediaByMediumUuid.cend())
                continue;
            // Copied out of the map, because the remove below invalidates the iterator and may
            // drop the last other pointer to the result.
            const auto result = followed.value();
            // A deleted medium is passed as null, so the phone is told NoItem instead of being
            // left with a lookup that cannot end.
            _updateResult(result.get(), deletions || medium->isDeleted() ? nullptr : medium);
            if (deletions || !_shouldObserveCreatedMediumForResult(*result))
                m_resultsObservingCreatedMediaByMediumUuid.remove(uuid);
        }
    }
}

// ---- Unpairing ------------------------------------------------------------------------------------------------

void TWBramblyScanner::deleteAfterUnpairing()
{
    // The order matters from here on. Listening stops first so that no new connection comes in,
    // and m_deleted is set before the connections go so that nothing below opens a store again.
    stopListening();
    m_deleted = true;
    // Each turn removes the first entry, so the loop ends. The local pointer keeps the connection
    // alive for the disconnect, and as its delegate is already cleared, the throttle records no
    // failure.
    while (!m_pendingConnections.isEmpty()) {
        const auto pending = m_pendingConnections.first();
        dropPendingConnection(pending->connection.get());
        pending->connection->disconnect();
    }
    setPairedConnection(nullptr);
    // Comes after the connection is gone, because its name observer could otherwise store the name
    // again under the code just cleared.
    clearStoredRemoteDeviceNameForPairingCode(m_pairingCode);
    foundation::NotificationCenter::defaultCenter().removeObserver(std::exchange(m_libraryObjectsDidChangeObserver, 0));
    m_resultsObservingCreatedMediaByMediumUuid.clear();
    // Unsaved answers go with the store; the contexts close their files before the files go.
    if (m_localResponsesMOC)
        m_localResponsesMOC->reset();
    if (m_remoteRequestsMOC)
        m_remoteRequestsMOC->reset();
    forgetStores();
    // Both files are attempted even if the first cannot be removed. With no removal function set,
    // each is logged as a failure.
    for (const QUrl &url : {remoteRequestsDatabaseURL(), localResponsesDatabaseURL()})
        if (!services().removeDatabaseAtURL || !services().removeDatabaseAtURL(url))
            foundation::logToSystem(QStringLiteral("Failed to delete database at %1").arg(url.toString()));
}

// Gives observers and bindings access by name. The pairing code is returned as its string, not as
// an object, and keys not handled here go to the base class.
QVariant TWBramblyScanner::valueForKey(const QString &key) const
{
    if (key == remoteDeviceNameKey)
        return m_remoteDeviceName;
    if (key == pairedConnectionKey)
        return foundation::objectValue(m_pairedConnection);
    if (key == QStringLiteral("pairingCode"))
        return m_pairingCode.codeString();
    if (key == QStringLiteral("isListening"))
        return isListening();
    return foundation::KeyValueObject::valueForKey(key);
}
