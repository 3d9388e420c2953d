/*
 * Carries HTTP requests from the calling threads to a worker object whose own thread runs the
 * network access manager. Callers post a copy of their request to that thread; the worker turns it
 * into a Qt request, gathers the body as it arrives and hands over the finished response once.
 * Blocking callers receive it through a promise, asynchronous ones through a callback on the main
 * thread. Settings may change at any time under the worker's mutex and are read when a request is
 * sent.
 */
#include "HTTPClient.h"

#include "Dispatch.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkDiskCache>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>
#include <future>

namespace TW {

namespace {

QNetworkRequest::CacheLoadControl cacheLoadControl(HTTPRequest::CachePolicy policy)
{
    // Without a default case the compiler can warn when a new policy is not handled; the protocol
    // policy ends in PreferNetwork, Qt's own default.
    switch (policy) {
    case HTTPRequest::CachePolicy::ReturnCacheDataElseLoad:
        return QNetworkRequest::PreferCache;
    case HTTPRequest::CachePolicy::ReloadIgnoringLocalCacheData:
        return QNetworkRequest::AlwaysNetwork;
    case HTTPRequest::CachePolicy::UseProtocolCachePolicy:
        break;
    }
    return QNetworkRequest::PreferNetwork;
}

} // namespace

// Lives on the network thread; everything but the override table and the capacity is touched only there.
class HTTPClient::Worker : public QObject {
public:
    // A member without a parent, so moving the worker to this thread leaves the thread object
    // itself where it was created.
    QThread thread;
    // Null until the first send(), because the manager has to be created on the thread that uses
    // it.
    QNetworkAccessManager *manager = nullptr;
    // Guards overrides, cacheCapacity and timeoutCap, which the setters write on the caller's
    // thread.
    mutable QMutex mutex;
    QHash<QString, QUrl> overrides;
    qint64 cacheCapacity = 0;
    double timeoutCap = 0;

    QUrl effectiveURL(QUrl url) const
    {
        QMutexLocker locker(&mutex);
        // Keys are stored in lower case, so the lookup lowers the host too. An unknown host yields
        // an invalid URL and leaves the request's address alone; otherwise path and query are kept
        // and only scheme, host and port change.
        const QUrl base = overrides.value(url.host().toLower());
        if (base.isValid()) {
            url.setScheme(base.scheme());
            url.setHost(base.host());
            url.setPort(base.port());
        }
        return url;
    }

    void applyCacheCapacity()
    {
        qint64 capacity;
        {
            QMutexLocker locker(&mutex);
            capacity = cacheCapacity;
        }
        // A capacity set before the first request is not lost: send() calls this method again once
        // it has made the manager.
        if (!manager)
            return;
        if (capacity <= 0) {
            // The manager owns its cache, so replacing it with null also deletes the old cache
            // object.
            manager->setCache(nullptr);
            return;
        }
        auto *cache = qobject_cast<QNetworkDiskCache *>(manager->cache());
        if (!cache) {
            cache = new QNetworkDiskCache;
            cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                     QStringLiteral("/URLCache"));
            manager->setCache(cache);
        }
        cache->setMaximumCacheSize(capacity);
    }

