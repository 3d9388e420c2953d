/*
 * Reads JPEG 2000 data into a QImage and writes a QImage as JP2, using OpenJPEG over in-memory
 * buffers. Reading first parses the size fields by hand, so that oversized or inconsistent data is
 * turned away before the library allocates for it; the library's own header and decoded result are
 * then checked again before pixels are converted. Writing splits the pixels into component planes,
 * picks the coding parameters from the quality and collects the output in a seekable byte array.
 * Calls share no state, and failure gives a null image or an empty array.
 */
#include "JPEG2000Codec.h"

#include <QtCore/QtEndian>

#include <openjpeg.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// ISO/IEC 15444-1: the JP2 signature box, and the start of a codestream (SOC then SIZ).
constexpr char jp2Signature[] = "\x00\x00\x00\x0C\x6A\x50\x20\x20\x0D\x0A\x87\x0A";
constexpr char codestreamStart[] = "\xFF\x4F\xFF\x51";

bool isJP2(const QByteArray &data)
{
    // The size comes from sizeof less the closing NUL, because the signature itself contains zero
    // bytes and a string length would stop at the first.
    return data.startsWith(QByteArray::fromRawData(jp2Signature, sizeof jp2Signature - 1));
}

bool isCodestream(const QByteArray &data)
{
    return data.startsWith(QByteArray::fromRawData(codestreamStart, sizeof codestreamStart - 1));
}

// The decoder sets up bookkeeping for every tile while it reads the header, so tile counts are bounded before it
// runs: a large cover has a few hundred tiles, and every tile takes at least a tile-part header (SOT and SOD,
// 14 bytes) in the codestream.
constexpr quint64 MaximumTiles = 4096;
constexpr quint64 MinimumTileBytes = 14;
// Components we show: grey, grey and alpha, colour, colour and alpha; samples of up to 30 bits.
constexpr OPJ_UINT32 MaximumComponents = 4;
// Keeps shifts such as 1 << (precision - 1) within an int.
constexpr OPJ_UINT32 MaximumPrecision = 30;

// The codestream: the whole data, or the contents of a JP2 file's "jp2c" box (cut short with the file).
QByteArrayView codestreamOf(const QByteArray &data)
{
    if (isCodestream(data))
        return data;
    qsizetype position = 0;
    // A box starts with a 4-byte length and a 4-byte type, so fewer than 8 remaining bytes cannot
    // hold another one.
    while (data.size() - position >= 8) {
        const char *box = data.constData() + position;
        const qsizetype available = data.size() - position;
        quint64 length = qFromBigEndian<quint32>(box);
        qsizetype headerLength = 8;
        // A length of 1 means that the real length follows the type as a 64-bit number, making the
        // header 16 bytes.
        if (length == 1) {
            if (available < 16)
                return {};
            length = qFromBigEndian<quint64>(box + 8);
            headerLength = 16;
        } else if (length == 0) {
            // A length of 0 means that the box runs to the end of the data.
            length = quint64(available);
        }
        // The length includes the header. A smaller value is malformed, and a 64-bit length of 0
        // would keep the loop at the same position for ever.
        if (length < quint64(headerLength))
            return {};
        // A box claiming 5000 bytes when 3000 are left yields those 3000 less its header. The
        // header is known to fit, so the size cannot be negative.
        if (QByteArrayView(box + 4, 4) == "jp2c")
            return QByteArrayView(box + headerLength, qsizetype(std::min(length, quint64(available))) - headerLength);
        // Any other box must fit entirely, since nothing can follow one that passes the end. This
        // also keeps the cast and the advance below in range.
        if (length > quint64(available))
            return {};
        position += qsizetype(length);
    }
    return {};
}

