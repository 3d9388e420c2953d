/*
 * Takes video frames through row selection, line decoding and acceptance. Each call first prepares
 * the state, which draws the rows to look at; a row is then scored by how well it matches the
 * lines eight rows away, and the best one alone goes to BKBarcodeScanlineRecognizer. Its result,
 * or null, is reported back to the state, which decides on acceptance. That report is made on each
 * path, so the history advances with every frame.
 */
#include "BKBarcodeVideoRecognizer.h"

#include "BKBarcodeConstants.h"
#include "BKBarcodeCrossCorrelator.h"
#include "BKBarcodeScanlineBuffer.h"
#include "BKBarcodeScanlineRecognizer.h"
#include "BKBarcodeVideoRecognizerState.h"
#include "PixelBuffer.h"
#include "SystemLog.h"

#include <QtCore/QElapsedTimer>

#include <mutex>
#include <set>

using barcode::PixelBuffer;

namespace {

// Each format is reported once per process; a camera delivers thousands of frames of it.
void logFormatOnce(std::uint32_t format, const QString &message)
{
    static std::mutex mutex;
    static std::set<std::uint32_t> logged;
    std::lock_guard lock(mutex);
    // Both messages share this set, so a format first reported as unreadable is not reported again
    // as converted.
    if (logged.insert(format).second)
        foundation::logToSystem(message.arg(QString::fromStdString(PixelBuffer::formatName(format))));
}

bool lineReaderKnows(std::uint32_t format)
{
    switch (format) {
    case PixelBuffer::Format32ARGB:
    case PixelBuffer::Format8IndexedGrayWhiteIsZero:
    case PixelBuffer::Format422YpCbCr8:
    case PixelBuffer::Format422YpCbCr8YUYV:
    case PixelBuffer::Format420BiPlanarVideoRange:
    case PixelBuffer::Format420BiPlanarFullRange:
    case PixelBuffer::Format32BGRA:
    case PixelBuffer::FormatOneComponent8:
        return true;
    default:
        return false;
    }
}

// Byte offsets of red, green and blue in a pixel of the formats converted to grey.
struct RgbLayout {
    int red, green, blue;
};

// Leaves layout untouched when it returns false. The two formats differ only in pixel size, which
// the caller takes from bytesPerPixel.
bool rgbLayout(std::uint32_t format, RgbLayout &layout)
{
    switch (format) {
    case PixelBuffer::Format24RGB:
        layout = {0, 1, 2};
        return true;
    case PixelBuffer::Format32RGBA:
        layout = {0, 1, 2};
        return true;
    default:
        return false;
    }
}

} // namespace

BKBarcodeVideoRecognizer::BKBarcodeVideoRecognizer(ConstantsPtr constants, const QRectF &regionOfInterest,
                                                   bool barcodesAreVertical, std::uint32_t randomSeed)
    : m_currentState(std::make_unique<BKBarcodeVideoRecognizerState>(std::move(constants), regionOfInterest,
                                                                     barcodesAreVertical, randomSeed))
{}

// Defined here because the state's type is incomplete in the header, where unique_ptr could not
// delete it.
BKBarcodeVideoRecognizer::~BKBarcodeVideoRecognizer() = default;

// Returns the caller's frame or m_convertedFrame, whose pixels the next conversion overwrites, so
// the pointer is good for the current frame only.
const PixelBuffer *BKBarcodeVideoRecognizer::readableFrame(const PixelBuffer *frame)
{
    if (lineReaderKnows(frame->pixelFormat()))
        return frame;
    RgbLayout layout{};
    const std::uint8_t *base = frame->baseAddress();
    if (!rgbLayout(frame->pixelFormat(), layout) || !base) {
        // Nothing to convert from: the line reader's flat line drops every row of it.
        logFormatOnce(frame->pixelFormat(), QStringLiteral("Video frames of pixel format %1 cannot be read"));
        return frame;
    }
    logFormatOnce(frame->pixelFormat(), QStringLiteral("Converting video frames of pixel format %1 to 8-bit grey"));
    if (!m_convertedFrame || m_convertedFrame->width() != frame->width() ||
        m_convertedFrame->height() != frame->height())
        m_convertedFrame = std::make_unique<PixelBuffer>(
            PixelBuffer::allocate(frame->width(), frame->height(), PixelBuffer::FormatOneComponent8, frame->width()));
    const std::size_t step = PixelBuffer::bytesPerPixel(frame->pixelFormat());
    std::uint8_t *out = m_convertedFrame->mutableBaseAddress();
    for (std::size_t y = 0; y < frame->height(); ++y) {
        // Source rows may be padded, so they are stepped by bytesPerRow; the grey frame's rows are
        // exactly width bytes long.
        const std::uint8_t *row = base + y * frame->bytesPerRow();
        for (std::size_t x = 0; x < frame->width(); ++x) {
            const std::uint8_t *pixel = row + x * step;
            // The weights add up to 256, so the result fits a byte: white gives 255, pure red 255
            // * 77 >> 8 = 76.
            out[y * frame->width() + x] =
                std::uint8_t((77 * pixel[layout.red] + 150 * pixel[layout.green] + 29 * pixel[layout.blue]) >> 8);
        }
    }
    return m_convertedFrame.get();
}

