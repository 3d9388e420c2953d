#pragma once

#include "CompressionSupport.h"

#include <QtCore/QString>

// bzip2 file to file, for the compressed backups of the earlier library version. Stateless; any thread.
namespace BK {

inline const QString Bzip2ErrorDomain = QStringLiteral("bzip2ErrorDomain");

// Compresses the file at `source` into one bzip2 stream at `destination`, replacing it. On failure answers NO,
// sets `error` ("Compression failed", in NSPOSIXErrorDomain or bzip2ErrorDomain) and leaves the destination as
// it was: the new file is put in place only once complete.
bool compressItemAtPath(const QString &source, const QString &destination, foundation::Error *error = nullptr);

// Decompresses the first bzip2 stream of the file at `source` into `destination`, replacing it; bytes after that
// stream are ignored. On failure (also when the output would exceed `maximumLength`) answers NO, sets `error`
// ("Decompression failed") and leaves the destination as it was.
bool decompressItemAtPath(const QString &source, const QString &destination, foundation::Error *error = nullptr,
                          qint64 maximumLength = DefaultDecompressedFileLengthLimit);

} // namespace BK
