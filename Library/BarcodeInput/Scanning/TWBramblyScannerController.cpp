/*
 * Turns the list of paired codes in the user defaults into running scanners, and runs the offer
 * that pairs a new phone. The stored list decides: adding or forgetting a code edits it, and the
 * defaults' changed signal leads to a pass that starts, keeps or deletes scanners to match. While
 * listening, one extra scanner offers an unused code and two browsers count phones ready to pair.
 * Once a phone's name arrives, that scanner joins the registered ones before its code is listed,
 * so the pass adopts it with its connection.
 */
#include "TWBramblyScannerController.h"

#include "ServiceDirectory.h"
#include "SystemLog.h"
#include "TWBramblyScanner.h"
#include "UserDefaults.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QDesktopServices>

#include <algorithm>

namespace {

// Change notices and valueForKey both use these strings, so a key added here needs a branch in
// valueForKey too.
const QString bramblyScannersKey = QStringLiteral("bramblyScanners");
const QString listenForNewScannersKey = QStringLiteral("listenForNewScanners");
const QString unpairedScannerPairingCodeKey = QStringLiteral("unpairedScannerPairingCode");
const QString isAdvertisedClientAvailableKey = QStringLiteral("isAdvertisedClientAvailable");
const QString advertisedClientCountKey = QStringLiteral("advertisedClientCount");

// Does not own the controller; its constructor sets this and its destructor clears it.
TWBramblyScannerController *sharedController = nullptr;

TWBramblyScannerController::Services defaultServices()
{
    TWBramblyScannerController::Services services;
    // Phones are looked for in the directory the scanners announce in.
    services.browseServices = [](const QString &type, std::function<void()> found,
                                 std::function<void()> removed) -> std::shared_ptr<void> {
        using servicedirectory::ServiceBrowser;
        // The directory is asked for on each call, so one replaced in the scanner's services is
        // used from the next browse on.
        std::shared_ptr<ServiceBrowser> browser = TWBramblyScanner::services().serviceDirectory().browse(type);
        ServiceBrowser *watched = browser.get();
        // The browser is also the context object of its connections, so they end when the caller
        // drops the returned pointer.
        QObject::connect(watched, &ServiceBrowser::serviceFound, watched, [found = std::move(found)] { found(); });
        QObject::connect(watched, &ServiceBrowser::serviceRemoved, watched,
                         [removed = std::move(removed)] { removed(); });
        const auto logFailure = [watched](ServiceBrowser::State state) {
            if (state == ServiceBrowser::State::Failed)
                foundation::logToSystem(QStringLiteral("Can't look for phones ready to pair (%1): %2")
                                            .arg(watched->type(), watched->errorString()));
        };
        QObject::connect(watched, &ServiceBrowser::stateChanged, watched, logFailure);
        // The browser may have failed before the signal was connected, so its present state is
        // checked once by hand.
        logFailure(watched->state());
        return browser;
    };
    services.randomPairingCode = [] { return ZSPairingCode::randomPairingCode(); };
    services.openURL = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    return services;
}

} // namespace

TWBramblyScannerController::Services &TWBramblyScannerController::services()
{
    static Services services = defaultServices();
    return services;
}

void TWBramblyScannerController::resetServices()
{
    // Assigns into the same static object, so references handed out by services() stay valid.
    services() = defaultServices();
}

TWBramblyScannerController::TWBramblyScannerController(QObject *parent) : QObject(parent)
{
    // The first controller made stays the shared one; a later one neither replaces it nor, when
    // destroyed, clears it.
    if (!sharedController)
        sharedController = this;
    connect(&foundation::UserDefaults::standard(), &foundation::UserDefaults::changed, this,
            [this](const QString &key) {
                if (key == TWBramblyScannerPairedCodesKey)
                    synchronizeScannersWithPairedCodes();
            });
    synchronizeScannersWithPairedCodes();
}

TWBramblyScannerController::~TWBramblyScannerController()
{
    if (sharedController == this)
        sharedController = nullptr;
    // Only the scanner on offer can be deleted here. Paired scanners are just released, without
    // deleteAfterUnpairing, so their stores are kept for the next run.
    dropUnpairedScanner();
}

TWBramblyScannerController *TWBramblyScannerController::shared()
{
    return sharedController;
}

QStringList TWBramblyScannerController::pairedCodeStrings()
{
    return foundation::UserDefaults::standard().stringArrayForKey(TWBramblyScannerPairedCodesKey);
}

