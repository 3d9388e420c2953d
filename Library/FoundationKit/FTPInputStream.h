#pragma once

#include "FTPStreamSettings.h"
#include "InputStream.h"

#include <QtCore/QUrl>

#include <memory>

namespace BK {

class FTPTransfer;

// Reads a file, or a folder's listing when the URL ends in "/", from an FTP or FTPS server; user and password
// travel in the URL. Opens once the server starts sending (an empty listing opens as it ends). The transfer runs
// on a thread of its own; the stream may be used from any thread, one caller at a time.
class FTPInputStream : public InputStream {
public:
    explicit FTPInputStream(const QUrl &url, const FTPStreamSettings &settings = {});
    ~FTPInputStream() override;

    Status streamStatus() const override;
    foundation::Error streamError() const override;
    void open() override;
    void close() override;
    bool hasBytesAvailable() const override;
    qint64 read(char *buffer, qint64 maxLength) override;

private:
    std::unique_ptr<FTPTransfer> m_transfer;
};

} // namespace BK
