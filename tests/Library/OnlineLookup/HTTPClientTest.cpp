/*
 * Exercises the shared HTTP client against a loopback server: redirects, the error codes for
 * failed transfers, and delivery to a callback. Blocking requests go through a helper that runs
 * them on a worker thread, while the asynchronous test keeps the main thread's event loop turning
 * until the answer is in. The client is one object for the whole process, so a setting changed on
 * it has to be undone.
 */
#include "HTTPClient.h"
#include "LoopbackHTTPServer.h"

#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

// Blocking calls belong on worker threads, as the lookups make them.
TW::HTTPResponse sendFromWorker(const TW::HTTPRequest &request)
{
    // The launch policy forces a new thread; with the default one, the call could be put off until
    // get() and then run on the caller's thread.
    return std::async(std::launch::async,
                      [request] { return TW::HTTPClient::shared().sendSynchronousRequest(request); })
        .get();
}

TW::HTTPRequest get(const QByteArray &url, double timeoutSeconds = 10)
{
    TW::HTTPRequest request;
    request.url = QUrl(QString::fromLatin1(url));
    request.timeoutSeconds = timeoutSeconds;
    return request;
}

} // namespace

TEST(HTTPClientTest, RedirectsAreFollowedAndTheFinalAddressIsKnown)
{
    LoopbackHTTPServer server;
    server.setRoute("/cover.jpg", {200, "JPEGDATA"});
    server.setRoute("/moved.jpg", {0, {}, {}, server.url("/cover.jpg", "localhost")});
    const TW::HTTPResponse response = sendFromWorker(get(server.url("/moved.jpg")));
    EXPECT_TRUE(response.error.isNull());
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.data, "JPEGDATA");
    EXPECT_EQ(response.finalURL.host(), "localhost");
    EXPECT_EQ(response.expectedContentLength, 8);
}

TEST(HTTPClientTest, FailuresCarryTheURLLoadingCodes)
{
    LoopbackHTTPServer server;
    server.setRoute("/slow", {200, "late", "text/plain", {}, false, 3000});
    server.setRoute("/missing", {404, "gone", "text/plain"});
    // Listening and then closing yields a port number on which nothing listens, so that a
    // connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray refusedURL = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/x";
    closed.close();

    struct Case {
        const char *name;
        TW::HTTPRequest request;
        bool hasHTTPResponse;
        qint64 code;
    };
    const Case cases[] = {
        {"timed out", get(server.url("/slow"), 0.3), false, -1001},
        {"refused", get(refusedURL), false, -1004},
        // An HTTP error status is an answer, not a transport failure.
        {"missing", get(server.url("/missing")), true, 0},
    };
    for (const Case &c : cases) {
        const TW::HTTPResponse response = sendFromWorker(c.request);
        EXPECT_EQ(response.hasHTTPResponse, c.hasHTTPResponse) << c.name;
        // Code 0 marks the row in which an answer is expected.
        if (c.code == 0) {
            EXPECT_TRUE(response.error.isNull()) << c.name;
            EXPECT_EQ(response.statusCode, 404) << c.name;
        } else {
            EXPECT_EQ(response.error.domain(), "NSURLErrorDomain") << c.name;
            EXPECT_EQ(response.error.code(), c.code) << c.name;
            EXPECT_FALSE(response.error.localizedDescription().isEmpty()) << c.name;
        }
    }
}

TEST(HTTPClientTest, AsynchronousRepliesArriveOnTheMainThreadAndOverridesRedirectHosts)
{
    LoopbackHTTPServer server;
    server.setRoute("/probe", {206, QByteArray(32, 'x'), "text/html"});
    TW::HTTPClient::shared().setBaseURLOverrideForHost("catalogue.test", QUrl(QString::fromLatin1(server.url("/"))));
    TW::HTTPRequest request = get("https://catalogue.test/probe");
    request.headers = {{"range", "bytes=0-31"}};
    std::optional<TW::HTTPResponse> answer;
    bool onMainThread = false;
    TW::HTTPClient::shared().sendAsynchronousRequest(request, [&](const TW::HTTPResponse &response) {
        onMainThread = QThread::currentThread() == qApp->thread();
        answer = response;
    });
    // Processes events while it waits; blocking here would keep the callback, which runs on this
    // thread, from ever being called.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    // An empty URL takes the override out again, before later tests use the same client.
    TW::HTTPClient::shared().setBaseURLOverrideForHost("catalogue.test", QUrl());
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(answer->statusCode, 206);
    EXPECT_EQ(answer->data.size(), 32);
    EXPECT_TRUE(server.lastHeaders().contains(QPair<QByteArray, QByteArray>("range", "bytes=0-31")));
}
