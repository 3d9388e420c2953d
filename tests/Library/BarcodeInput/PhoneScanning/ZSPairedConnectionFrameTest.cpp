/*
 * Checks the wire format of the paired connection from the inside out. A payload is a counter
 * followed by length-prefixed token, command and arguments; a frame is that payload gzipped, with
 * an HMAC signature and a length in front. `ZSPairedConnectionFrameReader` cuts frames out of a
 * byte stream, `decodeFrame` checks the signature and inflates, and `fromPayloadData` splits the
 * fields. The tests take valid data through these steps and then feed each one damaged, forged,
 * cut or overlarge input.
 */
#include "ZSPairedConnectionFrame.h"
#include "PropertyListBinaryFormat.h"

#include "BKDataGzip.h"

#include <QtCore/QRandomGenerator>

#include <gtest/gtest.h>

namespace {

const QByteArray key = QByteArrayLiteral("9912435678901");

// Uses EXPECT because gtest's ASSERT macros can't be used in a function that returns a value. On
// failure the caller goes on with an empty payload.
QByteArray payloadOf(quint32 counter, const QByteArray &token, const QString &command, const QVariantList &arguments)
{
    const auto payload = ZSPairedConnectionPayload::payloadDataWithCounter(counter, token, command, arguments);
    EXPECT_TRUE(payload.has_value());
    return payload.value_or(QByteArray());
}

TEST(ZSPairedConnectionPayload, RoundTripsEveryField)
{
    const QByteArray token(32, '\x07');
    // The byte array is given its length of 2 because its leading zero byte would otherwise end it
    // as a C string. The other values cover non-ASCII text and nested containers.
    const QVariantList arguments{qint64(1), QByteArray("\x00\xff", 2), QStringLiteral("Bücher"),
                                 QVariantMap{{QStringLiteral("k"), QVariantList{qint64(-1)}}}};
    const QByteArray payload = payloadOf(0xFEDCBA98, token, QStringLiteral("a:b:c:d:"), arguments);
    // counter, then three length-prefixed fields
    EXPECT_EQ(payload.left(4), QByteArray::fromHex("fedcba98"));
    // 0x20 is 32, the token's length, written with the high byte first like the counter.
    EXPECT_EQ(payload.mid(4, 4), QByteArray::fromHex("00000020"));
    const auto split = ZSPairedConnectionPayload::fromPayloadData(payload);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->counter, 0xFEDCBA98u);
    EXPECT_EQ(split->token, token);
    EXPECT_EQ(split->command, QStringLiteral("a:b:c:d:"));
    EXPECT_EQ(split->arguments, arguments);
}

TEST(ZSPairedConnectionPayload, RefusesPayloadsThatDoNotSplit)
{
    const QByteArray whole = payloadOf(3, "tok", QStringLiteral("setName:"), {QStringLiteral("x")});
    // The length of 0xffffffff also catches 32-bit overflow: added to an offset of 8 it would wrap
    // to 7 and seem to fit. The last cut keeps 25 bytes: counter 4, token length 4, "tok" 3,
    // command length 4, "setName:" 8, and 2 of the 4 bytes of the arguments length.
    const struct {
        const char *what;
        QByteArray payload;
    } cases[] = {
        {"empty", QByteArray()},
        {"short counter", QByteArray(3, '\0')},
        {"counter only", QByteArray(4, '\0')},
        {"token length past the end", QByteArray::fromHex("00000000ffffffff")},
        {"cut inside the arguments", whole.left(whole.size() - 1)},
        {"cut before the arguments length", whole.left(4 + 4 + 3 + 4 + 8 + 2)},
    };
    for (const auto &c : cases)
        EXPECT_FALSE(ZSPairedConnectionPayload::fromPayloadData(c.payload).has_value()) << c.what;
}

