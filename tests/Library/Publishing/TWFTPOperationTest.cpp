/*
 * Checks the FTP operations with and without a server. The plain tests look at error texts, URL
 * building and a site without a host. The fixture tests start a loopback server, run operations
 * over one shared connection and compare what the operations report with the files on disk under
 * the served root. An operation is made for a site and a subpath, given its data or listing if it
 * takes one, then started; the tests read its error and results straight after start() returns, so
 * the work has to be finished by then.
 */
#include "TWFTPDeleteDirectoryOperation.h"
#include "TWFTPDeleteFileOperation.h"
#include "TWFTPFetchDeepDirectoryOperation.h"
#include "TWFTPFetchDirectoryOperation.h"
#include "TWFTPLoopbackServer.h"
#include "TWFTPPutDataOperation.h"
#include "TWPublishingTestSupport.h"

#include "FTPResourceListing.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

#include <gtest/gtest.h>

namespace {

TEST(TWFTPOperationErrors, MessagesAndActivityFormats)
{
    struct Case {
        qint64 code;
        const char *message;
    };
    // The last entry stands for a code outside the table: its text carries the number itself, so
    // an unexpected code can still be told from the message.
    const Case cases[] = {
        {-300, "We contacted your FTP server but it didn't actually send us anything."},
        {-299, "We could not even create a pipe to your server, which is unusual."},
        {-298, "Your server didn't respond to us for too long when we tried to contact it, so we gave up."},
        {-297, "We were reading data from your server but it stopped sending for a too long, so we gave up."},
        {-296, "We were writing to your server and your server didn't listen to us for too long, so we gave up."},
        {-295, "An internal coding error occurred [createDirectoryWithData]."},
        {-1, "Unknown error code -1."},
    };
    for (const Case &entry : cases)
        EXPECT_EQ(TWFTPOperation::_localizedStringForErrorCode(entry.code), QString::fromUtf8(entry.message));

    // These operations are never started, so the host, in a domain reserved for names that do not
    // resolve, is not contacted.
    const QUrl site(QStringLiteral("ftp://example.invalid/base"));
    struct Format {
        std::shared_ptr<TWFTPOperation> operation;
        const char *prefix;
    };
    const Format formats[] = {
        {TWFTPOperation::operationForFTPSite<TWFTPFetchDirectoryOperation>(site),
         "Getting a directory listing failed. "},
        {TWFTPOperation::operationForFTPSite<TWFTPFetchDeepDirectoryOperation>(site),
         "Getting a deep directory listing failed. "},
        {TWFTPOperation::operationForFTPSite<TWFTPPutDataOperation>(site), "Sending a file failed. "},
        {TWFTPOperation::operationForFTPSite<TWFTPDeleteFileOperation>(site), "Deleting a file failed. "},
        {TWFTPOperation::operationForFTPSite<TWFTPDeleteDirectoryOperation>(site),
         "Getting a deep directory listing failed. "},
    };
    for (const Format &format : formats) {
        // The reason joins the operation's own prefix to the shared text for the code. For -298
        // the plain listing gives "Getting a directory listing failed. Your server didn't respond
        // to us for too long when we tried to contact it, so we gave up."
        const foundation::Error error = format.operation->_errorWithCode(-298);
        EXPECT_EQ(error.domain(), TWFTPOperationErrorDomain);
        EXPECT_EQ(error.code(), -298);
        EXPECT_EQ(error.userInfo().size(), 1);
        EXPECT_EQ(error.localizedFailureReason(),
                  QString::fromUtf8(format.prefix) + TWFTPOperation::_localizedStringForErrorCode(-298));
    }
}

TEST(TWFTPOperationURLs, SiteGetsTrailingSlashAndPathsArePrecomposedAndEscaped)
{
    // The password goes in but must not come out, and the missing slash after "base" is added. The
    // letter e followed by U+0301 becomes one character, hence %C3%A9, while the space and the
    // ampersand become %20 and %26. currentSubpathUnderBaseURL() still gives the decomposed
    // spelling it was handed.
    auto operation = TWFTPOperation::operationForFTPSite<TWFTPFetchDirectoryOperation>(
        QUrl(QStringLiteral("ftp://u:pw@h:2121/base")), QStringLiteral("Cafe\u0301 & co/"));
    EXPECT_EQ(operation->ftpSite().toString(), QStringLiteral("ftp://u@h:2121/base/"));
    EXPECT_EQ(operation->_URLIncludingPathWithTrailingSlash().toEncoded(),
              QByteArray("ftp://u@h:2121/base/Caf%C3%A9%20%26%20co/"));
    EXPECT_EQ(operation->currentSubpathUnderBaseURL(), QStringLiteral("Cafe\u0301 & co/"));
    EXPECT_DOUBLE_EQ(operation->progress(), 0.0);
    EXPECT_EQ(TWFTPOperation::urlSchemes(), QStringList({"ftp", "ftps"}));
}

TEST(TWFTPOperationFailures, NoHostFailsEveryOperationBeforeAnyTraffic)
{
    // Three slashes leave the host empty, so the failure is -299 at once, with no wait for a
    // timeout. The listing's results stay an invalid variant, which differs from the empty map
    // that an empty folder gives.
    const QUrl site(QStringLiteral("ftp:///nohost/"));
    auto listing = TWFTPOperation::operationForFTPSite<TWFTPFetchDirectoryOperation>(site);
    listing->start();
    EXPECT_EQ(listing->error().code(), -299);
    EXPECT_EQ(listing->error().localizedFailureReason(),
              "Getting a directory listing failed. We could not even create a pipe to your server, which is unusual.");
    EXPECT_FALSE(listing->results().isValid());

    auto put = TWFTPOperation::operationForFTPSite<TWFTPPutDataOperation>(site, QStringLiteral("a.txt"));
    put->setData(QByteArray("x"));
    put->start();
    EXPECT_EQ(put->error().code(), -299);
}

class TWFTPOperations : public ::testing::Test {
protected:
    // A machine without the Python library skips the test, while a server that is installed but
    // does not start fails it. Either way the test body does not run.
    void SetUp() override
    {
        const QString reason = TWFTPLoopbackServer::unavailableReason(false);
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
        ASSERT_TRUE(m_server.start());
        m_connection = std::make_shared<TWFTPConnection>(TWFTPLogin{
            QString::fromLatin1(TWFTPLoopbackServer::User), QString::fromLatin1(TWFTPLoopbackServer::Password), {}});
    }

