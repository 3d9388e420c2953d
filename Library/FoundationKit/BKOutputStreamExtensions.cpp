/*
 * Sends bytes over a stream by alternating between waiting for space and writing as much as the
 * stream takes, until all are gone or something fails. A framed message is three such writes in a
 * row: tag, length and payload.
 */
#include "BKOutputStreamExtensions.h"

#include "BKStreamExtensions.h"
#include "BKStreamProgressTarget.h"
#include "OutputStream.h"

#include <QtCore/QtEndian>

#include <limits>

namespace BK {

namespace {

// Applies to each wait, not to the whole frame, so a slow but moving stream may take longer.
constexpr double FramingTimeout = 10.0;

// The most significant byte comes first: 258 becomes 00 00 01 02.
QByteArray bigEndianWord(quint32 value)
{
    QByteArray bytes(4, Qt::Uninitialized);
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

bool writeData(OutputStream &stream, const QByteArray &data, double timeout, BKStreamProgressTarget *target,
               bool sendByteCountToTarget)
{
    qint64 written = 0;
    while (written < data.size()) {
        // Checked on every round, because the stream may close or fail between two partial writes.
        const Stream::Status status = stream.streamStatus();
        if (status != Stream::Open && status != Stream::Writing)
            return false;
        const auto shouldContinue = [&] {
            return !target || target->shouldContinueWritingToOutputStream(stream, quint64(written),
                                                                          sendByteCountToTarget ? data.size() : 0);
        };
        if (!detail::waitForStream(
                timeout, [&] { return stream.hasSpaceAvailable(); }, shouldContinue))
            return false;
        // Handed over in place, from the first unwritten byte.
        const qint64 count = stream.write(data.constData() + written, data.size() - written);
        if (count < 0)
            return false;
        // If the stream takes 3000 of 8000 bytes, the next round starts at byte 3000.
        written += count;
    }
    return true;
}

bool writeCommandTag(OutputStream &stream, quint32 tag, const QByteArray &data, BKStreamProgressTarget *target)
{
    // Refused before the tag is written, so an oversized payload puts nothing on the stream.
    if (quint64(data.size()) > std::numeric_limits<quint32>::max())
        return false;
    // Stops at the first part that fails, which may leave an incomplete frame behind. Only the
    // payload reports its byte count to the target.
    return writeData(stream, bigEndianWord(tag), FramingTimeout, target) &&
           writeData(stream, bigEndianWord(quint32(data.size())), FramingTimeout, target) &&
           writeData(stream, data, FramingTimeout, target, true);
}

} // namespace BK
