#pragma once

#include "Error.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

typedef void CURL;

// Who logs in to an FTP server and which server certificate the user trusted. Never part of a URL, an error or a
// log line.
struct TWFTPLogin {
    // Empty: the user name of the URL, else anonymous.
    QString user;
    QString password;
    // "sha256//<base64>" of the public key of a self-signed certificate the user trusted for this site; empty when
    // only certificates the system's authorities vouch for are accepted.
    QString trustedPublicKeyPin;
};

// One control connection to an FTP or FTPS server, kept open and reused by every request of one publish. Each
// request blocks until it is done: opening (connecting, logging in and reaching the transfer) may take 30 seconds,
// and a started transfer may stall for 20 seconds (listings) or 25 seconds (uploads). Passive mode always; "ftps"
// asks for TLS 1.2 or later on the FTP port (AUTH TLS) for both connections and verifies the server against the
// system's authorities or the trusted pin. User and password reach the server only through the login, never
// through the URL, whose own password is ignored. One thread at a time.
class TWFTPConnection {
public:
    enum class Failure {
        None,
        NoPipe,       // no request could be made: no host, not an FTP URL, or a path no command can carry
        OpenTimedOut, // opening took too long without a failure of its own
        Stalled,      // a started transfer sent or took nothing for too long
        Stream,       // the server or the network failed; see streamError
    };

    struct Outcome {
        Failure failure = Failure::None;
        foundation::Error streamError; // set for Failure::Stream, interpreted for the user
        QByteArray bytes;              // what a listing brought
        bool succeeded() const { return failure == Failure::None; }
    };

    explicit TWFTPConnection(TWFTPLogin login = {});
    ~TWFTPConnection();
    TWFTPConnection(const TWFTPConnection &) = delete;
    TWFTPConnection &operator=(const TWFTPConnection &) = delete;

    const TWFTPLogin &login() const { return m_login; }

    // The listing of the folder the URL names (its path ends in "/").
    Outcome list(const QUrl &folderURL);
    // Stores the bytes as the file the URL names.
    Outcome store(const QUrl &fileURL, const QByteArray &data);
    // Makes the folder the URL names.
    Outcome makeDirectory(const QUrl &folderURL);
    // Removes the file the URL names, or the empty folder when the URL ends in "/".
    Outcome remove(const QUrl &url);

    // The server certificate an "ftps" server shows, as PEM, learnt without sending the login; empty with the
    // error set when there is none (no TLS, no server). For asking the user whether to trust a self-signed server.
    static QByteArray serverCertificate(const QUrl &siteURL, foundation::Error *error);
    // The pin of a PEM certificate's public key ("sha256//<base64>"), and the SHA-256 fingerprint of the certificate
    // as the user compares it ("AB:CD:…"); empty for data that is not a certificate.
    static QString publicKeyPinOfCertificate(const QByteArray &pem);
    static QString fingerprintOfCertificate(const QByteArray &pem);

    // The URL as it may be shown or logged: without user information.
    static QString displayString(const QUrl &url);

    // Seconds the phases may take.
    static constexpr long OpenTimeoutSeconds = 30;
    static constexpr long ReadStallSeconds = 20;
    static constexpr long WriteStallSeconds = 25;

private:
    enum class Request { List, Store, MakeDirectory, Remove };
    Outcome perform(Request request, const QUrl &url, const QByteArray *data);

    TWFTPLogin m_login;
    CURL *m_easy = nullptr;
};