// Checks the image and tile sizes of the codestream's SIZ marker segment, which must follow its SOC marker.
bool hasShowableSize(QByteArrayView codestream, qint64 maxPixels)
{
    // SOC, SIZ, Lsiz, Rsiz, then Xsiz, Ysiz, XOsiz, YOsiz, XTsiz, YTsiz, XTOsiz, YTOsiz, Csiz, and three bytes
    // (Ssiz, XRsiz, YRsiz) for each component.
    constexpr qsizetype fixedLength = 42;
    if (codestream.size() < fixedLength || !codestream.startsWith(QByteArrayView(codestreamStart, 4)))
        return false;
    const char *marker = codestream.data();
    // Fields are 32-bit big-endian and widened to 64 bits, so the sums of offsets and tile sizes
    // below cannot wrap.
    const auto field = [marker](int offset) { return quint64(qFromBigEndian<quint32>(marker + offset)); };
    const quint64 x1 = field(8), y1 = field(12), x0 = field(16), y0 = field(20);
    const quint64 tileWidth = field(24), tileHeight = field(28), tileX0 = field(32), tileY0 = field(36);
    const OPJ_UINT32 components = qFromBigEndian<quint16>(marker + 40);
    // The segment length counts itself but not the SOC and SIZ markers before it, 4 bytes in all.
    // Three components need 38 + 9 = 47, so 51 bytes must be present; that check keeps the
    // component loop inside the data.
    const qsizetype segmentLength = qFromBigEndian<quint16>(marker + 4);
    if (components < 1 || components > MaximumComponents || segmentLength != 38 + 3 * qsizetype(components) ||
        codestream.size() < 4 + segmentLength)
        return false;
    for (OPJ_UINT32 index = 0; index < components; ++index) {
        const char *component = marker + fixedLength + 3 * index;
        // The low seven bits hold the precision minus one, and the top bit marks signed samples: a
        // stored 11 means 12 bits. The other two bytes are the subsampling steps, which cannot be
        // zero.
        if (OPJ_UINT32(component[0] & 0x7F) + 1 > MaximumPrecision || component[1] == 0 || component[2] == 0)
            return false;
    }
    // Limiting both sides to INT_MAX before multiplying keeps the product within a qint64.
    if (x1 <= x0 || y1 <= y0 || (x1 - x0) > INT_MAX || (y1 - y0) > INT_MAX || qint64((x1 - x0) * (y1 - y0)) > maxPixels)
        return false;
    // The tile grid must start at or before the image and its first tile overlap it.
    if (tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 || tileX0 + tileWidth <= x0 ||
        tileY0 + tileHeight <= y0)
        return false;
    // Tiles are counted from the grid origin and rounded up: an image ending at 1000 with 256-wide
    // tiles from 0 gives 1255 / 256 = 4 columns.
    const quint64 tiles = ((x1 - tileX0 + tileWidth - 1) / tileWidth) * ((y1 - tileY0 + tileHeight - 1) / tileHeight);
    // The second limit ties the count to the data received: 1400 bytes can hold at most 100 tiles,
    // whatever the header claims.
    return tiles <= MaximumTiles && tiles <= quint64(codestream.size()) / MinimumTileBytes;
}

// Checked after reading the header and again after decoding, which may expand a palette into other components.
bool hasShowableComponents(const opj_image_t &image)
{
    // CMYK and e-YCC are refused because imageFromDecoded() converts only sYCC and would take
    // their samples for red, green and blue.
    if (image.numcomps < 1 || image.numcomps > MaximumComponents || image.color_space == OPJ_CLRSPC_CMYK ||
        image.color_space == OPJ_CLRSPC_EYCC)
        return false;
    for (OPJ_UINT32 index = 0; index < image.numcomps; ++index) {
        const opj_image_comp_t &component = image.comps[index];
        if (component.prec < 1 || component.prec > MaximumPrecision)
            return false;
    }
    return true;
}

void ignoreMessage(const char *, void *) {}

// These deleters let the early returns in read() and write() release the OpenJPEG objects.
struct CodecDeleter {
    void operator()(opj_codec_t *codec) const { opj_destroy_codec(codec); }
};
struct StreamDeleter {
    void operator()(opj_stream_t *stream) const { opj_stream_destroy(stream); }
};
struct ImageDeleter {
    void operator()(opj_image_t *image) const { opj_image_destroy(image); }
};
using CodecPointer = std::unique_ptr<opj_codec_t, CodecDeleter>;
using StreamPointer = std::unique_ptr<opj_stream_t, StreamDeleter>;
using ImagePointer = std::unique_ptr<opj_image_t, ImageDeleter>;

// Takes ownership of the codec and silences its messages; callers learn of a failure from return
// values alone. A null codec passes through for the caller to test.
CodecPointer quietCodec(opj_codec_t *codec)
{
    if (codec) {
        opj_set_info_handler(codec, ignoreMessage, nullptr);
        opj_set_warning_handler(codec, ignoreMessage, nullptr);
        opj_set_error_handler(codec, ignoreMessage, nullptr);
    }
    return CodecPointer(codec);
}

