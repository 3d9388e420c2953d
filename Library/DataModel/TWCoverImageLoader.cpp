#include "TWCoverImageLoader.h"

#include "TWManagedAbstractMedium.h"

#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkDiskCache>
#include <QtNetwork/QNetworkInformation>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

namespace {

struct LoaderState {
    QSet<QUrl> failedURLs;
    QSet<QUrl> loadingURLs;
    TWCoverImageLoader::Fetcher fetcher;
    qint64 diskCacheCapacity = 0;
    QNetworkAccessManager *manager = nullptr; // made on the first download, lives as long as the process
};

// Main thread only.
LoaderState &state()
{
    static LoaderState shared;
    return shared;
}

void fetchFromNetwork(const QUrl &url, const TWCoverImageLoader::Completion &completion)
{
    QNetworkAccessManager *&manager = state().manager;
    if (!manager) {
        manager = new QNetworkAccessManager;
        TWCoverImageLoader::setDiskCacheCapacity(state().diskCacheCapacity);
    }
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = manager->get(request);
    auto received = std::make_shared<QByteArray>();
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, received] {
        received->append(reply->readAll());
        if (received->size() > TWCoverImageLoader::maximumCoverBytes)
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, received, completion] {
        received->append(reply->readAll());
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const bool succeeded = reply->error() == QNetworkReply::NoError &&
                               (status == 0 || (status >= 200 && status < 300)) && !received->isEmpty() &&
                               received->size() <= TWCoverImageLoader::maximumCoverBytes;
        reply->deleteLater();
        completion(succeeded ? *received : QByteArray(), succeeded);
    });
}

} // namespace

void TWCoverImageLoader::setDiskCacheCapacity(qint64 bytes)
{
    state().diskCacheCapacity = bytes;
    QNetworkAccessManager *manager = state().manager;
    if (!manager || bytes <= 0)
        return;
    auto *cache = qobject_cast<QNetworkDiskCache *>(manager->cache());
    if (!cache) {
        cache = new QNetworkDiskCache;
        cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                 QStringLiteral("/URLCache"));
        manager->setCache(cache);
    }
    cache->setMaximumCacheSize(bytes);
}

namespace {

bool networkIsKnownToBeDown()
{
    const QNetworkInformation *information = QNetworkInformation::instance();
    return information && information->reachability() == QNetworkInformation::Reachability::Disconnected;
}

} // namespace

TWCoverImageLoader::TWCoverImageLoader(const std::shared_ptr<TWManagedAbstractMedium> &medium, QUrl imageURL)
    : m_medium(medium), m_imageURL(std::move(imageURL))
{}

std::shared_ptr<TWCoverImageLoader>
TWCoverImageLoader::runningCoverImageLoaderWithAbstractMedium(const std::shared_ptr<TWManagedAbstractMedium> &medium,
                                                              const QUrl &imageURL)
{
    LoaderState &shared = state();
    // Cover URLs come from the online catalogue: only web addresses, never local files.
    const QString scheme = imageURL.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return nullptr;
    if (!medium || !imageURL.isValid() || imageURL.isEmpty() || shared.failedURLs.contains(imageURL) ||
        shared.loadingURLs.contains(imageURL) || networkIsKnownToBeDown())
        return nullptr;
    auto loader = std::make_shared<TWCoverImageLoader>(medium, imageURL);
    loader->start();
    return loader;
}

void TWCoverImageLoader::start()
{
    state().loadingURLs.insert(m_imageURL);
    // The fetch keeps the loader alive until it answers, even after the item let go of it.
    auto self = shared_from_this();
    Completion completion = [self](const QByteArray &data, bool succeeded) { self->finish(data, succeeded); };
    if (state().fetcher)
        state().fetcher(m_imageURL, std::move(completion));
    else
        fetchFromNetwork(m_imageURL, completion);
}

void TWCoverImageLoader::finish(const QByteArray &data, bool succeeded)
{
    LoaderState &shared = state();
    shared.loadingURLs.remove(m_imageURL);
    if (!succeeded)
        shared.failedURLs.insert(m_imageURL);
    const auto medium = m_medium.lock();
    if (!medium)
        return;
    if (succeeded && medium->managedObjectContext() && !medium->isDeleted())
        medium->setPlainCoverImageData(data);
    if (medium->runningCoverImageLoader().get() == this)
        medium->setRunningCoverImageLoader(nullptr);
}

void TWCoverImageLoader::setFetcherForTesting(Fetcher fetcher)
{
    state().fetcher = std::move(fetcher);
}

void TWCoverImageLoader::forgetFailedURLsForTesting()
{
    state().failedURLs.clear();
    state().loadingURLs.clear();
}
