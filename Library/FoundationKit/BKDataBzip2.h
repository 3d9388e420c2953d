#pragma once

#include "CompressionSupport.h"

#include <QtCore/QByteArray>

#include <optional>

// bzip2 streams in memory, for the shared-library files of published websites. Stateless; any thread.
namespace BK {

// One bzip2 stream (block size 9); empty data comes back empty. Throws Exception "Internal Error" when the
// library fails, which does not happen in practice.
QByteArray dataCompressedWithBzip2(const QByteArray &data);

// The bytes of the first bzip2 stream in `data`; whatever follows that stream is ignored. Empty data comes back
// empty. Corrupt or truncated data, or output beyond `maximumLength`, gives nothing and sets `error` (when given)
// to a "Decompression failed" error of NSCocoaErrorDomain, code -1.
std::optional<QByteArray> dataDecompressedWithBzip2Error(const QByteArray &data, foundation::Error *error = nullptr,
                                                         qint64 maximumLength = DefaultDecompressedDataLengthLimit);

} // namespace BK
