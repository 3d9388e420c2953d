/*
 * Runs the recognizer on synthetic scanlines whose right answer is known, because the lines are
 * drawn from the same templates, or from the ideal barcode, that it matches against. Each test
 * builds a line and a starting result, hands both to a recognizer, and usually calls findBarcode
 * before reading the outcome from result(). How much the starting result already settles depends
 * on its state: most tests supply range, kernel and contrast, while the sharp code supplies the
 * range alone. The remaining cases cover mirrored lines, single positions and a range that runs
 * off the line.
 */
#include "BKBarcodeNormalizedSpaceRecognizer.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeDigitTemplates.h"
#include "BKBarcodeNormalizedBuffer.h"
#include "BKBarcodeResult.h"
#include "BKBarcodeScanlineBuffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The check digit is valid: the weighted sum of the first twelve digits is 93, and 7 brings it to
// 100. The leading 9 is carried only by the left parities, so a correct reading needs parities as
// well as digit values.
const QString Code = QStringLiteral("9780306406157");

// A line holding the model of a code, drawn, blurred and curved with the kernel and contrast setting, one sample
// per pixel (optionally mirrored), and a result that samples exactly it.
struct ModelLine {
    std::shared_ptr<BKBarcodeScanlineBuffer> line = std::make_shared<BKBarcodeScanlineBuffer>();
    BKBarcodeResult::Ptr result;
};

ModelLine modelLine(const QString &code, std::uint64_t extent, std::uint64_t contrast, bool mirrored)
{
    const BKBarcodeConstants::Ptr set = BKBarcodeConstants::defaultConstants();
    BKBarcodeEncodedDigits digits{};
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be
    // used in a function that returns one.
    EXPECT_TRUE(BKBarcodeConstants::getEncodedDigits(digits, code));
    const BKBarcodeBlurKernelPtr kernel = set->blurKernelWithExtent(std::int64_t(extent));
    const BKBarcodeDigitTemplates *templates = set->digitTemplatesForBlurKernel(*kernel, contrast);
    BKBarcodeNormalizedBuffer model;
    model.generateBlurredBarcodeFromDigitTemplates(*templates, digits);
    // The range runs from 0 to 315 inclusive, so 315 samples need a 316th pixel to end on; it
    // stays white like the quiet zone.
    std::vector<std::uint8_t> bytes(316, 255);
    for (int k = 0; k < 315; ++k) {
        const float value = model.normalizedLuminances()[mirrored ? 314 - k : k];
        // The contrast curve can leave the range 0 to 1, and a byte would wrap: −0.02 would round
        // to −5 and be stored as 251, turning black into near white.
        bytes[std::size_t(k)] = std::uint8_t(std::lround(std::clamp(value, 0.0f, 1.0f) * 255));
    }
    ModelLine m;
    m.line->loadLuminanceBytes(bytes.data(), bytes.size());
    m.result = BKBarcodeResult::newResultInScanlineRow(0, set);
    m.result->setBaseStartingPixel(0);
    m.result->setBaseEndingPixel(315);
    m.result->setBlurKernel(kernel);
    m.result->setContrastSettingIndex(contrast);
    // This state declares range, kernel and contrast as already settled, so it belongs with the
    // three setters above.
    m.result->setState(BKBarcodeResultHasContrastSetting);
    return m;
}

} // namespace

TEST(BKBarcodeNormalizedSpaceRecognizer, AModelBarcodeDecodesWithBadnessNearZero)
{
    // The narrowest, the middle and the widest extent that the default set allows.
    for (std::uint64_t extent : {4, 6, 8}) {
        const ModelLine m = modelLine(Code, extent, 0, false);
        BKBarcodeNormalizedSpaceRecognizer recognizer(m.line, m.result);
        ASSERT_TRUE(recognizer.normalizedBuffer());
        recognizer.findBarcode();
        const BKBarcodeResult &result = *recognizer.result();
        EXPECT_EQ(result.state(), BKBarcodeResultHasBarcode);
        // Each digit is followed by its parity, a backslash for 0 and a slash for 1, so the left
        // half shows 0,1,1,0,1,0, the pattern of the leading 9.
        EXPECT_STREQ(result.debugSummary(), "7\\8/0/3\\0/6\\4\\0\\6\\1\\5\\7\\") << extent;
        EXPECT_TRUE(result.isLegalEAN());
        EXPECT_LT(result.normalizedFullBarcodeBadness(), 0.1f) << extent; // quantised to bytes
        EXPECT_LT(recognizer.normalizedEdgeBadnessOfResult(), 0.05f) << extent;
    }
}

