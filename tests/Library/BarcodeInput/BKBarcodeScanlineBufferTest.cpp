/*
 * Checks how one line of brightness values is taken out of a video frame and how two such lines
 * are compared. Frames are filled with a position-dependent pattern, so a wrong row, stride or
 * byte offset shows up as a wrong value. A line is loaded by row, or by column when rotated, and
 * holds luminances scaled to 0 to 1. The correlator takes a stretch of one line and looks for it
 * in another within a given shift.
 */
#include "BKBarcodeScanlineBuffer.h"
#include "BKBarcodeCrossCorrelator.h"
#include "PixelBuffer.h"

#include <gtest/gtest.h>

#include <cmath>

using barcode::PixelBuffer;

namespace {

// A 640 × 480 frame whose every byte is (row × 7 + byte offset) mod 251, so each value tells where it came from.
PixelBuffer patternFrame(std::uint32_t format, std::size_t bytesPerPixel)
{
    // The 16 spare bytes make the stride differ from the pixel width, so code that assumed packed
    // rows would read the wrong bytes.
    const std::size_t bytesPerRow = 640 * bytesPerPixel + 16;
    PixelBuffer frame = PixelBuffer::allocate(640, 480, format, bytesPerRow);
    for (std::size_t y = 0; y < 480; ++y)
        for (std::size_t b = 0; b < bytesPerRow; ++b)
            frame.mutableBaseAddress()[y * bytesPerRow + b] = std::uint8_t((y * 7 + b) % 251);
    return frame;
}

std::uint8_t byteAt(const PixelBuffer &frame, std::size_t offset)
{
    return frame.baseAddress()[offset];
}

} // namespace

TEST(BKBarcodeScanlineBuffer, ReadsTheLumaOfEachPixelFormat)
{
    // The offset is where the brightness byte sits inside a pixel. For the two 32-bit formats that
    // is the red byte: 1 in ARGB, 2 in BGRA.
    struct Case {
        std::uint32_t format;
        std::size_t bytesPerPixel, offset;
        bool inverted;
    };
    for (const Case &c :
         {Case{PixelBuffer::Format422YpCbCr8, 2, 1, false}, Case{PixelBuffer::Format422YpCbCr8YUYV, 2, 0, false},
          Case{PixelBuffer::Format32ARGB, 4, 1, false}, Case{PixelBuffer::Format32BGRA, 4, 2, false},
          Case{PixelBuffer::Format420BiPlanarFullRange, 1, 0, false},
          Case{PixelBuffer::Format8IndexedGrayWhiteIsZero, 1, 0, true}}) {
        const PixelBuffer frame = patternFrame(c.format, c.bytesPerPixel);
        BKBarcodeScanlineBuffer line;
        line.loadPixelBuffer(&frame, 37, false);
        // Stops here on a wrong length, because the loop below indexes up to 639.
        ASSERT_EQ(line.luminanceCount(), 640u);
        for (std::size_t k : {0, 1, 100, 639}) {
            // For the first case and k = 100 the offset in the row is 201, and the pattern holds
            // (37 × 7 + 201) mod 251 = 209, so the luminance is 209 / 255.
            const float byte = byteAt(frame, 37 * frame.bytesPerRow() + c.bytesPerPixel * k + c.offset);
            EXPECT_FLOAT_EQ(line.luminances()[k], c.inverted ? 1 - byte / 255 : byte / 255) << c.format << " " << k;
        }
    }
}

TEST(BKBarcodeScanlineBuffer, ReadsAColumnFromTheBottomRowUpWhenRotated)
{
    const PixelBuffer frame = patternFrame(PixelBuffer::Format422YpCbCr8, 2);
    BKBarcodeScanlineBuffer line;
    line.loadPixelBuffer(&frame, 0, true);
    ASSERT_EQ(line.luminanceCount(), 480u);
    // Sample k of a column comes from row 479 - k: sample 0 is the bottom row, and sample 10
    // further down is row 469.
    EXPECT_FLOAT_EQ(line.luminances()[0], byteAt(frame, 479 * frame.bytesPerRow() + 1) / 255.0f);
    EXPECT_FLOAT_EQ(line.luminances()[479], byteAt(frame, 1) / 255.0f);
    line.loadPixelBuffer(&frame, 639, true);
    EXPECT_FLOAT_EQ(line.luminances()[10], byteAt(frame, 469 * frame.bytesPerRow() + 2 * 639 + 1) / 255.0f);
}

TEST(BKBarcodeScanlineBuffer, ARowOutsideTheFrameChangesNothing)
{
    const PixelBuffer frame = patternFrame(PixelBuffer::Format422YpCbCr8, 2);
    BKBarcodeScanlineBuffer line;
    // Rows end at 479, so 480 is the first one outside; an empty buffer stays empty.
    line.loadPixelBuffer(&frame, 480, false);
    EXPECT_EQ(line.luminanceCount(), 0u);
    line.loadPixelBuffer(&frame, 5, false);
    const float before = line.luminances()[3];
    // After a good load, a bad row or column must leave both the length and the values of the
    // earlier line.
    line.loadPixelBuffer(&frame, 480, false);
    line.loadPixelBuffer(&frame, 640, true);
    EXPECT_EQ(line.luminanceCount(), 640u);
    EXPECT_EQ(line.luminances()[3], before);
}

