/*
 * Follows one scanline from brightness values to a reading, mostly on hand-made lines. Light, flat
 * runs become quiet zones, pairs of zones become candidates, sharp candidates get retiming, and
 * each pair is then searched for a barcode between its zones. The recognizer keeps the best result
 * and the best legal one. The later cases drive the search between two zones directly: its pixel
 * limits, its minimum width and the small variations it makes of a result. Zones are written as a
 * location and a length throughout.
 */
#include "BKBarcodeScanlineRecognizer.h"
#include "BKBarcodeBetweenTwoQuietZonesRecognizer.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeResult.h"
#include "BKBarcodeScanlineBuffer.h"
#include "SyntheticBarcodeFrame.h"

#include <gtest/gtest.h>

namespace {

// Wraps raw bytes in a shared line, the form both recognizers take.
std::shared_ptr<BKBarcodeScanlineBuffer> lineOf(const std::vector<std::uint8_t> &bytes)
{
    auto line = std::make_shared<BKBarcodeScanlineBuffer>();
    line->loadLuminanceBytes(bytes.data(), bytes.size());
    return line;
}

// The starting point of a scan: only the row is known, no zones or edges yet.
BKBarcodeResult::Ptr rowResult()
{
    return BKBarcodeResult::newResultInScanlineRow(0, BKBarcodeConstants::defaultConstants());
}

// Dark (40) everywhere except light (200) runs at the given [from, to) stretches.
std::vector<std::uint8_t> lightRuns(std::size_t count, std::initializer_list<std::pair<std::size_t, std::size_t>> runs)
{
    std::vector<std::uint8_t> bytes(count, 40);
    for (const auto &[from, to] : runs)
        std::fill(bytes.begin() + std::ptrdiff_t(from), bytes.begin() + std::ptrdiff_t(to), 200);
    return bytes;
}

std::vector<BKBarcodeRange> zonesOf(const BKBarcodeScanlineRecognizer &r)
{
    return {r.quietZones(), r.quietZones() + r.quietZoneCount()};
}

} // namespace

TEST(BKBarcodeScanlineRecognizer, QuietZonesNeedFiveLightFlatSamples)
{
    // Runs of 5 and 4 light samples, and light in the middle 30 % that sets the threshold.
    BKBarcodeScanlineRecognizer r(rowResult(), lineOf(lightRuns(200, {{10, 15}, {30, 34}, {90, 100}, {150, 160}})));
    r.calculateQuietZones();
    // The run from 10 to 15 just qualifies with five samples; the one from 30 to 34 has four and
    // is missing here.
    EXPECT_EQ(zonesOf(r), (std::vector<BKBarcodeRange>{{10, 5}, {90, 10}, {150, 10}}));
}

// A zone must be flat as well as light, so the jump from 200 to 230 at sample 20 splits the run.
// The first pass reports both pieces; the full calculation joins them because 10 + 10 is where the
// next one starts.
TEST(BKBarcodeScanlineRecognizer, AStepInsideALightRunGivesTouchingZonesThatMerge)
{
    std::vector<std::uint8_t> bytes = lightRuns(200, {{10, 30}, {90, 100}, {150, 160}});
    std::fill(bytes.begin() + 20, bytes.begin() + 30, 230); // still light, but one step far above the limit
    BKBarcodeScanlineRecognizer r(rowResult(), lineOf(bytes));
    r.calculatePossiblyTouchingQuietZones();
    EXPECT_EQ(zonesOf(r), (std::vector<BKBarcodeRange>{{10, 10}, {20, 10}, {90, 10}, {150, 10}}));
    // Runs on the same object again: the new zones replace the earlier list instead of being added
    // to it.
    r.calculateQuietZones();
    EXPECT_EQ(zonesOf(r), (std::vector<BKBarcodeRange>{{10, 20}, {90, 10}, {150, 10}}));
}

TEST(BKBarcodeScanlineRecognizer, ALineLitFromOneSideIsRescannedWithSlopingThresholds)
{
    // Light on both halves, but the right half far dimmer: one threshold for the line finds only the left runs.
    std::vector<std::uint8_t> bytes(400, 20);
    // A threshold halfway between 20 and 220 would be 120, above the right half's 110. All five
    // runs are found only if the threshold falls along the line.
    for (auto [from, to, level] :
         {std::tuple{20, 40, 220}, {100, 120, 220}, {150, 170, 220}, {300, 320, 110}, {360, 380, 110}})
        std::fill(bytes.begin() + from, bytes.begin() + to, std::uint8_t(level));
    BKBarcodeScanlineRecognizer r(rowResult(), lineOf(bytes));
    r.calculateQuietZones();
    EXPECT_EQ(zonesOf(r), (std::vector<BKBarcodeRange>{{20, 20}, {100, 20}, {150, 20}, {300, 20}, {360, 20}}));
}

TEST(BKBarcodeScanlineRecognizer, AFlatLineHasNoZonesAndKeepsItsInput)
{
    const BKBarcodeResult::Ptr input = rowResult();
    BKBarcodeScanlineRecognizer r(input, lineOf(std::vector<std::uint8_t>(640, 128)));
    r.processScanline();
    EXPECT_EQ(r.quietZoneCount(), 0u);
    // With no zones there is no candidate, so the very object passed in comes back, not a copy.
    EXPECT_EQ(r.bestResultConsideringLegalityAndOtherFactors(), input);
}