    // Operations made here share m_connection, which lets a later one use the login of an earlier
    // one. With the default subpath the operation works on the site folder itself.
    template <typename OperationClass> std::shared_ptr<OperationClass> operation(const QString &subpath = {})
    {
        return TWFTPOperation::operationForFTPSite<OperationClass>(m_server.url(QStringLiteral("/site")), subpath,
                                                                   m_connection);
    }

    // The same folder as the "/site" of the URL, seen from the disk. The server makes only its
    // root, so a test has to create this folder, directly or through its files.
    QString root() const { return m_server.rootPath() + QStringLiteral("/site"); }

    TWFTPLoopbackServer m_server;
    std::shared_ptr<TWFTPConnection> m_connection;
};

TEST_F(TWFTPOperations, ListingsOfEmptyFlatAndDeepFolders)
{
    QDir().mkpath(root() + "/empty");
    writeFile(root() + "/a.txt", "12345");
    writeFile(root() + "/one/b.txt", "b");
    writeFile(root() + "/two/c.txt", "cc");
    writeFile(root() + "/two/three/d.txt", "ddd");

    auto empty = operation<TWFTPFetchDirectoryOperation>(QStringLiteral("empty/"));
    empty->start();
    ASSERT_TRUE(empty->error().isNull()) << empty->error().debugDescription().toStdString();
    EXPECT_EQ(empty->results().toMap(), QVariantMap());

    auto flat = operation<TWFTPFetchDirectoryOperation>();
    flat->start();
    const QVariantMap top = flat->results().toMap();
    EXPECT_EQ(top.keys(), QStringList({"a.txt", "empty/", "one/", "two/"}));
    EXPECT_EQ(top.value("a.txt").toMap().value(BK::FTPResourceSizeKey).toULongLong(), 5u);

    auto deep = operation<TWFTPFetchDeepDirectoryOperation>();
    deep->start();
    ASSERT_TRUE(deep->error().isNull());
    const QVariantMap tree = deep->results().toMap();
    // A deep result names each folder twice, as "two/" and as "two", and the name without the
    // slash leads to the folder's own dictionary. The flat listing above has only the key with the
    // slash.
    EXPECT_EQ(tree.keys(), QStringList({"a.txt", "empty", "empty/", "one", "one/", "two", "two/"}));
    EXPECT_EQ(tree.value("two").toMap().keys(), QStringList({"c.txt", "three", "three/"}));
    EXPECT_EQ(tree.value("two").toMap().value("three").toMap().keys(), QStringList({"d.txt"}));
    // One login served every listing.
    EXPECT_EQ(m_server.sessionCount(), 1);
}

TEST_F(TWFTPOperations, PutMakesFoldersAndFilesAndRefusesMismatchesWithoutConnecting)
{
    QDir().mkpath(root());
    const int sessionsBefore = m_server.sessionCount();
    struct Mismatch {
        const char *subpath;
        std::optional<QByteArray> data;
    };
    // A subpath ending in a slash asks for a folder and takes no data; one without asks for a file
    // and needs data. Both mismatches are refused before a connection is made, which the unchanged
    // session count shows.
    const Mismatch mismatches[] = {{"folder/", QByteArray("data")}, {"file.txt", std::nullopt}};
    for (const Mismatch &mismatch : mismatches) {
        auto put = operation<TWFTPPutDataOperation>(QString::fromLatin1(mismatch.subpath));
        put->setData(mismatch.data);
        put->start();
        EXPECT_EQ(put->error().code(), -295);
        EXPECT_EQ(put->error().localizedFailureReason(),
                  "Sending a file failed. An internal coding error occurred [createDirectoryWithData].");
    }
    EXPECT_EQ(m_server.sessionCount(), sessionsBefore);
    EXPECT_FALSE(QFileInfo::exists(root() + "/folder"));

    auto folder = operation<TWFTPPutDataOperation>(QStringLiteral("Cafe\u0301/"));
    folder->start();
    ASSERT_TRUE(folder->error().isNull()) << folder->error().debugDescription().toStdString();
    auto file = operation<TWFTPPutDataOperation>(QStringLiteral("Cafe\u0301/x y.bin"));
    // After 300000 plain bytes come a NUL, a carriage return and a line feed, which a text mode
    // transfer or handling as a C string would change or cut off.
    const QByteArray bytes = QByteArray(300000, 'z') + QByteArray("\0\r\n", 3);
    file->setData(bytes);
    file->start();
    ASSERT_TRUE(file->error().isNull());
    // Sent in precomposed form.
    EXPECT_EQ(readFile(root() + QStringLiteral("/Caf\u00e9/x y.bin")), bytes);
    // An empty array still counts as data, unlike the nullopt refused above, so it makes a file.
    auto empty = operation<TWFTPPutDataOperation>(QStringLiteral("empty.txt"));
    empty->setData(QByteArray());
    empty->start();
    EXPECT_TRUE(empty->error().isNull());
    EXPECT_TRUE(QFileInfo(root() + "/empty.txt").isFile());
}

TEST_F(TWFTPOperations, DeletesFilesAndTreesAndIgnoresARefusedFinalRemoval)
{
    writeFile(root() + "/gone.txt", "x");
    writeFile(root() + "/tree/a.txt", "a");
    writeFile(root() + "/tree/sub/b.txt", "b");
    writeFile(root() + "/kept/a.txt", "a");
    writeFile(root() + "/kept/unlisted.txt", "u");

    auto file = operation<TWFTPDeleteFileOperation>(QStringLiteral("gone.txt"));
    file->start();
    EXPECT_TRUE(file->error().isNull());
    EXPECT_FALSE(QFileInfo::exists(root() + "/gone.txt"));

    // For a file that is not there the expected reason is this sentence alone, without the
    // "Deleting a file failed. " prefix.
    auto missing = operation<TWFTPDeleteFileOperation>(QStringLiteral("never.txt"));
    missing->start();
    EXPECT_EQ(missing->error().localizedFailureReason(), "Your server couldn't find a file.");

    for (const char *name : {"tree", "kept"}) {
        auto listing = operation<TWFTPFetchDeepDirectoryOperation>(QString::fromLatin1(name) + u'/');
        listing->start();
        QVariantMap tree = listing->results().toMap();
        // The server keeps a file the listing did not show, so the folder's own removal is refused.
        if (QByteArray(name) == "kept")
            tree.remove("unlisted.txt");
        // The removal goes by the tree it is handed, so the tree has to be set before start(). For
        // "kept" it deletes a.txt, leaves unlisted.txt, and must still report no error when the
        // folder that is not empty cannot be removed.
        auto removal = operation<TWFTPDeleteDirectoryOperation>(QString::fromLatin1(name));
        removal->setDeepDirectoryDictionary(tree);
        removal->start();
        EXPECT_TRUE(removal->error().isNull()) << name;
    }
    EXPECT_FALSE(QFileInfo::exists(root() + "/tree"));
    EXPECT_FALSE(QFileInfo::exists(root() + "/kept/a.txt"));
    EXPECT_TRUE(QFileInfo::exists(root() + "/kept/unlisted.txt"));
}

TEST_F(TWFTPOperations, AWrongPasswordFailsWithTheServersReasonAndNoPassword)
{
    QDir().mkpath(root());
    // A connection of its own is needed, since the fixture's one holds the right password. The
    // debug description is searched as well, because that is the text likely to end up in a log.
    auto connection = std::make_shared<TWFTPConnection>(
        TWFTPLogin{QString::fromLatin1(TWFTPLoopbackServer::User), QStringLiteral("wrong-Pa55word"), {}});
    auto listing =
        TWFTPOperation::operationForFTPSite<TWFTPFetchDirectoryOperation>(m_server.url("/site"), {}, connection);
    listing->start();
    EXPECT_EQ(listing->error().localizedFailureReason(), "Login failed \u2013 check name and password.");
    EXPECT_FALSE(listing->error().debugDescription().contains("wrong-Pa55word"));
}

} // namespace
