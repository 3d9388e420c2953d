#pragma once

#include "CompressionSupport.h"

#include <QtCore/QByteArray>

#include <optional>

// gzip members in memory, for the frames of the phone scanner. Stateless; any thread.
namespace BK {

// One gzip member (level 9, no file name or comment); empty data gives the member of an empty payload. Should the
// compressor fail to start, `data` comes back uncompressed.
QByteArray gzippedData(const QByteArray &data);

// The payload of the first gzip member in `data`; whatever follows it is ignored. Data that does not start with
// the gzip magic comes back unchanged. Corrupt or truncated data, or a payload beyond `maximumLength`, gives nothing.
std::optional<QByteArray> ungzippedData(const QByteArray &data,
                                        qint64 maximumLength = DefaultDecompressedDataLengthLimit);

} // namespace BK
