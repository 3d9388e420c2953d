#pragma once

#include "Error.h"
#include "StringTable.h"

#include <QtCore/QByteArray>

#include <algorithm>
#include <climits>

namespace BK {

// Compressed data comes from friends' websites and from the phone, so every decompression stops at a bound
// instead of filling memory or the disk. Callers that expect more pass their own.
inline constexpr qint64 DefaultDecompressedDataLengthLimit = qint64(256) << 20;
inline constexpr qint64 DefaultDecompressedFileLengthLimit = qint64(16) << 30;

namespace detail {

// Hands a buffer to a codec in slices, as the codecs count their input in 32 bits.
class CodecInput {
public:
    explicit CodecInput(const QByteArray &data) : m_next(data.constData()), m_remaining(data.size()) {}

    // Gives the stream the next slice once it has used up the last one.
    template <typename Stream> void refill(Stream &stream)
    {
        if (stream.avail_in > 0 || m_remaining == 0)
            return;
        const qsizetype length = std::min<qsizetype>(m_remaining, SliceLength);
        stream.next_in = reinterpret_cast<decltype(stream.next_in)>(const_cast<char *>(m_next));
        stream.avail_in = static_cast<decltype(stream.avail_in)>(length);
        m_next += length;
        m_remaining -= length;
    }

    // Whether the codec has been handed every byte (it may not have used them all yet).
    bool handedOver() const { return m_remaining == 0; }

private:
    static constexpr qsizetype SliceLength = qsizetype(1) << 20;
    const char *m_next;
    qsizetype m_remaining;
};

// An error of a compression operation: its description goes through the string table, its reason as given.
inline foundation::Error compressionError(const QString &domain, qint64 code, const QString &description,
                                          const QString &reason)
{
    return foundation::Error(domain, code,
                             {{foundation::LocalizedDescriptionKey, foundation::localizedString(description)},
                              {foundation::LocalizedFailureReasonErrorKey, reason}});
}

} // namespace detail
} // namespace BK
