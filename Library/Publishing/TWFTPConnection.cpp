/*
 * Carries out FTP listings, uploads, folder creation and removals through libcurl, one blocking
 * request at a time. The four public operations differ only in the request kind they give
 * perform(), which checks the URL, sets up the handle, runs it and sorts the result into bytes or
 * a kind of failure. While a request runs, libcurl's callbacks share a Transfer on perform()'s
 * stack, which holds the data and the two time limits. The handle is kept between requests so that
 * an open connection can be reused, and must not be used by two threads at once. Separate helpers
 * fetch a TLS server's certificate and derive from it the key pin that a login can carry.
 */
#include "TWFTPConnection.h"

#include "BKErrorBetterMessages.h"
#include "FTPTransfer.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDeadlineTimer>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

#include <curl/curl.h>

#include <mutex>

namespace {

void initialiseLibrary()
{
    static std::once_flag once;
    // Threads that make their first requests together wait here until the one initialisation is
    // finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isFTPURL(const QUrl &url)
{
    return url.scheme() == u"ftp" || url.scheme() == u"ftps";
}

// The path of a command, relative to the folder the server logs in to (or absolute after "%2F"), as libcurl turns
// a URL's path into one without changing folders; nothing when a command cannot carry it.
std::optional<QByteArray> commandPath(const QUrl &url)
{
    // "/site/pages/" becomes "site/pages", and "/%2Fvar/www" decodes to "//var/www" and becomes
    // "/var/www", since only one leading slash is removed.
    QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
    if (path.startsWith('/'))
        path.remove(0, 1);
    if (path.endsWith('/'))
        path.chop(1);
    // A line break would end the command and begin another one, and a zero byte would cut it
    // short. The bare root is refused as well, as it leaves no name to create or remove.
    if (path.isEmpty() || path.contains('\r') || path.contains('\n') || path.contains('\0'))
        return std::nullopt;
    return path;
}

// What libcurl is asked for: the scheme stays "ftp" because "ftps" means TLS asked for on the FTP port, and the
// user information goes through the login options only.
QByteArray curlURL(const QUrl &url)
{
    QUrl bare = url;
    bare.setScheme(QStringLiteral("ftp"));
    bare.setUserInfo({});
    return bare.toEncoded();
}

// State of one request, handed to the callbacks as their context pointer. Until `opened` is set,
// `openDeadline` applies, running from construction; after that `stallDeadline` applies and is
// renewed whenever bytes move.
struct Transfer {
    QDeadlineTimer openDeadline{TWFTPConnection::OpenTimeoutSeconds * 1000};
    long stallSeconds = TWFTPConnection::ReadStallSeconds;
    bool opened = false;
    bool timedOut = false;
    // Starts at -1 so that even a count of 0 differs from it, and the first check after the
    // opening renews the stall limit.
    curl_off_t lastCount = -1;
    QDeadlineTimer stallDeadline;
    QByteArray received;
    const QByteArray *toSend = nullptr;
    qsizetype sent = 0;

    // Only the first call has an effect. It must set the stall limit, because a
    // default-constructed QDeadlineTimer has already expired and the next progress check would end
    // the transfer.
    void markOpened()
    {
        if (!opened) {
            opened = true;
            stallDeadline.setRemainingTime(stallSeconds * 1000);
        }
    }
};

size_t receiveBytes(char *data, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    transfer->markOpened();
    transfer->received.append(data, qsizetype(size * count));
    // Returning any other number than was offered makes libcurl abort the transfer.
    return size * count;
}

size_t sendBytes(char *buffer, size_t size, size_t count, void *context)
{
    auto *transfer = static_cast<Transfer *>(context);
    transfer->markOpened();
    // Hands over what fits, and 0 once everything is sent, which tells libcurl that the data has
    // ended. With a buffer of 65536 bytes, 100000 bytes go out as 65536, then 34464, then 0.
    const qsizetype length = qMin<qsizetype>(qsizetype(size * count), transfer->toSend->size() - transfer->sent);
    memcpy(buffer, transfer->toSend->constData() + transfer->sent, size_t(length));
    transfer->sent += length;
    return size_t(length);
}

size_t receiveReply(char *line, size_t size, size_t count, void *context)
{
    // The line is not zero-terminated, so it is viewed with its explicit length.
    const QByteArrayView reply(line, qsizetype(size * count));
    // A data transfer is starting: from now on a stall counts, no longer the opening.
    if (reply.startsWith("125") || reply.startsWith("150"))
        static_cast<Transfer *>(context)->markOpened();
    return size * count;
}

// Watches the two time limits; libcurl calls it at least once a second, also while nothing moves.
int watchProgress(void *context, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded)
{
    // A non-zero return makes libcurl abort. The result code then tells only of an abort by a
    // callback, so `timedOut` records the reason for perform().
    auto *transfer = static_cast<Transfer *>(context);
    if (!transfer->opened) {
        transfer->timedOut = transfer->openDeadline.hasExpired();
        return transfer->timedOut ? 1 : 0;
    }
    // A request moves data in one direction, so the sum serves for listings and uploads alike.
    const curl_off_t count = downloaded + uploaded;
    if (count != transfer->lastCount) {
        transfer->lastCount = count;
        transfer->stallDeadline.setRemainingTime(transfer->stallSeconds * 1000);
        return 0;
    }
    transfer->timedOut = transfer->stallDeadline.hasExpired();
    return transfer->timedOut ? 1 : 0;
}

void configureConnection(CURL *easy, const QUrl &url, const TWFTPLogin &login, char *errorBuffer)
{
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp");
    // Keeps libcurl from using signals for its timeouts, as these would affect the whole process
    // and its other threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, TWFTPConnection::OpenTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, TWFTPConnection::OpenTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
    // Commands name whole paths, so the server's current folder never matters on a reused connection.
    curl_easy_setopt(easy, CURLOPT_FTP_FILEMETHOD, long(CURLFTPMETHOD_NOCWD));
    // The login's user name takes precedence over the one in the URL, but the password is taken
    // from the login in both cases. With no name at all, libcurl logs in anonymously. The
    // temporary byte arrays are fine here because libcurl copies string options.
    const QString user = !login.user.isEmpty() ? login.user : url.userName(QUrl::FullyDecoded);
    if (!user.isEmpty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, login.password.toUtf8().constData());
    }
    if (url.scheme() == u"ftps") {
        // Demands TLS for the control and the data connection; a server that refuses it makes the
        // request fail instead of going on in plain text.
        curl_easy_setopt(easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        if (!login.trustedPublicKeyPin.isEmpty()) {
            // A self-signed server the user trusted: its key must be exactly the trusted one.
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
            curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
            curl_easy_setopt(easy, CURLOPT_PINNEDPUBLICKEY, login.trustedPublicKeyPin.toUtf8().constData());
        }
    }
}

} // namespace

TWFTPConnection::TWFTPConnection(TWFTPLogin login) : m_login(std::move(login)) {}

TWFTPConnection::~TWFTPConnection()
{
    if (m_easy)
        curl_easy_cleanup(m_easy);
}

TWFTPConnection::Outcome TWFTPConnection::list(const QUrl &folderURL)
{
    return perform(Request::List, folderURL, nullptr);
}

TWFTPConnection::Outcome TWFTPConnection::store(const QUrl &fileURL, const QByteArray &data)
{
    return perform(Request::Store, fileURL, &data);
}

TWFTPConnection::Outcome TWFTPConnection::makeDirectory(const QUrl &folderURL)
{
    return perform(Request::MakeDirectory, folderURL, nullptr);
}

TWFTPConnection::Outcome TWFTPConnection::remove(const QUrl &url)
{
    return perform(Request::Remove, url, nullptr);
}

// `data` is needed for Store and may be null otherwise. It is read during the transfer without
// being copied, so it must stay valid until this returns.
TWFTPConnection::Outcome TWFTPConnection::perform(Request request, const QUrl &url, const QByteArray *data)
{
    Outcome outcome;
    if (!isFTPURL(url) || url.host().isEmpty()) {
        outcome.failure = Failure::NoPipe;
        return outcome;
    }
    initialiseLibrary();
    // Made on the first request and kept until the destructor, along with the connections libcurl
    // holds open in it.
    if (!m_easy)
        m_easy = curl_easy_init();
    if (!m_easy) {
        outcome.failure = Failure::NoPipe;
        return outcome;
    }
    // Options go back to their defaults for every request; the open connection stays.
    curl_easy_reset(m_easy);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    configureConnection(m_easy, url, m_login, errorBuffer);

    // The opening time limit starts running here.
    Transfer transfer;
    curl_slist *commands = nullptr;
    QUrl target = url;
    switch (request) {
    case Request::List:
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &receiveBytes);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, &transfer);
        break;
    case Request::Store:
        // Uploads have a stall limit of their own; the default in Transfer is the one for reading.
        transfer.stallSeconds = WriteStallSeconds;
        transfer.toSend = data;
        curl_easy_setopt(m_easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(m_easy, CURLOPT_INFILESIZE_LARGE, curl_off_t(data->size()));
        curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &sendBytes);
        curl_easy_setopt(m_easy, CURLOPT_READDATA, &transfer);
        break;
    case Request::MakeDirectory:
    case Request::Remove: {
        const std::optional<QByteArray> path = commandPath(url);
        if (!path) {
            outcome.failure = Failure::NoPipe;
            return outcome;
        }
        // The trailing slash decides how an entry is removed: "/site/old/" sends "RMD site/old",
        // while "/site/old" sends "DELE site/old". Callers must therefore keep the slash on
        // folders.
        const QByteArray verb = request == Request::MakeDirectory ? "MKD "
                                : url.path().endsWith(u'/')       ? "RMD "
                                                                  : "DELE ";
        // The list copies the string, so the joined temporary may go. libcurl does not copy the
        // list itself, which has to live until the transfer is over.
        commands = curl_slist_append(nullptr, (verb + *path).constData());
        curl_easy_setopt(m_easy, CURLOPT_QUOTE, commands);
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
        // The command already names the entry, so the URL only has to lead to the server. With no
        // body requested there is no data transfer and `opened` stays false, so the opening limit
        // covers the whole command.
        target.setPath(QStringLiteral("/"));
        break;
    }
    }
    // Here libcurl makes the command from the URL, so commandPath() is not used: a listing of the
    // root has an empty path and is valid. The ban on line breaks and zero bytes is the same.
    if (request != Request::MakeDirectory && request != Request::Remove) {
        const QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
        if (path.contains('\r') || path.contains('\n') || path.contains('\0')) {
            outcome.failure = Failure::NoPipe;
            return outcome;
        }
    }
    curl_easy_setopt(m_easy, CURLOPT_URL, curlURL(target).constData());
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &receiveReply);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, &transfer);
    // Progress reports are off by default; without this line watchProgress() would never run and
    // neither of its limits would apply.
    curl_easy_setopt(m_easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFOFUNCTION, &watchProgress);
    curl_easy_setopt(m_easy, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode result = curl_easy_perform(m_easy);
    // Does nothing for List and Store, whose list is null.
    curl_slist_free_all(commands);
    // The options point at this frame; none may outlive it.
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, nullptr);

    if (result == CURLE_OK) {
        outcome.bytes = std::move(transfer.received);
        return outcome;
    }
    // Covers both watchProgress() and libcurl's own connect and reply timeouts. `opened` tells a
    // server that never got as far as a transfer from one that fell silent during it.
    if (transfer.timedOut || result == CURLE_OPERATION_TIMEDOUT) {
        outcome.failure = transfer.opened ? Failure::Stalled : Failure::OpenTimedOut;
        return outcome;
    }
    outcome.failure = Failure::Stream;
    // User information is taken out of the URL before it goes into the error.
    outcome.streamError = BK::errorWithUnknownErrorCodesInterpreted(
        BK::ftpTransferError(result, m_easy, url.adjusted(QUrl::RemoveUserInfo), errorBuffer));
    return outcome;
}

