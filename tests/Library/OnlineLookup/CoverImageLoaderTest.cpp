/*
 * Runs cover downloads against a local HTTP server and checks three things kept apart: whether an
 * item has a loader running, whether an address is marked as failed, and whether the network is
 * believed reachable. Each test sets routes or a fake fetcher, starts a download through an item,
 * waits for its loader to go away and then looks at these states. The failed addresses, the
 * fetcher and the network watcher are shared by the process, so the fixture resets them around
 * each test.
 */
#include "HTTPClient.h"
#include "LoopbackHTTPServer.h"
#include "ManagedObjectContext.h"
#include "MediumTestSupport.h"
#include "TWCoverImageLoader.h"
#include "TWNetworkWatcher.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtNetwork/QTcpServer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

QByteArray jpegCover()
{
    // A real, encoded picture rather than arbitrary bytes, so that a loader which checks or
    // decodes the data can accept it.
    QImage image(40, 60, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return data;
}

class CoverImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TWCoverImageLoader::forgetFailedURLsForTesting();
        // The route must exist before the watcher is made with its address, or an early probe
        // would find nothing there.
        server.setRoute("/probe", {206, QByteArray(32, 'x'), "text/html"});
        // No reachability flags: only the probe and the loaders' reports move the belief.
        TWNetworkWatcher::setSharedNetworkWatcherForTesting(std::make_unique<TWNetworkWatcher>(
            nullptr, "catalogue.test", QUrl(QString::fromLatin1(server.url("/probe"))), "127.0.0.1", 50ms));
    }
    void TearDown() override
    {
        TWCoverImageLoader::setFetcherForTesting({});
        TWCoverImageLoader::forgetFailedURLsForTesting();
        // Removes the watcher while the server it probes still exists; the fixture's members are
        // destroyed only after TearDown.
        TWNetworkWatcher::setSharedNetworkWatcherForTesting(nullptr);
    }

    std::shared_ptr<TWManagedPhysicalMedium> itemWithCover(const QByteArray &url)
    {
        return document.insertMedium({{"coverImageLargeURLString", QString::fromLatin1(url)}});
    }
    static bool finished(const std::shared_ptr<TWManagedPhysicalMedium> &item)
    {
        // Waits while the event loop runs, because the loader's last step happens on the main
        // thread. Gives false if the item still has a loader after 10 seconds.
        return QTest::qWaitFor([&] { return !item->runningCoverImageLoader(); }, 10000);
    }

    LoopbackHTTPServer server;
    FakeMediumDocument document;
};

} // namespace

TEST_F(CoverImageLoaderTest, OneAddressIsDownloadedOnceAtATime)
{
    server.setRoute("/shared.jpg", {200, jpegCover(), "image/jpeg", {}, false, 200});
    const auto first = itemWithCover(server.url("/shared.jpg"));
    const auto second = itemWithCover(server.url("/shared.jpg"));
    first->startDownloadingCoverImageIfNecessary();
    second->startDownloadingCoverImageIfNecessary();
    EXPECT_TRUE(first->runningCoverImageLoader());
    // The second item gets no loader because the same address is already being fetched for the
    // first. It is not queued either, which is why it has to be asked again below.
    EXPECT_FALSE(second->runningCoverImageLoader());
    ASSERT_TRUE(finished(first));
    EXPECT_FALSE(first->plainCoverImageData().isEmpty());
    EXPECT_EQ(server.requestCount("/shared.jpg"), 1);

    // Once done, the other item may have it too, from the cache or the network.
    second->startDownloadingCoverImageIfNecessary();
    ASSERT_TRUE(finished(second));
    EXPECT_FALSE(second->plainCoverImageData().isEmpty());
}

TEST_F(CoverImageLoaderTest, RepliesThatGiveNoCoverMarkTheAddressOnlyWhenItIsAtFault)
{
    server.setRoute("/missing.jpg", {404, "gone", "text/plain"});
    server.setRoute("/empty.jpg", {200, {}, "image/jpeg"});
    server.setRoute("/portal.jpg", {0, {}, {}, server.url("/login", "localhost")});
    server.setRoute("/login", {200, "<html>sign in to the network</html>", "text/html"});
    struct Case {
        QByteArray path;
        bool markedBad;
    };
    const Case cases[] = {
        {"/missing.jpg", false}, // may exist later
        {"/empty.jpg", true},    // the host answers with nothing for it
        {"/portal.jpg", false},  // a captive network's login page: the address is not to blame
    };
    for (const Case &c : cases) {
        const QByteArray url = server.url(c.path);
        const auto item = itemWithCover(url);
        item->startDownloadingCoverImageIfNecessary();
        ASSERT_TRUE(item->runningCoverImageLoader()) << c.path.constData();
        ASSERT_TRUE(finished(item)) << c.path.constData();
        EXPECT_TRUE(item->plainCoverImageData().isEmpty()) << c.path.constData();
        EXPECT_EQ(TWCoverImageLoader::isFailedURL(QUrl(QString::fromLatin1(url))), c.markedBad) << c.path.constData();
        // Asking again shows what the mark does: a marked address starts no loader, an unmarked
        // one is tried once more.
        item->startDownloadingCoverImageIfNecessary();
        EXPECT_EQ(item->runningCoverImageLoader() != nullptr, !c.markedBad) << c.path.constData();
        // Lets the repeated download end before the next case. There may be none, in which case
        // this returns at once.
        finished(item);
    }
    // An HTTP reply of whatever kind shows that a host was reached, so none of these cases may
    // turn the belief to unreachable.
    EXPECT_TRUE(TWNetworkWatcher::sharedNetworkWatcher().networkIsReachable());
}