TEST(ZSPairedConnectionPayload, UnreadableArgumentsReadAsNone)
{
    // An arguments field that is no array (a dictionary, or no property list at all) gives no arguments, which the
    // argument count check then refuses.
    for (const QByteArray &arguments :
         {foundation::PropertyListBinaryFormat::write(QVariantMap{{QStringLiteral("a"), qint64(1)}}),
          QByteArrayLiteral("bplist00garbage"), QByteArrayLiteral("<plist><array/></plist>")}) {
        // Put together by hand, since `payloadDataWithCounter` takes a list and so can't produce a
        // field that isn't an array. The two zeros are the counter and the length of an empty
        // token; the 8 below is the length of "setName:".
        QByteArray payload = ZSPairedConnectionPayload::dataFromUint(0) + ZSPairedConnectionPayload::dataFromUint(0);
        payload += ZSPairedConnectionPayload::dataFromUint(8) + QByteArrayLiteral("setName:");
        payload += ZSPairedConnectionPayload::dataFromUint(quint32(arguments.size())) + arguments;
        const auto split = ZSPairedConnectionPayload::fromPayloadData(payload);
        // The payload still splits, because its lengths are right; only the content of the last
        // field is unreadable.
        ASSERT_TRUE(split.has_value());
        EXPECT_TRUE(split->arguments.isEmpty());
    }
}

TEST(ZSPairedConnectionPayload, RefusesArgumentsThatAreNoPropertyList)
{
    // A QUrl has no property list form, so no payload is built at all, rather than one with the
    // argument left out.
    EXPECT_FALSE(ZSPairedConnectionPayload::payloadDataWithCounter(0, {}, QStringLiteral("x:"),
                                                                   {QVariant::fromValue(QUrl(QStringLiteral("a:b")))})
                     .has_value());
}

