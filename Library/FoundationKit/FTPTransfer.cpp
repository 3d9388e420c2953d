/*
 * Carries out one FTP request with libcurl on a thread of its own. start() sets up the handles and
 * launches run(), which drives libcurl until the request ends or close() cancels it. Bytes pass
 * through m_buffer: receive() fills it for read(), and write() fills it for send(). The callbacks
 * pause libcurl when the buffer is full or empty, and the caller's side wakes the thread to go on.
 * m_mutex guards the buffer, phase, error and flags that both sides share.
 */
#include "FTPTransfer.h"

#include "BKErrorBetterMessages.h"

#include <netdb.h>

#include <cstring>

namespace BK {

namespace {

// A download pauses at the upper mark and resumes below the lower one; the gap keeps small reads
// from switching it on and off. The buffer can pass the upper mark by one block, as the size is
// tested before appending.
constexpr qsizetype DownloadPauseLength = 256 * 1024;
constexpr qsizetype DownloadResumeLength = 64 * 1024;
constexpr qsizetype UploadBufferLength = 256 * 1024;
constexpr long ServerReplySeconds = 60;
// A little longer than libcurl waits for a reply, so that its timeout can report the failure
// before close() stops waiting.
constexpr auto UploadConfirmationLimit = std::chrono::seconds(ServerReplySeconds + 5);
constexpr int IdlePollMilliseconds = 1000;

void initialiseLibrary()
{
    // Transfers may start on several threads at once, while libcurl's global setup should run
    // once, before any handle is made.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TLSFailure {
    CURLcode code;
    TLSStatus status;
};

constexpr TLSFailure TLSFailures[] = {
    {CURLE_SSL_CONNECT_ERROR, TLSProtocolError},
    {CURLE_USE_SSL_FAILED, TLSProtocolError},
    {CURLE_SSL_CIPHER, TLSNoCommonCipher},
    {CURLE_SSL_SHUTDOWN_FAILED, TLSClosedWithError},
    {CURLE_PEER_FAILED_VERIFICATION, TLSCertificateNotTrusted},
    {CURLE_SSL_ISSUER_ERROR, TLSCertificateNotTrusted},
    {CURLE_SSL_PINNEDPUBKEYNOTMATCH, TLSCertificateNotTrusted},
    {CURLE_SSL_INVALIDCERTSTATUS, TLSCertificateNotTrusted},
    {CURLE_SSL_CERTPROBLEM, TLSClientCertificateProblem},
    {CURLE_SSL_CLIENTCERT, TLSClientCertificateProblem},
    {CURLE_SSL_ENGINE_NOTFOUND, TLSClientCertificateProblem},
    {CURLE_SSL_ENGINE_SETFAILED, TLSClientCertificateProblem},
    {CURLE_SSL_ENGINE_INITFAILED, TLSClientCertificateProblem},
    {CURLE_SSL_CACERT_BADFILE, TLSTrustSettingsUnreadable},
    {CURLE_SSL_CRL_BADFILE, TLSTrustSettingsUnreadable},
};

// libcurl says only that the lookup failed; the resolver says why.
int addressInfoFailure(const QString &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *addresses = nullptr;
    // This repeats the lookup and may block, so callers should hold no lock.
    const int result = getaddrinfo(QUrl::toAce(host).constData(), nullptr, &hints, &addresses);
    if (addresses)
        freeaddrinfo(addresses);
    return result != 0 ? result : EAI_AGAIN; // found now: it was a passing failure
}

// The failure in the terms the error messages explain: host lookup, TLS status, FTP reply, system error.
foundation::Error transferError(CURLcode result, CURL *easy, const QUrl &url, const char *message)
{
    QVariantMap info{{foundation::LocalizedDescriptionKey,
                      QString::fromUtf8(message[0] ? message : curl_easy_strerror(result)).trimmed()}};
    if (result == CURLE_COULDNT_RESOLVE_HOST) {
        info.insert(GetAddrInfoFailureKey, addressInfoFailure(url.host()));
        return foundation::Error(CFNetworkErrorDomain, HostLookupFailedError, info);
    }
    for (const TLSFailure &failure : TLSFailures) {
        if (failure.code == result)
            return foundation::Error(StreamSocketSSLErrorDomain, failure.status, info);
    }
    long reply = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply);
    // FTP refusals are 4xx and 5xx, such as 550 for a file that is not available; lower replies do
    // not explain the failure.
    if (reply >= 400) {
        info.insert(FTPStatusCodeKey, int(reply));
        return foundation::Error(CFNetworkErrorDomain, FTPUnexpectedStatusCodeError, info);
    }
    long systemError = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &systemError);
    // A timeout is libcurl's own decision and need not leave a system error behind, so one is
    // supplied.
    if (result == CURLE_OPERATION_TIMEDOUT)
        systemError = ETIMEDOUT;
    if (systemError != 0)
        return foundation::Error(foundation::POSIXErrorDomain, systemError, info);
    return foundation::Error(FTPClientErrorDomain, result, info);
}

