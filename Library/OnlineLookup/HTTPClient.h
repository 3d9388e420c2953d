#pragma once

#include "Error.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QUrl>

#include <functional>

namespace TW {

// One HTTP request as the lookups and downloads describe it.
struct HTTPRequest {
    enum class CachePolicy {
        UseProtocolCachePolicy,
        // Cached data of any age, else the network: covers, which never change under one address.
        ReturnCacheDataElseLoad,
        // Always the network, and nothing kept: probes that must see the network as it is now.
        ReloadIgnoringLocalCacheData,
    };

    QUrl url;
    QByteArray method = "GET";
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Without a byte moving for this long the request ends with the timed-out error (-1001).
    double timeoutSeconds = 60;
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
    // Redirects are followed unless they lead from https to http; the reply then names the final address.
    bool followRedirects = true;
    // A reply that announces or delivers more bytes ends at once, without its body; negative: no limit.
    qint64 maximumReplySize = -1;
};

// What a request came back with: the body, the HTTP status and headers when there was an HTTP response, the
// address that answered after redirects, or the transport error in the URL-loading domain (NSURLErrorDomain codes
// such as -1001 timed out, -1004 cannot connect, -1005 connection lost, -1003 cannot find host).
struct HTTPResponse {
    QByteArray data;
    bool hasHTTPResponse = false;
    int statusCode = 0;
    QString reasonPhrase;
    QList<QPair<QByteArray, QByteArray>> headerFields;
    QUrl finalURL;
    // The announced length, -1 when the reply announced none.
    qint64 expectedContentLength = -1;
    bool exceededMaximumReplySize = false;
    foundation::Error error;
};

// The process's one HTTP client: a network access manager on a thread of its own, with the application's disk
// cache once it is given a capacity. Blocking calls come from worker threads and wait only for that network
// thread, never for the main one, so a worker the main thread waits for cannot deadlock on it. Any thread.
class HTTPClient {
public:
    static HTTPClient &shared();

    // The disk cache in the application's cache folder; 0 turns caching off.
    void setDiskCacheCapacity(qint64 bytes);
    qint64 diskCacheCapacity() const;

    // Sends the request and blocks until the reply ended. `waitForTurn` runs on the calling thread right before
    // the request leaves. Not on the main thread, which must not wait for the network.
    HTTPResponse sendSynchronousRequest(const HTTPRequest &request, const std::function<void()> &waitForTurn = {});
    // Sends the request; `completion` runs on the main thread's event loop.
    void sendAsynchronousRequest(const HTTPRequest &request, std::function<void(const HTTPResponse &)> completion);

    // Requests to the host go to `base` (scheme, host and port) instead, for tests that serve a fixed address on
    // loopback; an invalid `base` removes the override.
    void setBaseURLOverrideForHost(const QString &host, const QUrl &base);

    // Shortens every request's timeout to at most `seconds` (0: no cap), so tests see timeouts quickly.
    void setTimeoutCapForTesting(double seconds);

    // The network layer's error as the URL-loading domain's error.
    static foundation::Error errorFromNetworkError(int networkError, const QString &description);

private:
    HTTPClient();
    class Worker;
    Worker *m_worker;
};

} // namespace TW
