/*
 * Sends reachability flags by hand and answers the watcher's probes from a scripted loopback
 * server, then checks when it probes and what it reports. WatcherUnderTest keeps shared pointers
 * to the callback and the watched host, so a test can still reach them once the source has moved
 * into the watcher. A test sends flags, lets the Qt event loop run through QTest, and compares the
 * reported state with the requests the server recorded. The server is declared before the watcher
 * in each test and so outlives it.
 */
#include "LoopbackHTTPServer.h"
#include "TWNetworkWatcher.h"

#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace TWReachabilityFlags;

namespace {

// Flags the test sends when it likes.
class ManualReachability : public TWReachabilitySource {
public:
    // Writes through the shared pointers instead of replacing them, so the copies held by
    // WatcherUnderTest see the callback. Nothing is reported until the test calls it.
    void start(const QString &host, std::function<void(quint32)> callback) override
    {
        *watchedHost = host;
        *report = std::move(callback);
    }
    std::shared_ptr<std::function<void(quint32)>> report = std::make_shared<std::function<void(quint32)>>();
    std::shared_ptr<QString> watchedHost = std::make_shared<QString>();
};

struct WatcherUnderTest {
    explicit WatcherUnderTest(const LoopbackHTTPServer &server, const QByteArray &probeHost = "127.0.0.1")
    {
        auto reachability = std::make_unique<ManualReachability>();
        // These copies have to be taken before the move below, which leaves `reachability` null.
        report = reachability->report;
        watchedHost = reachability->watchedHost;
        watcher = std::make_unique<TWNetworkWatcher>(std::move(reachability), "catalogue.test",
                                                     QUrl(QString::fromLatin1(server.url("/probe", probeHost))),
                                                     QString::fromLatin1(probeHost), 50ms);
    }
    std::unique_ptr<TWNetworkWatcher> watcher;
    std::shared_ptr<std::function<void(quint32)>> report;
    std::shared_ptr<QString> watchedHost;
};

} // namespace

TEST(NetworkWatcherTest, BelievesTheNetworkUpUntilToldOtherwise)
{
    LoopbackHTTPServer server;
    WatcherUnderTest test(server);
    EXPECT_TRUE(test.watcher->networkIsReachable());
    EXPECT_EQ(*test.watchedHost, "catalogue.test");
    EXPECT_EQ(server.requestedPaths().size(), 0);
}

TEST(NetworkWatcherTest, FlagsDecideWhetherTheNetworkClaimsToBeUp)
{
    struct Case {
        quint32 flags;
        bool claimsUp;
    };
    // A required connection counts as up if traffic or demand can open it, unless intervention is
    // needed too. Without the reachable flag the other flags don't help.
    const Case cases[] = {
        {0, false},
        {reachable, true},
        {reachable | connectionRequired, false},
        {reachable | connectionRequired | connectionOnTraffic, true},
        {reachable | connectionRequired | connectionOnDemand, true},
        {reachable | connectionRequired | connectionOnTraffic | interventionRequired, false},
        {connectionRequired | connectionOnTraffic, false},
    };
    LoopbackHTTPServer server;
    server.setRoute("/probe", {206, QByteArray(32, 'x'), "text/html"});
    for (const Case &c : cases) {
        WatcherUnderTest test(server);
        // The server is shared by all the cases and its counts add up, so each case measures from
        // its own start.
        const int before = server.requestCount("/probe");
        (*test.report)(c.flags);
        EXPECT_EQ(test.watcher->networkClaimsToBeUp(), c.claimsUp) << c.flags;
        if (c.claimsUp) {
            // A claim is checked by a real request.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !test.watcher->networkTestConnectionInProgress(); }, 5000));
            EXPECT_EQ(server.requestCount("/probe"), before + 1) << c.flags;
            EXPECT_TRUE(test.watcher->networkIsReachable()) << c.flags;
        } else {
            EXPECT_FALSE(test.watcher->networkIsReachable()) << c.flags;
            // Runs the event loop briefly, so that a probe started by mistake would have time to
            // reach the server and be counted.
            QTest::qWait(20);
            EXPECT_EQ(server.requestCount("/probe"), before) << "no test while the flags say down";
        }
    }
}

TEST(NetworkWatcherTest, AProbeRedirectedToAnotherHostCountsAsDownAndIsRepeated)
{
    LoopbackHTTPServer server;
    // The status of 0 and the empty body are unused because a redirect is set. The target is the
    // same server under another host name, which differs from the probe's host.
    server.setRoute("/probe", {0, {}, {}, server.url("/login", "localhost")});
    // The login page answers 200, so the status alone can't be what makes the probe count as down.
    server.setRoute("/login", {200, "<html>sign in</html>", "text/html"});
    WatcherUnderTest test(server);
    (*test.report)(reachable);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount("/probe") >= 3; }, 5000));
    EXPECT_FALSE(test.watcher->networkIsReachable());

    // The network comes back: the next test finds it and the cycle ends.
    server.setRoute("/probe", {206, QByteArray(32, 'x'), "text/html"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.watcher->networkIsReachable(); }, 5000));
    // Gives a request still under way time to be counted before the settled number is read; the
    // 200 ms after it would show further repeats.
    QTest::qWait(50);
    const int settled = server.requestCount("/probe");
    QTest::qWait(200);
    EXPECT_EQ(server.requestCount("/probe"), settled);
    const auto headers = server.lastHeaders();
    // Bytes 0 to 31 inclusive are 32 bytes, the size of the scripted 206 body.
    EXPECT_TRUE(headers.contains(QPair<QByteArray, QByteArray>("range", "bytes=0-31")));
}

TEST(NetworkWatcherTest, TransientFailuresStartOneTestCycle)
{
    LoopbackHTTPServer server;
    // The 150 ms delay keeps the first probe unanswered during all five reports and during the
    // check 20 ms later.
    server.setRoute("/probe", {206, QByteArray(32, 'x'), "text/html", {}, false, 150});
    WatcherUnderTest test(server);
    for (int i = 0; i < 5; ++i)
        test.watcher->networkAppearsToBeDownChiggityCheckItAgain();
    QTest::qWait(20);
    EXPECT_FALSE(test.watcher->networkIsReachable());
    ASSERT_TRUE(QTest::qWaitFor([&] { return test.watcher->networkIsReachable(); }, 5000));
    EXPECT_EQ(server.requestCount("/probe"), 1);
}
