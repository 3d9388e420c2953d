/*
 * Packs and unpacks gzip members with zlib, using one loop shape for both: refill the input, run
 * the codec into a window on the stack, append the result, repeat until Z_STREAM_END. A
 * stream-state error ends the process, whereas damaged input or too long a payload makes
 * ungzippedData return nothing.
 */
#include "BKDataGzip.h"

#include <QtCore/QScopeGuard>

#include <zlib.h>

namespace BK {

namespace {

constexpr int Level = 9;
constexpr int GzipWindowBits = 31; // a 32 KiB window inside the gzip wrapper, and only that wrapper
constexpr int MemoryLevel = 9;
constexpr unsigned WindowLength = 16384;

// A stream-state error means our own use of zlib is broken; nothing sensible can follow.
void checkStreamState(int returnCode)
{
    if (returnCode == Z_STREAM_ERROR)
        qFatal("Assertion failed: returnCode != Z_STREAM_ERROR");
}

} // namespace

QByteArray gzippedData(const QByteArray &data)
{
    z_stream stream{};
    if (deflateInit2(&stream, Level, Z_DEFLATED, GzipWindowBits, MemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return data;
    const auto end = qScopeGuard([&] { deflateEnd(&stream); });

    QByteArray output;
    detail::CodecInput input(data);
    unsigned char window[WindowLength];
    int result;
    do {
        input.refill(stream);
        stream.next_out = window;
        stream.avail_out = WindowLength;
        // Z_FINISH begins once the last slice is in and is repeated with an emptied window until
        // zlib has written the trailer.
        result = deflate(&stream, input.handedOver() ? Z_FINISH : Z_NO_FLUSH);
        checkStreamState(result);
        output.append(reinterpret_cast<const char *>(window), WindowLength - stream.avail_out);
    } while (result != Z_STREAM_END);
    return output;
}

std::optional<QByteArray> ungzippedData(const QByteArray &data, qint64 maximumLength)
{
    // The casts matter where char is signed: the byte 0x8b would then read as -117 and never equal
    // 139. Empty and two-byte inputs also come back as they are.
    if (data.size() < 3 || quint8(data.at(0)) != 0x1f || quint8(data.at(1)) != 0x8b)
        return data;
    z_stream stream{};
    if (inflateInit2(&stream, GzipWindowBits) != Z_OK)
        return std::nullopt;
    const auto end = qScopeGuard([&] { inflateEnd(&stream); });

    QByteArray output;
    detail::CodecInput input(data);
    unsigned char window[WindowLength];
    int result;
    do {
        input.refill(stream);
        stream.next_out = window;
        stream.avail_out = WindowLength;
        result = inflate(&stream, Z_NO_FLUSH);
        checkStreamState(result);
        // Z_BUF_ERROR is not among these: it only means that this call made no progress, which the
        // next refill or an emptied window can cure. The check below ends the loop when neither
        // can.
        if (result == Z_NEED_DICT || result == Z_DATA_ERROR || result == Z_MEM_ERROR)
            return std::nullopt;
        // All input used and room left, yet no end: the member was cut short.
        if (result != Z_STREAM_END && stream.avail_in == 0 && input.handedOver() && stream.avail_out > 0)
            return std::nullopt;
        const qsizetype produced = WindowLength - stream.avail_out;
        if (output.size() + produced > maximumLength)
            return std::nullopt;
        output.append(reinterpret_cast<const char *>(window), produced);
    } while (result != Z_STREAM_END);
    return output;
}

} // namespace BK
