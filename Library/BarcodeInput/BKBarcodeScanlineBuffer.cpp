/*
 * Turns one line of a video frame, or a run of gray bytes, into floating-point luminances where 0
 * is black and 1 is white. For a frame, the pixel format decides which bytes are picked and
 * whether they are inverted; the samples are then converted and scaled in place. A null frame or a
 * row outside it leaves the previously loaded line as it was.
 */
#include "BKBarcodeScanlineBuffer.h"

#include "PixelBuffer.h"
#include "SystemLog.h"
#include "VectorDSP.h"

#include <QtCore/QString>

using barcode::PixelBuffer;

namespace {

// Where the luminance byte sits within a pixel, how many bytes separate neighbouring samples, and
// whether 0 means white.
struct SampleLayout {
    std::size_t offset;
    std::size_t step;
    bool inverted;
};

SampleLayout layoutForFormat(std::uint32_t format)
{
    switch (format) {
    case PixelBuffer::Format32ARGB:
        // Offset 1 is the red byte, as is offset 2 in BGRA below; red stands in for luminance in
        // both formats.
        return {1, 4, false};
    case PixelBuffer::Format8IndexedGrayWhiteIsZero:
        return {0, 1, true};
    case PixelBuffer::Format422YpCbCr8:
        // The bytes alternate chroma and luma with luma second; YUYV has luma first, hence its
        // offset 0.
        return {1, 2, false};
    case PixelBuffer::Format420BiPlanarVideoRange:
    case PixelBuffer::Format420BiPlanarFullRange:
    case PixelBuffer::FormatOneComponent8: // what frames of other formats are converted to
        return {0, 1, false};
    case PixelBuffer::Format32BGRA:
        return {2, 4, false};
    case PixelBuffer::Format422YpCbCr8YUYV:
        return {0, 2, false};
    default:
        return {0, 0, false};
    }
}

} // namespace

// The storage is touched only when the length changes, so loading lines of one length repeatedly
// does not reallocate.
void BKBarcodeScanlineBuffer::resize(std::uint64_t count)
{
    if (m_luminances.size() != count)
        m_luminances.resize(count);
    m_luminanceCount = count;
}

void BKBarcodeScanlineBuffer::loadPixelBuffer(const PixelBuffer *buffer, std::uint64_t row,
                                              bool pixelBufferIsRotated90Clockwise)
{
    if (!buffer)
        return;
    // In a rotated frame a line is a column of the buffer, so height and width swap roles for both
    // the length and the row limit.
    const std::uint64_t count = pixelBufferIsRotated90Clockwise ? buffer->height() : buffer->width();
    const std::uint64_t rowLimit = pixelBufferIsRotated90Clockwise ? buffer->width() : buffer->height();
    if (row >= rowLimit)
        return;
    resize(count);
    const SampleLayout layout = layoutForFormat(buffer->pixelFormat());
    const std::uint8_t *base = buffer->baseAddress();
    if (!base) {
        foundation::logToSystem(QStringLiteral("Unable to get base address of video frame"));
        return;
    }
    // Must come before the rotated branch, where count - 1 would wrap round for an empty line.
    if (count == 0)
        return;
    const std::size_t bytesPerRow = buffer->bytesPerRow();
    if (!pixelBufferIsRotated90Clockwise) {
        BK::vdsp::vfltu8(base + row * bytesPerRow + layout.offset, std::ptrdiff_t(layout.step), m_luminances.data(),
                         count);
    } else {
        // Reads column `row` from the bottom up with a negative stride. In a 640x480 one-byte
        // format, row 10 starts at byte 479 * bytesPerRow + 10 and ends, 480 samples later, at
        // byte 10.
        BK::vdsp::vfltu8(base + (count - 1) * bytesPerRow + row * layout.step + layout.offset,
                         -std::ptrdiff_t(bytesPerRow), m_luminances.data(), count);
    }
    // Inverted samples become 1 - x/255, so 0 gives 1.0 and 51 gives 0.8; otherwise 51 gives 0.2.
    // Video-range luma is not stretched, so its 16 to 235 lands at about 0.06 to 0.92.
    if (layout.inverted)
        BK::vdsp::vsmsa(m_luminances.data(), -1.0f / 255.0f, 1.0f, m_luminances.data(), count);
    else
        BK::vdsp::vsdiv(m_luminances.data(), 255.0f, m_luminances.data(), count);
}

// Expects tightly packed bytes with 0 as black. A count of 0 empties the line without reading
// `bytes`.
void BKBarcodeScanlineBuffer::loadLuminanceBytes(const std::uint8_t *bytes, std::uint64_t count)
{
    resize(count);
    if (count == 0)
        return;
    BK::vdsp::vfltu8(bytes, 1, m_luminances.data(), count);
    BK::vdsp::vsdiv(m_luminances.data(), 255.0f, m_luminances.data(), count);
}
