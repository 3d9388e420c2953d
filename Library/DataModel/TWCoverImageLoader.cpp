/*
 * Fetches a cover image over HTTP for a library item and remembers which addresses are being
 * loaded or have failed. A request is checked on the main thread, its address is entered as in
 * progress, and the loader is queued. main() then blocks a queue thread for the transfer and posts
 * the outcome to the main thread, where finishOnMainThread() stores the data or judges the
 * address, and ends the in-progress entry on each of its paths. The address sets have no lock and
 * depend on main-thread use; a loader's own fields are guarded by its mutex.
 */
#include "TWCoverImageLoader.h"

#include "Dispatch.h"
#include "HTTPClient.h"
#include "ManagedObjectContext.h"
#include "OperationQueue.h"
#include "StringWithFormat.h"
#include "TWLogIntoWindow.h"
#include "TWManagedAbstractMedium.h"
#include "TWNetworkWatcher.h"

#include <QtCore/QSet>

#include <mutex>

namespace {

const QString lookupLogWindow = QStringLiteral("amazonLookupLogWindow");

// Made on the first request with an address; the sets are touched on the main thread only.
struct CoverState {
    foundation::OperationQueue *queue = nullptr;
    QSet<QUrl> failedURLs;
    QSet<QUrl> urlsInProgress;
};

CoverState &coverState()
{
    static CoverState state;
    return state;
}

// Guards the replaceable fetcher, which is set by one thread and read by cover-queue threads.
std::mutex fetcherMutex;
TWCoverImageLoader::Fetcher &testFetcher()
{
    static TWCoverImageLoader::Fetcher fetcher;
    return fetcher;
}

foundation::OperationQueue &coverQueue()
{
    CoverState &state = coverState();
    // Tested and created without a lock, so a call from any thread but the main one could race and
    // make two queues.
    if (!state.queue) {
        // Lives as long as the process: loaders may still be finishing while it ends.
        state.queue = new foundation::OperationQueue;
        state.queue->setName(QStringLiteral("Cover Image Loading"));
        state.queue->setMaxConcurrentOperationCount(3);
    }
    return *state.queue;
}

// Errors of the URL-loading domain that say the network, not the address, is at fault.
bool isTransientNetworkError(qint64 code)
{
    switch (code) {
    case -1009: // not connected to the internet
    case -1006: // name lookup failed
    case -1005: // connection lost
    case -1004: // cannot connect to host
    case -1003: // cannot find host
    case -1001: // timed out
    case -2000: // cannot load from network
        return true;
    // Other codes count as lasting: finishOnMainThread() then refuses the address for the rest of
    // the process.
    default:
        return false;
    }
}

QString headerFieldsDescription(const TW::HTTPResponse &response)
{
    QStringList fields;
    for (const auto &[name, value] : response.headerFields)
        fields.append(QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromLatin1(value));
    return QStringLiteral("{") + fields.join(QStringLiteral("; ")) + QStringLiteral("}");
}

} // namespace

std::shared_ptr<TWCoverImageLoader>
TWCoverImageLoader::runningCoverImageLoaderWithAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                                              const QUrl &imageURL)
{
    // Logged before the checks below, so a refused request leaves a trace too; the medium may
    // still be null here.
    TW_LOG_INTO_WINDOW(lookupLogWindow, "Request download of cover for %p: '%@' url:%@",
                       static_cast<const void *>(medium.get()), medium ? medium->title() : QString(),
                       imageURL.toString());
    if (!medium || !imageURL.isValid() || imageURL.isEmpty())
        return nullptr;
    // Cover addresses come from the online catalogue: only web addresses, never local files.
    const QString scheme = imageURL.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return nullptr;
    if (!TWNetworkWatcher::sharedNetworkWatcher().networkIsReachable()) {
        TW_LOG_INTO_WINDOW(lookupLogWindow, "%@: skipping cover image load because internet appears down",
                           imageURL.toString());
        return nullptr;
    }
    foundation::OperationQueue &queue = coverQueue();
    CoverState &state = coverState();
    // The caller gets the same null for a failed address as for one being loaded, even if another
    // item asked for it.
    if (state.failedURLs.contains(imageURL) || state.urlsInProgress.contains(imageURL))
        return nullptr;
    // Entered before the loader is queued, so a second request is refused even while the first
    // still waits for a thread. finishOnMainThread() takes the address out again.
    state.urlsInProgress.insert(imageURL);
    // The loader is not stored in the item here. cancel() and finishOnMainThread() clear the
    // item's running loader only if it is this very object, so the caller has to store the
    // returned pointer for that to have an effect.
    auto loader = std::make_shared<TWCoverImageLoader>(medium, imageURL);
    queue.addOperation(loader);
    return loader;
}

