/*
 * Turns one line of luminances into barcode readings. Light runs are found first, against one
 * threshold for the whole line or, when light lies on one side only, one that slides from left to
 * right; touching runs are then merged into zones. Pairs of zones become candidates, which are
 * measured for retiming, decoded by a BKBarcodeBetweenTwoQuietZonesRecognizer and compared for the
 * best and the best legal reading. A candidate names its zones by index, so calculateQuietZones
 * must run before its range can be used.
 */
#include "BKBarcodeScanlineRecognizer.h"

#include "BKBarcodeBetweenTwoQuietZonesRecognizer.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeScanlineBuffer.h"
#include "VectorDSP.h"

#include <QtCore/QVarLengthArray>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float MinimumContrast = 0.03125f;
// How far a guard's module width may stray from the symbol's average before retiming is refused.
constexpr float maximumGuardDeviation = 0.05f;

// Reads the sign bit itself, so -0.0 counts as negative, which a comparison with zero would miss.
bool signBit(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits >> 31;
}

// True only when b ranks above a, so on a tie the earlier reading is kept.
bool isAscending(const BKBarcodeResult &a, const BKBarcodeResult &b)
{
    return a.compare(b) == BKBarcodeComparison::Ascending;
}

} // namespace

BKBarcodeScanlineRecognizer::BKBarcodeScanlineRecognizer(const BKBarcodeResult::Ptr &inputResult,
                                                         LinePtr scanlineBuffer)
    : m_bestResult(inputResult), m_inputResult(inputResult), m_scanlineBuffer(std::move(scanlineBuffer))
{}

// Row and rotation must match those the result was read with, or a different line is decoded. The
// caller still has to run processScanline.
std::unique_ptr<BKBarcodeScanlineRecognizer> BKBarcodeScanlineRecognizer::scanlineRecognizerForRefiningResult(
    const BKBarcodeResult::Ptr &result, const barcode::PixelBuffer &pixelBuffer, bool pixelBufferIsRotated90Clockwise)
{
    auto line = std::make_shared<BKBarcodeScanlineBuffer>();
    line->loadPixelBuffer(&pixelBuffer, result->scanlineRow(), pixelBufferIsRotated90Clockwise);
    return std::make_unique<BKBarcodeScanlineRecognizer>(result, std::move(line));
}

// A sample extends the run when it is above the threshold and close to its neighbour. The sample
// that breaks a run starts the next one untested, so a step inside a light area leaves two runs
// that touch. Zones are appended at m_quietZoneCount, which the caller resets first.
template <class Threshold, class Step> void BKBarcodeScanlineRecognizer::scanRuns(Threshold threshold, Step stepLimit)
{
    const std::uint64_t count = m_scanlineBuffer->luminanceCount();
    const float *l = m_scanlineBuffer->luminances();
    std::uint64_t run = 1;
    for (std::uint64_t i = 1; i < count; ++i) {
        if (l[i] > threshold(i) && std::fabs(l[i] - l[i - 1]) <= stepLimit(i)) {
            ++run;
            continue;
        }
        if (run >= 5) {
            m_quietZones[m_quietZoneCount++] = {i - run, run};
            // Stopping here also keeps the append after the loop inside the array.
            if (m_quietZoneCount == MaximumQuietZoneCount)
                return;
        }
        run = 1;
    }
    if (run >= 5)
        m_quietZones[m_quietZoneCount++] = {count - run, run};
}

