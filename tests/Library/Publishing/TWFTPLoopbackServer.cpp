/*
 * Runs a real FTP server as a Python child process, so that tests can drive FTP code against the
 * loopback address. start() hands the script its root, login, mode and working folder as
 * arguments, then waits until the server's log names the port. From then on the two sides meet in
 * the temporary folder: the script leaves its certificate, pin and log there as files, and the
 * accessors read them afresh on each call. A URL is of use only once start() has returned true,
 * because the port is 0 until then.
 */
#include "TWFTPLoopbackServer.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>

namespace {

const char *const Python = "/usr/bin/python3";

// The server: a user with every right on the root, command logging, and for TLS a fresh self-signed certificate.
const char *const ServerScript = R"PY(
import base64, hashlib, logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
root, user, password, mode, folder = sys.argv[1:6]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elradfmwMT')
handler = FTPHandler
if mode == 'tls':
    from OpenSSL import crypto
    from pyftpdlib.handlers import TLS_FTPHandler
    key = crypto.PKey()
    key.generate_key(crypto.TYPE_RSA, 2048)
    cert = crypto.X509()
    cert.get_subject().CN = '127.0.0.1'
    cert.set_serial_number(1)
    cert.gmtime_adj_notBefore(-3600)
    cert.gmtime_adj_notAfter(86400)
    cert.set_issuer(cert.get_subject())
    cert.set_pubkey(key)
    cert.sign(key, 'sha256')
    certificate = crypto.dump_certificate(crypto.FILETYPE_PEM, cert)
    with open(os.path.join(folder, 'cert.pem'), 'wb') as f:
        f.write(certificate)
    with open(os.path.join(folder, 'server.pem'), 'wb') as f:
        f.write(certificate + crypto.dump_privatekey(crypto.FILETYPE_PEM, key))
    spki = crypto.dump_publickey(crypto.FILETYPE_ASN1, key)
    with open(os.path.join(folder, 'pin.txt'), 'w') as f:
        f.write('sha256//' + base64.b64encode(hashlib.sha256(spki).digest()).decode())
    from pyftpdlib.handlers import TLS_DTPHandler
    # The library closes a data connection that is readable before its transfer starts, which a client that
    # begins the TLS handshake at once (as libcurl does) always makes it; a handshake under way is let through.
    class DataHandler(TLS_DTPHandler):
        def readable(self):
            return True if self._ssl_accepting else super().readable()
    class Handler(TLS_FTPHandler):
        dtp_handler = DataHandler
        certfile = os.path.join(folder, 'server.pem')
        tls_control_required = True
        tls_data_required = True
    handler = Handler
handler.authorizer = authorizer
logging.basicConfig(level=logging.DEBUG, stream=sys.stderr, format='%(message)s')
FTPServer(('127.0.0.1', 0), handler).serve_forever()
)PY";

// A file that cannot be opened reads as empty. start() relies on this: it polls the log, and a log
// that is not there yet just gives no match and another try.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The body runs before the members are destroyed, so the child is asked to end, and killed after
// 10 seconds, while the temporary folder it serves still exists.
TWFTPLoopbackServer::~TWFTPLoopbackServer()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// The imports run in a separate interpreter, so a missing module shows as a non-zero exit code. A
// crash or a run of more than 30 seconds gives the same answer.
QString TWFTPLoopbackServer::unavailableReason(bool withTLS)
{
    if (!QFile::exists(QString::fromLatin1(Python)))
        return QStringLiteral("python3 is not installed");
    QProcess probe;
    probe.start(QString::fromLatin1(Python), {"-c", withTLS ? "import pyftpdlib, OpenSSL" : "import pyftpdlib"});
    if (!probe.waitForFinished(30000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
        return QStringLiteral("python3-pyftpdlib (and for TLS python3-openssl) is not installed");
    return {};
}

// A false return after the 60 second wait can leave the child running; the destructor stops it.
bool TWFTPLoopbackServer::start(bool withTLS)
{
    m_tls = withTLS;
    if (!m_folder.isValid() || !QDir().mkpath(rootPath()))
        return false;
    const QString logPath = m_folder.filePath(QStringLiteral("server.log"));
    // An unread pipe would fill up and stall the server.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setStandardErrorFile(logPath);
    m_process.start(QString::fromLatin1(Python),
                    {QStringLiteral("-c"), QString::fromLatin1(ServerScript), rootPath(), QString::fromLatin1(User),
                     QString::fromLatin1(Password), withTLS ? QStringLiteral("tls") : QStringLiteral("plain"),
                     m_folder.path()});
    if (!m_process.waitForStarted(30000))
        return false;
    const QRegularExpression listening(QStringLiteral("starting FTP(?:\\+SSL)? server on 127\\.0\\.0\\.1:(\\d+)"));
    QElapsedTimer waited;
    waited.start();
    // A child that dies early, for instance on a script error, ends the wait at once instead of
    // using up the 60 seconds.
    while (waited.elapsed() < 60000 && m_process.state() == QProcess::Running) {
        const QRegularExpressionMatch match = listening.match(readText(logPath));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return true;
        }
        QThread::msleep(50);
    }
    return false;
}

QUrl TWFTPLoopbackServer::url(const QString &path) const
{
    QUrl url;
    url.setScheme(m_tls ? QStringLiteral("ftps") : QStringLiteral("ftp"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    url.setUserName(QString::fromLatin1(User));
    url.setPath(path);
    return url;
}

QByteArray TWFTPLoopbackServer::certificatePem() const
{
    return readText(m_folder.filePath(QStringLiteral("cert.pem"))).toLatin1();
}

QString TWFTPLoopbackServer::publicKeyPin() const
{
    return readText(m_folder.filePath(QStringLiteral("pin.txt"))).trimmed();
}

QString TWFTPLoopbackServer::log() const
{
    return readText(m_folder.filePath(QStringLiteral("server.log")));
}

// The whole log is parsed again on each call. A line ending in "] <- MKD x" gives "MKD x"; the
// multiline option lets $ match at each line's end, and lines without the arrow are passed over.
QStringList TWFTPLoopbackServer::commands() const
{
    // pyftpdlib logs each received command as "<peer>-[<user>] <- <COMMAND> <argument>".
    static const QRegularExpression received(QStringLiteral("\\] <- (.*)$"), QRegularExpression::MultilineOption);
    QStringList commands;
    auto matches = received.globalMatch(log());
    while (matches.hasNext())
        commands << matches.next().captured(1).trimmed();
    return commands;
}

// The log is not cut while the server runs, so the count only grows, and a test can compare it
// before and after a step.
int TWFTPLoopbackServer::sessionCount() const
{
    return int(log().count(QStringLiteral("FTP session opened (connect)")));
}
