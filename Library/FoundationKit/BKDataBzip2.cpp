/*
 * Compresses and expands byte arrays through libbz2's streaming interface. Both directions run the
 * same loop: refill the stream from a CodecInput, let the library write into a fixed window on the
 * stack, append what it wrote and stop at BZ_STREAM_END. They report failure differently:
 * compression throws, while decompression returns nothing and fills in the caller's error.
 */
#include "BKDataBzip2.h"

#include "Exception.h"
#include "StringWithFormat.h"

#include <QtCore/QScopeGuard>

#include <bzlib.h>

namespace BK {

namespace {

constexpr int BlockSize = 9;
constexpr int Verbosity = 0;
constexpr int DefaultWorkFactor = 0;
constexpr int NormalMemoryMode = 0;
// Bounds the output of one library call, not of the whole result: 25000 bytes need at least three
// passes, since two windows hold 20480.
constexpr unsigned WindowLength = 10240;

foundation::Error decompressionFailed(const QString &reason)
{
    return detail::compressionError(foundation::CocoaErrorDomain, -1, QStringLiteral("Decompression failed"), reason);
}

} // namespace

QByteArray dataCompressedWithBzip2(const QByteArray &data)
{
    if (data.isEmpty())
        return data;
    bz_stream stream{};
    int result = BZ2_bzCompressInit(&stream, BlockSize, Verbosity, DefaultWorkFactor);
    if (result != BZ_OK)
        throw foundation::Exception(foundation::InternalErrorException,
                        foundation::stringWithFormat(
                            "-dataCompressedWithBzip2: BZ2_bzCompressInit() returned error code %d", result));
    // Set up only after a successful init, so that the throw inside the loop releases the
    // compressor as well.
    const auto end = qScopeGuard([&] { BZ2_bzCompressEnd(&stream); });

    QByteArray output;
    detail::CodecInput input(data);
    char window[WindowLength];
    do {
        input.refill(stream);
        // The finish action may only start once the last slice is in, and the input must then stay as it is.
        const bool finishing = input.handedOver();
        stream.next_out = window;
        stream.avail_out = WindowLength;
        result = BZ2_bzCompress(&stream, finishing ? BZ_FINISH : BZ_RUN);
        // BZ_RUN succeeds with BZ_RUN_OK. BZ_FINISH gives BZ_FINISH_OK while output is still
        // pending, so the loop repeats it with an emptied window until BZ_STREAM_END.
        if (result != (finishing ? BZ_FINISH_OK : BZ_RUN_OK) && result != BZ_STREAM_END)
            throw foundation::Exception(foundation::InternalErrorException,
                            foundation::stringWithFormat("-dataCompressedWithBzip2: BZ2_bzCompress() not finishing "
                                                         "with BZ_FINISH_OK or BZ_STREAM_END (got %d)",
                                                         result));
        output.append(window, WindowLength - stream.avail_out);
    } while (result != BZ_STREAM_END);
    return output;
}

std::optional<QByteArray> dataDecompressedWithBzip2Error(const QByteArray &data, foundation::Error *error,
                                                         qint64 maximumLength)
{
    if (data.isEmpty())
        return data;
    // Failures leave through here: the error is written only when the caller passed one, and
    // output decoded so far is dropped.
    const auto fail = [error](const QString &reason) -> std::optional<QByteArray> {
        if (error)
            *error = decompressionFailed(reason);
        return std::nullopt;
    };
    bz_stream stream{};
    int result = BZ2_bzDecompressInit(&stream, Verbosity, NormalMemoryMode);
    if (result != BZ_OK)
        return fail(foundation::stringWithFormat("-dataDecompressedWithBzip2 -- BZ2_bzDecompressInit() == %d", result));
    const auto end = qScopeGuard([&] { BZ2_bzDecompressEnd(&stream); });

    QByteArray output;
    detail::CodecInput input(data);
    char window[WindowLength];
    do {
        input.refill(stream);
        stream.next_out = window;
        stream.avail_out = WindowLength;
        // A completely filled window may mean that more output is pending although the input is
        // used up, so that case gets another pass instead of counting as starved.
        result = BZ2_bzDecompress(&stream);
        // With all input used and room left in the window, the decoder is waiting for bytes that will never
        // come: the input was cut short.
        const bool starved = result == BZ_OK && stream.avail_in == 0 && input.handedOver() && stream.avail_out > 0;
        if ((result != BZ_OK && result != BZ_STREAM_END) || starved)
            return fail(foundation::stringWithFormat(
                "-dataDecompressedWithBzip2 -- BZ2_bzDecompress() != BZ_OK, BZ_STREAM_END (== %d)", result));
        const qsizetype produced = WindowLength - stream.avail_out;
        // Tested before appending, so the output never grows past the limit. With a limit of 20000
        // and 10240 bytes held, another full window would make 20480 and fails; reaching exactly
        // 20000 is allowed.
        if (output.size() + produced > maximumLength)
            return fail(foundation::stringWithFormat(
                "-dataDecompressedWithBzip2 -- decompressed data exceeds %lld bytes", maximumLength));
        output.append(window, produced);
    } while (result != BZ_STREAM_END);
    return output;
}

} // namespace BK
