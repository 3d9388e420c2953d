/*
 * Decides whether the online catalogue counts as reachable, by combining what the system reports
 * with a small test download. Reachability flags arrive at reachabilityFlagsChanged: a claim of
 * being down is believed at once, while a claim of being up only starts a test, whose result sets
 * the state. A failed test repeats after a delay for as long as the system claims to be up. One
 * in-progress flag covers both a running test and a waiting one, and callbacks hold weak pointers
 * so that they can outlive the watcher.
 */
#include "TWNetworkWatcher.h"

#include "Dispatch.h"
#include "HTTPClient.h"
#include "StringWithFormat.h"
#include "TWLogIntoWindow.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkInformation>
#include <QtNetwork/QNetworkReply>

namespace {

const QString lookupLogWindow = QStringLiteral("amazonLookupLogWindow");

std::unique_ptr<TWNetworkWatcher> &sharedWatcher()
{
    static std::unique_ptr<TWNetworkWatcher> watcher;
    return watcher;
}

class SystemReachabilitySource : public TWReachabilitySource {
public:
    ~SystemReachabilitySource() override { QObject::disconnect(m_connection); }

    // The host name is not used, because the backend reports on the connection as a whole and not
    // on one host.
    void start(const QString &, std::function<void(quint32 flags)> callback) override
    {
        if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability))
            return; // no backend: nothing is reported and the host stays believed reachable
        QNetworkInformation *information = QNetworkInformation::instance();
        const auto report = [callback](QNetworkInformation::Reachability reachability) {
            using R = QNetworkInformation::Reachability;
            switch (reachability) {
            case R::Unknown:
                return; // a backend that knows nothing must not make the catalogue look unreachable
            case R::Disconnected:
            case R::Local:
                callback(0);
                return;
            case R::Site:
            case R::Online:
                callback(TWReachabilityFlags::reachable);
                return;
            }
        };
        // Connected before the current state is reported below, so a change in between is not
        // missed.
        m_connection = QObject::connect(information, &QNetworkInformation::reachabilityChanged, information, report);
        // The signal tells only of changes, so the starting state has to be passed on by hand.
        report(information->reachability());
    }

private:
    QMetaObject::Connection m_connection;
};

// Watching starts shortly after launch, once the event loop runs.
void scheduleSharedNetworkWatcher()
{
    QTimer::singleShot(100, QCoreApplication::instance(), [] { TWNetworkWatcher::sharedNetworkWatcher(); });
}

} // namespace

// Runs while the QCoreApplication is being constructed, when no event loop is running yet; hence
// the timer.
Q_COREAPP_STARTUP_FUNCTION(scheduleSharedNetworkWatcher)

std::unique_ptr<TWReachabilitySource> TWMakeSystemReachabilitySource()
{
    return std::make_unique<SystemReachabilitySource>();
}

const QString TWNetworkWatcher::catalogueHostName = QStringLiteral("webservices.amazon.com");
const QUrl TWNetworkWatcher::defaultTestURL = QUrl(QStringLiteral("https://www.wikipedia.org/"));
const QString TWNetworkWatcher::defaultTestDomain = QStringLiteral("wikipedia.org");

// Built on first use, without a lock, so first use and replacement should stay on one thread.
TWNetworkWatcher &TWNetworkWatcher::sharedNetworkWatcher()
{
    std::unique_ptr<TWNetworkWatcher> &watcher = sharedWatcher();
    if (!watcher)
        watcher = std::make_unique<TWNetworkWatcher>(TWMakeSystemReachabilitySource());
    return *watcher;
}

// Destroys the previous watcher, so references to it must no longer be in use. After null, the
// next sharedNetworkWatcher call builds a system watcher.
void TWNetworkWatcher::setSharedNetworkWatcherForTesting(std::unique_ptr<TWNetworkWatcher> watcher)
{
    sharedWatcher() = std::move(watcher);
}

// m_self is a shared cell holding this pointer; callbacks keep a weak pointer to the cell instead
// of the watcher. It must exist before start is called, because a source may report its first
// flags from within start. A null source is accepted, and then no flags arrive.
TWNetworkWatcher::TWNetworkWatcher(std::unique_ptr<TWReachabilitySource> reachability, QString hostName, QUrl testURL,
                                   QString testDomain, std::chrono::milliseconds retestDelay)
    : m_reachability(std::move(reachability)), m_hostName(std::move(hostName)), m_testURL(std::move(testURL)),
      m_testDomain(std::move(testDomain)), m_retestDelay(retestDelay),
      m_self(std::make_shared<TWNetworkWatcher *>(this))
{
    if (m_reachability) {
        std::weak_ptr<TWNetworkWatcher *> self = m_self;
        m_reachability->start(m_hostName, [self](quint32 flags) {
            if (const auto watcher = self.lock())
                (*watcher)->reachabilityFlagsChanged(flags);
        });
    }
}

TWNetworkWatcher::~TWNetworkWatcher()
{
    *m_self = nullptr;
}