// Borrows the bytes, which must outlive the stream. The position stays at or below the size, so
// the subtractions in the callbacks cannot wrap.
struct ReadBuffer {
    const char *bytes;
    OPJ_UINT64 size;
    OPJ_UINT64 position = 0;
};

OPJ_SIZE_T readBytes(void *destination, OPJ_SIZE_T count, void *userData)
{
    auto *buffer = static_cast<ReadBuffer *>(userData);
    // OpenJPEG takes -1, not 0, as the end of the stream. A request reaching past the end is
    // otherwise shortened to what is left.
    if (buffer->position >= buffer->size)
        return static_cast<OPJ_SIZE_T>(-1);
    const OPJ_UINT64 available = std::min<OPJ_UINT64>(count, buffer->size - buffer->position);
    std::memcpy(destination, buffer->bytes + buffer->position, available);
    buffer->position += available;
    return available;
}

OPJ_OFF_T skipReadBytes(OPJ_OFF_T count, void *userData)
{
    auto *buffer = static_cast<ReadBuffer *>(userData);
    // A skip that would pass the end fails and leaves the position where it was.
    if (count < 0 || static_cast<OPJ_UINT64>(count) > buffer->size - buffer->position)
        return -1;
    buffer->position += count;
    return count;
}

OPJ_BOOL seekReadBytes(OPJ_OFF_T offset, void *userData)
{
    auto *buffer = static_cast<ReadBuffer *>(userData);
    // The end itself is a valid target; the next read then reports the end of the stream.
    if (offset < 0 || static_cast<OPJ_UINT64>(offset) > buffer->size)
        return OPJ_FALSE;
    buffer->position = offset;
    return OPJ_TRUE;
}

// Output that can be revisited: the JP2 writer goes back to fill in a box length once the
// codestream's size is known.
struct WriteBuffer {
    QByteArray bytes;
    qint64 position = 0;
};

OPJ_SIZE_T writeBytes(void *source, OPJ_SIZE_T count, void *userData)
{
    auto *buffer = static_cast<WriteBuffer *>(userData);
    const qint64 end = buffer->position + qint64(count);
    // Grows only when writing past the end. With 100 bytes stored, 4 bytes written at position 40
    // overwrite in place and the size stays 100.
    if (end > buffer->bytes.size())
        buffer->bytes.resize(end);
    std::memcpy(buffer->bytes.data() + buffer->position, source, count);
    buffer->position = end;
    return count;
}

OPJ_OFF_T skipWriteBytes(OPJ_OFF_T count, void *userData)
{
    auto *buffer = static_cast<WriteBuffer *>(userData);
    // The count may be negative to step back, but not to before the first byte.
    if (buffer->position + count < 0)
        return -1;
    buffer->position += count;
    return count;
}

OPJ_BOOL seekWriteBytes(OPJ_OFF_T offset, void *userData)
{
    auto *buffer = static_cast<WriteBuffer *>(userData);
    if (offset < 0)
        return OPJ_FALSE;
    buffer->position = offset;
    return OPJ_TRUE;
}

// One decoded component, its samples scaled to 8 bits and looked up by output pixel.
class ComponentReader {
public:
    // Precomputes the source column and row of each output pixel. A component 2 samples wide under
    // an image 4 wide gets columns 0, 0, 1, 1. The component is held by reference, so the decoded
    // image must outlive the reader.
    ComponentReader(const opj_image_comp_t &component, int width, int height)
        : m_component(component), m_columns(width), m_rows(height)
    {
        // Subsampled components are stretched over the image by nearest sample.
        for (int x = 0; x < width; ++x)
            m_columns[x] = int(qint64(x) * component.w / width);
        for (int y = 0; y < height; ++y)
            m_rows[y] = int(qint64(y) * component.h / height);
        // Shifts signed samples to start at zero: with 8 bits, -128 becomes 0 and 127 becomes 255.
        if (component.sgnd)
            m_offset = 1 << (component.prec - 1);
    }

    int sample(int x, int y) const
    {
        const qint64 value = qint64(m_component.data[qint64(m_rows[y]) * m_component.w + m_columns[x]]) + m_offset;
        const int precision = int(m_component.prec);
        // Deep samples drop their low bits, so 12-bit 4095 >> 4 is 255. Shallow ones are stretched
        // to the full range, so 4-bit 5 becomes 5 * 255 / 15 = 85. The clamp catches decoded
        // values outside the nominal range.
        const qint64 scaled = precision >= 8 ? value >> (precision - 8) : value * 255 / ((1 << precision) - 1);
        return int(std::clamp<qint64>(scaled, 0, 255));
    }

private:
    const opj_image_comp_t &m_component;
    std::vector<int> m_columns;
    std::vector<int> m_rows;
    qint64 m_offset = 0;
};

