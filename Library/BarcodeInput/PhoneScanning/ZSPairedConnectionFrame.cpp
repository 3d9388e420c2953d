/*
 * Builds signed frames from command payloads, opens them again, and cuts whole frames out of a
 * byte stream. Building compresses first and then signs the compressed bytes, so opening can check
 * the signature before anything is inflated. The reader keeps its place in m_state and m_offset
 * between calls: bytes are appended, takeFrame is called for as long as it returns FrameReady, and
 * the two parts of each frame go to decodeFrame.
 */
#include "ZSPairedConnectionFrame.h"

#include "BKDataGzip.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QMessageAuthenticationCode>

namespace ZSPairedConnectionFrame {

QByteArray hmacForData(const QByteArray &data, const QByteArray &key)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

bool signaturesEqual(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    // A differing bit stays set in the accumulator, so later equal bytes cannot hide it: 0x41
    // against 0x43 leaves 0x02 to the end.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

QByteArray frameDataForPayload(const QByteArray &payload, const QByteArray &key)
{
    const QByteArray compressed = BK::gzippedData(payload);
    QByteArray frame;
    frame.reserve(SignatureLength + LengthFieldLength + compressed.size());
    frame.append(hmacForData(compressed, key));
    frame.append(ZSPairedConnectionPayload::dataFromUint(quint32(compressed.size())));
    frame.append(compressed);
    return frame;
}

DecodedFrame decodeFrame(const QByteArray &signature, const QByteArray &compressedPayload, const QByteArray &key)
{
    DecodedFrame decoded;
    if (!signaturesEqual(hmacForData(compressedPayload, key), signature)) {
        decoded.outcome = DecodeOutcome::InvalidSignature;
        return decoded;
    }
    const std::optional<QByteArray> payload = BK::ungzippedData(compressedPayload, MaximumPayloadLength);
    auto split = payload ? ZSPairedConnectionPayload::fromPayloadData(*payload) : std::nullopt;
    // The outcome still has its default, Unparsable, which covers both a failed inflation and a
    // failed split.
    if (!split)
        return decoded;
    decoded.outcome = DecodeOutcome::Decoded;
    decoded.payload = std::move(*split);
    return decoded;
}

} // namespace ZSPairedConnectionFrame

using namespace ZSPairedConnectionFrame;

ZSPairedConnectionFrameReader::Status ZSPairedConnectionFrameReader::takeFrame(Frame *frame)
{
    // One call can pass through several states, so the available count is taken afresh on each
    // turn. When bytes run out, the fields already read stay in the members and the next call
    // resumes there.
    for (;;) {
        const qsizetype available = bufferedByteCount();
        switch (m_state) {
        case State::TooLong:
            return Status::FrameTooLong;
        case State::Signature:
            if (available < SignatureLength)
                return Status::NeedMoreBytes;
            m_signature = m_buffer.mid(m_offset, SignatureLength);
            m_offset += SignatureLength;
            m_state = State::Length;
            break;
        case State::Length:
            if (available < LengthFieldLength)
                return Status::NeedMoreBytes;
            m_length = ZSPairedConnectionPayload::uintFromData(m_buffer.constData() + m_offset);
            m_offset += LengthFieldLength;
            // A length of 16777216 still passes, 16777217 does not. No state leads out of TooLong.
            if (m_length > MaximumCompressedLength) {
                m_state = State::TooLong;
                m_buffer.clear();
                m_offset = 0;
                return Status::FrameTooLong;
            }
            m_state = State::Payload;
            break;
        case State::Payload:
            if (available < qsizetype(m_length)) {
                compact();
                return Status::NeedMoreBytes;
            }
            frame->signature = std::exchange(m_signature, {});
            frame->compressedPayload = m_buffer.mid(m_offset, qsizetype(m_length));
            m_offset += qsizetype(m_length);
            m_length = 0;
            m_state = State::Signature;
            compact();
            return Status::FrameReady;
        }
    }
}

void ZSPairedConnectionFrameReader::compact()
{
    if (m_offset == 0)
        return;
    if (m_offset == m_buffer.size()) {
        m_buffer.clear();
        m_offset = 0;
    } else if (m_offset >= m_buffer.size() / 2) {
        // With 36 of 50 bytes consumed, the last 14 move to the front; with 36 of 100 consumed,
        // nothing moves yet. A shift therefore moves at most one byte more than it drops.
        m_buffer.remove(0, m_offset);
        m_offset = 0;
    }
}
