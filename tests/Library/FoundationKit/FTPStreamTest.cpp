/*
 * Runs the FTP input and output streams against real servers on the loopback interface: listing,
 * download, upload, creating and removing folders, and the errors that reach the caller. Most
 * tests start a Python FTP server on a temporary folder, then compare what the streams report with
 * the files on disk. They are skipped when Python lacks the needed modules. A stream is opened
 * with a time limit, read or written, and closed, and two small helpers do this for most tests.
 * The remaining tests use a bare TCP listener to provoke a refused connection and a server that
 * stays silent.
 */
#include "BKErrorBetterMessages.h"
#include "BKInputStreamExtensions.h"
#include "BKOutputStreamExtensions.h"
#include "BKStreamExtensions.h"
#include "FTPInputStream.h"
#include "FTPOutputStream.h"
#include "FTPResourceListing.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>

#include <gtest/gtest.h>

namespace {

using namespace BK;

// A Python that can run Debian's FTP server library (and, for `withTLS`, its TLS support), or nothing.
QString pythonForFtpServer(bool withTLS)
{
    // The system's Python comes first, because distribution packages are installed for that one.
    // The python3 found on the PATH may be another installation without them.
    for (const QString &candidate : {QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")}) {
        if (candidate.isEmpty() || !QFile::exists(candidate))
            continue;
        QProcess probe;
        // Really importing the modules is the test: a missing one makes Python exit with a
        // non-zero code. The exit code means something only after a normal exit, hence both
        // checks.
        probe.start(candidate, {"-c", withTLS ? "import pyftpdlib, OpenSSL" : "import pyftpdlib"});
        if (probe.waitForFinished(20000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0)
            return candidate;
    }
    return {};
}

// An FTP server on 127.0.0.1, on a port of its choosing, stopped when this goes away.
class LoopbackFtpServer {
public:
    // Asks the server to stop first and kills it only if it is still running after five seconds.
    // Waiting after the kill lets the process be collected before QProcess is destroyed.
    ~LoopbackFtpServer()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    // Its log goes to a file: an unread pipe would fill up and stall the server.
    bool start(const QString &python, const QStringList &arguments, const QString &logPath)
    {
        // Both redirections must be set before the process starts, as they have no effect on one
        // that is already running.
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(logPath);
        m_process.start(python, arguments);
        if (!m_process.waitForStarted(10000))
            return false;
        // The server picks its own port, so its log is the only place to learn it. The line also
        // shows that the server is listening, which a successful process start alone does not.
        const QRegularExpression listening(QStringLiteral("starting FTP server on 127\\.0\\.0\\.1:(\\d+)"));
        QElapsedTimer waited;
        waited.start();
        // Ends early when the process dies, for example on a bad argument, so that a failed start
        // does not take the full 20 seconds.
        while (waited.elapsed() < 20000 && m_process.state() == QProcess::Running) {
            QFile log(logPath);
            if (log.open(QIODevice::ReadOnly)) {
                const QRegularExpressionMatch match = listening.match(QString::fromUtf8(log.readAll()));
                if (match.hasMatch()) {
                    m_port = match.captured(1).toInt();
                    return true;
                }
            }
            QThread::msleep(50);
        }
        return false;
    }

    // The path must arrive percent-encoded, as in "/new%20folder/". The port is known only after
    // start() has succeeded. Without user information the address asks for an anonymous login.
    QUrl url(const QString &path, const QString &userInfo = {}) const
    {
        QUrl url(QStringLiteral("ftp://127.0.0.1") + path);
        url.setPort(m_port);
        if (!userInfo.isEmpty())
            url.setUserInfo(userInfo);
        return url;
    }

private:
    QProcess m_process;
    int m_port = 0;
};

// The seed is fixed, and fillRange counts 32-bit words rather than bytes, hence the division by
// four.
QByteArray randomBytes(qsizetype length)
{
    QByteArray bytes(length, Qt::Uninitialized);
    QRandomGenerator(9).fillRange(reinterpret_cast<quint32 *>(bytes.data()), length / 4);
    return bytes;
}

// A failed assertion leaves only this helper and not the test that called it. The file is flushed
// and closed when it goes out of scope.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file reads as empty, so comparing the result with non-empty content fails as it
// should.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// No value means that the fetch failed, while an empty value means a resource without content,
// such as the listing of an empty folder. The error is written only when the stream reports one,
// so after a success or a mere timeout the caller's variable keeps its old content.
std::optional<QByteArray> fetch(const QUrl &url, const FTPStreamSettings &settings = {},
                                foundation::Error *error = nullptr)
{
    FTPInputStream stream(url, settings);
    std::optional<QByteArray> bytes;
    if (openWithTimeout(stream, 30.0))
        bytes = readAllDataWithTimeout(stream, 20.0);
    if (stream.streamStatus() == Stream::Error) {
        // Bytes that arrived before the failure are dropped, so a broken transfer cannot pass for
        // a short file.
        bytes.reset();
        if (error)
            *error = errorWithUnknownErrorCodesInterpreted(stream.streamError());
    }
    stream.close();
    return bytes;
}

// Opens an output stream (which makes or removes what it names), writes `data` and closes it; answers the stream's
// error, or a test error when it neither opened nor took the data.
foundation::Error put(FTPOutputStream &stream, const QByteArray &data = {})
{
    // An open that fails or times out skips the write. The stream is closed before its error is
    // read, because an upload is complete only after closing and a late failure would be missed
    // otherwise.
    const bool written = openWithTimeout(stream, 30.0) && writeData(stream, data, 25.0);
    stream.close();
    if (!stream.streamError().isNull() || written)
        return stream.streamError();
    return foundation::Error(QStringLiteral("test"), 1);
}

// Supplies a running server and the folder it serves. The account in the URLs has to match the one
// passed on the server's command line.
class FTPStreams : public ::testing::Test {
protected:
    static constexpr const char *Account = "kestrel:secret";

    void SetUp() override
    {
        const QString python = pythonForFtpServer(false);
        // A missing Python is a property of the machine and skips the test. Any later problem in
        // the setup is a failure.
        if (python.isEmpty())
            GTEST_SKIP() << "python3 with pyftpdlib is not installed";
        ASSERT_TRUE(m_folder.isValid());
        m_root = m_folder.filePath("root");
        QDir().mkpath(m_root + "/docs");
        writeFile(m_root + "/a.txt", randomBytes(123));
        writeFile(m_root + "/b.txt", "b");
        // The link's target is relative, so the listing shows "a.txt" and not a path into the
        // temporary folder.
        ASSERT_TRUE(QFile::link("a.txt", m_root + "/ln"));
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The -w
        // switch permits writing, without which the upload and removal tests would be refused.
        ASSERT_TRUE(m_server.start(
            python,
            {"-m", "pyftpdlib", "-i", "127.0.0.1", "-p", "0", "-w", "-d", m_root, "-u", "kestrel", "-P", "secret"},
            m_folder.filePath("server.log")));
    }

    QUrl url(const QString &path) const { return m_server.url(path, Account); }

    // Declared before the server, so it is destroyed after it: the server has stopped by the time
    // its folder is deleted.
    QTemporaryDir m_folder;
    QString m_root;
    LoopbackFtpServer m_server;
};

TEST_F(FTPStreams, ListingFromTheServerParsesIntoEntries)
{
    foundation::Error error;
    const std::optional<QByteArray> bytes = fetch(url("/"), {}, &error);
    ASSERT_TRUE(bytes) << error.debugDescription().toStdString();
    const BKFTPDirectoryListing listing = directoryListingFromData(*bytes);
    EXPECT_EQ(listing.keys(), QStringList({"a.txt", "b.txt", "docs/", "ln"}));
    EXPECT_EQ(listing.value("docs/").toMap().value(FTPResourceTypeKey).toInt(), FTPResourceDirectory);
    EXPECT_EQ(listing.value("a.txt").toMap().value(FTPResourceSizeKey).toULongLong(), 123u);
    EXPECT_EQ(listing.value("ln").toMap().value(FTPResourceLinkKey), "a.txt");

    // An empty folder opens as its listing ends, and lists as empty.
    const std::optional<QByteArray> empty = fetch(url("/docs/"));
    // Must hold a value, though an empty one. No value would mean that listing the folder had
    // failed.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(directoryListingFromData(*empty).isEmpty());
}

TEST_F(FTPStreams, RetrievesFilesLargerThanItsBuffer)
{
    // 3 MiB, or 3,145,728 bytes, is more than the stream keeps at once. The pause before reading
    // makes the download stall, so the test passes only if reading sets it going again without
    // losing or repeating bytes.
    const QByteArray content = randomBytes(3 << 20);
    writeFile(m_root + "/big.bin", content);
    FTPInputStream stream(url("/big.bin"));
    ASSERT_TRUE(openWithTimeout(stream, 30.0));
    QThread::msleep(300); // let the download fill its buffer and pause
    EXPECT_EQ(readAllDataWithTimeout(stream, 20.0), content);
    EXPECT_EQ(stream.streamStatus(), Stream::AtEnd);
}

TEST_F(FTPStreams, StoresFilesAndMakesAndRemovesFolders)
{
    // The steps build on each other and must stay in this order: the upload needs the folder, and
    // an FTP server normally removes only empty folders, so the file goes first. A trailing slash
    // in the address makes it mean a folder. No data is written for creating or removing.
    FTPOutputStream makeFolder(url("/new%20folder/"));
    EXPECT_TRUE(put(makeFolder).isNull());
    EXPECT_TRUE(QFileInfo(m_root + "/new folder").isDir());

    // Five bytes more than 1 MiB, so that the size is no multiple of a usual block and the last,
    // short piece is checked too.
    const QByteArray content = randomBytes((1 << 20) + 5);
    FTPOutputStream store(url("/new%20folder/file.bin"));
    const foundation::Error storeError = put(store, content);
    EXPECT_TRUE(storeError.isNull()) << storeError.debugDescription().toStdString();
    EXPECT_EQ(readFile(m_root + "/new folder/file.bin"), content); // complete once the stream is closed

    FTPOutputStream removeFile(url("/new%20folder/file.bin"));
    // Has to be set before put() opens the stream, since opening is what carries out the removal.
    removeFile.setShouldRemoveResource(true);
    EXPECT_TRUE(put(removeFile).isNull());
    EXPECT_FALSE(QFile::exists(m_root + "/new folder/file.bin"));

    FTPOutputStream removeFolder(url("/new%20folder/"));
    removeFolder.setShouldRemoveResource(true);
    EXPECT_TRUE(put(removeFolder).isNull());
    EXPECT_FALSE(QFile::exists(m_root + "/new folder"));
}

TEST_F(FTPStreams, ServerRefusalsReadAsSentences)
{
    foundation::Error error;
    EXPECT_FALSE(fetch(url("/missing.txt"), {}, &error));
    EXPECT_EQ(error.domain(), CFNetworkErrorDomain);
    // The server's reply code sits one level down, in the user info of the underlying error, while
    // the outer error gives the domain and the readable reason.
    EXPECT_EQ(error.underlyingError().userInfo().value(FTPStatusCodeKey).toInt(), 550);
    EXPECT_EQ(error.localizedFailureReason(), "Your server couldn't find a file.");

    EXPECT_FALSE(fetch(m_server.url("/", "kestrel:wrong"), {}, &error));
    EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8("Login failed \u2013 check name and password."));

    FTPOutputStream removeMissing(url("/missing.txt"));
    removeMissing.setShouldRemoveResource(true);
    // put() returns the stream's error as it is, so it is interpreted here. fetch() has already
    // done that for the errors above.
    EXPECT_EQ(errorWithUnknownErrorCodesInterpreted(put(removeMissing)).localizedFailureReason(),
              "Your server couldn't find a file.");

    // A plain server refuses TLS.
    FTPStreamSettings tls;
    tls.useTLS = true;
    EXPECT_FALSE(fetch(url("/"), tls, &error));
    EXPECT_EQ(error.domain(), StreamSocketSSLErrorDomain);
    EXPECT_EQ(
        error.localizedFailureReason(),
        QString::fromUtf8("Could not establish secure communications \u2013 remote machine may not support them."));
}

TEST(FTPStreamFailures, ClosedPortGivesTheSystemError)
{
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Listening for a moment makes the system name a free port. After the close nothing answers
    // there, so the connection is refused at once instead of running into a timeout.
    const quint16 port = probe.serverPort();
    probe.close();
    FTPInputStream stream(QUrl(QStringLiteral("ftp://127.0.0.1:%1/").arg(port)));
    EXPECT_FALSE(openWithTimeout(stream, 30.0));
    EXPECT_EQ(stream.streamStatus(), Stream::Error);
    // The stream's own error is checked without interpretation, so the system's code must come
    // through unchanged.
    EXPECT_EQ(stream.streamError().domain(), foundation::POSIXErrorDomain);
    EXPECT_EQ(stream.streamError().code(), ECONNREFUSED);
}

TEST(FTPStreamFailures, ClosingAStreamStillOpeningStopsItPromptly)
{
    // Connections are accepted by the system but never greeted.
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    FTPInputStream stream(QUrl(QStringLiteral("ftp://127.0.0.1:%1/").arg(silent.serverPort())));
    // Running out of time is not an error of the stream: the call returns false after 0.3 seconds
    // and the stream goes on opening. That leaves a connection in progress for close() to break
    // off.
    EXPECT_FALSE(openWithTimeout(stream, 0.3));
    EXPECT_EQ(stream.streamStatus(), Stream::Opening);
    QElapsedTimer closing;
    closing.start();
    stream.close();
    EXPECT_LT(closing.elapsed(), 5000); // not the minute the server may take to reply
    EXPECT_EQ(stream.streamStatus(), Stream::Closed);
}

TEST(FTPStreamFailures, SecureServerWithASelfSignedCertificate)
{
    const QString python = pythonForFtpServer(true);
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with pyftpdlib and OpenSSL is not installed";
    QTemporaryDir folder;
    QDir().mkpath(folder.filePath("root/docs"));
    writeFile(folder.filePath("root/a.txt"), "secret");
    LoopbackFtpServer server;
    // This server comes from a script in the test data, which takes the served folder as its
    // argument. The addresses below carry no account.
    ASSERT_TRUE(server.start(python, {QStringLiteral(TEST_DATA_DIR "/ftps_server.py"), folder.filePath("root")},
                             folder.filePath("server.log")));

    FTPStreamSettings settings;
    settings.useTLS = true;
    foundation::Error error;
    // First with TLS but without accepting other roots: the self-signed certificate must be
    // refused, with a code of its own and not just the general failure to secure the connection.
    EXPECT_FALSE(fetch(server.url("/"), settings, &error));
    EXPECT_EQ(error.domain(), StreamSocketSSLErrorDomain);
    EXPECT_EQ(error.code(), TLSCertificateNotTrusted);

    // Only this setting changes between the two fetches, so the certificate alone caused the
    // refusal above.
    settings.allowsAnyRoot = true;
    const std::optional<QByteArray> listing = fetch(server.url("/"), settings, &error);
    ASSERT_TRUE(listing) << error.debugDescription().toStdString();
    EXPECT_EQ(directoryListingFromData(*listing).keys(), QStringList({"a.txt", "docs/"}));
    // Comparing the optional directly also catches a failed fetch, as one without a value is not
    // equal to any bytes.
    EXPECT_EQ(fetch(server.url("/a.txt"), settings), QByteArray("secret"));

    // An "ftps" address asks for TLS by itself.
    QUrl secure = server.url("/a.txt");
    secure.setScheme("ftps");
    // TLS is deliberately not requested in these settings, so the scheme alone has to turn it on.
    // The certificate is still self-signed, which is why any root must be allowed here too.
    FTPStreamSettings anyRootOnly;
    anyRootOnly.allowsAnyRoot = true;
    EXPECT_EQ(fetch(secure, anyRootOnly), QByteArray("secret"));
}

} // namespace