// The component count decides the layout: 1 is grey, 2 grey and alpha, 3 colour, 4 colour and
// alpha. Callers must have checked the count and that the components have samples.
QImage imageFromDecoded(const opj_image_t &decoded, int width, int height)
{
    const int count = int(decoded.numcomps);
    std::vector<ComponentReader> components;
    for (int index = 0; index < count; ++index)
        components.emplace_back(decoded.comps[index], width, height);
    const bool colour = count >= 3;
    const bool hasAlpha = count == 2 || count == 4;
    const bool ycc = colour && decoded.color_space == OPJ_CLRSPC_SYCC;
    QImage image(width, height, hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            int red = components[0].sample(x, y);
            int green = colour ? components[1].sample(x, y) : red;
            int blue = colour ? components[2].sample(x, y) : red;
            if (ycc) {
                // Until converted, the three variables hold luma, blue difference and red
                // difference, the differences centred on 128. For 100, 128, 228 the result is red
                // 240, green 29, blue 100.
                const double luma = red, blueDifference = green - 128.0, redDifference = blue - 128.0;
                red = std::clamp(int(luma + 1.402 * redDifference + 0.5), 0, 255);
                green = std::clamp(int(luma - 0.344136 * blueDifference - 0.714136 * redDifference + 0.5), 0, 255);
                blue = std::clamp(int(luma + 1.772 * blueDifference + 0.5), 0, 255);
            }
            // Alpha is the last component, index 1 for grey and 3 for colour.
            const int alpha = hasAlpha ? components[count - 1].sample(x, y) : 255;
            line[x] = qRgba(red, green, blue, alpha);
        }
    }
    return image;
}

} // namespace

bool JPEG2000Codec::canRead(const QByteArray &data)
{
    // Looks at the leading bytes only, so read() may still refuse the data.
    return isJP2(data) || isCodestream(data);
}

