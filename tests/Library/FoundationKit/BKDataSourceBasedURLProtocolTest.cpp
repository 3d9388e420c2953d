/*
 * Sends requests through the data source URL protocol with a recording job in place of a real one,
 * and compares the answers the job collects. Data sources are registered per host in static state
 * shared by all protocol objects, so the fixture unregisters its hosts after each test. A request
 * flows from load() through startLoading() to the source registered for the URL's host, which
 * replies through the protocol's client; without a source the job gets "not found". The last test
 * does the same with the in-memory data source.
 */
#include "BKDataSourceBasedURLProtocol.h"
#include "InMemoryURLDataSource.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Records the answers a request gets, as the web engine's job would receive them.
class RecordingJob : public BK::URLRequestJob {
public:
    explicit RecordingJob(const QString &url) : _url(url) {}

    QUrl requestURL() const override { return _url; }
    void reply(const QByteArray &contentType, const QByteArray &data) override
    {
        // Each answer is one string of content type and data, so a single list comparison catches
        // missing, repeated and wrong answers alike.
        answers.append(QStringLiteral("reply %1 %2").arg(QString::fromUtf8(contentType), QString::fromUtf8(data)));
    }
    void failNotFound() override { answers.append(QStringLiteral("not found")); }

    QStringList answers;

private:
    QUrl _url;
};

// Replies with its own name, which shows which registered source a request has reached. It replies
// before returning, so load() can read the answers straight after startLoading().
class RecordingDataSource : public BKDataSourceBasedURLProtocolSource {
public:
    explicit RecordingDataSource(QByteArray name) : _name(std::move(name)) {}

    void startLoadingForURLProtocol(const std::shared_ptr<BKDataSourceBasedURLProtocol> &protocol) override
    {
        protocol->client().reply("text/plain", _name);
    }

private:
    QByteArray _name;
};

class BKDataSourceBasedURLProtocolTest : public ::testing::Test {
protected:
    // Registrations outlive the fixture object, so a source left behind would answer in the next
    // test. A null source removes the entry; a test that registers another host has to add it
    // here.
    void TearDown() override
    {
        for (const QString &host : {QStringLiteral("preview"), QStringLiteral("other")})
            BKDataSourceBasedURLProtocol::setDataSource(nullptr, host);
    }

    // The answers to one request, started the way the scheme handler starts it.
    static QStringList load(const QString &url, bool stopFirst = false)
    {
        // The job is kept here as well, because its answers are read after the protocol has run.
        auto job = std::make_shared<RecordingJob>(url);
        auto protocol = std::make_shared<BKDataSourceBasedURLProtocol>(job);
        // Stopping before starting stands for a request cancelled before its turn; startLoading()
        // must then do nothing.
        if (stopFirst)
            protocol->stopLoading();
        protocol->startLoading();
        return job->answers;
    }
};

TEST_F(BKDataSourceBasedURLProtocolTest, AcceptsOnlyItsOwnScheme)
{
    EXPECT_TRUE(BKDataSourceBasedURLProtocol::canInitWithRequest(QUrl(QStringLiteral("bkdatasource://preview/a"))));
    // Covers a scheme one letter longer, a shorter one that is a prefix, two common ones and a URL
    // with no scheme.
    for (const char *url : {"http://preview/a", "bkdatasources://preview/a", "bkdata://preview/a", "file:///a", "a"})
        EXPECT_FALSE(BKDataSourceBasedURLProtocol::canInitWithRequest(QUrl(QString::fromLatin1(url)))) << url;
}

TEST_F(BKDataSourceBasedURLProtocolTest, RoutesRequestsByHost)
{
    BKDataSourceBasedURLProtocol::setDataSource(std::make_shared<RecordingDataSource>("first"),
                                                QStringLiteral("preview"));
    BKDataSourceBasedURLProtocol::setDataSource(std::make_shared<RecordingDataSource>("other"),
                                                QStringLiteral("other"));
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html")), QStringList{"reply text/plain first"});
    EXPECT_EQ(load(QStringLiteral("bkdatasource://other/index.html")), QStringList{"reply text/plain other"});

    // Registering a host again replaces its source, and the next request already gets the new one.
    BKDataSourceBasedURLProtocol::setDataSource(std::make_shared<RecordingDataSource>("second"),
                                                QStringLiteral("preview"));
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html")), QStringList{"reply text/plain second"});
}

