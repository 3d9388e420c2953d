#pragma once

#include "KeyValueObject.h"
#include "ZSPairingCode.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class TWBramblyScanner;

using TWBramblyScannerList = QList<std::shared_ptr<TWBramblyScanner>>;

// Keeps one phone scanner per paired code listed in the user defaults, pairs new phones by offering a fresh code
// through a scanner of its own, and counts the phones on the network that are ready to pair. Hand-off pairing has
// no counterpart on this desktop: its entry points do nothing. One per process, kept by the application delegate.
// Observable keys: "bramblyScanners", "listenForNewScanners", "unpairedScannerPairingCode",
// "isAdvertisedClientAvailable", "advertisedClientCount". Main thread only.
class TWBramblyScannerController : public QObject, public foundation::KeyValueObject {
    Q_OBJECT
public:
    static inline const QString TWBramblyScannerPairedCodesKey = QStringLiteral("TWBramblyScannerPairedCodes");
    static inline const QString AdvertisedClientServiceType = QStringLiteral("_bkscannerclient._tcp.");
    static inline const QString OverlyLongScanner10AdvertisedClientServiceType =
        QStringLiteral("_bramblyscannerclient._tcp.");
    // Draws of a fresh code that avoid the public strings in use, then draws that avoid only the full codes.
    static constexpr int PublicStringDraws = 500;
    static constexpr int CodeStringDraws = 1000;

    // What the controller uses from the desktop; replaceable so tests can run it alone.
    struct Services {
        // Watches the local network for services of the type and reports each one found and each one gone until
        // the result is dropped. By default the scanners' service directory, where a service seen on two network
        // interfaces or over both address families counts as more than one.
        std::function<std::shared_ptr<void>(const QString &type, std::function<void()> found,
                                            std::function<void()> removed)>
            browseServices;
        std::function<ZSPairingCode()> randomPairingCode;
        std::function<void(const QUrl &url)> openURL;
    };
    static Services &services();
    static void resetServices();

    explicit TWBramblyScannerController(QObject *parent = nullptr);
    ~TWBramblyScannerController() override;
    // The process's controller (the one the application delegate keeps), or null while none exists.
    static TWBramblyScannerController *shared();

    // The scanners of the paired phones, in the order of their codes.
    const TWBramblyScannerList &bramblyScanners() const { return m_bramblyScanners; }
    bool listenForNewScanners() const { return m_listenForNewScanners; }
    // YES starts pairing: a fresh code is offered and phones ready to pair are counted; NO ends it.
    void setListenForNewScanners(bool listen);
    // The code offered while pairing, and the scanner that offers it; none otherwise.
    std::optional<ZSPairingCode> unpairedScannerPairingCode() const;
    const std::shared_ptr<TWBramblyScanner> &unpairedScanner() const { return m_unpairedScanner; }
    bool isAdvertisedClientAvailable() const { return m_isAdvertisedClientAvailable; }
    quint64 advertisedClientCount() const { return m_advertisedClientCount; }
    void setAdvertisedClientCount(quint64 count);

    void forgetScannerWithPairingCode(const ZSPairingCode &pairingCode);
    // Pairs a phone under a fresh code; none when no unused code could be drawn.
    std::optional<ZSPairingCode> addScannerAndPairingCode();
    void addScannerWithPairingCode(const ZSPairingCode &pairingCode);
    bool hasPairedScannerForPairingCodeString(const QString &codeString) const;
    // A code whose public string no paired phone has, when one is found soon; else one that is not paired.
    std::optional<ZSPairingCode> unusedPairingCode() const;
    // The same among the given paired codes, drawing with `draw`: none when all the draws are taken.
    static std::optional<ZSPairingCode> unusedPairingCodeAmong(const QStringList &pairedCodeStrings,
                                                               const std::function<ZSPairingCode()> &draw);
    void generateNewPairingCodeForHandoff();

    // Hand-off: nothing to continue on this desktop.
    QVariantMap userActivityForHandoff() const { return {}; }
    void restoreUserActivityState(const QVariantMap &activity);
    bool libraryContinued(const QVariantMap &activity);

    // The maker's page about the companion app, in the web browser.
    void downloadScannerFromAppStore();
    static QUrl scannerDownloadURL();

    // From the browsers of phones ready to pair.
    void netServiceBrowserDidFindService(const QString &type);
    void netServiceBrowserDidRemoveService(const QString &type);

    QVariant valueForKey(const QString &key) const override;

private:
    void synchronizeScannersWithPairedCodes();
    void setBramblyScanners(const TWBramblyScannerList &scanners);
    void registerScanner(const std::shared_ptr<TWBramblyScanner> &scanner);
    static QStringList pairedCodeStrings();
    static void addPairedCodeString(const QString &codeString);
    void startBrowsing();
    void unpairedScannerNameChanged(TWBramblyScanner *scanner);
    void dropUnpairedScanner();

    QHash<QString, std::shared_ptr<TWBramblyScanner>> m_scannersByPairingCodeString;
    std::shared_ptr<void> m_advertisedClientsNetServiceBrowser;
    std::shared_ptr<void> m_advertisedClientsNetServiceBrowser_overlyLongScanner10Name;
    std::shared_ptr<TWBramblyScanner> m_unpairedScanner;
    foundation::KeyValueObject::ObserverToken m_unpairedScannerNameObserver = 0;
    std::optional<ZSPairingCode> m_unusedPairingCodeForHandoff;
    bool m_listenForNewScanners = false;
    bool m_isAdvertisedClientAvailable = false;
    TWBramblyScannerList m_bramblyScanners;
    quint64 m_advertisedClientCount = 0;
    // Tells a browser's late reports from the current browsers' ones.
    quint64 m_browsingGeneration = 0;
};