// The path of a command, relative to the folder the server logs in to, as a URL's path is.
QByteArray commandPath(const QUrl &url)
{
    // Commands take the plain name, not percent-encoding: "/a%20b/" becomes "a b". Only one
    // leading slash goes, so "//etc" still gives the absolute "/etc".
    QByteArray path = url.path(QUrl::FullyDecoded).toUtf8();
    if (path.startsWith('/'))
        path.remove(0, 1);
    if (path.endsWith('/'))
        path.chop(1);
    return path;
}

} // namespace

FTPTransfer::FTPTransfer(Request request, QUrl url, FTPStreamSettings settings)
    : m_request(request), m_url(std::move(url)), m_settings(settings)
{}

FTPTransfer::~FTPTransfer()
{
    // The thread uses both handles, so it must be joined before they are freed. The command list
    // goes last because libcurl keeps only a pointer to it.
    close();
    if (m_easy)
        curl_easy_cleanup(m_easy);
    if (m_multi)
        curl_multi_cleanup(m_multi);
    curl_slist_free_all(m_commands);
}

void FTPTransfer::start()
{
    {
        std::lock_guard lock(m_mutex);
        // Makes a second start() do nothing, and a start() after close() as well.
        if (m_phase != Phase::NotStarted)
            return;
        m_phase = Phase::Opening;
    }
    initialiseLibrary();
    m_multi = curl_multi_init();
    m_easy = curl_easy_init();
    const foundation::Error configurationError =
        m_multi && m_easy ? configure() : foundation::Error(FTPClientErrorDomain, CURLE_FAILED_INIT);
    // No thread exists on this path, which is why close() tests joinable().
    if (!configurationError.isNull()) {
        std::lock_guard lock(m_mutex);
        m_phase = Phase::Failed;
        m_error = configurationError;
        return;
    }
    m_thread = std::thread([this] { run(); });
}