void TWBramblyScannerController::addPairedCodeString(const QString &codeString)
{
    QStringList codes = pairedCodeStrings();
    // A code already listed causes no write, so the order is kept and no duplicate is added.
    if (codes.contains(codeString))
        return;
    codes.append(codeString);
    foundation::UserDefaults::standard().setObjectForKey(codes, TWBramblyScannerPairedCodesKey);
}

// ---- Paired scanners ------------------------------------------------------------------------------------------

void TWBramblyScannerController::synchronizeScannersWithPairedCodes()
{
    // Builds the new set beside the old one. With A and B running and A and C listed, A is reused
    // with its port and connection, C is started, and B stays in the stale set and is deleted at
    // the end.
    QHash<QString, std::shared_ptr<TWBramblyScanner>> scanners;
    // Scanners registered by a pairing that the list does not name are stale too, so none keeps listening unseen.
    QSet<std::shared_ptr<TWBramblyScanner>> stale(m_bramblyScanners.cbegin(), m_bramblyScanners.cend());
    for (const auto &scanner : std::as_const(m_scannersByPairingCodeString))
        stale.insert(scanner);
    for (const QString &codeString : pairedCodeStrings()) {
        auto scanner = m_scannersByPairingCodeString.value(codeString);
        if (!scanner) {
            // A string that is no code stays in the list, unused.
            const auto code = ZSPairingCode::initWithString(codeString);
            if (!code)
                continue;
            scanner = TWBramblyScanner::initWithPairingCode(*code);
        }
        scanners.insert(codeString, scanner);
        stale.remove(scanner);
    }
    m_scannersByPairingCodeString = scanners;
    TWBramblyScannerList published = scanners.values();
    // A hash yields its values in no fixed order. Without the sort, an unchanged set of scanners
    // could compare as different and be announced as a change.
    std::sort(published.begin(), published.end(), [](const auto &a, const auto &b) {
        return a->pairingCode().codeString() < b->pairingCode().codeString();
    });
    setBramblyScanners(published);
    // Deletion comes after publishing, so the published list no longer holds these scanners; the
    // stale set keeps them alive meanwhile. A scanner still on offer is left to
    // dropUnpairedScanner.
    for (const auto &scanner : std::as_const(stale))
        if (scanner != m_unpairedScanner)
            scanner->deleteAfterUnpairing();
}

void TWBramblyScannerController::setBramblyScanners(const TWBramblyScannerList &scanners)
{
    changeValueIfDifferent(bramblyScannersKey, m_bramblyScanners, scanners);
}

// Makes the scanner known ahead of its code being listed. Call this before addPairedCodeString, or
// the synchronizing pass finds no scanner for the code and starts a second one.
void TWBramblyScannerController::registerScanner(const std::shared_ptr<TWBramblyScanner> &scanner)
{
    m_scannersByPairingCodeString.insert(scanner->pairingCode().codeString(), scanner);
}

// Edits only the stored list; the scanner itself is deleted by the synchronizing pass that follows
// the change. An unlisted code causes no write.
void TWBramblyScannerController::forgetScannerWithPairingCode(const ZSPairingCode &pairingCode)
{
    QStringList codes = pairedCodeStrings();
    if (codes.removeAll(pairingCode.codeString()) > 0)
        foundation::UserDefaults::standard().setObjectForKey(codes, TWBramblyScannerPairedCodesKey);
}

std::optional<ZSPairingCode> TWBramblyScannerController::addScannerAndPairingCode()
{
    const auto code = unusedPairingCode();
    if (!code)
        return std::nullopt;
    const auto scanner = TWBramblyScanner::initWithPairingCode(*code);
    registerScanner(scanner);
    addPairedCodeString(code->codeString());
    return code;
}

void TWBramblyScannerController::addScannerWithPairingCode(const ZSPairingCode &pairingCode)
{
    if (!m_scannersByPairingCodeString.contains(pairingCode.codeString()))
        registerScanner(TWBramblyScanner::initWithPairingCode(pairingCode));
    addPairedCodeString(pairingCode.codeString());
}

// Asks the stored list, not the running scanners. An empty string is refused before the lookup.
bool TWBramblyScannerController::hasPairedScannerForPairingCodeString(const QString &codeString) const
{
    return !codeString.isEmpty() && pairedCodeStrings().contains(codeString);
}

std::optional<ZSPairingCode> TWBramblyScannerController::unusedPairingCode() const
{
    return unusedPairingCodeAmong(pairedCodeStrings(), services().randomPairingCode);
}