TEST_F(CoverImageLoaderTest, PermanentURLErrorsMarkTheAddressForTheSession)
{
    // Replaces the network entirely, so the error code alone decides the outcome and the host in
    // the address is not contacted.
    TWCoverImageLoader::setFetcherForTesting([](const TW::HTTPRequest &request) {
        TW::HTTPResponse response;
        response.finalURL = request.url;
        response.error = foundation::Error(QStringLiteral("NSURLErrorDomain"), -1100, {}); // file does not exist
        return response;
    });
    const QByteArray url = "http://covers.test/bad.jpg";
    const auto item = itemWithCover(url);
    item->startDownloadingCoverImageIfNecessary();
    ASSERT_TRUE(finished(item));
    EXPECT_TRUE(TWCoverImageLoader::isFailedURL(QUrl(QString::fromLatin1(url))));
    EXPECT_TRUE(TWNetworkWatcher::sharedNetworkWatcher().networkIsReachable());
    item->startDownloadingCoverImageIfNecessary();
    EXPECT_FALSE(item->runningCoverImageLoader());
}

TEST_F(CoverImageLoaderTest, ARefusedConnectionStopsCoverRequestsUntilTheProbeSucceeds)
{
    // Listening briefly gets a free port from the system. Once closed, the port has no listener
    // and a connection to it is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QByteArray refusedURL = "http://127.0.0.1:" + QByteArray::number(closed.serverPort()) + "/cover.jpg";
    closed.close();
    // The probe has to fail before the refused download starts, or it could restore the belief
    // before the test sees it change.
    server.setRoute("/probe", {500, "down", "text/html"});
    server.setRoute("/later.jpg", {200, jpegCover()});

    const auto item = itemWithCover(refusedURL);
    item->startDownloadingCoverImageIfNecessary();
    ASSERT_TRUE(finished(item));
    ASSERT_TRUE(QTest::qWaitFor([] { return !TWNetworkWatcher::sharedNetworkWatcher().networkIsReachable(); }, 5000));
    // A refused connection says something about the network or host, not about the cover, so the
    // address stays usable.
    EXPECT_FALSE(TWCoverImageLoader::isFailedURL(QUrl(QString::fromLatin1(refusedURL))));

    // While the probe fails, no cover is asked for; the probe is repeated.
    const auto other = itemWithCover(server.url("/later.jpg"));
    other->startDownloadingCoverImageIfNecessary();
    EXPECT_FALSE(other->runningCoverImageLoader());
    // Waiting for two probes gives a wrongly started cover request time to show up in the count
    // checked next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/probe") >= 2; }, 5000));
    EXPECT_EQ(server.requestCount("/later.jpg"), 0);

    server.setRoute("/probe", {206, QByteArray(32, 'x'), "text/html"});
    ASSERT_TRUE(QTest::qWaitFor([] { return TWNetworkWatcher::sharedNetworkWatcher().networkIsReachable(); }, 5000));
    // The test asks for the cover again itself and does not rely on the watcher to restart what
    // was turned down.
    other->startDownloadingCoverImageIfNecessary();
    ASSERT_TRUE(other->runningCoverImageLoader());
    ASSERT_TRUE(finished(other));
    EXPECT_FALSE(other->plainCoverImageData().isEmpty());
}

TEST_F(CoverImageLoaderTest, AnItemDeletedDuringItsDownloadLeavesTheAddressUsable)
{
    server.setRoute("/slow.jpg", {200, jpegCover(), "image/jpeg", {}, false, 300});
    const QByteArray url = server.url("/slow.jpg");
    auto item = itemWithCover(url);
    item->startDownloadingCoverImageIfNecessary();
    // Holding the loader here keeps it alive after its item is gone, so that its end can still be
    // observed.
    const std::shared_ptr<TWCoverImageLoader> loader = item->runningCoverImageLoader();
    ASSERT_TRUE(loader);
    item->managedObjectContext()->deleteObject(item);
    // Makes the deletion take effect now, while the download is still under way, instead of at
    // some later turn of the event loop.
    item->managedObjectContext()->processPendingChanges();
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->isFinished(); }, 10000));
    QTest::qWait(50); // the main thread's half of the loader

    EXPECT_FALSE(TWCoverImageLoader::isFailedURL(QUrl(QString::fromLatin1(url))));
    // A new item with the same address would get no loader if the abandoned download still counted
    // as running or had marked the address as failed.
    const auto other = itemWithCover(url);
    other->startDownloadingCoverImageIfNecessary();
    ASSERT_TRUE(other->runningCoverImageLoader());
    ASSERT_TRUE(finished(other));
    EXPECT_FALSE(other->plainCoverImageData().isEmpty());
}