void TWNetworkWatcher::setNetworkIsReachable(bool reachable)
{
    // exchange returns the previous state, so an unchanged state is not logged again.
    if (m_networkIsReachable.exchange(reachable) == reachable)
        return;
    TW_LOG_INTO_WINDOW(lookupLogWindow, QStringLiteral("Network change, we %@ reach ") + m_hostName,
                       reachable ? QStringLiteral("CAN") : QStringLiteral("CANNOT"));
}

void TWNetworkWatcher::reachabilityFlagsChanged(quint32 flags)
{
    using namespace TWReachabilityFlags;
    TW_LOG_INTO_WINDOW(lookupLogWindow,
                       "Network flags now transient:%d reachable:%d connection req:%d connection auto:%d "
                       "intervention req:%d isLocal:%d isDirect:%d",
                       int(flags & transientConnection), int(flags & reachable), int(flags & connectionRequired),
                       int(flags & connectionOnTraffic), int(flags & interventionRequired), int(flags & isLocalAddress),
                       int(flags & isDirect));
    const bool automatic = (flags & (connectionOnTraffic | connectionOnDemand)) != 0;
    // A connection that must first be established counts as up only if it comes up by itself:
    // reachable, required and on-traffic together are up, but adding interventionRequired makes
    // them down.
    const bool claimsUp =
        (flags & reachable) && (!(flags & connectionRequired) || (automatic && !(flags & interventionRequired)));
    setNetworkClaimsToBeUp(claimsUp);
    // Being up is only a claim until the test confirms it, so the state is not set to reachable
    // here.
    if (claimsUp)
        _testNetworkConnectionAndChangeStatusBasedOnResults();
    else
        setNetworkIsReachable(false);
}

// For callers whose own request failed. The work moves to the main queue, and only the first of
// several reports acts: it marks the network down, and the others then find it down already and
// schedule nothing.
void TWNetworkWatcher::networkAppearsToBeDownChiggityCheckItAgain()
{
    std::weak_ptr<TWNetworkWatcher *> self = m_self;
    foundation::dispatchAsyncMain([self] {
        const auto watcher = self.lock();
        if (!watcher || !*watcher || !(*watcher)->networkIsReachable())
            return;
        (*watcher)->setNetworkIsReachable(false);
        (*watcher)->_scheduleAnotherTestNetworkConnectionInFiveSeconds();
    });
}

void TWNetworkWatcher::_testNetworkConnectionAndChangeStatusBasedOnResults()
{
    // Also true while a retest is waiting, so new flags during the delay do not start a second
    // test.
    if (m_networkTestConnectionInProgress)
        return;
    m_networkTestConnectionInProgress = true;

    TW::HTTPRequest request;
    request.url = m_testURL;
    // A cached reply would say nothing about the network as it is now.
    request.cachePolicy = TW::HTTPRequest::CachePolicy::ReloadIgnoringLocalCacheData;
    request.timeoutSeconds = testTimeoutSeconds;
    request.headers = {{"range", "bytes=0-31"}};
    // Only the 32 bytes asked for are of use; a host that ignores the range must not stream a whole page.
    request.maximumReplySize = 64 * 1024;
    std::weak_ptr<TWNetworkWatcher *> self = m_self;
    TW::HTTPClient::shared().sendAsynchronousRequest(request, [self](const TW::HTTPResponse &response) {
        const auto watcher = self.lock();
        if (!watcher || !*watcher)
            return;
        TWNetworkWatcher &w = **watcher;
        const bool reachable = response.hasHTTPResponse && response.statusCode >= 200 && response.statusCode <= 299 &&
                               response.finalURL.host().contains(w.m_testDomain, Qt::CaseInsensitive);
        w.setNetworkIsReachable(reachable);
        // Retries only while the system claims to be up; otherwise the next change of flags starts
        // a new test.
        if (!reachable && w.m_networkClaimsToBeUp) {
            QStringList headers;
            for (const auto &[name, value] : response.headerFields)
                headers.append(QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value));
            TW_LOG_INTO_WINDOW(lookupLogWindow, "TWNetworkWatcher test got status code %ld (%@), headers %@",
                               qint64(response.statusCode), response.reasonPhrase, headers.join(QStringLiteral("; ")));
            w._scheduleAnotherTestNetworkConnectionInFiveSeconds();
        } else {
            // Reached on success or when the system says it is down; the retry path keeps the flag
            // set until its delay has passed.
            w.m_networkTestConnectionInProgress = false;
        }
    });
}

void TWNetworkWatcher::_scheduleAnotherTestNetworkConnectionInFiveSeconds()
{
    m_networkTestConnectionInProgress = true;
    std::weak_ptr<TWNetworkWatcher *> self = m_self;
    // The delay is m_retestDelay, whatever the method's name says. The flag is cleared just before
    // the test, which would otherwise return at its own guard.
    foundation::dispatchAfterMain(m_retestDelay, [self] {
        const auto watcher = self.lock();
        if (!watcher || !*watcher)
            return;
        (*watcher)->m_networkTestConnectionInProgress = false;
        (*watcher)->_testNetworkConnectionAndChangeStatusBasedOnResults();
    });
}
