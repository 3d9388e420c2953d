#include "BKBarcodeNormalizedBuffer.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeResult.h"
#include "BKBarcodeScanlineBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

BKBarcodeResult::Ptr rangedResult(float start, float end)
{
    BKBarcodeResult::Ptr result = BKBarcodeResult::newResultInScanlineRow(0, BKBarcodeConstants::defaultConstants());
    result->setBaseStartingPixel(start);
    result->setBaseEndingPixel(end);
    result->setState(BKBarcodeResultHasPixelRange);
    return result;
}

// Samples at one pixel each: a ramp line reads back its positions after levelling and stretching.
BKBarcodeScanlineBuffer rampLine(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = std::uint8_t(i % 2 ? 200 : 100);
    BKBarcodeScanlineBuffer line;
    line.loadLuminanceBytes(bytes.data(), count);
    return line;
}

} // namespace

TEST(BKBarcodeNormalizedBuffer, SamplesOnePixelPerSampleAndRefusesRangesOffTheLine)
{
    const BKBarcodeScanlineBuffer line = rampLine(640);
    BKBarcodeNormalizedBuffer buffer;
    // Pixels alternate dark and light: from 10.5 every sample falls half way between two of them (and the flat
    // result is refused), from 10.25 the samples alternate a quarter of the way in.
    EXPECT_FALSE(buffer.loadResult(*rangedResult(10.5f, 325.5f), line));
    ASSERT_TRUE(buffer.loadResult(*rangedResult(10.25f, 325.25f), line));
    const float *n = buffer.normalizedLuminances();
    for (int k = 10; k < 300; k += 2) {
        EXPECT_NEAR(n[k], 0.0f, 0.02f) << k;
        EXPECT_NEAR(n[k + 1], 1.0f, 0.02f) << k;
    }
    EXPECT_FALSE(buffer.loadResult(*rangedResult(10, 640), line));
    EXPECT_FALSE(buffer.loadResult(*rangedResult(300, 200), line));
    EXPECT_FALSE(buffer.loadResult(*rangedResult(NAN, 200), line));
    EXPECT_TRUE(buffer.loadResult(*rangedResult(10, 639), line));
    // A stretch of one level has no contrast to stretch.
    const BKBarcodeScanlineBuffer flat = [] {
        std::vector<std::uint8_t> bytes(400, 90);
        BKBarcodeScanlineBuffer l;
        l.loadLuminanceBytes(bytes.data(), bytes.size());
        return l;
    }();
    EXPECT_FALSE(buffer.loadResult(*rangedResult(0, 330), flat));
}

// The ideal (unblurred) barcode is far sharper than any kernel; softened to the sharpness a tuning set's narrowest
// kernel gives it, it comes out close to that kernel's own blur of it, which the set's templates are made of.
TEST(BKBarcodeNormalizedBuffer, SoftensASharpBarcodeToTheNarrowestKernelsBlur)
{
    BKBarcodeEncodedDigits digits{};
    ASSERT_TRUE(BKBarcodeConstants::getEncodedDigits(digits, QStringLiteral("9780306406157")));
    BKBarcodeNormalizedBuffer ideal;
    ideal.generateBarcodeFromEncodedDigits(digits);
    std::vector<std::uint8_t> bytes(316);
    for (int k = 0; k < 315; ++k)
        bytes[std::size_t(k)] = std::uint8_t(std::lround(ideal.normalizedLuminances()[k] * 255));
    bytes[315] = 255;
    BKBarcodeScanlineBuffer line;
    line.loadLuminanceBytes(bytes.data(), bytes.size());
    BKBarcodeNormalizedBuffer sharp;
    ASSERT_TRUE(sharp.loadResult(*rangedResult(0, 315), line));

    const BKBarcodeConstants::Ptr sets[] = {
        BKBarcodeConstants::defaultConstants(),
        BKBarcodeConstants::constantsForMachineModel(QStringLiteral("iMac11,1"),
                                                     QStringLiteral("UVC Camera VendorID_1452 ProductID_34050")),
        BKBarcodeConstants::constantsForMachineModel(QStringLiteral("iPhone3,1"), QStringLiteral("variableFocus")),
        BKBarcodeConstants::constantsForMachineModel(QStringLiteral("iPhone3,1"), QStringLiteral("fixedFocus")),
    };
    for (const BKBarcodeConstants::Ptr &set : sets) {
        const std::uint64_t narrowest = *set->allowedBlurKernelExtents().begin();
        const BKBarcodeBlurKernel &kernel = *set->blurKernelWithExtent(std::int64_t(narrowest));
        const float target = BKBarcodeNormalizedBuffer::sharpnessOfBlurredBarcode(digits, kernel);
        ASSERT_GT(sharp.sharpness(), 5 * target);
        BKBarcodeNormalizedBuffer softened;
        ASSERT_TRUE(sharp.softenIntoBuffer(softened, target, 1.25f * kernel.standardDeviation()));
        EXPECT_GT(softened.sharpness(), target) << narrowest;
        EXPECT_LT(softened.sharpness(), 1.02f * target) << narrowest;

        BKBarcodeNormalizedBuffer blurred;
        ideal.blurIntoBuffer(blurred, kernel);
        float difference = 0;
        for (int k = 0; k < 315; ++k)
            difference += std::fabs(softened.normalizedLuminances()[k] - blurred.normalizedLuminances()[k]);
        // The softening is a Gaussian, not quite the shape of a (squared) raised cosine.
        EXPECT_LT(difference / 315, 0.04f) << narrowest;

        // A line no sharper than the target is left as it is, and so is the destination.
        BKBarcodeNormalizedBuffer untouched;
        EXPECT_FALSE(softened.softenIntoBuffer(untouched, 1.05f * target, 8));
        EXPECT_EQ(untouched.normalizedLuminances()[100], 0.0f);
    }
}