QImage JPEG2000Codec::read(const QByteArray &data, qint64 maxPixels)
{
    if (!canRead(data) || !hasShowableSize(codestreamOf(data), maxPixels))
        return {};
    CodecPointer codec = quietCodec(opj_create_decompress(isJP2(data) ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
    if (!codec)
        return {};
    opj_dparameters_t parameters;
    opj_set_default_decoder_parameters(&parameters);
    if (!opj_setup_decoder(codec.get(), &parameters))
        return {};

    // Declared before the stream so that it outlives it; the stream gets no function to free it.
    ReadBuffer buffer{data.constData(), OPJ_UINT64(data.size())};
    StreamPointer stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
    if (!stream)
        return {};
    opj_stream_set_user_data(stream.get(), &buffer, nullptr);
    // OpenJPEG cannot measure a custom stream and has to be told its length.
    opj_stream_set_user_data_length(stream.get(), buffer.size);
    opj_stream_set_read_function(stream.get(), readBytes);
    opj_stream_set_skip_function(stream.get(), skipReadBytes);
    opj_stream_set_seek_function(stream.get(), seekReadBytes);

    opj_image_t *header = nullptr;
    const bool headerRead = opj_read_header(stream.get(), codec.get(), &header);
    // Owned before the result is tested, so a header left by a failed read is freed too.
    ImagePointer decoded(header);
    if (!headerRead || !decoded)
        return {};
    // Widened before subtracting, so that an end before the start gives a negative size instead of
    // wrapping.
    const qint64 width = qint64(decoded->x1) - decoded->x0;
    const qint64 height = qint64(decoded->y1) - decoded->y0;
    if (width <= 0 || height <= 0 || width * height > maxPixels || width > INT_MAX || height > INT_MAX)
        return {};
    if (!hasShowableComponents(*decoded))
        return {};
    if (!opj_decode(codec.get(), stream.get(), decoded.get()) || !opj_end_decompress(codec.get(), stream.get()))
        return {};
    if (!hasShowableComponents(*decoded))
        return {};
    // ComponentReader indexes the samples without checks, so a component left without data or with
    // an empty side must stop here.
    for (OPJ_UINT32 index = 0; index < decoded->numcomps; ++index) {
        const opj_image_comp_t &component = decoded->comps[index];
        if (!component.data || component.w == 0 || component.h == 0)
            return {};
    }
    return imageFromDecoded(*decoded, int(width), int(height));
}

QByteArray JPEG2000Codec::write(const QImage &source, double quality)
{
    if (source.isNull())
        return {};
    // ARGB32 is not premultiplied and stores a pixel as one QRgb, which the loops below rely on.
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    bool hasAlpha = false;
    // An alpha channel that is opaque throughout is dropped, and the image is stored with three
    // components.
    if (source.hasAlphaChannel()) {
        for (int y = 0; y < height && !hasAlpha; ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            hasAlpha = std::any_of(line, line + width, [](QRgb pixel) { return qAlpha(pixel) != 255; });
        }
    }

    const int count = hasAlpha ? 4 : 3;
    opj_image_cmptparm_t componentParameters[4] = {};
    for (int index = 0; index < count; ++index) {
        opj_image_cmptparm_t &component = componentParameters[index];
        // A step of 1 both ways: no component is subsampled, so the planes all have width * height
        // samples.
        component.dx = component.dy = 1;
        component.w = OPJ_UINT32(width);
        component.h = OPJ_UINT32(height);
        component.prec = 8;
        component.sgnd = 0;
    }
    ImagePointer encoded(opj_image_create(OPJ_UINT32(count), componentParameters, OPJ_CLRSPC_SRGB));
    if (!encoded)
        return {};
    encoded->x0 = encoded->y0 = 0;
    encoded->x1 = OPJ_UINT32(width);
    encoded->y1 = OPJ_UINT32(height);
    // Marks the fourth component as opacity rather than a further colour.
    if (hasAlpha)
        encoded->comps[3].alpha = 1;
    for (int y = 0; y < height; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        const qint64 row = qint64(y) * width;
        for (int x = 0; x < width; ++x) {
            encoded->comps[0].data[row + x] = qRed(line[x]);
            encoded->comps[1].data[row + x] = qGreen(line[x]);
            encoded->comps[2].data[row + x] = qBlue(line[x]);
            if (hasAlpha)
                encoded->comps[3].data[row + x] = qAlpha(line[x]);
        }
    }

    opj_cparameters_t parameters;
    opj_set_default_encoder_parameters(&parameters);
    parameters.tcp_numlayers = 1;
    // Turns on the transform that decorrelates the first three components; alpha is not part of
    // it.
    parameters.tcp_mct = 1;
    // Every resolution level must keep at least one sample on the shorter side.
    parameters.numresolution = 1;
    // A shorter side of 20 halves to 10, 5, 2 and 1, giving 5 levels; 20 >> 5 is 0 and ends the
    // loop. Six is the cap.
    while (parameters.numresolution < 6 && (std::min(width, height) >> parameters.numresolution) > 0)
        ++parameters.numresolution;
    // Written as a negation so that NaN also takes the lossless path: the reversible wavelet, with
    // a rate of 0 that discards nothing.
    if (!(quality < 1.0)) {
        parameters.irreversible = 0;
        parameters.cp_disto_alloc = 1;
        parameters.tcp_rates[0] = 0;
    } else {
        parameters.irreversible = 1;
        parameters.cp_fixed_quality = 1;
        // The target is a signal-to-noise ratio in decibels: quality 0 or below gives 20, 0.5
        // gives 32.5, and values near 1 approach 45.
        parameters.tcp_distoratio[0] = float(20.0 + 25.0 * std::max(quality, 0.0));
    }

    CodecPointer codec = quietCodec(opj_create_compress(OPJ_CODEC_JP2));
    if (!codec || !opj_setup_encoder(codec.get(), &parameters, encoded.get()))
        return {};
    // Lives outside the block so that it outlasts the stream whose callbacks fill it.
    WriteBuffer buffer;
    {
        StreamPointer stream(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE));
        if (!stream)
            return {};
        opj_stream_set_user_data(stream.get(), &buffer, nullptr);
        opj_stream_set_write_function(stream.get(), writeBytes);
        opj_stream_set_skip_function(stream.get(), skipWriteBytes);
        opj_stream_set_seek_function(stream.get(), seekWriteBytes);
        // The three steps must run in this order. If one fails, the bytes gathered so far are
        // dropped and an empty array is returned.
        if (!opj_start_compress(codec.get(), encoded.get(), stream.get()) || !opj_encode(codec.get(), stream.get()) ||
            !opj_end_compress(codec.get(), stream.get()))
            return {};
    }
    return buffer.bytes;
}