void BKBarcodeScanlineRecognizer::calculatePossiblyTouchingQuietZones()
{
    m_quietZoneCount = 0;
    const std::uint64_t count = m_scanlineBuffer->luminanceCount();
    if (count < 2)
        return;
    const float *l = m_scanlineBuffer->luminances();
    const std::uint64_t half = count / 2;

    // Measures the middle 30 percent: of 1000 samples, 350 to 649.
    const auto m = std::uint64_t(0.7f * float(count) * 0.5f);
    const std::uint64_t middleCount = count > 2 * m ? count - 2 * m : 1;
    const float mn = BK::vdsp::minv(l + std::min(m, count - 1), middleCount);
    const float mx = BK::vdsp::maxv(l + std::min(m, count - 1), middleCount);
    const float range = mx - mn;
    if (std::fabs(range) < MinimumContrast)
        return;
    // With a minimum of 0.2 and a maximum of 0.8, light means above 0.65 and neighbours may differ
    // by up to 0.03.
    const float threshold = mx - 0.25f * range;
    const float stepLimit = 0.05f * range;
    scanRuns([threshold](std::uint64_t) { return threshold; }, [stepLimit](std::uint64_t) { return stepLimit; });

    bool lightBefore = false;
    bool lightAfter = false;
    for (std::uint64_t z = 0; z < m_quietZoneCount; ++z) {
        lightBefore = lightBefore || m_quietZones[z].end() < half;
        lightAfter = lightAfter || m_quietZones[z].location > half;
    }
    if (lightBefore && lightAfter)
        return;

    // Light on one side only: the line may be lit unevenly, so the threshold follows the two halves.
    m_quietZoneCount = 0;
    // The middle 30 percent of each half: for 1000 samples m2 is 174, giving 152 samples from 174
    // and 152 from 674.
    const auto m2 = std::uint64_t(double(count) * double(0.7f) * 0.25);
    const auto stats = [l](std::uint64_t from, std::int64_t length, float &max, float &range) {
        const auto n = std::size_t(std::max<std::int64_t>(length, 1));
        max = BK::vdsp::maxv(l + from, n);
        range = max - BK::vdsp::minv(l + from, n);
    };
    float maxLeft, rangeLeft, maxRight, rangeRight;
    stats(std::min(m2, count - 1), std::int64_t(half) - 2 * std::int64_t(m2), maxLeft, rangeLeft);
    stats(std::min(half + m2, count - 1), std::int64_t(count - half) - 2 * std::int64_t(m2), maxRight, rangeRight);
    if (std::fabs(rangeRight) < MinimumContrast && std::fabs(rangeLeft) < MinimumContrast)
        return;
    const float last = float(count - 1);
    const float thresholdLeft = maxLeft - 0.25f * rangeLeft;
    const float thresholdRight = maxRight - 0.25f * rangeRight;
    scanRuns(
        [=](std::uint64_t i) {
            // With 0.4 on the left and 0.8 on the right, the threshold a quarter of the way along
            // is 0.5.
            const float t = float(i) / last;
            return thresholdRight * t + thresholdLeft * (1 - t);
        },
        [=](std::uint64_t i) {
            const float t = float(i) / last;
            return 0.05f * rangeRight * t + 0.05f * rangeLeft * (1 - t);
        });
}

void BKBarcodeScanlineRecognizer::calculateQuietZones()
{
    calculatePossiblyTouchingQuietZones();
    std::array<BKBarcodeRange, MaximumQuietZoneCount> merged{};
    std::uint64_t mergedCount = 0;
    for (std::uint64_t z = 0; z < m_quietZoneCount; ++z) {
        // Runs {10, 6} and {16, 8} become {10, 14}, so a small brightness step does not split a
        // margin. This relies on scanRuns delivering runs in ascending order.
        if (mergedCount > 0 && m_quietZones[z].location == merged[mergedCount - 1].end())
            merged[mergedCount - 1].length += m_quietZones[z].length;
        else
            merged[mergedCount++] = m_quietZones[z];
    }
    if (mergedCount < m_quietZoneCount) {
        m_quietZones = merged;
        m_quietZoneCount = mergedCount;
    }
}

bool BKBarcodeScanlineRecognizer::addRetimingInfoToResultIfBarcodeIsSharp(BKBarcodeResult &result) const
{
    // Refusals are stored with the state too, so a second call returns the first answer without
    // measuring again.
    if (result.state() >= BKBarcodeResultHasRetimingInfo)
        return result.retimingEnabled();
    const auto refuse = [&result] {
        result.setRetimingEnabled(false);
        result.setState(BKBarcodeResultHasRetimingInfo);
        return false;
    };
    const BKBarcodeRange zones = result.quietZoneIndexRange();
    // The first test keeps the subtraction in the second from wrapping.
    if (zones.location >= m_quietZoneCount || zones.length >= m_quietZoneCount - zones.location)
        return refuse();
    const std::uint64_t start = m_quietZones[zones.location].end();
    const std::uint64_t rightZone = m_quietZones[zones.location + zones.length].location;
    // Fewer than 95 samples cannot show 95 modules. The test also keeps span from wrapping.
    if (rightZone <= start + 94)
        return refuse();
    const std::uint64_t span = rightZone - start;
    const float *l = m_scanlineBuffer->luminances() + start;
    const std::uint64_t third = span / 3;
    const std::uint64_t sixth = span / 6;
    float levels[3];
    float places[3];
    for (int k = 0; k < 3; ++k) {
        const float *part = l + k * third;
        // Midway between the darkest and brightest sample of each third, placed at its centre: a
        // span of 300 puts the levels at 50, 150 and 250. Interpolating between them follows
        // uneven light.
        levels[k] = (BK::vdsp::maxv(part, third) + BK::vdsp::minv(part, third)) * 0.5f;
        places[k] = float(sixth + k * third);
    }
    // Every element is written below, so the storage is left uninitialised; a webcam line fits on the stack.
    QVarLengthArray<float, 1024> d{};
    d.resize(qsizetype(span));
    BK::vdsp::vgenp(levels, places, d.data(), span, 3);
    BK::vdsp::vsub(l, d.data(), d.data(), span);
    std::size_t lastCrossing = 0;
    // Looking for up to 61 crossings tells a line with too many edges from one with exactly 60.
    if (BK::vdsp::nzcros(d.data(), 61, &lastCrossing, span) != 60)
        return refuse();

    float crossings[61];
    std::uint64_t index = 0;
    for (int c = 1; c <= 60; ++c) {
        const bool startSign = signBit(d[index]);
        std::uint64_t i = index + 1;
        // This walk has no bound of its own; it relies on the 60 sign changes counted above.
        while (signBit(d[i]) == startSign)
            ++i;
        // Values of 0.3 and -0.1 add 0.75; the fraction is the same if both signs are swapped.
        // Only differences between crossings are used below, so an offset common to all edges
        // drops out.
        crossings[c] = float(i) + d[i - 1] / (d[i - 1] - d[i]);
        index = i;
    }
    // Bar, space, bar makes four edges and three modules. The leading guard has edges 1 to 4, the
    // left digits 5 to 28, the center guard's bars 29 to 32, the right digits 33 to 56 and the
    // trailing guard 57 to 60.
    const float leading = (crossings[4] - crossings[1]) / 3.0f;
    const float center = (crossings[32] - crossings[29]) / 3.0f;
    const float trailing = (crossings[60] - crossings[57]) / 3.0f;
    // Through a blur of half a module the mid-level thresholds misplace the narrow guard bars' edges; guards that
    // disagree with the symbol's own width (95 modules between its outer edges) would sample half of it out of
    // step, so the plain sampling is kept then.
    const float moduleWidth = (crossings[60] - crossings[1]) / 95.0f;
    // At 3 pixels per module, each guard must measure between 2.85 and 3.15.
    for (const float guard : {leading, center, trailing})
        if (std::abs(guard - moduleWidth) > maximumGuardDeviation * moduleWidth)
            return refuse();
    result.setRetimingLeadingPixelsPerStrip(leading);
    result.setRetimingCenterPixelsPerStrip(center);
    result.setRetimingTrailingPixelsPerStrip(trailing);
    result.setRetimingEnabled(true);
    result.setState(BKBarcodeResultHasRetimingInfo);
    return true;
}