void TWCoverImageLoader::setDiskCacheCapacity(qint64 bytes)
{
    TW::HTTPClient::shared().setDiskCacheCapacity(bytes);
}

void TWCoverImageLoader::setFetcherForTesting(Fetcher fetcher)
{
    std::lock_guard lock(fetcherMutex);
    testFetcher() = std::move(fetcher);
}

void TWCoverImageLoader::forgetFailedURLsForTesting()
{
    coverState().failedURLs.clear();
    coverState().urlsInProgress.clear();
}

bool TWCoverImageLoader::isFailedURL(const QUrl &url)
{
    return coverState().failedURLs.contains(url);
}

TWCoverImageLoader::TWCoverImageLoader(const std::shared_ptr<TWManagedAbstractMedium> &medium, QUrl imageURL)
    : m_medium(medium), m_imageURL(std::move(imageURL))
{}

std::shared_ptr<TWManagedAbstractMedium> TWCoverImageLoader::abstractMedium() const
{
    std::lock_guard lock(m_mutex);
    return m_medium.lock();
}

void TWCoverImageLoader::setAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium)
{
    std::lock_guard lock(m_mutex);
    m_medium = medium;
}

QUrl TWCoverImageLoader::imageURL() const
{
    std::lock_guard lock(m_mutex);
    return m_imageURL;
}

void TWCoverImageLoader::setImageURL(const QUrl &url)
{
    std::lock_guard lock(m_mutex);
    m_imageURL = url;
}

void TWCoverImageLoader::cancel()
{
    // The item may hold a newer loader by now; comparing pointers keeps a late cancel from
    // dropping that one.
    if (const auto medium = abstractMedium(); medium && medium->runningCoverImageLoader().get() == this)
        medium->setRunningCoverImageLoader(nullptr);
    foundation::Operation::cancel();
}

// Holds its queue thread until the reply is complete. It touches neither the item nor the address
// sets, as both belong to the main thread.
void TWCoverImageLoader::main()
{
    const QUrl url = imageURL();
    TW_LOG_INTO_WINDOW(lookupLogWindow, "%@: starting cover image load", url.toString());

    TW::HTTPResponse response;
    bool requested = false;
    // Asked again because the network may have gone while the loader waited in the queue. If so,
    // nothing is sent and the response has no final address, so the address is released without
    // being marked as failed.
    if (TWNetworkWatcher::sharedNetworkWatcher().networkIsReachable()) {
        TW::HTTPRequest request;
        request.url = url;
        request.cachePolicy = TW::HTTPRequest::CachePolicy::ReturnCacheDataElseLoad;
        request.timeoutSeconds = requestTimeoutSeconds;
        request.maximumReplySize = maximumCoverBytes;
        // Copied under the lock but called outside it; otherwise one slow transfer would hold up
        // the other loaders and setFetcherForTesting().
        Fetcher fetcher;
        {
            std::lock_guard lock(fetcherMutex);
            fetcher = testFetcher();
        }
        response = fetcher ? fetcher(request) : TW::HTTPClient::shared().sendSynchronousRequest(request);
        requested = true;
    }
    int status;
    if (response.hasHTTPResponse)
        status = response.statusCode;
    else
        status = (requested && response.expectedContentLength != 0 && response.error.isNull()) ? 200 : 204;

    // The captured pointer keeps the loader alive until the main thread has run the block, even if
    // the queue and the item have let go of it.
    const auto self = std::static_pointer_cast<TWCoverImageLoader>(shared_from_this());
    foundation::dispatchAsyncMain([self, status, response] { self->finishOnMainThread(status, response); });
}

