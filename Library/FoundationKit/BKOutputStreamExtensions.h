#pragma once

#include <QtCore/QByteArray>

class BKStreamProgressTarget;

namespace BK {
class OutputStream;
}

// Blocking writes for worker threads (see BKStreamExtensions.h), and the writing of framed messages: a 4-byte
// big-endian tag, a 4-byte big-endian payload length, the payload, as BKInputStreamExtensions.h reads them.
namespace BK {

// Writes every byte of `data` (YES at once when it is empty). NO when the stream is not open, fails, takes nothing
// for more than `timeout` seconds at a time, or the target, asked while waiting, says stop. The target is told
// the data's length as the byte count only when `sendByteCountToTarget` is set.
bool writeData(OutputStream &stream, const QByteArray &data, double timeout, BKStreamProgressTarget *target = nullptr,
               bool sendByteCountToTarget = false);

// Writes one frame, waiting at most 10 seconds at a time; NO at the first failure, or when the payload is longer
// than a 4-byte length can say.
bool writeCommandTag(OutputStream &stream, quint32 tag, const QByteArray &data,
                     BKStreamProgressTarget *target = nullptr);

} // namespace BK