// An unblurred code is sharper than the narrowest kernel's templates; its legal reading is judged on the line
// softened to that kernel and so fits as well as a blurred one. Asking again gives the same reading.
TEST(BKBarcodeNormalizedSpaceRecognizer, ASharpCodeReadsWithinTheAcceptanceLimit)
{
    const BKBarcodeConstants::Ptr set = BKBarcodeConstants::defaultConstants();
    BKBarcodeEncodedDigits digits{};
    ASSERT_TRUE(BKBarcodeConstants::getEncodedDigits(digits, Code));
    BKBarcodeNormalizedBuffer ideal;
    ideal.generateBarcodeFromEncodedDigits(digits);
    std::vector<std::uint8_t> bytes(316, 255);
    for (int k = 0; k < 315; ++k)
        bytes[std::size_t(k)] = std::uint8_t(std::lround(ideal.normalizedLuminances()[k] * 255));
    auto line = std::make_shared<BKBarcodeScanlineBuffer>();
    line->loadLuminanceBytes(bytes.data(), bytes.size());
    BKBarcodeResult::Ptr ranged = BKBarcodeResult::newResultInScanlineRow(0, set);
    ranged->setBaseStartingPixel(0);
    ranged->setBaseEndingPixel(315);
    // Only the range is given here, so the recognizer has to settle on the kernel and the contrast
    // setting itself.
    ranged->setState(BKBarcodeResultHasPixelRange);

    BKBarcodeNormalizedSpaceRecognizer recognizer(line, ranged);
    recognizer.findBarcode();
    const BKBarcodeResult::Ptr first = recognizer.result();
    EXPECT_EQ(first->blurKernel()->kernelExtent(), 4u);
    EXPECT_TRUE(first->isLegalEAN());
    EXPECT_EQ(first->possiblyInvalidEANString(), Code);
    EXPECT_LE(first->normalizedFullBarcodeBadness(), set->finalNormalizedAcceptanceBadness());

    // The finished result goes back in as the starting point, so this pass begins from a decoded
    // barcode instead of a bare range.
    recognizer.setScanlineBuffer(line, first);
    recognizer.findBarcode();
    const BKBarcodeResult::Ptr again = recognizer.result();
    EXPECT_STREQ(again->debugSummary(), first->debugSummary());
    // Compared exactly, without a tolerance: a repeated reading must not drift, even slightly.
    EXPECT_EQ(again->normalizedFullBarcodeBadness(), first->normalizedFullBarcodeBadness());
}

TEST(BKBarcodeNormalizedSpaceRecognizer, AMirroredModelReadsBackwardsAndGivesTheSameCode)
{
    const ModelLine m = modelLine(Code, 5, 0, true);
    BKBarcodeNormalizedSpaceRecognizer recognizer(m.line, m.result);
    recognizer.findBarcode();
    const BKBarcodeResult &result = *recognizer.result();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(result.digits()[i].parityValue, 1) << i;
    // The raw digits stay in the order they were read, which is 780306406157 backwards; only the
    // EAN string below is turned round and given its leading 9.
    EXPECT_EQ(result.rawDigitString(), QStringLiteral("751604603087"));
    EXPECT_TRUE(result.isLikelyReversed());
    EXPECT_TRUE(result.isLegalEAN());
    EXPECT_EQ(result.possiblyInvalidEANString(), Code);
}

TEST(BKBarcodeNormalizedSpaceRecognizer, EachPositionPicksItsOwnDigitWithinTheParityRules)
{
    const ModelLine m = modelLine(Code, 5, 0, false);
    BKBarcodeNormalizedSpaceRecognizer recognizer(m.line, m.result);
    recognizer.findBarcode();
    const BKBarcodeResult::Ptr decoded = recognizer.result();
    const BKBarcodeDigitTemplates &templates = *decoded->digitTemplates();
    float delta[315];
    // Template minus line, sample by sample; the search expects the difference in this form and
    // does not see the line itself.
    for (int k = 0; k < 315; ++k)
        delta[k] = templates.standardBarcodeEdgesBlurred().normalizedLuminances()[k] -
                   recognizer.normalizedBuffer()->normalizedLuminances()[k];
    // Every position alone, with its neighbours known, picks its own digit and a worse alternate.
    for (int i = 0; i < 12; ++i) {
        // A fresh copy for each position keeps the other eleven digits decided; clearing them in
        // one shared result would take away the neighbours that the search relies on.
        BKBarcodeResult::Ptr probe = decoded->copy();
        probe->digits()[i] = BKBarcodeEncodedDigit{};
        BKBarcodeNormalizedSpaceRecognizer::findLowestBadnessDigitAtIndex(i, delta, *probe, templates);
        EXPECT_EQ(probe->digits()[i], decoded->digits()[i]) << i;
        EXPECT_LT(probe->badnessPerDigit()[i], probe->badnessPerAlternateDigit()[i]) << i;
    }
    // Position 0 with position 11 decided allows only 11's parity class.
    BKBarcodeResult::Ptr probe = decoded->copy();
    // The line itself supports parity 0 at position 0, as decoded above. Forcing the far end to 1
    // must override that, since both ends have to agree on the reading direction.
    probe->digits()[11].parityValue = 1;
    BKBarcodeNormalizedSpaceRecognizer::findLowestBadnessDigitAtIndex(0, delta, *probe, templates);
    EXPECT_EQ(probe->digits()[0].parityValue, 1);
}

TEST(BKBarcodeNormalizedSpaceRecognizer, ASampledRangeOffTheLineLeavesNoBuffer)
{
    ModelLine m = modelLine(Code, 5, 0, false);
    // The line has 316 pixels, so a range that ends at 400 cannot be sampled.
    m.result->setBaseEndingPixel(400);
    m.result->setSupplementalInfo(QVariantMap());
    BKBarcodeNormalizedSpaceRecognizer recognizer(m.line, m.result);
    EXPECT_FALSE(recognizer.normalizedBuffer());
    // Infinity ranks a line without samples behind every finite badness.
    EXPECT_TRUE(std::isinf(recognizer.normalizedEdgeBadnessOfResult()));
    recognizer.findBarcode();
    // With nothing to read, findBarcode leaves the state as it was given and does not claim a
    // barcode.
    EXPECT_EQ(recognizer.result()->state(), BKBarcodeResultHasContrastSetting);
    // A new input on the same line samples again.
    recognizer.setScanlineBuffer(m.line, modelLine(Code, 5, 0, false).result);
    EXPECT_TRUE(recognizer.normalizedBuffer());
}
