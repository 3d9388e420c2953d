/*
 * Reads from an InputStream with a limit on how long it may stall, and builds framed messages and
 * gzip extraction on those reads; FTP listings are parsed from data already in memory. The read
 * loops wait with detail::waitForStream, enlarge a buffer, read into its tail and trim it to what
 * arrived. Tags, length words, payloads and gzip chunks all pass through readDataOfLength, so a
 * short read anywhere fails the whole call. Order matters within a frame: readCommandTag comes
 * before readCommandData, while readDataAndCommandTag does both.
 */
#include "BKInputStreamExtensions.h"

#include "AtomicFileWriter.h"
#include "BKStreamExtensions.h"
#include "BKStreamProgressTarget.h"
#include "FTPResourceListing.h"
#include "InputStream.h"

#include <QtCore/QtEndian>

#include <zlib.h>

#include <unistd.h>

namespace BK {

namespace {

constexpr double FramingTimeout = 10.0;
// 15 for zlib's largest window plus 16, which makes it expect a gzip header and trailer.
constexpr int GzipWindowBits = 31;
constexpr qint64 GzipChunkLength = 4096;

qint64 readBufferLength()
{
    // Four memory pages, 16384 bytes where a page is 4096; asked of the system once.
    static const qint64 length = 4 * sysconf(_SC_PAGESIZE);
    return length;
}

bool isReadable(const InputStream &stream)
{
    const Stream::Status status = stream.streamStatus();
    return status == Stream::Open || status == Stream::Reading;
}

bool isSafeEntryName(const QString &name)
{
    return !name.isEmpty() && name != u"." && name != u".." && !name.contains(u'/') && !name.contains(QChar(0)) &&
           !name.contains(u'\r') && !name.contains(u'\n');
}

std::optional<quint32> readBigEndianWord(InputStream &stream, double timeout, BKStreamProgressTarget *target)
{
    // The bytes 00 00 01 00 read as 256. The target is not given these 4 bytes as a total, so they
    // do not look like a payload's progress.
    const std::optional<QByteArray> bytes = readDataOfLength(stream, 4, timeout, target, false);
    if (!bytes)
        return std::nullopt;
    return qFromBigEndian<quint32>(bytes->constData());
}

quint32 readTag(InputStream &stream, double timeout, BKStreamProgressTarget *target)
{
    return readBigEndianWord(stream, timeout, target).value_or(FailedCommandTag);
}

std::optional<QByteArray> readPayload(InputStream &stream, double timeout, BKStreamProgressTarget *target)
{
    const std::optional<quint32> length = readBigEndianWord(stream, timeout, target);
    if (!length || *length > MaximumCommandDataLength)
        return std::nullopt;
    // A length of 0 gives an empty array, which callers can tell from the nullopt of a failure.
    return readDataOfLength(stream, *length, timeout, target, true);
}

} // namespace

BKFTPDirectoryListing directoryListingFromData(const QByteArray &data)
{
    BKFTPDirectoryListing listing;
    qsizetype offset = 0;
    while (offset < data.size()) {
        QVariantMap record;
        const qsizetype consumed = parseFTPResourceListing(QByteArrayView(data).sliced(offset), record);
        // Without progress the loop would never end, so parsing stops here and keeps the entries
        // found so far.
        if (consumed <= 0)
            break;
        offset += consumed;
        // The parser moved on without yielding an entry, so only this stretch is skipped.
        if (record.isEmpty())
            continue;
        const QString name = record.value(FTPResourceNameKey).toString();
        if (!isSafeEntryName(name))
            continue;
        const bool isDirectory = record.value(FTPResourceTypeKey).toInt() == FTPResourceDirectory;
        // The appended "/" keeps a folder and a file of the same name apart; of two entries with
        // the same key the later one stays.
        listing.insert(isDirectory ? name + u'/' : name, record);
    }
    return listing;
}

std::optional<QByteArray> readAllDataWithTimeout(InputStream &stream, double timeout, qint64 maximumLength)
{
    QByteArray data;
    while (isReadable(stream)) {
        if (!detail::waitForStream(
                timeout, [&] { return stream.hasBytesAvailable(); }, [] { return true; }))
            return std::nullopt;
        const qsizetype gathered = data.size();
        data.resize(gathered + readBufferLength());
        const qint64 count = stream.read(data.data() + gathered, readBufferLength());
        if (count < 0)
            return std::nullopt;
        data.resize(gathered + count);
        // Tested after each read, so the buffer exceeds the limit by at most one read before the
        // call gives up.
        if (data.size() > maximumLength)
            return std::nullopt;
    }
    // The loop also ends when the stream fails or is closed, and then the data may be cut short;
    // only AtEnd proves it complete.
    if (stream.streamStatus() != Stream::AtEnd)
        return std::nullopt;
    return data;
}

std::optional<QByteArray> readDataOfLength(InputStream &stream, quint64 length, double timeout,
                                           BKStreamProgressTarget *target, bool sendByteCountToTarget)
{
    QByteArray data;
    if (length == 0)
        return data;
    // Grown as bytes arrive, never to the announced length up front: that comes from the other side.
    while (isReadable(stream) && quint64(data.size()) < length) {
        const auto shouldContinue = [&] {
            return !target || target->shouldContinueReadingFromInputStream(stream, data.size(),
                                                                           sendByteCountToTarget ? length : 0);
        };
        if (!detail::waitForStream(
                timeout, [&] { return stream.hasBytesAvailable(); }, shouldContinue))
            return std::nullopt;
        const qsizetype gathered = data.size();
        // Never asks for more than is left, so the bytes of the next frame stay in the stream.
        // With a buffer of 16384, a length of 20000 is read as at most 16384 bytes first, then the
        // rest.
        const qint64 wanted = qint64(qMin<quint64>(quint64(readBufferLength()), length - quint64(gathered)));
        data.resize(gathered + wanted);
        const qint64 count = stream.read(data.data() + gathered, wanted);
        if (count < 0)
            return std::nullopt;
        data.resize(gathered + count);
    }
    // Reached with fewer bytes when the stream stopped being readable before `length` was met.
    if (quint64(data.size()) != length)
        return std::nullopt;
    return data;
}

quint32 readCommandTag(InputStream &stream, BKStreamProgressTarget *target)
{
    return readTag(stream, FramingTimeout, target);
}

std::optional<QByteArray> readCommandData(InputStream &stream, BKStreamProgressTarget *target)
{
    return readPayload(stream, FramingTimeout, target);
}

std::optional<QByteArray> readDataAndCommandTag(InputStream &stream, quint32 *tag, double timeout,
                                                BKStreamProgressTarget *target)
{
    const quint32 readTagValue = readTag(stream, timeout, target);
    if (readTagValue == FailedCommandTag)
        return std::nullopt;
    // Stored before the payload is read, so `tag` is set even when the payload then fails.
    if (tag)
        *tag = readTagValue;
    return readPayload(stream, timeout, target);
}

qint64 readDataAndUngzipToPath(InputStream &stream, const QString &path, BKStreamProgressTarget *target,
                               qint64 maximumLength)
{
    const std::optional<quint32> framedLength = readBigEndianWord(stream, FramingTimeout, target);
    if (!framedLength)
        return -1;
    if (*framedLength == 0)
        return 0;
    AtomicFileWriter output(path);
    if (output.open() != 0)
        return -1;
    z_stream inflater{};
    const int initResult = inflateInit2(&inflater, GzipWindowBits);
    if (initResult != Z_OK)
        return initResult;

    // A lambda, so that every early return inside still passes inflateEnd() below.
    const auto read = [&]() -> qint64 {
        quint64 framedRead = 0;
        qint64 written = 0;
        while (framedRead < *framedLength) {
            // A frame of 10000 bytes is taken as 4096, 4096 and 1808.
            const quint64 chunkLength = qMin<quint64>(GzipChunkLength, *framedLength - framedRead);
            const std::optional<QByteArray> chunk = readDataOfLength(stream, chunkLength, FramingTimeout, target);
            if (!chunk)
                return -1;
            framedRead += chunkLength;
            // The chunk read above reports no total to the target; progress over the whole frame
            // is told here, and the target may stop the transfer.
            if (target && !target->shouldContinueReadingFromInputStream(stream, framedRead, *framedLength))
                return -1;
            inflater.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(chunk->constData()));
            inflater.avail_in = uInt(chunk->size());
            // One chunk can expand to many windows. A full window means more output may be
            // waiting, so inflate runs again; a window left partly empty means this chunk is used
            // up. If nothing was waiting after all, inflate answers Z_BUF_ERROR with no output,
            // which is no failure here.
            do {
                unsigned char window[GzipChunkLength];
                inflater.next_out = window;
                inflater.avail_out = sizeof window;
                const int result = inflate(&inflater, Z_NO_FLUSH);
                if (result == Z_STREAM_ERROR)
                    qFatal("Assertion failed: returnCode != Z_STREAM_ERROR");
                if (result == Z_DATA_ERROR || result == Z_NEED_DICT)
                    return Z_DATA_ERROR;
                if (result == Z_MEM_ERROR)
                    return Z_MEM_ERROR;
                const qint64 produced = qint64(sizeof window - inflater.avail_out);
                written += produced;
                // The limit is tested before fwrite, so the excess never reaches the file.
                if (written > maximumLength ||
                    std::fwrite(window, 1, size_t(produced), output.file()) != size_t(produced) ||
                    std::ferror(output.file()))
                    return -1;
                if (result == Z_STREAM_END)
                    return qint64(*framedLength);
            } while (inflater.avail_out == 0);
        }
        return Z_DATA_ERROR; // the frame ended inside the member
    };
    const qint64 result = read();
    inflateEnd(&inflater);
    // A finished member answers the framed length, which is above 0 here; after a negative result
    // the output stays uncommitted.
    if (result > 0 && output.commit() != 0)
        return -1;
    return result;
}

} // namespace BK