TEST_F(BKDataSourceBasedURLProtocolTest, FailsAtOnceForAHostWithoutDataSource)
{
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html")), QStringList{"not found"});

    BKDataSourceBasedURLProtocol::setDataSource(std::make_shared<RecordingDataSource>("first"),
                                                QStringLiteral("preview"));
    BKDataSourceBasedURLProtocol::setDataSource(std::make_shared<RecordingDataSource>("other"),
                                                QStringLiteral("other"));
    // Removing one host must leave the other registered, and removing a host that was not
    // registered has no effect.
    BKDataSourceBasedURLProtocol::setDataSource(nullptr, QStringLiteral("preview"));
    BKDataSourceBasedURLProtocol::setDataSource(nullptr, QStringLiteral("never-registered"));
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html")), QStringList{"not found"});
    EXPECT_EQ(load(QStringLiteral("bkdatasource://other/index.html")), QStringList{"reply text/plain other"});
}

TEST_F(BKDataSourceBasedURLProtocolTest, StoppedRequestIsNotHandedOn)
{
    BKDataSourceBasedURLProtocol::setDataSource(std::make_shared<RecordingDataSource>("first"),
                                                QStringLiteral("preview"));
    // A stopped request gets no answer of any kind: no reply where a source exists, and no "not
    // found" for the host without one below.
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html"), true), QStringList());
    EXPECT_EQ(load(QStringLiteral("bkdatasource://nobody/index.html"), true), QStringList());
}

TEST_F(BKDataSourceBasedURLProtocolTest, InMemoryDataSourceAnswersFromItsEntriesOnly)
{
    // A real file beside the working folder, which a careless data source could be tricked into serving.
    QTemporaryDir folder;
    QFile file(folder.filePath(QStringLiteral("secret.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("secret");
    file.close();
    // The current folder belongs to the whole process. It is put back at the end of the test,
    // before the temporary folder is deleted on leaving the scope.
    const QString savedCurrent = QDir::currentPath();
    // From here the relative path secret.txt names a real, readable file, so a source that fell
    // back to the disk would return its contents.
    QDir::setCurrent(folder.path());

    auto site = std::make_shared<BK::InMemoryURLDataSource>();
    site->setEntry(QStringLiteral("index.html"), "text/html", "<p>Shelf</p>");
    site->setEntry(QStringLiteral("covers/a b.css"), "text/css", "p{}");
    BKDataSourceBasedURLProtocol::setDataSource(site, QStringLiteral("preview"));
    // Entries are looked up by the decoded path without its leading slash: "/covers/a%20b.css"
    // finds "covers/a b.css", and query and fragment play no part. An empty path does not fall
    // back to index.html, and the parent folder steps, plain or as %2E%2E, find nothing.
    const struct {
        const char *url;
        QStringList answers;
    } cases[] = {
        {"bkdatasource://preview/index.html", {"reply text/html <p>Shelf</p>"}},
        {"bkdatasource://preview/index.html?x=1#top", {"reply text/html <p>Shelf</p>"}},
        {"bkdatasource://preview/covers/a%20b.css", {"reply text/css p{}"}},
        {"bkdatasource://preview/missing.html", {"not found"}},
        {"bkdatasource://preview/", {"not found"}},
        {"bkdatasource://preview/secret.txt", {"not found"}},
        {"bkdatasource://preview/../secret.txt", {"not found"}},
        {"bkdatasource://preview/%2E%2E/secret.txt", {"not found"}},
        {"bkdatasource://preview//etc/passwd", {"not found"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(load(QString::fromLatin1(c.url)), c.answers) << c.url;

    // The source itself stays registered for the host, so this "not found" is its own answer and
    // not that of a missing registration.
    site->removeAllEntries();
    EXPECT_EQ(load(QStringLiteral("bkdatasource://preview/index.html")), QStringList{"not found"});
    QDir::setCurrent(savedCurrent);
}

} // namespace
