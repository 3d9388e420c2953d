#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

// Reachability flags of a host, bit for bit as the system's reachability service reports them.
namespace TWReachabilityFlags {
constexpr quint32 transientConnection = 1u << 0;
constexpr quint32 reachable = 1u << 1;
constexpr quint32 connectionRequired = 1u << 2;
constexpr quint32 connectionOnTraffic = 1u << 3;
constexpr quint32 interventionRequired = 1u << 4;
constexpr quint32 connectionOnDemand = 1u << 5;
constexpr quint32 isLocalAddress = 1u << 16;
constexpr quint32 isDirect = 1u << 17;
} // namespace TWReachabilityFlags

// Where reachability flags come from. The desktop's network information service is the real one; tests feed
// flags by hand. Callbacks arrive on the main thread.
class TWReachabilitySource {
public:
    virtual ~TWReachabilitySource() = default;
    // Starts watching `host`; `callback` gets every change of the flags.
    virtual void start(const QString &host, std::function<void(quint32 flags)> callback) = 0;
};

// The desktop's network information as reachability flags; with no backend (a machine without a network
// manager) it reports nothing, and the host stays believed reachable.
std::unique_ptr<TWReachabilitySource> TWMakeSystemReachabilitySource();

// The process-wide belief whether the online catalogue can be reached: the reachability flags of its host,
// checked by a real request to a large outside host, so a network that says it is up but is not (a captive or
// broken connection) is recognised. The cover loader asks it before every download and reports transient
// failures. One shared instance, made on the main thread shortly after start; state changes on the main thread,
// networkIsReachable() may be read on any thread.
class TWNetworkWatcher {
public:
    // What the watcher watches and tests by default.
    static const QString catalogueHostName;
    static const QUrl defaultTestURL;
    static const QString defaultTestDomain;
    static constexpr std::chrono::milliseconds retestInterval{5000};
    static constexpr double testTimeoutSeconds = 5;

    static TWNetworkWatcher &sharedNetworkWatcher();
    // Makes `watcher` the shared one (null: a new default one on the next use); for tests.
    static void setSharedNetworkWatcherForTesting(std::unique_ptr<TWNetworkWatcher> watcher);

    // A watcher of `hostName` that tests with a GET of `testURL`, whose final host must contain `testDomain`.
    TWNetworkWatcher(std::unique_ptr<TWReachabilitySource> reachability, QString hostName = catalogueHostName,
                     QUrl testURL = defaultTestURL, QString testDomain = defaultTestDomain,
                     std::chrono::milliseconds retestDelay = retestInterval);
    ~TWNetworkWatcher();
    TWNetworkWatcher(const TWNetworkWatcher &) = delete;
    TWNetworkWatcher &operator=(const TWNetworkWatcher &) = delete;

    bool networkIsReachable() const { return m_networkIsReachable.load(); }
    void setNetworkIsReachable(bool reachable);
    bool networkClaimsToBeUp() const { return m_networkClaimsToBeUp; }
    void setNetworkClaimsToBeUp(bool claimsToBeUp) { m_networkClaimsToBeUp = claimsToBeUp; }
    bool networkTestConnectionInProgress() const { return m_networkTestConnectionInProgress; }

    // After a transient download failure; any thread. Believes the network down and tests it again shortly.
    void networkAppearsToBeDownChiggityCheckItAgain();

    // The reachability callback's work; main thread.
    void reachabilityFlagsChanged(quint32 flags);
    void _testNetworkConnectionAndChangeStatusBasedOnResults();
    void _scheduleAnotherTestNetworkConnectionInFiveSeconds();

private:
    std::unique_ptr<TWReachabilitySource> m_reachability;
    const QString m_hostName;
    const QUrl m_testURL;
    const QString m_testDomain;
    const std::chrono::milliseconds m_retestDelay;
    std::atomic<bool> m_networkIsReachable{true};
    // Up until flags say otherwise: without a reachability service the probe alone decides.
    bool m_networkClaimsToBeUp = true;
    bool m_networkTestConnectionInProgress = false;
    // Shared with queued work, which does nothing once the watcher is gone.
    std::shared_ptr<TWNetworkWatcher *> m_self;
};