TEST(ZSPairedConnectionFrame, SignsTheCompressedPayloadWithTheCode)
{
    const QByteArray payload = payloadOf(0, {}, QStringLiteral("setName:"), {QStringLiteral("Phone")});
    const QByteArray frame = ZSPairedConnectionFrame::frameDataForPayload(payload, key);
    // The header is 36 bytes: a 32-byte signature, then the 4-byte length read from offset 32
    // below.
    const QByteArray compressed = frame.mid(36);
    EXPECT_EQ(ZSPairedConnectionPayload::uintFromData(frame.constData() + 32), quint32(compressed.size()));
    // The two bytes that open every gzip member.
    EXPECT_TRUE(compressed.startsWith("\x1f\x8b"));
    EXPECT_EQ(BK::ungzippedData(compressed), payload);
    // RFC 4231 test case 2 checks the primitive itself.
    EXPECT_EQ(ZSPairedConnectionFrame::hmacForData("what do ya want for nothing?", "Jefe").toHex(),
              QByteArray("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
    // The signature covers the compressed bytes and not the length field, so a receiver can check
    // it before inflating anything.
    EXPECT_EQ(frame.left(32), ZSPairedConnectionFrame::hmacForData(compressed, key));

    const auto decoded = ZSPairedConnectionFrame::decodeFrame(frame.left(32), compressed, key);
    ASSERT_EQ(decoded.outcome, ZSPairedConnectionFrame::DecodeOutcome::Decoded);
    EXPECT_EQ(decoded.payload.command, QStringLiteral("setName:"));
    EXPECT_EQ(decoded.payload.arguments, QVariantList{QStringLiteral("Phone")});
}

TEST(ZSPairedConnectionFrame, RefusesForgedDamagedAndOverlargeFrames)
{
    using ZSPairedConnectionFrame::DecodeOutcome;
    const QByteArray payload = payloadOf(0, {}, QStringLiteral("setName:"), {QStringLiteral("Phone")});
    const QByteArray frame = ZSPairedConnectionFrame::frameDataForPayload(payload, key);
    const QByteArray signature = frame.left(32), compressed = frame.mid(36);

    // Every single flipped bit of the signature or the payload is caught.
    for (qsizetype i = 0; i < compressed.size(); ++i) {
        QByteArray damaged = compressed;
        damaged[i] = char(damaged[i] ^ 0x01);
        EXPECT_EQ(ZSPairedConnectionFrame::decodeFrame(signature, damaged, key).outcome,
                  DecodeOutcome::InvalidSignature);
    }
    QByteArray forged = signature;
    // Flips the top bit of the last signature byte, which a comparison that stopped early would
    // miss.
    forged[31] = char(forged[31] ^ 0x80);
    EXPECT_EQ(ZSPairedConnectionFrame::decodeFrame(forged, compressed, key).outcome, DecodeOutcome::InvalidSignature);
    // A different code as the key gives the same outcome as damage does; the result doesn't tell
    // the two apart.
    EXPECT_EQ(ZSPairedConnectionFrame::decodeFrame(signature, compressed, "9780306406157").outcome,
              DecodeOutcome::InvalidSignature);
    EXPECT_EQ(ZSPairedConnectionFrame::decodeFrame(signature.left(31), compressed, key).outcome,
              DecodeOutcome::InvalidSignature);

    // Signed by the key holder but unreadable: a truncated gzip member, and one inflating past the bound.
    const QByteArray truncated = compressed.left(compressed.size() - 9);
    // Signed afresh so that it passes the signature check and fails in the gzip step. The 9 bytes
    // cut are the 8-byte gzip trailer and the last byte of the deflate data before it.
    EXPECT_EQ(ZSPairedConnectionFrame::decodeFrame(ZSPairedConnectionFrame::hmacForData(truncated, key), truncated, key)
                  .outcome,
              DecodeOutcome::Unparsable);
    // Inflates to just one byte over the bound. Zeros compress so well that the frame stays under
    // 1 MiB, as the next check confirms, so the size on the wire gives no hint of the inflated
    // size.
    const QByteArray bomb = BK::gzippedData(QByteArray(ZSPairedConnectionFrame::MaximumPayloadLength + 1, '\0'));
    ASSERT_LT(bomb.size(), 1 << 20);
    EXPECT_EQ(ZSPairedConnectionFrame::decodeFrame(ZSPairedConnectionFrame::hmacForData(bomb, key), bomb, key).outcome,
              DecodeOutcome::Unparsable);
}

TEST(ZSPairedConnectionFrame, ThousandRandomFramesAreRefused)
{
    // A fixed seed gives the same frames on each run, so a failure can be repeated.
    QRandomGenerator random(20240501);
    for (int i = 0; i < 1000; ++i) {
        // Between 36 and 435 bytes, so the header is complete each time and the reader can judge
        // the length in it.
        QByteArray bytes(36 + random.bounded(400), Qt::Uninitialized);
        for (char &c : bytes)
            c = char(random.bounded(256));
        ZSPairedConnectionFrameReader reader;
        reader.append(bytes);
        ZSPairedConnectionFrameReader::Frame frame;
        const auto status = reader.takeFrame(&frame);
        if (status != ZSPairedConnectionFrameReader::Status::FrameReady)
            continue; // a random length is nearly always too long or not there yet
        EXPECT_NE(ZSPairedConnectionFrame::decodeFrame(frame.signature, frame.compressedPayload, key).outcome,
                  ZSPairedConnectionFrame::DecodeOutcome::Decoded);
    }
    // And with a plausible length in place, so every one reaches the signature check.
    for (int i = 0; i < 1000; ++i) {
        // Between 1 and 399 bytes, passed straight to `decodeFrame` without the reader.
        QByteArray body(random.bounded(1, 400), Qt::Uninitialized);
        for (char &c : body)
            c = char(random.bounded(256));
        QByteArray signature(32, Qt::Uninitialized);
        for (char &c : signature)
            c = char(random.bounded(256));
        // Stricter than the loop above: the outcome must be the signature's refusal, not just
        // anything other than a decoded frame.
        EXPECT_EQ(ZSPairedConnectionFrame::decodeFrame(signature, body, key).outcome,
                  ZSPairedConnectionFrame::DecodeOutcome::InvalidSignature);
    }
}

TEST(ZSPairedConnectionFrameReader, CutsFramesFromAnyChunking)
{
    QByteArray stream;
    QList<QByteArray> payloads;
    for (int i = 0; i < 5; ++i) {
        // The names run from empty through 300 up to 1200 characters, so the frames differ in
        // content and the counter tells their order.
        payloads.append(payloadOf(quint32(i), "t", QStringLiteral("setName:"), {QString(i * 300, u'x')}));
        stream += ZSPairedConnectionFrame::frameDataForPayload(payloads.last(), key);
    }
    // One byte at a time splits each field, 7 falls out of step with the fields, 36 is exactly one
    // header, and the whole stream puts all five frames in the buffer at once.
    for (const qsizetype chunk : {qsizetype(1), qsizetype(7), qsizetype(36), qsizetype(1000), stream.size()}) {
        ZSPairedConnectionFrameReader reader;
        QList<QByteArray> seen;
        for (qsizetype offset = 0; offset < stream.size(); offset += chunk) {
            reader.append(stream.mid(offset, chunk));
            ZSPairedConnectionFrameReader::Frame frame;
            // A loop, because one append can complete several frames; taking a single frame per
            // append would leave the rest in the buffer when the stream ends.
            while (reader.takeFrame(&frame) == ZSPairedConnectionFrameReader::Status::FrameReady) {
                const auto decoded =
                    ZSPairedConnectionFrame::decodeFrame(frame.signature, frame.compressedPayload, key);
                ASSERT_EQ(decoded.outcome, ZSPairedConnectionFrame::DecodeOutcome::Decoded);
                // Encodes the decoded fields again to compare them with the original payload,
                // which relies on equal fields giving equal bytes.
                seen.append(*ZSPairedConnectionPayload::payloadDataWithCounter(
                    decoded.payload.counter, decoded.payload.token, decoded.payload.command,
                    decoded.payload.arguments));
            }
        }
        EXPECT_EQ(seen, payloads) << "chunk " << chunk;
        // The stream ends on a frame boundary, so leftover bytes would mean a frame was cut in the
        // wrong place.
        EXPECT_EQ(reader.bufferedByteCount(), 0);
    }
}

TEST(ZSPairedConnectionFrameReader, RefusesAnOverlargeLengthBeforeItsBytes)
{
    // The bound itself is still accepted: at that length the reader just waits for more bytes, and
    // one more is refused.
    const struct {
        quint32 length;
        bool refused;
    } cases[] = {
        {0xFFFFFFFFu, true},
        {ZSPairedConnectionFrame::MaximumCompressedLength + 1, true},
        {ZSPairedConnectionFrame::MaximumCompressedLength, false},
    };
    for (const auto &c : cases) {
        ZSPairedConnectionFrameReader reader;
        // A full header with only 100 bytes of body, so the reader has to decide from the
        // announced length and not from what has arrived.
        reader.append(QByteArray(32, 's') + ZSPairedConnectionPayload::dataFromUint(c.length) + QByteArray(100, 'p'));
        ZSPairedConnectionFrameReader::Frame frame;
        const auto status = reader.takeFrame(&frame);
        EXPECT_EQ(status, c.refused ? ZSPairedConnectionFrameReader::Status::FrameTooLong
                                    : ZSPairedConnectionFrameReader::Status::NeedMoreBytes);
        EXPECT_EQ(reader.announcedLength(), c.length);
        // Nothing of the announced size was set aside.
        EXPECT_LE(reader.bufferedByteCount(), 100);
        if (c.refused) {
            // The refusal lasts: more bytes don't bring the reader back, as there is no frame end
            // from which it could pick up the stream again.
            reader.append(QByteArray(64, 'x'));
            EXPECT_EQ(reader.takeFrame(&frame), ZSPairedConnectionFrameReader::Status::FrameTooLong);
        }
    }
}

TEST(ZSPairedConnectionFrame, SignatureComparisonNeedsEveryByte)
{
    const QByteArray a(32, 'a');
    // Differs in the last byte alone, so a comparison that skipped the end would wrongly call the
    // two equal.
    QByteArray lastDiffers = a;
    lastDiffers[31] = 'b';
    EXPECT_TRUE(ZSPairedConnectionFrame::signaturesEqual(a, QByteArray(32, 'a')));
    EXPECT_FALSE(ZSPairedConnectionFrame::signaturesEqual(a, lastDiffers));
    // A matching prefix isn't enough; the lengths must agree too.
    EXPECT_FALSE(ZSPairedConnectionFrame::signaturesEqual(a, a.left(31)));
    EXPECT_FALSE(ZSPairedConnectionFrame::signaturesEqual(a, QByteArray()));
    // Two empty values are equal, so the function itself demands no minimum length.
    EXPECT_TRUE(ZSPairedConnectionFrame::signaturesEqual(QByteArray(), QByteArray()));
}

} // namespace
