#pragma once

#include "CompressionSupport.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

class BKStreamProgressTarget;

namespace BK {
class InputStream;
}

// Entry name (a folder's with "/" appended) to the parsed listing record of that entry (FTPResourceListing.h).
using BKFTPDirectoryListing = QVariantMap;

// Blocking reads for worker threads (see BKStreamExtensions.h), the parsing of FTP listings, and the reading of
// framed messages: a 4-byte big-endian tag, a 4-byte big-endian payload length, the payload.
namespace BK {

// The tag a failed tag read answers; a real tag of that value cannot be told from a failure.
inline constexpr quint32 FailedCommandTag = 0xffffffff;
// Framed payloads come from another device; a longer one is refused without being read.
inline constexpr quint32 MaximumCommandDataLength = quint32(64) << 20;
// A listing or other reply read whole beyond this is refused.
inline constexpr qint64 DefaultReadAllLengthLimit = qint64(64) << 20;

// The entries of an FTP listing, without the current and parent folders. Names a server could use to reach
// outside the listed folder (empty, ".", "..", or holding "/", NUL, CR or LF) are left out.
BKFTPDirectoryListing directoryListingFromData(const QByteArray &data);

// Everything up to the end of an open stream. Nothing when the stream fails, does not end at its end, sends nothing
// for more than `timeout` seconds at a time, or sends more than `maximumLength` bytes.
std::optional<QByteArray> readAllDataWithTimeout(InputStream &stream, double timeout,
                                                 qint64 maximumLength = DefaultReadAllLengthLimit);

// Exactly `length` bytes (empty at once for 0), or nothing when the stream ends or fails first, stalls for more
// than `timeout` seconds, or the target, asked while waiting, says stop. The target is told `length` as the byte
// count only when `sendByteCountToTarget` is set.
std::optional<QByteArray> readDataOfLength(InputStream &stream, quint64 length, double timeout,
                                           BKStreamProgressTarget *target = nullptr,
                                           bool sendByteCountToTarget = false);

// The next frame's tag, or FailedCommandTag; waits at most 10 seconds at a time.
quint32 readCommandTag(InputStream &stream, BKStreamProgressTarget *target = nullptr);
// The next frame's length and payload (after its tag), or nothing; waits at most 10 seconds at a time.
std::optional<QByteArray> readCommandData(InputStream &stream, BKStreamProgressTarget *target = nullptr);
// A whole frame: its payload, with the tag stored through `tag` when given. Both reads wait at most `timeout`
// seconds at a time.
std::optional<QByteArray> readDataAndCommandTag(InputStream &stream, quint32 *tag, double timeout = 10.0,
                                                BKStreamProgressTarget *target = nullptr);

// Reads a frame of a 4-byte length and a gzip member of that length, and decompresses it into the file at `path`,
// which appears only when this succeeds. Answers the framed length; 0 for an empty frame (no file made); -1 when
// reading, the target, or the file fails, or the output would exceed `maximumLength`; -3 for corrupt data or a
// frame that ends before its member; -4 when zlib runs out of memory; zlib's code when it cannot start.
qint64 readDataAndUngzipToPath(InputStream &stream, const QString &path, BKStreamProgressTarget *target = nullptr,
                               qint64 maximumLength = DefaultDecompressedFileLengthLimit);

} // namespace BK