// Connects just far enough for the TLS handshake and returns the server's own certificate as PEM
// text, or nothing. It works on a handle of its own and leaves the one used by perform() alone.
QByteArray TWFTPConnection::serverCertificate(const QUrl &siteURL, foundation::Error *error)
{
    if (siteURL.scheme() != u"ftps" || siteURL.host().isEmpty()) {
        if (error)
            *error = foundation::Error(BK::FTPClientErrorDomain, CURLE_UNSUPPORTED_PROTOCOL);
        return {};
    }
    initialiseLibrary();
    CURL *easy = curl_easy_init();
    if (!easy)
        return {};
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QUrl root = siteURL;
    root.setPath(QStringLiteral("/"));
    // No login of the user's: nothing secret goes to a server nobody vouches for yet.
    configureConnection(easy, root, TWFTPLogin{QStringLiteral("anonymous"), {}, {}}, errorBuffer);
    // Checks are off because the certificate is wanted precisely when it would not pass them; the
    // user is to judge it.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(easy, CURLOPT_CERTINFO, 1L);
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy, CURLOPT_URL, curlURL(root).constData());
    // A failure does not end the function: a server that refuses the anonymous login has already
    // shown its certificate during the handshake.
    const CURLcode result = curl_easy_perform(easy);
    QByteArray pem;
    curl_certinfo *chain = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_CERTINFO, &chain) == CURLE_OK && chain && chain->num_of_certs > 0) {
        // Entry 0 is the server's certificate, and any issuers follow it. Fields have the form
        // "name:value", so the text after the five characters of "Cert:" is the PEM block.
        for (curl_slist *field = chain->certinfo[0]; field; field = field->next) {
            const QByteArray text(field->data);
            if (text.startsWith("Cert:"))
                pem = text.mid(5);
        }
    }
    // If the request succeeded but brought no certificate, it is reported as a failed
    // verification, since a success code would make no error. This needs the handle, so it comes
    // before the cleanup.
    if (pem.isEmpty() && error)
        *error = BK::errorWithUnknownErrorCodesInterpreted(BK::ftpTransferError(
            result == CURLE_OK ? CURLE_PEER_FAILED_VERIFICATION : result, easy, root, errorBuffer));
    curl_easy_cleanup(easy);
    return pem;
}