    // Network thread.
    void send(const HTTPRequest &request, std::function<void(HTTPResponse)> deliver)
    {
        // Made here rather than in the constructor, which runs on the thread that first asks for
        // the client.
        if (!manager) {
            manager = new QNetworkAccessManager(this);
            applyCacheCapacity();
        }
        // The override is applied to the first address only; the targets of redirects are not
        // looked up.
        QNetworkRequest networkRequest(effectiveURL(request.url));
        for (const auto &[name, value] : request.headers)
            networkRequest.setRawHeader(name, value);
        double timeout = request.timeoutSeconds;
        {
            QMutexLocker locker(&mutex);
            // The cap can only shorten: 60 s under a cap of 0.5 s gives 500 ms, while a request of
            // 0.2 s keeps its 200 ms.
            if (timeoutCap > 0)
                timeout = std::min(timeout, timeoutCap);
        }
        networkRequest.setTransferTimeout(int(timeout * 1000));
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    request.followRedirects ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                            : QNetworkRequest::ManualRedirectPolicy);
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, cacheLoadControl(request.cachePolicy));
        // The load attribute governs only reading from the cache, so storing the reply has to be
        // turned off separately.
        if (request.cachePolicy == HTTPRequest::CachePolicy::ReloadIgnoringLocalCacheData)
            networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

        QNetworkReply *reply = manager->sendCustomRequest(networkRequest, request.method, request.body);
        struct Transfer {
            HTTPResponse response;
            qint64 limit;
        };
        // Shared by the handlers below, which outlive this call; it is freed when the last of them
        // goes.
        auto transfer = std::make_shared<Transfer>(Transfer{{}, request.maximumReplySize});
        // Takes either the announced or the received size. The flag is set before the abort,
        // because aborting makes the reply finish and the finished handler reads the flag. Once it
        // is set, further calls do nothing.
        const auto refuseBeyond = [reply, transfer](qint64 size) {
            if (transfer->limit < 0 || size <= transfer->limit || transfer->response.exceededMaximumReplySize)
                return;
            transfer->response.exceededMaximumReplySize = true;
            // A reply that already failed, or is about to report its error status, is finishing anyway: aborting it
            // would report a second error, which Qt refuses.
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (reply->error() == QNetworkReply::NoError && status < 400)
                reply->abort();
        };
        const auto readArrived = [reply, transfer, refuseBeyond] {
            // A failed transfer is closed and has nothing to read.
            if (transfer->response.exceededMaximumReplySize || !reply->isOpen())
                return;
            if (transfer->limit < 0) {
                transfer->response.data += reply->readAll();
                return;
            }
            // One byte beyond the limit is enough to know.
            transfer->response.data += reply->read(transfer->limit + 1 - transfer->response.data.size());
            // With a limit of 1000 and 400 bytes held, at most 601 more are read; 1001 bytes
            // refuse the reply, exactly 1000 pass.
            refuseBeyond(transfer->response.data.size());
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuseBeyond] {
            // Checking the announced length lets an oversized reply end before its body is read. A
            // reply without one is caught by the count of bytes received.
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            if (announced.isValid())
                refuseBeyond(announced.toLongLong());
        });
        QObject::connect(reply, &QNetworkReply::readyRead, reply, readArrived);
        // Using the reply as context keeps the handlers on the network thread and drops them
        // together with the reply.
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, transfer, readArrived, deliver] {
            // Takes whatever is still unread, and may be what first shows that the limit was
            // passed, so it has to come before the flag is checked.
            readArrived();
            HTTPResponse &response = transfer->response;
            const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // The status attribute exists only if an HTTP status arrived; for a refused connection
            // it is invalid and the code becomes 0.
            response.hasHTTPResponse = status.isValid();
            response.statusCode = status.toInt();
            response.reasonPhrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
            response.headerFields = reply->rawHeaderPairs();
            response.finalURL = reply->url();
            const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
            response.expectedContentLength = announced.isValid() ? announced.toLongLong() : -1;
            if (response.exceededMaximumReplySize)
                response.data.clear();
            // An HTTP error status still carries a reply worth reading; only a failed transfer is an error.
            else if (reply->error() != QNetworkReply::NoError && !response.hasHTTPResponse)
                response.error = errorFromNetworkError(reply->error(), reply->errorString());
            // Deletion is deferred because this handler runs inside a signal of the reply.
            reply->deleteLater();
            deliver(std::move(response));
        });
    }
};

HTTPClient &HTTPClient::shared()
{
    // Made once and never destroyed: worker threads may still be waiting on it while the process ends.
    static HTTPClient *client = new HTTPClient;
    return *client;
}