std::optional<ZSPairingCode>
TWBramblyScannerController::unusedPairingCodeAmong(const QStringList &codeStrings,
                                                   const std::function<ZSPairingCode()> &draw)
{
    // Two sets, because different codes can share a public string. A listed string that is no code
    // adds no public string but still counts as taken in the full comparison.
    const QSet<QString> pairedCodes(codeStrings.cbegin(), codeStrings.cend());
    QSet<QString> publicStrings;
    for (const QString &codeString : codeStrings)
        if (const auto code = ZSPairingCode::initWithString(codeString))
            publicStrings.insert(code->publicString());
    // At most 1500 draws: 0 to 499 must have a public string not in use, 500 to 1499 need only
    // differ from the listed codes. The bound makes the loop end even if draw keeps repeating a
    // taken code.
    for (int i = 0; i < PublicStringDraws + CodeStringDraws; ++i) {
        const ZSPairingCode code = draw();
        const bool unused = i < PublicStringDraws ? !publicStrings.contains(code.publicString())
                                                  : !pairedCodes.contains(code.codeString());
        if (unused)
            return code;
    }
    return std::nullopt;
}

void TWBramblyScannerController::generateNewPairingCodeForHandoff()
{
    m_unusedPairingCodeForHandoff = unusedPairingCode();
}

// ---- Pairing a new phone --------------------------------------------------------------------------------------

std::optional<ZSPairingCode> TWBramblyScannerController::unpairedScannerPairingCode() const
{
    return m_unpairedScanner ? std::optional(m_unpairedScanner->pairingCode()) : std::nullopt;
}

void TWBramblyScannerController::setListenForNewScanners(bool listen)
{
    if (listen == m_listenForNewScanners)
        return;
    // The offered code is derived from m_unpairedScanner, so its change is announced by hand
    // around everything that may set or clear that scanner.
    willChangeValueForKey(unpairedScannerPairingCodeKey);
    changeValueForKey(listenForNewScannersKey, [&] { m_listenForNewScanners = listen; });
    if (listen) {
        startBrowsing();
        // When no unused code is found, listening stays on and phones are still counted, but no
        // code is offered.
        if (const auto code = unusedPairingCode()) {
            // A non-empty name is the sign of a finished pairing, so one stored earlier under this
            // code is cleared before the scanner is made.
            TWBramblyScanner::clearStoredRemoteDeviceNameForPairingCode(code);
            m_unpairedScanner = TWBramblyScanner::initWithPairingCode(*code);
            // The observer captures a plain pointer, since a shared one held by the scanner's own
            // observer would keep the scanner alive.
            TWBramblyScanner *scanner = m_unpairedScanner.get();
            m_unpairedScannerNameObserver = m_unpairedScanner->addObserver(
                QStringLiteral("remoteDeviceName"), {},
                [this, scanner](const foundation::KeyValueChange &) { unpairedScannerNameChanged(scanner); });
        }
    } else {
        dropUnpairedScanner();
        // Raised before the browsers go, so a late report from them cannot lift the count again
        // after it is set to zero.
        ++m_browsingGeneration;
        m_advertisedClientsNetServiceBrowser.reset();
        m_advertisedClientsNetServiceBrowser_overlyLongScanner10Name.reset();
        setAdvertisedClientCount(0);
    }
    didChangeValueForKey(unpairedScannerPairingCodeKey);
}

// The pointer is compared with the current scanner before it is used, so a notice about an earlier
// scanner is ignored without touching it.
void TWBramblyScannerController::unpairedScannerNameChanged(TWBramblyScanner *scanner)
{
    // The phone has connected with the offered code and told its name: it is paired.
    if (!m_unpairedScanner || m_unpairedScanner.get() != scanner || scanner->remoteDeviceName().isEmpty())
        return;
    m_unpairedScanner->removeObserver(std::exchange(m_unpairedScannerNameObserver, 0));
    // Keeps the scanner at hand, because ending the offer clears m_unpairedScanner. The order
    // matters: registering first stops dropUnpairedScanner from deleting the newly paired scanner
    // and its stores.
    const auto paired = m_unpairedScanner;
    registerScanner(paired);
    setListenForNewScanners(false);
    addPairedCodeString(paired->pairingCode().codeString());
}

