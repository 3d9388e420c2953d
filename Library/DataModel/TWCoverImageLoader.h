#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class TWManagedAbstractMedium;

// One cover download for one item. The item keeps its running loader; when the bytes arrive they are stored as the
// item's cover (if the item still has a context) and the item forgets the loader. A URL that failed is not tried
// again in this session, and one URL is loaded once at a time. Main thread.
class TWCoverImageLoader : public std::enable_shared_from_this<TWCoverImageLoader> {
public:
    // Starts the download; null for an invalid or non-web (http, https) URL, while the network is known to be
    // down, or for a URL that failed before or is being loaded.
    static std::shared_ptr<TWCoverImageLoader>
    runningCoverImageLoaderWithAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                              const QUrl &imageURL);

    QUrl imageURL() const { return m_imageURL; }

    // The largest cover accepted from the network.
    static constexpr qint64 maximumCoverBytes = 32 * 1024 * 1024;

    // Downloads are cached on disk in the application's cache folder, up to this many bytes (none until set).
    static void setDiskCacheCapacity(qint64 bytes);

    // Replaces how bytes are fetched (null restores the network); `completion` must be called on the main thread.
    using Completion = std::function<void(const QByteArray &data, bool succeeded)>;
    using Fetcher = std::function<void(const QUrl &url, Completion completion)>;
    static void setFetcherForTesting(Fetcher fetcher);
    static void forgetFailedURLsForTesting();

    TWCoverImageLoader(const std::shared_ptr<TWManagedAbstractMedium> &medium, QUrl imageURL);

private:
    void start();
    void finish(const QByteArray &data, bool succeeded);

    std::weak_ptr<TWManagedAbstractMedium> m_medium;
    QUrl m_imageURL;
};