void BKBarcodeScanlineRecognizer::processScanline()
{
    m_bestResult = m_inputResult;
    m_bestLegalResult = nullptr;
    calculateQuietZones();
    if (m_quietZoneCount < 2)
        return;
    const float acceptDuringWiggling = m_inputResult->constants()->acceptDuringWigglingNormalizedBadness();

    const auto tryCandidate = [&](const BKBarcodeResult::Ptr &candidate) {
        if (candidate->state() <= BKBarcodeResultHasQuietZoneIndexRange)
            addRetimingInfoToResultIfBarcodeIsSharp(*candidate);
        BKBarcodeBetweenTwoQuietZonesRecognizer recognizer(candidate, m_scanlineBuffer, m_quietZones.data(),
                                                           m_quietZoneCount);
        recognizer.processSubrange();
        if (recognizer.bestResult() && isAscending(*m_bestResult, *recognizer.bestResult()))
            m_bestResult = recognizer.bestResult();
        if (recognizer.bestLegalResult() &&
            (!m_bestLegalResult || isAscending(*m_bestLegalResult, *recognizer.bestLegalResult())))
            m_bestLegalResult = recognizer.bestLegalResult();
        // A legal reading this good ends the search.
        return m_bestLegalResult && acceptDuringWiggling >= m_bestLegalResult->normalizedFullBarcodeBadness();
    };

    // A result that already names its zones is only refined: that one pair is tried, on a copy,
    // because the candidate gets changed.
    if (m_inputResult->state() >= BKBarcodeResultHasQuietZoneIndexRange) {
        tryCandidate(m_inputResult->copy());
        return;
    }
    for (std::uint64_t i = 0; i + 1 < m_quietZoneCount; ++i) {
        // Four zones are tried as 0-3, 0-2, 0-1, 1-3, 1-2, 2-3: widest first for each left zone.
        for (std::uint64_t j = m_quietZoneCount - 1; j > i; --j) {
            BKBarcodeResult::Ptr candidate = m_inputResult->copy();
            candidate->setQuietZoneIndexRange({i, j - i});
            candidate->setState(BKBarcodeResultHasQuietZoneIndexRange);
            if (tryCandidate(candidate))
                return;
        }
    }
}

BKBarcodeResult::Ptr BKBarcodeScanlineRecognizer::bestResultConsideringLegalityAndOtherFactors() const
{
    const BKBarcodeResult::Ptr &best = m_bestResult;
    const BKBarcodeResult::Ptr &legal = m_bestLegalResult;
    if (!legal || !best)
        return best ? best : legal;
    if (best->state() > legal->state())
        return best;
    if (legal->state() <= BKBarcodeResultHasContrastSetting)
        return best;
    if (best->state() < legal->state())
        return legal;
    if (legal->normalizedFullBarcodeBadness() > 0.9f)
        return best;
    // Both states are equal here. A legal badness of 0.50 still wins against a best of 0.42, but
    // loses against 0.35.
    return double(legal->normalizedFullBarcodeBadness()) - 0.1 <= double(best->normalizedFullBarcodeBadness()) ? legal
                                                                                                               : best;
}