void TWBramblyScannerController::dropUnpairedScanner()
{
    // The member is emptied first, so a second call finds nothing to do.
    const auto scanner = std::exchange(m_unpairedScanner, nullptr);
    if (!scanner)
        return;
    scanner->removeObserver(std::exchange(m_unpairedScannerNameObserver, 0));
    // A phone that never finished pairing leaves nothing behind: no listening port, no stores.
    if (m_scannersByPairingCodeString.value(scanner->pairingCode().codeString()) != scanner)
        scanner->deleteAfterUnpairing();
}

// ---- Phones ready to pair -------------------------------------------------------------------------------------

void TWBramblyScannerController::startBrowsing()
{
    // Raised before either browser is made, so reports that arrive during the browse call already
    // carry the current generation.
    const quint64 generation = ++m_browsingGeneration;
    const auto browse = [this, generation](const QString &type) {
        if (!services().browseServices)
            return std::shared_ptr<void>();
        // Reports may outlive the controller; the guarded pointer turns null with it and they are
        // then dropped.
        QPointer<TWBramblyScannerController> self(this);
        return services().browseServices(
            type,
            [self, generation, type] {
                if (self && self->m_browsingGeneration == generation)
                    self->netServiceBrowserDidFindService(type);
            },
            [self, generation, type] {
                if (self && self->m_browsingGeneration == generation)
                    self->netServiceBrowserDidRemoveService(type);
            });
    };
    m_advertisedClientsNetServiceBrowser = browse(AdvertisedClientServiceType);
    m_advertisedClientsNetServiceBrowser_overlyLongScanner10Name =
        browse(OverlyLongScanner10AdvertisedClientServiceType);
}

void TWBramblyScannerController::netServiceBrowserDidFindService(const QString &type)
{
    Q_UNUSED(type); // a phone announced under both types counts twice
    setAdvertisedClientCount(m_advertisedClientCount + 1);
}

void TWBramblyScannerController::netServiceBrowserDidRemoveService(const QString &type)
{
    Q_UNUSED(type);
    // The count is unsigned: a removal at zero would wrap to a huge number and show phones as
    // available.
    if (m_advertisedClientCount > 0)
        setAdvertisedClientCount(m_advertisedClientCount - 1);
}

void TWBramblyScannerController::setAdvertisedClientCount(quint64 count)
{
    // Availability changes only on crossing zero: 0 to 1 turns it on, 1 to 2 leaves it, 2 to 0
    // turns it off. It is set before the count, so its observers still read the old count.
    if (m_advertisedClientCount == 0 && count > 0)
        changeValueIfDifferent(isAdvertisedClientAvailableKey, m_isAdvertisedClientAvailable, true);
    else if (m_advertisedClientCount > 0 && count == 0)
        changeValueIfDifferent(isAdvertisedClientAvailableKey, m_isAdvertisedClientAvailable, false);
    changeValueIfDifferent(advertisedClientCountKey, m_advertisedClientCount, count);
}

// ---- Hand-off and the companion app ---------------------------------------------------------------------------

void TWBramblyScannerController::restoreUserActivityState(const QVariantMap &activity)
{
    libraryContinued(activity);
}

bool TWBramblyScannerController::libraryContinued(const QVariantMap &activity)
{
    Q_UNUSED(activity);
    return false;
}

QUrl TWBramblyScannerController::scannerDownloadURL()
{
    return QUrl(QStringLiteral("https://www.bramblykestrane.com/redirectToScanner"));
}

void TWBramblyScannerController::downloadScannerFromAppStore()
{
    if (services().openURL)
        services().openURL(scannerDownloadURL());
}

QVariant TWBramblyScannerController::valueForKey(const QString &key) const
{
    if (key == bramblyScannersKey) {
        QVariantList scanners;
        for (const auto &scanner : m_bramblyScanners)
            scanners.append(foundation::objectValue(scanner));
        return scanners;
    }
    if (key == listenForNewScannersKey)
        return m_listenForNewScanners;
    // Given as a map of the code's two strings, or an invalid value while no code is offered.
    if (key == unpairedScannerPairingCodeKey) {
        const auto code = unpairedScannerPairingCode();
        return code ? QVariantMap{{QStringLiteral("codeString"), code->codeString()},
                                  {QStringLiteral("publicString"), code->publicString()}}
                    : QVariant();
    }
    if (key == isAdvertisedClientAvailableKey)
        return m_isAdvertisedClientAvailable;
    if (key == advertisedClientCountKey)
        return m_advertisedClientCount;
    return foundation::KeyValueObject::valueForKey(key);
}