foundation::Error FTPTransfer::configure()
{
    QUrl url = m_url;
    const bool useTLS = m_settings.useTLS || url.scheme() == u"ftps";
    // "ftps" means TLS asked for on the FTP port, not libcurl's TLS from the first byte.
    url.setScheme(QStringLiteral("ftp"));
    if (m_request == Request::MakeDirectory || m_request == Request::Remove) {
        const QByteArray path = commandPath(m_url);
        // A line break would end the command early and start another one, and a zero byte would
        // cut the path short. An empty path would leave the verb without a name.
        if (path.isEmpty() || path.contains('\r') || path.contains('\n') || path.contains('\0'))
            return foundation::Error(FTPClientErrorDomain, CURLE_URL_MALFORMAT,
                                     {{foundation::LocalizedDescriptionKey, QStringLiteral("Bad path in URL")}});
        const QByteArray verb = m_request == Request::MakeDirectory ? "MKD "
                                : m_url.path().endsWith(u'/')       ? "RMD "
                                                                    : "DELE ";
        m_commands = curl_slist_append(nullptr, (verb + path).constData());
        // The quoted command already names the path. Left in the URL, it would have libcurl go on
        // to a path that may just have been removed.
        url.setPath(QStringLiteral("/"));
        curl_easy_setopt(m_easy, CURLOPT_QUOTE, m_commands);
        curl_easy_setopt(m_easy, CURLOPT_NOBODY, 1L);
    }
    curl_easy_setopt(m_easy, CURLOPT_URL, url.toEncoded().constData());
    curl_easy_setopt(m_easy, CURLOPT_PROTOCOLS_STR, "ftp");
    // Keeps libcurl from using signals for timeouts, which act on the whole process and do not
    // suit a threaded program.
    curl_easy_setopt(m_easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(m_easy, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Limits the wait for a server reply, not the length of the transfer, so a slow reader or
    // writer does not run into it.
    curl_easy_setopt(m_easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, ServerReplySeconds);
    // The control connection is silent during a long data transfer, and a router in between might
    // drop it.
    curl_easy_setopt(m_easy, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(m_easy, CURLOPT_HEADERFUNCTION, &FTPTransfer::receiveReply);
    curl_easy_setopt(m_easy, CURLOPT_HEADERDATA, this);
    // Active mode: the server connects back, and "-" lets libcurl pick this machine's usual
    // address.
    if (!m_settings.usePassiveMode)
        curl_easy_setopt(m_easy, CURLOPT_FTPPORT, "-");
    if (useTLS) {
        // Demands TLS on both connections; a server that refuses it fails the transfer instead of
        // going on in plain text.
        curl_easy_setopt(m_easy, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        curl_easy_setopt(m_easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1));
        if (m_settings.allowsAnyRoot)
            curl_easy_setopt(m_easy, CURLOPT_SSL_VERIFYPEER, 0L);
    }
    if (m_request == Request::Retrieve) {
        curl_easy_setopt(m_easy, CURLOPT_WRITEFUNCTION, &FTPTransfer::receive);
        curl_easy_setopt(m_easy, CURLOPT_WRITEDATA, this);
    } else if (m_request == Request::Store) {
        // No size is given, since the writer's total is unknown; the upload ends when send()
        // returns 0.
        curl_easy_setopt(m_easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(m_easy, CURLOPT_READFUNCTION, &FTPTransfer::send);
        curl_easy_setopt(m_easy, CURLOPT_READDATA, this);
    }
    return {};
}

void FTPTransfer::run()
{
    curl_multi_add_handle(m_multi, m_easy);
    bool done = false;
    CURLcode result = CURLE_OK;
    while (true) {
        int running = 0;
        curl_multi_perform(m_multi, &running);
        int queued = 0;
        // The result is copied out here because the message does not outlive the handle's removal.
        while (const CURLMsg *message = curl_multi_info_read(m_multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                result = message->data.result;
            }
        }
        if (done)
            break;
        bool resume = false;
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled)
                break;
            // Repeats the test made by read() and write(), as libcurl must be resumed on this
            // thread. A finished upload resumes even with an empty buffer, so that send() can
            // report the end.
            resume = m_paused && (m_request == Request::Retrieve ? m_buffer.size() < DownloadResumeLength
                                                                 : !m_buffer.isEmpty() || m_uploadComplete);
            if (resume)
                m_paused = false;
        }
        // Unpausing may call back into us at once, so never under the lock.
        if (resume)
            curl_easy_pause(m_easy, CURLPAUSE_CONT);
        else
            curl_multi_poll(m_multi, nullptr, 0, IdlePollMilliseconds, nullptr);
    }
    // Worked out before taking the lock, since it may look up the host again.
    const foundation::Error error =
        done && result != CURLE_OK ? transferError(result, m_easy, m_url, m_errorBuffer) : foundation::Error();
    curl_multi_remove_handle(m_multi, m_easy);
    {
        std::lock_guard lock(m_mutex);
        // A cancelled run leaves the phase to close(), and a result arriving after close() stopped
        // waiting must not undo Closed.
        if (done && m_phase != Phase::Closed) {
            m_phase = error.isNull() ? Phase::Finished : Phase::Failed;
            m_error = error;
        }
    }
    m_ended.notify_all();
}

// Works in up to three steps: let an open upload finish, mark the transfer closed, then stop and
// join the thread. The lock is released between them because run() and the callbacks need it to
// get on. An upload still opening is cancelled without the wait.
void FTPTransfer::close()
{
    bool confirmUpload;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Closed)
            return;
        // An upload's last bytes and the server's word that it has them come only after its writer is done.
        confirmUpload = m_request == Request::Store && m_phase == Phase::Open;
        m_uploadComplete = true;
    }
    if (confirmUpload && m_thread.joinable()) {
        wake();
        std::unique_lock lock(m_mutex);
        m_ended.wait_for(lock, UploadConfirmationLimit,
                         [this] { return m_phase == Phase::Finished || m_phase == Phase::Failed; });
    }
    {
        std::lock_guard lock(m_mutex);
        // The phase is overwritten but m_error is not, so a failed upload can still be told apart
        // after closing.
        m_cancelled = true;
        m_phase = Phase::Closed;
    }
    if (m_thread.joinable()) {
        // Without this the join could wait out the idle poll.
        wake();
        m_thread.join();
    }
}

FTPTransfer::Phase FTPTransfer::phase() const
{
    std::lock_guard lock(m_mutex);
    return m_phase;
}

foundation::Error FTPTransfer::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

bool FTPTransfer::endRead() const
{
    std::lock_guard lock(m_mutex);
    return m_endRead;
}

bool FTPTransfer::hasBytesAvailable() const
{
    std::lock_guard lock(m_mutex);
    // Also true once the transfer has ended or before it starts, so that the caller goes on to
    // read() and learns of the end or failure there.
    return !m_buffer.isEmpty() || (m_phase != Phase::Opening && m_phase != Phase::Open);
}