// An EAN-13 symbol has 30 bars, two in each of the three guards and two in each of the twelve
// digits, and so 60 edges. Any other count means the stretch is not one whole symbol, and strip
// widths measured from it would be meaningless.
TEST(BKBarcodeScanlineRecognizer, RetimesOnlyCandidatesWithExactlySixtyEdges)
{
    synthetic::FrameConditions c;
    c.modulePixels = 3;
    c.blurSigma = 0.8;
    BKBarcodeScanlineRecognizer r(rowResult(), lineOf(synthetic::drawLine(QStringLiteral("9780306406157"), c, 640)));
    r.calculateQuietZones();
    // Also protects the subtraction below, which would wrap around for a count of 0.
    ASSERT_GE(r.quietZoneCount(), 2u);
    const auto candidate = [&](std::uint64_t left, std::uint64_t right) {
        BKBarcodeResult::Ptr result = rowResult();
        // The range names zones by index: the location is the left zone, and location plus length
        // is the right one.
        result->setQuietZoneIndexRange({left, right - left});
        result->setState(BKBarcodeResultHasQuietZoneIndexRange);
        return result;
    };
    const BKBarcodeResult::Ptr whole = candidate(0, r.quietZoneCount() - 1);
    // Success both answers true and advances the state; the three widths should then match the 3
    // pixels per module that were drawn.
    EXPECT_TRUE(r.addRetimingInfoToResultIfBarcodeIsSharp(*whole));
    EXPECT_EQ(whole->state(), BKBarcodeResultHasRetimingInfo);
    EXPECT_NEAR(whole->retimingLeadingPixelsPerStrip(), 3.0, 0.25);
    EXPECT_NEAR(whole->retimingCenterPixelsPerStrip(), 3.0, 0.25);
    EXPECT_NEAR(whole->retimingTrailingPixelsPerStrip(), 3.0, 0.25);
    // Already decided: answered as it is.
    EXPECT_TRUE(r.addRetimingInfoToResultIfBarcodeIsSharp(*whole));
    // Half the symbol has fewer edges.
    const BKBarcodeResult::Ptr part = candidate(0, 1);
    EXPECT_FALSE(r.addRetimingInfoToResultIfBarcodeIsSharp(*part));
    // The state advances on refusal too, so a candidate is marked as decided even though retiming
    // stays off.
    EXPECT_EQ(part->state(), BKBarcodeResultHasRetimingInfo);
    EXPECT_FALSE(part->retimingEnabled());
}

// The pairs are 0 with 2, 0 with 1 and 1 with 2. The widest gap runs from 20 to 80, which is 60
// samples and below the 76 needed between zones, so no candidate gets past the retiming stage.
TEST(BKBarcodeScanlineRecognizer, ThreeZonesAreTriedWidestFirstForEachLeftZone)
{
    // Every pair is too narrow to hold bars, so every candidate ends alike and the first one tried stays best.
    BKBarcodeScanlineRecognizer r(rowResult(), lineOf(lightRuns(120, {{0, 20}, {40, 60}, {80, 100}})));
    r.processScanline();
    ASSERT_EQ(r.quietZoneCount(), 3u);
    EXPECT_EQ(r.bestResult()->state(), BKBarcodeResultHasRetimingInfo);
    // A tie does not displace the earlier result, so the surviving range shows which pair was
    // tried first: zone 0 with zone 2.
    EXPECT_EQ(r.bestResult()->quietZoneIndexRange(), (BKBarcodeRange{0, 2}));
    EXPECT_FALSE(r.bestLegalResult());
}

// Blurred as the templates are, and sharper than the narrowest of them.
TEST(BKBarcodeScanlineRecognizer, AClearCodeEndsWithItsLegalReadingWithinTheLimit)
{
    const std::pair<double, double> modulesAndBlurs[] = {{3, 1.5}, {2, 0}, {4, 0}, {4, 1.0}};
    for (const auto &[modulePixels, blurSigma] : modulesAndBlurs) {
        synthetic::FrameConditions conditions;
        conditions.modulePixels = modulePixels;
        conditions.blurSigma = blurSigma;
        BKBarcodeScanlineRecognizer r(rowResult(),
                                      lineOf(synthetic::drawLine(QStringLiteral("9780306406157"), conditions, 640)));
        r.processScanline();
        // The legal reading must exist before the chosen one is judged; otherwise the string check
        // would only report a symptom.
        ASSERT_TRUE(r.bestLegalResult()) << modulePixels << " px, blur " << blurSigma;
        const BKBarcodeResult::Ptr chosen = r.bestResultConsideringLegalityAndOtherFactors();
        EXPECT_EQ(chosen->possiblyInvalidEANString(), QStringLiteral("9780306406157"));
        // The same 0.45 above which the video state refuses a reading.
        EXPECT_LE(chosen->normalizedFullBarcodeBadness(), 0.45f) << modulePixels << " px, blur " << blurSigma;
    }
}