void TWCoverImageLoader::finishOnMainThread(int status, const TW::HTTPResponse &response)
{
    CoverState &state = coverState();
    const QUrl url = imageURL();
    const auto medium = abstractMedium();
    // Needed before each return: an address left in the set would be refused as still loading. The
    // captures are references, so it must not outlive this call.
    const auto release = [&] {
        state.urlsInProgress.remove(url);
        if (medium && medium->runningCoverImageLoader().get() == this)
            medium->setRunningCoverImageLoader(nullptr);
    };
    const QString errorDescription = response.error.isNull() ? QString() : response.error.localizedDescription();

    // A transfer that failed has no usable status of its own, whatever the derived one says.
    if (status < 200 || status > 299 || !response.error.isNull()) {
        TW_LOG_INTO_WINDOW(lookupLogWindow,
                           "%@: image lookup finished with ERROR response code %ld, error “%@”, data length %ld, "
                           "response headers %@",
                           url.toString(), qint64(status), errorDescription, qint64(response.data.size()),
                           headerFieldsDescription(response));
        // A bad HTTP status without an error of this domain, such as a plain 404, takes neither
        // branch below, so that address may be requested again.
        if (response.error.domain() == u"NSURLErrorDomain") {
            const qint64 code = response.error.code();
            // For example, -1001 (timed out) only makes the watcher check the network again, while
            // a code outside the list puts the address among the failed ones.
            if (isTransientNetworkError(code)) {
                TW_LOG_INTO_WINDOW(lookupLogWindow, "image connection error %ld “%@”, will try again later", code,
                                   errorDescription);
                TWNetworkWatcher::sharedNetworkWatcher().networkAppearsToBeDownChiggityCheckItAgain();
            } else {
                TW_LOG_INTO_WINDOW(lookupLogWindow,
                                   "image connection error %ld “%@”, marking URL as bad for this session", code,
                                   errorDescription);
                state.failedURLs.insert(url);
            }
        }
        release();
        return;
    }

    // Tells an item that was gone apart from one that was given the data but ended up without a
    // cover; only the second can count against the address.
    bool itemCouldKeepIt = false;
    if (!response.data.isEmpty() && medium && !medium->isDeleted() && medium->managedObjectContext()) {
        itemCouldKeepIt = true;
        medium->setPlainCoverImageData(response.data);
        medium->managedObjectContext()->processPendingChanges();
        // Success is judged by reading the cover back after the pending changes are processed, not
        // by having set it.
        if (!medium->plainCoverImageData().isEmpty()) {
            TW_LOG_INTO_WINDOW(lookupLogWindow,
                               "%@: image lookup finished with SUCCESS response code %ld, error “%@”, data length "
                               "%ld, response headers %@",
                               url.toString(), qint64(status), errorDescription, qint64(response.data.size()),
                               headerFieldsDescription(response));
            release();
            return;
        }
    }

    const bool sameHost =
        response.finalURL.isValid() && response.finalURL.host().compare(url.host(), Qt::CaseInsensitive) == 0;
    const QString failure = sameHost ? QStringLiteral("SILENT FAILURE") : QStringLiteral("SILENT REDIRECT FAILURE");
    TW_LOG_INTO_WINDOW(lookupLogWindow,
                       QStringLiteral("%@: image lookup finished with ") + failure +
                           QStringLiteral(" new URL is “%@”, response code %ld, error “%@”, data length %ld, "
                                          "response headers %@"),
                       url.toString(), response.finalURL.toString(), qint64(status), errorDescription,
                       qint64(response.data.size()), headerFieldsDescription(response));
    // Data the item could not take because it went away says nothing against the address: other items with the
    // same cover must still get it.
    const bool itemWentAway = !response.data.isEmpty() && !itemCouldKeepIt;
    // An empty reply from the requested host marks the address as failed. A reply from another
    // host does not, since something on the way, such as a network's login page, may have answered
    // instead.
    if (sameHost && !itemWentAway)
        state.failedURLs.insert(url);
    release();
}
