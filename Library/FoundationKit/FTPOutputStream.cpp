/*
 * Adapts one FTP upload, folder creation or removal to the output stream interface. The request is
 * fixed when a transfer is made, so the URL and settings are kept to build another if removal is
 * asked for before open(). Otherwise calls pass straight to the transfer.
 */
#include "FTPOutputStream.h"

#include "FTPTransfer.h"

namespace BK {

namespace {

FTPTransfer::Request requestFor(const QUrl &url, bool remove)
{
    if (remove)
        return FTPTransfer::Request::Remove;
    return url.path().endsWith(u'/') ? FTPTransfer::Request::MakeDirectory : FTPTransfer::Request::Store;
}

} // namespace

FTPOutputStream::FTPOutputStream(const QUrl &url, const FTPStreamSettings &settings)
    : m_url(url), m_settings(settings), m_transfer(std::make_unique<FTPTransfer>(requestFor(url, false), url, settings))
{}

FTPOutputStream::~FTPOutputStream() = default;

void FTPOutputStream::setShouldRemoveResource(bool remove)
{
    // An unstarted transfer has no thread or connection yet, so it can simply be replaced; once it
    // is started or closed, the call changes nothing.
    if (m_transfer->phase() == FTPTransfer::Phase::NotStarted)
        m_transfer = std::make_unique<FTPTransfer>(requestFor(m_url, remove), m_url, m_settings);
}

Stream::Status FTPOutputStream::streamStatus() const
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
        // Finished reads as Open too, so a folder made or a file removed shows no separate end
        // state.
        return Open;
    }
}

foundation::Error FTPOutputStream::streamError() const
{
    return m_transfer->error();
}

void FTPOutputStream::open()
{
    m_transfer->start();
}

void FTPOutputStream::close()
{
    m_transfer->close();
}

bool FTPOutputStream::hasSpaceAvailable() const
{
    return m_transfer->hasSpaceAvailable();
}

qint64 FTPOutputStream::write(const char *buffer, qint64 length)
{
    return m_transfer->write(buffer, length);
}

} // namespace BK