// Gives the pin in the form CURLOPT_PINNEDPUBLICKEY expects: "sha256//" and the Base64 of the hash
// of the DER public key. As only the key is hashed, a renewed certificate with the same key keeps
// its pin. Unreadable input gives an empty string, which configureConnection() takes as no pin.
QString TWFTPConnection::publicKeyPinOfCertificate(const QByteArray &pem)
{
    const QSslCertificate certificate(pem, QSsl::Pem);
    if (certificate.isNull())
        return {};
    const QByteArray key = certificate.publicKey().toDer();
    if (key.isEmpty())
        return {};
    return QStringLiteral("sha256//") +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toBase64());
}

// Hashes the whole certificate, unlike the pin, so a renewal changes it. The 32 bytes become
// upper-case hex pairs joined by colons, 95 characters in all, for people to compare.
QString TWFTPConnection::fingerprintOfCertificate(const QByteArray &pem)
{
    const QSslCertificate certificate(pem, QSsl::Pem);
    if (certificate.isNull())
        return {};
    return QString::fromLatin1(certificate.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
}

QString TWFTPConnection::displayString(const QUrl &url)
{
    // Removes the user name as well as the password, which toDisplayString() alone would leave
    // out.
    return url.toDisplayString(QUrl::RemoveUserInfo);
}
