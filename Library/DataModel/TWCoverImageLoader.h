#pragma once

#include "Operation.h"

#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <mutex>

class TWManagedAbstractMedium;
namespace TW {
struct HTTPRequest;
struct HTTPResponse;
} // namespace TW

// One cover download for one item, run on the process-wide cover queue (three at a time). One address is loaded
// once at a time; an address that failed for good is not asked for again while the process runs; nothing is
// asked for while the network watcher believes the catalogue unreachable. The received cover is stored on the main
// thread. The item keeps its running loader and the loader refers to the item weakly. Requests are made on the
// main thread; main() runs on a cover-queue thread.
class TWCoverImageLoader : public foundation::Operation {
public:
    static constexpr double requestTimeoutSeconds = 20;
    // The largest cover accepted from the network.
    static constexpr qint64 maximumCoverBytes = 32 * 1024 * 1024;

    // Queues a download of the item's cover; null without a web address (http, https), while the network seems
    // down, or for an address that failed for good or is being loaded. Main thread.
    static std::shared_ptr<TWCoverImageLoader>
    runningCoverImageLoaderWithAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                              const QUrl &imageURL);

    // Downloads are cached on disk in the application's cache folder, up to this many bytes (none until set).
    static void setDiskCacheCapacity(qint64 bytes);

    // Replaces how a cover request is sent (null restores the network); called on cover-queue threads.
    using Fetcher = std::function<TW::HTTPResponse(const TW::HTTPRequest &request)>;
    static void setFetcherForTesting(Fetcher fetcher);
    // Forgets the failed and in-progress addresses. Main thread.
    static void forgetFailedURLsForTesting();
    static bool isFailedURL(const QUrl &url);

    TWCoverImageLoader(const std::shared_ptr<TWManagedAbstractMedium> &medium, QUrl imageURL);

    std::shared_ptr<TWManagedAbstractMedium> abstractMedium() const;
    void setAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium);
    QUrl imageURL() const;
    void setImageURL(const QUrl &url);

    // The item forgets this loader, then the operation is cancelled as usual.
    void cancel();

protected:
    void main() override;

private:
    void finishOnMainThread(int status, const TW::HTTPResponse &response);

    mutable std::mutex m_mutex;
    std::weak_ptr<TWManagedAbstractMedium> m_medium;
    QUrl m_imageURL;
};