TEST(BKBarcodeNormalizedBuffer, LevelsAWhiteThatFallsAcrossTheLine)
{
    // White 0.9 at the left, 0.6 at the right, with one dark bar in the middle.
    std::vector<float> values(400);
    std::vector<std::uint8_t> bytes(400);
    for (std::size_t i = 0; i < 400; ++i) {
        const double white = 0.9 - 0.3 * double(i) / 399.0;
        bytes[i] = std::uint8_t(std::lround(255 * ((i >= 190 && i < 210) ? 0.2 : white)));
    }
    BKBarcodeScanlineBuffer line;
    line.loadLuminanceBytes(bytes.data(), bytes.size());
    BKBarcodeNormalizedBuffer buffer;
    ASSERT_TRUE(buffer.loadResult(*rangedResult(40, 355), line));
    const float *n = buffer.normalizedLuminances();
    EXPECT_NEAR(n[3], n[310], 0.02);
    EXPECT_NEAR(n[3], 1.0, 0.02);
    EXPECT_NEAR(*std::min_element(n, n + 315), 0.0, 1e-6); // the bottom offset below state 5
}

TEST(BKBarcodeNormalizedBuffer, DrawsTheModulesOfADigit)
{
    BKBarcodeEncodedDigits digits{};
    digits[0] = {0, 0};
    BKBarcodeNormalizedBuffer buffer;
    buffer.generateBarcodeFromEncodedDigits(digits);
    const float *n = buffer.normalizedLuminances();
    const auto module = [n](int m) { return n[3 * m + 1]; };
    const float expectedOdd[] = {1, 1, 1, 0, 0, 1, 0};
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(module(8 + m), expectedOdd[m]) << m;
    digits[0] = {0, 1};
    buffer.generateBarcodeFromEncodedDigits(digits);
    const float expectedEven[] = {1, 0, 1, 1, 0, 0, 0};
    for (int m = 0; m < 7; ++m)
        EXPECT_EQ(module(8 + m), expectedEven[m]) << m;
    // Guards, quiet zones and an undecided digit.
    EXPECT_EQ(module(4), 1);
    EXPECT_EQ(module(5), 0);
    EXPECT_EQ(module(6), 1);
    EXPECT_EQ(module(7), 0);
    EXPECT_EQ(module(51), 0);
    EXPECT_EQ(module(54), 1);
    EXPECT_EQ(module(15), 1);
    EXPECT_EQ(module(16), 0.5f);
    EXPECT_EQ(module(21), 0);
    EXPECT_EQ(module(55), 0);
    EXPECT_EQ(module(61), 1);
    EXPECT_EQ(module(99), 0);
    EXPECT_EQ(module(100), 1);
}

TEST(BKBarcodeNormalizedBuffer, TheContrastCurveOfExtentSixAndSettingZeroIsTheIdentity)
{
    const float *table = BKBarcodeNormalizedBuffer::contrastTable(6, 0);
    for (int i = 0; i < 255; ++i)
        EXPECT_FLOAT_EQ(table[i], float(i) / 255.1f) << i;
    EXPECT_EQ(table[255], 1.0f);
    // A wider blur lifts the black end; each setting adds a sine curve.
    EXPECT_LT(BKBarcodeNormalizedBuffer::contrastTable(8, 0)[0], 0.0f);
    EXPECT_GT(BKBarcodeNormalizedBuffer::contrastTable(6, 4)[64], table[64]);
    EXPECT_EQ(BKBarcodeNormalizedBuffer::contrastTable(4, 3), BKBarcodeNormalizedBuffer::contrastTable(6, 3));
}

TEST(BKBarcodeNormalizedBuffer, ReloadsOnlyWhenTheSampledRangeChanges)
{
    const BKBarcodeResult::Ptr a = rangedResult(10, 330);
    a->setState(BKBarcodeResultHasBarcode);
    a->digits()[3] = {4, 0};
    const BKBarcodeResult::Ptr b = a->copy();
    b->digits()[3] = {7, 1};
    EXPECT_TRUE(BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(nullptr, *a));
    EXPECT_FALSE(BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(a.get(), *b));
    b->setRetimingEnabled(true);
    EXPECT_TRUE(BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(a.get(), *b));
    const BKBarcodeResult::Ptr c = a->copy();
    c->setEdgeOffsets({0.5f, 0});
    EXPECT_TRUE(BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(a.get(), *c));
    const BKBarcodeResult::Ptr d = a->copy();
    d->setBottomOffset(0.02f);
    EXPECT_TRUE(BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(a.get(), *d));
    d->setState(BKBarcodeResultHasBlurKernel); // a bottom offset below state 5 counts as none
    EXPECT_FALSE(BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(a.get(), *d));
}
