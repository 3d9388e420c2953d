#pragma once

#include "Error.h"
#include "FTPStreamSettings.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>

#include <curl/curl.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace BK {

// One FTP request run by libcurl on a thread of its own, for the FTP streams that own it. Bytes pass through a
// bounded buffer: a download pauses while its reader lags, an upload waits for its writer. Closing stops the
// request at once, except that an upload under way is first finished and confirmed. Any thread.
class FTPTransfer {
public:
    enum class Request {
        Retrieve,      // a file, or a folder's listing when the URL ends in "/"
        Store,         // a file
        MakeDirectory, // the folder the URL names
        Remove,        // the file the URL names, or the empty folder when the URL ends in "/"
    };

    FTPTransfer(Request request, QUrl url, FTPStreamSettings settings);
    ~FTPTransfer();

    FTPTransfer(const FTPTransfer &) = delete;
    FTPTransfer &operator=(const FTPTransfer &) = delete;

    void start();
    void close();

    enum class Phase { NotStarted, Opening, Open, Finished, Failed, Closed };
    Phase phase() const;
    foundation::Error error() const;

    // The end of a finished download counts as read once a read has returned 0 for it.
    bool endRead() const;
    bool hasBytesAvailable() const;
    qint64 read(char *buffer, qint64 maxLength);

    bool hasSpaceAvailable() const;
    qint64 write(const char *buffer, qint64 length);

private:
    static size_t receive(char *data, size_t size, size_t count, void *transfer);
    static size_t send(char *buffer, size_t size, size_t count, void *transfer);
    static size_t receiveReply(char *line, size_t size, size_t count, void *transfer);

    foundation::Error configure();
    void run();
    void markOpenLocked();
    void wake();

    const Request m_request;
    const QUrl m_url;
    const FTPStreamSettings m_settings;

    CURL *m_easy = nullptr;
    CURLM *m_multi = nullptr;
    curl_slist *m_commands = nullptr;
    char m_errorBuffer[CURL_ERROR_SIZE] = {};
    std::thread m_thread;

    mutable std::mutex m_mutex;
    std::condition_variable m_ended;
    Phase m_phase = Phase::NotStarted;
    foundation::Error m_error;
    QByteArray m_buffer;   // downloaded bytes not yet read, or written bytes not yet sent
    bool m_paused = false; // libcurl waits for the buffer
    bool m_uploadComplete = false;
    bool m_cancelled = false;
    bool m_endRead = false;
};

// A failed libcurl FTP request as an error of the domains BKErrorBetterMessages.h explains (host lookup, TLS status,
// FTP reply, system error); `message` is the request's error buffer. For other FTP clients of libcurl too.
foundation::Error ftpTransferError(CURLcode result, CURL *easy, const QUrl &url, const char *message);

} // namespace BK
