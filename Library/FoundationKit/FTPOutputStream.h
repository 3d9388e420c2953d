#pragma once

#include "FTPStreamSettings.h"
#include "OutputStream.h"

#include <QtCore/QUrl>

#include <memory>

namespace BK {

class FTPTransfer;

// Stores a file on an FTP or FTPS server; user and password travel in the URL. A URL ending in "/" makes that
// folder instead: opening does it, and nothing is written. With setShouldRemoveResource(), opening removes the
// file the URL names (or the empty folder, for a URL ending in "/"). Closing an upload waits until the server
// confirms it; a failure then still shows in streamError(). The transfer runs on a thread of its own; the stream
// may be used from any thread, one caller at a time.
class FTPOutputStream : public OutputStream {
public:
    explicit FTPOutputStream(const QUrl &url, const FTPStreamSettings &settings = {});
    ~FTPOutputStream() override;

    // Before open() only.
    void setShouldRemoveResource(bool remove);

    Status streamStatus() const override;
    foundation::Error streamError() const override;
    void open() override;
    void close() override;
    bool hasSpaceAvailable() const override;
    qint64 write(const char *buffer, qint64 length) override;

private:
    QUrl m_url;
    FTPStreamSettings m_settings;
    std::unique_ptr<FTPTransfer> m_transfer;
};

} // namespace BK