TEST(BKBarcodeBetweenTwoQuietZonesRecognizer, NeedsSeventySixSamplesBetweenTheZones)
{
    for (std::size_t gap : {75u, 76u}) {
        std::vector<std::uint8_t> bytes = lightRuns(300, {{0, 50}, {50 + gap, 300}});
        // Light stripes are two samples wide, too short to count as zones themselves.
        for (std::size_t i = 50; i < 50 + gap; i += 4)
            bytes[i] = bytes[i + 1] = 200; // bars between the zones
        // Darkens the first stripe again so that the left zone really ends at sample 50.
        bytes[50] = bytes[51] = 40;
        const auto line = lineOf(bytes);
        const BKBarcodeRange zones[] = {{0, 50}, {50 + gap, 250 - gap}};
        BKBarcodeResult::Ptr candidate = rowResult();
        candidate->setQuietZoneIndexRange({0, 1});
        candidate->setState(BKBarcodeResultHasRetimingInfo);
        BKBarcodeBetweenTwoQuietZonesRecognizer recognizer(candidate, line, zones, 2);
        // The search starts from the inner edges of the zones, 50 and 50 + gap, and may move
        // outwards as far as samples 0 and 299.
        EXPECT_EQ(recognizer.originalStartingPixel(), 50u);
        EXPECT_EQ(recognizer.originalEndingPixel(), 50 + gap);
        EXPECT_EQ(recognizer.minStartingPixel(), 0u);
        EXPECT_EQ(recognizer.maxEndingPixel(), 299u);
        EXPECT_EQ(bool(recognizer.resultWithLikelyBarcodeStartAndEndFromOriginals()), gap == 76) << gap;
    }
}

// A wiggle yields a changed copy, or null when the change would leave the allowed range. The
// tuning starts near the top contrast setting, and the edges start at 20 and 380 on a line of 400
// samples.
TEST(BKBarcodeBetweenTwoQuietZonesRecognizer, WigglesStayWithinTheLineAndTheContrastSettings)
{
    const auto line = lineOf(std::vector<std::uint8_t>(400, 128));
    const BKBarcodeRange zones[] = {{0, 40}, {360, 40}};
    BKBarcodeResult::Ptr result = rowResult();
    result->setQuietZoneIndexRange({0, 1});
    result->setBaseStartingPixel(20);
    result->setBaseEndingPixel(380);
    result->setContrastSettingIndex(8);
    result->setState(BKBarcodeResultHasContrastSetting);
    BKBarcodeBetweenTwoQuietZonesRecognizer recognizer(result, line, zones, 2);
    // Captures the result by reference, so the contrast index set to 0 further down is seen by
    // later calls.
    const auto wiggled = [&](BKBarcodeWiggle wiggle) { return recognizer.newResultByWigglingResult(*result, wiggle); };

    // Shifting the bottom also moves the contrast setting one step, up for a positive offset and
    // down for a negative one.
    EXPECT_EQ(wiggled(BKBarcodeWiggle::bottom(0.07f))->contrastSettingIndex(), 9u);
    EXPECT_FLOAT_EQ(wiggled(BKBarcodeWiggle::bottom(0.07f))->bottomOffset(), 0.07f);
    EXPECT_EQ(wiggled(BKBarcodeWiggle::bottom(-0.02f))->contrastSettingIndex(), 7u);
    EXPECT_EQ(wiggled(BKBarcodeWiggle::contrast(1))->contrastSettingIndex(), 9u);
    // 8 + 2 = 10 is past the last setting, so there is no result.
    EXPECT_FALSE(wiggled(BKBarcodeWiggle::contrast(2)));
    result->setContrastSettingIndex(0);
    // At index 0 a bottom wiggle stays at 0, whereas an explicit contrast step below 0 is refused.
    EXPECT_EQ(wiggled(BKBarcodeWiggle::bottom(-0.02f))->contrastSettingIndex(), 0u);
    EXPECT_FALSE(wiggled(BKBarcodeWiggle::contrast(-1)));

    EXPECT_FLOAT_EQ(wiggled(BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, -0.5f))->startingPixel(), 19.5f);
    // 20 - 21 falls before the line; 20 + 360 meets the end edge at 380. Both are refused.
    EXPECT_FALSE(wiggled(BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, -21)));
    EXPECT_FALSE(wiggled(BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, 360)));
    // 380 + 19 = 399 is the last sample and still allowed, while 399.5 is not.
    EXPECT_FLOAT_EQ(wiggled(BKBarcodeWiggle::edge(BKBarcodeWiggleEndEdge, 19))->endingPixel(), 399.0f);
    EXPECT_FALSE(wiggled(BKBarcodeWiggle::edge(BKBarcodeWiggleEndEdge, 19.5f)));
    EXPECT_FALSE(wiggled(BKBarcodeWiggle::edge(BKBarcodeWiggleEndEdge, -360)));
    // The original is never changed.
    EXPECT_EQ(result->edgeOffsets().start, 0.0f);
    EXPECT_EQ(result->bottomOffset(), 0.0f);
}
