#pragma once

#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

// An FTP server from Debian's FTP server library on 127.0.0.1 at a port of its choosing, serving a temporary root
// folder to one user, stopped when this goes away. With TLS it asks for AUTH TLS on both connections and shows a
// self-signed certificate it makes itself; the certificate and the pin of its key (worked out by the server's own
// TLS library, not by ours) are kept for the tests. Every command the server receives goes to its log.
class TWFTPLoopbackServer {
public:
    static constexpr const char *User = "kestrel";
    static constexpr const char *Password = "s3cret-Pa55";

    ~TWFTPLoopbackServer();

    // Why the server cannot run here (no Python with the library), or empty.
    static QString unavailableReason(bool withTLS);

    bool start(bool withTLS = false);

    // The root the server serves.
    QString rootPath() const { return m_folder.filePath(QStringLiteral("root")); }
    // "ftp://127.0.0.1:<port><path>" (scheme "ftps" with TLS), with the user but never the password.
    QUrl url(const QString &path = QStringLiteral("/")) const;
    QByteArray certificatePem() const;
    QString publicKeyPin() const;

    // The commands received so far ("MKD x", "STOR x", ...; the password of PASS left out by the server), in order.
    QStringList commands() const;
    // How many control connections were opened so far.
    int sessionCount() const;
    QString log() const;

private:
    QTemporaryDir m_folder;
    QProcess m_process;
    int m_port = 0;
    bool m_tls = false;
};
