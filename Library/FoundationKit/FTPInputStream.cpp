/*
 * Adapts one FTP retrieval to the input stream interface. Calls pass straight to the transfer,
 * which is made at construction but stays idle until open(); its phase and end-of-read mark are
 * translated into the stream's status, so the stream keeps no state of its own.
 */
#include "FTPInputStream.h"

#include "FTPTransfer.h"

namespace BK {

FTPInputStream::FTPInputStream(const QUrl &url, const FTPStreamSettings &settings)
    : m_transfer(std::make_unique<FTPTransfer>(FTPTransfer::Request::Retrieve, url, settings))
{}

FTPInputStream::~FTPInputStream() = default;

Stream::Status FTPInputStream::streamStatus() const
{
    switch (m_transfer->phase()) {
    case FTPTransfer::Phase::NotStarted:
        return NotOpen;
    case FTPTransfer::Phase::Opening:
        return Opening;
    case FTPTransfer::Phase::Failed:
        return Error;
    case FTPTransfer::Phase::Closed:
        return Closed;
    default:
        // Open and Finished both land here: a finished transfer may still hold unread bytes, so
        // AtEnd waits for a read() that finds none left.
        return m_transfer->endRead() ? AtEnd : Open;
    }
}

foundation::Error FTPInputStream::streamError() const
{
    return m_transfer->error();
}

void FTPInputStream::open()
{
    m_transfer->start();
}

void FTPInputStream::close()
{
    m_transfer->close();
}

bool FTPInputStream::hasBytesAvailable() const
{
    return m_transfer->hasBytesAvailable();
}

qint64 FTPInputStream::read(char *buffer, qint64 maxLength)
{
    return m_transfer->read(buffer, maxLength);
}

} // namespace BK