HTTPClient::HTTPClient() : m_worker(new Worker)
{
    m_worker->thread.setObjectName(QStringLiteral("HTTP client"));
    // Calls queued to the worker run on the thread it belongs to, so it has to move before any are
    // posted.
    m_worker->moveToThread(&m_worker->thread);
    m_worker->thread.start();
    // The manager must go on its own thread, before the application object that its sockets need is gone.
    qAddPostRoutine([] {
        // A post routine is a plain function and cannot capture, so it finds the worker through
        // shared(), whose client exists by the time the routine runs.
        Worker *shared = HTTPClient::shared().m_worker;
        QMetaObject::invokeMethod(
            shared,
            [shared] {
                delete shared->manager;
                shared->manager = nullptr;
                shared->thread.quit();
            },
            Qt::BlockingQueuedConnection);
        // The blocking call has returned with the manager deleted and quit() requested; this waits
        // until the thread has really ended.
        shared->thread.wait();
    });
}

void HTTPClient::setDiskCacheCapacity(qint64 bytes)
{
    {
        QMutexLocker locker(&m_worker->mutex);
        m_worker->cacheCapacity = bytes;
    }
    // The new value can be read back at once, while the cache itself follows later on the network
    // thread.
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { worker->applyCacheCapacity(); }, Qt::QueuedConnection);
}

qint64 HTTPClient::diskCacheCapacity() const
{
    QMutexLocker locker(&m_worker->mutex);
    return m_worker->cacheCapacity;
}

HTTPResponse HTTPClient::sendSynchronousRequest(const HTTPRequest &request, const std::function<void()> &waitForTurn)
{
    // Runs before the request is queued, so time spent waiting for a turn does not count towards
    // the transfer timeout.
    if (waitForTurn)
        waitForTurn();
    // Held by a shared pointer because std::function needs copyable callables and a promise cannot
    // be copied.
    auto promise = std::make_shared<std::promise<HTTPResponse>>();
    std::future<HTTPResponse> future = promise->get_future();
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, request, promise] {
            worker->send(request, [promise](HTTPResponse response) { promise->set_value(std::move(response)); });
        },
        Qt::QueuedConnection);
    // Must not be reached on the network thread, which would then wait for a reply that only its
    // own blocked event loop can bring.
    return future.get();
}

// Returns once the request is queued. The completion is called without a check, so it must not be
// empty.
void HTTPClient::sendAsynchronousRequest(const HTTPRequest &request,
                                         std::function<void(const HTTPResponse &)> completion)
{
    Worker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker,
        [worker, request, completion = std::move(completion)] {
            worker->send(request, [completion](HTTPResponse response) {
                foundation::dispatchAsyncMain([completion, response = std::move(response)] { completion(response); });
            });
        },
        Qt::QueuedConnection);
}

void HTTPClient::setTimeoutCapForTesting(double seconds)
{
    // Read when a request is sent, so requests already under way keep their timeout.
    QMutexLocker locker(&m_worker->mutex);
    m_worker->timeoutCap = seconds;
}

void HTTPClient::setBaseURLOverrideForHost(const QString &host, const QUrl &base)
{
    QMutexLocker locker(&m_worker->mutex);
    if (base.isValid())
        m_worker->overrides.insert(host.toLower(), base);
    else
        m_worker->overrides.remove(host.toLower());
}

// Network errors that no case names keep the code -1; the description is passed on unchanged as
// the error's text.
foundation::Error HTTPClient::errorFromNetworkError(int networkError, const QString &description)
{
    // Codes of the platform's URL-loading errors, which the error presentation and the cover loader know.
    qint64 code = -1;
    switch (networkError) {
    case QNetworkReply::ConnectionRefusedError:
        code = -1004;
        break;
    case QNetworkReply::RemoteHostClosedError:
        code = -1005;
        break;
    case QNetworkReply::HostNotFoundError:
        code = -1003;
        break;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // what a transfer timeout ends with
        code = -1001;
        break;
    case QNetworkReply::SslHandshakeFailedError:
        code = -1200;
        break;
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        code = -1009;
        break;
    case QNetworkReply::ProtocolUnknownError:
        code = -1002; // unsupported URL
        break;
    default:
        break;
    }
    return foundation::Error(QStringLiteral("NSURLErrorDomain"), code,
                             {{foundation::LocalizedDescriptionKey, description}});
}

} // namespace TW