// Buffered bytes are handed out first, even after a failure. With none left, 0 means nothing yet
// while opening or open, and the end once finished, when m_endRead is set as well; -1 means no
// transfer to read from.
qint64 FTPTransfer::read(char *buffer, qint64 maxLength)
{
    bool resume = false;
    qint64 count = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_buffer.isEmpty()) {
            if (m_phase == Phase::Finished)
                m_endRead = true;
            const bool failed = m_phase == Phase::NotStarted || m_phase == Phase::Failed || m_phase == Phase::Closed;
            return failed ? -1 : 0;
        }
        count = qMin<qint64>(maxLength, m_buffer.size());
        std::memcpy(buffer, m_buffer.constData(), size_t(count));
        m_buffer.remove(0, count);
        // Only wakes the thread; run() clears m_paused and resumes libcurl itself.
        resume = m_paused && m_buffer.size() < DownloadResumeLength;
    }
    if (resume)
        wake();
    return count;
}

bool FTPTransfer::hasSpaceAvailable() const
{
    std::lock_guard lock(m_mutex);
    if (m_phase == Phase::Opening)
        return false;
    // Outside Open this is true so that the writer calls write() and gets its -1.
    return m_phase != Phase::Open || m_buffer.size() < UploadBufferLength;
}

qint64 FTPTransfer::write(const char *buffer, qint64 length)
{
    bool resume = false;
    qint64 count = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_phase == Phase::Opening)
            return 0;
        if (m_phase != Phase::Open || m_request != Request::Store || m_uploadComplete)
            return -1;
        // Takes what fits and answers that count: with 200 KiB waiting, a write of 100 KiB stores
        // 56 KiB, and a full buffer gives 0. The caller offers the rest again.
        count = qMin<qint64>(length, UploadBufferLength - m_buffer.size());
        m_buffer.append(buffer, count);
        resume = m_paused && count > 0;
    }
    if (resume)
        wake();
    return count;
}

size_t FTPTransfer::receive(char *data, size_t size, size_t count, void *transfer)
{
    auto *self = static_cast<FTPTransfer *>(transfer);
    std::lock_guard lock(self->m_mutex);
    // Taking fewer bytes than offered makes libcurl end the transfer.
    if (self->m_cancelled)
        return 0;
    if (self->m_buffer.size() >= DownloadPauseLength) {
        self->m_paused = true;
        // libcurl keeps this block and delivers it again after resuming, so it must not be stored
        // here.
        return CURL_WRITEFUNC_PAUSE;
    }
    self->markOpenLocked();
    self->m_buffer.append(data, qsizetype(size * count));
    return size * count;
}

size_t FTPTransfer::send(char *buffer, size_t size, size_t count, void *transfer)
{
    auto *self = static_cast<FTPTransfer *>(transfer);
    std::lock_guard lock(self->m_mutex);
    if (self->m_cancelled)
        return CURL_READFUNC_ABORT;
    self->markOpenLocked();
    // The buffer is tested before the end mark, so bytes accepted before close() still go out.
    // Returning 0 tells libcurl that the file is complete, whereas an empty buffer alone only
    // pauses.
    if (self->m_buffer.isEmpty()) {
        if (self->m_uploadComplete)
            return 0;
        self->m_paused = true;
        return CURL_READFUNC_PAUSE;
    }
    const qsizetype length = qMin<qsizetype>(qsizetype(size * count), self->m_buffer.size());
    std::memcpy(buffer, self->m_buffer.constData(), size_t(length));
    self->m_buffer.remove(0, length);
    return size_t(length);
}

size_t FTPTransfer::receiveReply(char *line, size_t size, size_t count, void *transfer)
{
    auto *self = static_cast<FTPTransfer *>(transfer);
    const QByteArrayView reply(line, qsizetype(size * count));
    // A data transfer is starting: the stream is open.
    if (reply.startsWith("125") || reply.startsWith("150")) {
        std::lock_guard lock(self->m_mutex);
        self->markOpenLocked();
    }
    return size * count;
}

foundation::Error ftpTransferError(CURLcode result, CURL *easy, const QUrl &url, const char *message)
{
    return transferError(result, easy, url, message);
}

// The caller holds m_mutex. Only Opening moves on, so a late callback cannot reopen a closed or
// failed transfer.
void FTPTransfer::markOpenLocked()
{
    if (m_phase == Phase::Opening)
        m_phase = Phase::Open;
}

void FTPTransfer::wake()
{
    // One of the few libcurl calls allowed from another thread while the handle is in use.
    curl_multi_wakeup(m_multi);
}

} // namespace BK