TEST(BKBarcodeScanlineBuffer, AnUnknownFormatGivesAFlatLineAndMissingMemoryKeepsTheValues)
{
    PixelBuffer frame = patternFrame(barcode::fourCC('M', 'J', 'P', 'G'), 1);
    BKBarcodeScanlineBuffer line;
    line.loadPixelBuffer(&frame, 2, false);
    ASSERT_EQ(line.luminanceCount(), 640u);
    for (std::size_t k = 0; k < 640; ++k)
        ASSERT_EQ(line.luminances()[k], line.luminances()[0]);
    const float before = line.luminances()[0];
    // With null memory the length still follows the new width of 320, while the stored values
    // stay.
    const PixelBuffer missing(320, 480, PixelBuffer::Format422YpCbCr8, nullptr, 640);
    line.loadPixelBuffer(&missing, 2, false);
    EXPECT_EQ(line.luminanceCount(), 320u);
    EXPECT_EQ(line.luminances()[0], before);
    // Rows too short for their width are treated as missing memory rather than read past.
    const std::uint8_t bytes[8] = {};
    // A row of 640 pixels at two bytes each needs 1280 bytes, but the stride is 8.
    const PixelBuffer shortRows(640, 1, PixelBuffer::Format422YpCbCr8, bytes, 8);
    EXPECT_EQ(shortRows.baseAddress(), nullptr);
}

TEST(BKBarcodeCrossCorrelator, ScoresCopiesShiftsContrastAndInversion)
{
    std::vector<std::uint8_t> pattern(100);
    // The values run from 100 to 150 and repeat every 11 samples, so no shift of 1 to 3 matches
    // the pattern with itself.
    for (std::size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = std::uint8_t(100 + ((i * 37) % 11) * 5);
    const auto lineOf = [](const std::vector<std::uint8_t> &bytes) {
        BKBarcodeScanlineBuffer line;
        line.loadLuminanceBytes(bytes.data(), bytes.size());
        return line;
    };
    const BKBarcodeScanlineBuffer source = lineOf(pattern);
    // The stretch searched for is samples 40 to 59; the second argument of the search is the
    // largest shift tried either way.
    const BKBarcodeCrossCorrelator correlator(source, {40, 20});
    EXPECT_FLOAT_EQ(correlator.maxCrossCorrelationWithScanlineBuffer(source, 0), 1.0f);
    EXPECT_FLOAT_EQ(correlator.maxCrossCorrelationWithScanlineBuffer(source, 3), 1.0f);

    std::vector<std::uint8_t> doubled(pattern), inverted(pattern), shifted(pattern);
    // The mean is on the 0 to 1 scale and has to be brought back to bytes.
    const float mean = correlator.candidateMean() * 255;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        doubled[i] = std::uint8_t(std::lround(mean + 2 * (pattern[i] - mean)));
        inverted[i] = std::uint8_t(std::lround(2 * mean - pattern[i]));
        // Moves the pattern two samples to the right, so a search of 2 finds it exactly and a
        // search of 1 cannot.
        shifted[i] = pattern[(i + 98) % 100];
    }
    // A measure that evened out contrast would score 1 here; this one drops to about 0 when the
    // deviations double. The tolerance covers rounding to bytes.
    EXPECT_NEAR(correlator.maxCrossCorrelationWithScanlineBuffer(lineOf(doubled), 0), 0.0f, 0.02f);
    // An inverted line scores exactly 0, so the result does not go negative.
    EXPECT_EQ(correlator.maxCrossCorrelationWithScanlineBuffer(lineOf(inverted), 0), 0.0f);
    EXPECT_FLOAT_EQ(correlator.maxCrossCorrelationWithScanlineBuffer(lineOf(shifted), 2), 1.0f);
    EXPECT_LT(correlator.maxCrossCorrelationWithScanlineBuffer(lineOf(shifted), 1), 1.0f);

    const BKBarcodeScanlineBuffer flat = lineOf(std::vector<std::uint8_t>(100, 128));
    const BKBarcodeCrossCorrelator flatCorrelator(flat, {40, 20});
    // A flat stretch has no variance to divide by and must score 0 rather than NaN.
    EXPECT_EQ(flatCorrelator.searchValuesVariance(), 0.0f);
    EXPECT_EQ(flatCorrelator.maxCrossCorrelationWithScanlineBuffer(flat, 3), 0.0f);
    // A line that does not cover the widened range scores nothing instead of being read past its end.
    EXPECT_EQ(correlator.maxCrossCorrelationWithScanlineBuffer(BKBarcodeScanlineBuffer(), 3), 0.0f);
}