BKBarcodeResult::Ptr BKBarcodeVideoRecognizer::processPixelBuffer(const PixelBuffer *pixelBuffer)
{
    BKBarcodeVideoRecognizerState &state = *m_currentState;
    state.prepareForNextFrame();
    if (!pixelBuffer) {
        state.setResultOnCurrentFrame(nullptr);
        return nullptr;
    }
    const PixelBuffer *frame = readableFrame(pixelBuffer);
    const bool vertical = state.barcodesAreVertical();

    std::shared_ptr<BKBarcodeScanlineBuffer> candidate;
    std::shared_ptr<BKBarcodeScanlineBuffer> bestLine;
    BKBarcodeScanlineBuffer scratch;
    std::uint64_t bestRow = 0;
    for (std::uint64_t row : state.scanlineRows()) {
        if (!candidate)
            candidate = std::make_shared<BKBarcodeScanlineBuffer>();
        candidate->loadPixelBuffer(frame, row, vertical);
        const std::uint64_t count = candidate->luminanceCount();
        // The range is the centre tenth of the line: 640 samples give 64 from 288 on.
        const BKBarcodeCrossCorrelator correlator(*candidate, {(count - count / 10) / 2, count / 10});
        const float variance = correlator.searchValuesVariance();
        if (variance < 0.2f || variance > 2.5f)
            continue;
        // Rows are unsigned, so the subtraction is guarded against wrapping. At the region's edge
        // a neighbour can be clamped to the row itself; it is then skipped, as comparing a line
        // with itself proves nothing.
        const std::uint64_t above = state.constrainScanline(row <= 8 ? 0 : row - 8);
        const std::uint64_t below = state.constrainScanline(row + 8);
        float score = 1;
        if (above != row) {
            scratch.loadPixelBuffer(frame, above, vertical);
            score = std::min(correlator.maxCrossCorrelationWithScanlineBuffer(scratch, 3), 1.0f);
        }
        if (below != row) {
            scratch.loadPixelBuffer(frame, below, vertical);
            score = std::min(correlator.maxCrossCorrelationWithScanlineBuffer(scratch, 3), score);
        }
        // The lower of the two matches counts. The state's score starts each frame at 0, so a row
        // must exceed 0 to be chosen, and on a tie the smaller row number stays.
        if (score > state.crossCorrelationWithNearbyScanlines()) {
            state.setCrossCorrelationWithNearbyScanlines(score);
            bestRow = row;
            bestLine = std::move(candidate);
            // bestLine owns this buffer now, so the next row needs a new one; a rejected row's
            // buffer is reused.
            candidate = nullptr;
        }
    }

    // Also taken when the state drew no rows, as in the frames ignored after an acceptance.
    if (state.constants()->minimumScanlineCrossCorrelationWithNearbyLines() >
            state.crossCorrelationWithNearbyScanlines() ||
        !bestLine) {
        state.setResultOnCurrentFrame(nullptr);
        return nullptr;
    }
    QElapsedTimer timer;
    timer.start();
    const BKBarcodeResult::Ptr input = BKBarcodeResult::newResultInScanlineRow(bestRow, state.constants());
    BKBarcodeScanlineRecognizer recognizer(input, bestLine);
    recognizer.processScanline();
    if (QVariantMap *info = state.supplementalInfo())
        info->insert(QStringLiteral("recognitionDuration"), double(timer.nsecsElapsed()) / 1e9);
    // Must come before the return: prepareForNextFrame cleared the accepted result, and this call
    // may set it.
    state.setResultOnCurrentFrame(recognizer.bestResultConsideringLegalityAndOtherFactors());
    return state.acceptedBarcodeResult();
}
