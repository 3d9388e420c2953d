#pragma once

#include "ZSPairedConnectionPayload.h"

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>

#include <optional>

// The frames of the paired connection as bytes: a 32-byte HMAC-SHA256 of the compressed payload keyed with the
// pairing code's digits, the compressed length as 4 bytes big-endian, and the payload as a gzip member. Encoding and
// checking are pure functions run on the connection's queues; the reader cuts frames out of the byte stream on the
// connection's thread. Any thread.
namespace ZSPairedConnectionFrame {

inline constexpr qsizetype SignatureLength = 32;
inline constexpr qsizetype LengthFieldLength = 4;
// A frame announcing more is refused before anything is allocated for it, and a payload inflating past the
// second bound is refused as unreadable: no change bundle of a phone comes near either.
inline constexpr quint32 MaximumCompressedLength = quint32(16) << 20;
inline constexpr qint64 MaximumPayloadLength = qint64(64) << 20;

QByteArray hmacForData(const QByteArray &data, const QByteArray &key);
// Compares in time that depends only on the lengths, so a forger learns nothing from how long a refusal takes.
bool signaturesEqual(QByteArrayView a, QByteArrayView b);

// The whole frame of one payload.
QByteArray frameDataForPayload(const QByteArray &payload, const QByteArray &key);

enum class DecodeOutcome { Decoded, InvalidSignature, Unparsable };
struct DecodedFrame {
    DecodeOutcome outcome = DecodeOutcome::Unparsable;
    ZSPairedConnectionPayload payload;
};
// Checks the signature, inflates and splits one received frame.
DecodedFrame decodeFrame(const QByteArray &signature, const QByteArray &compressedPayload, const QByteArray &key);

} // namespace ZSPairedConnectionFrame

// Cuts frames out of the bytes received so far: 32 signature bytes, then the length, then that many bytes. The
// buffer grows only as bytes arrive, never by what a length announces. Used on one thread.
class ZSPairedConnectionFrameReader {
public:
    struct Frame {
        QByteArray signature;
        QByteArray compressedPayload;
    };
    enum class Status { NeedMoreBytes, FrameReady, FrameTooLong };

    void append(QByteArrayView bytes) { m_buffer.append(bytes); }
    // The next whole frame, when its bytes have arrived. Once a length past the bound was read, always FrameTooLong.
    Status takeFrame(Frame *frame);
    // The length the frame being read announced (0 before its length was read).
    quint32 announcedLength() const { return m_length; }
    // Bytes received and not yet handed out.
    qsizetype bufferedByteCount() const { return m_buffer.size() - m_offset; }

private:
    enum class State { Signature, Length, Payload, TooLong };

    // Drops the bytes handed out, now and then, so the buffer does not shift on every field.
    void compact();

    QByteArray m_buffer;
    qsizetype m_offset = 0;
    State m_state = State::Signature;
    QByteArray m_signature;
    quint32 m_length = 0;
};
