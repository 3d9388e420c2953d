/*
 * Searches the stretch between two quiet zones of a scanline for an EAN barcode. The constructor
 * turns the zone indices into pixel limits, and processSubrange() then estimates the outer bars,
 * shifts the edges to the lowest edge badness, decodes, and retries with small changes of
 * contrast, bottom offset, edges and blur. Steps already settled by the input result's state are
 * left out, which relies on the numeric order of the states. The outcome is kept twice, as the
 * best result and as the best legal one, since the best need not be legal.
 */
#include "BKBarcodeBetweenTwoQuietZonesRecognizer.h"

#include "BKBarcodeConstants.h"
#include "BKBarcodeNormalizedSpaceRecognizer.h"
#include "BKBarcodeScanlineBuffer.h"
#include "VectorDSP.h"

#include <cmath>
#include <limits>

namespace {

constexpr float Infinity = std::numeric_limits<float>::infinity();

// Read by the callers as "b is better than a"; equal results don't pass, so the earlier one is
// kept.
bool isAscending(const BKBarcodeResult &a, const BKBarcodeResult &b)
{
    return a.compare(b) == BKBarcodeComparison::Ascending;
}

// Half a model sample in pixels, at most one pixel.
float halfSampleInPixels(const BKBarcodeResult &result)
{
    // A range of 315 pixels gives 0.5, and from 630 pixels on the cap of 1 holds.
    return std::min((result.baseEndingPixel() - result.baseStartingPixel()) / 315.0f * 0.5f, 1.0f);
}

} // namespace

// The index range names the left zone by its location and the right one by location plus length.
// With location 1 and length 1, the barcode is expected between zones 1 and 2, while the end of
// zone 0 and the start of zone 3 bound how far the pixel range may later be widened.
BKBarcodeBetweenTwoQuietZonesRecognizer::BKBarcodeBetweenTwoQuietZonesRecognizer(const BKBarcodeResult::Ptr &result,
                                                                                 LinePtr scanlineBuffer,
                                                                                 const BKBarcodeRange *quietZones,
                                                                                 std::uint64_t quietZoneCount)
    : m_inputResult(result), m_scanlineBuffer(std::move(scanlineBuffer))
{
    const BKBarcodeRange zones = result->quietZoneIndexRange();
    const std::uint64_t count = m_scanlineBuffer ? m_scanlineBuffer->luminanceCount() : 0;
    // A zone range that does not name two zones leaves no stretch to search.
    if (!quietZones || zones.location >= quietZoneCount || zones.length >= quietZoneCount - zones.location)
        return;
    const std::uint64_t right = zones.location + zones.length;
    m_originalStartingPixel = quietZones[zones.location].end();
    m_originalEndingPixel = quietZones[right].location;
    m_minStartingPixel = zones.location == 0 ? 0 : quietZones[zones.location - 1].end();
    m_maxEndingPixel = right + 1 < quietZoneCount ? quietZones[right + 1].location : (count ? count - 1 : 0);
}

// Finds the first dark sample from either side and puts a margin of about five modules around
// them. An EAN-13 symbol is 95 modules wide, so a stretch from 100 to 290 gives a module of 2
// pixels, a margin q of 10 and a third of 63. Null when the stretch is under 76 pixels, reaches
// past the buffer, or shows no dark sample near one of its ends.
BKBarcodeResult::Ptr BKBarcodeBetweenTwoQuietZonesRecognizer::resultWithLikelyBarcodeStartAndEndFromOriginals() const
{
    const auto start = std::int64_t(m_originalStartingPixel);
    const auto end = std::int64_t(m_originalEndingPixel);
    const std::int64_t span = end - start;
    const auto count = std::int64_t(m_scanlineBuffer->luminanceCount());
    if (span < 76 || end >= count)
        return nullptr;
    const float *l = m_scanlineBuffer->luminances();
    const float module = float(span) / 95.0f;
    const auto q = std::int64_t(5.0f * module);
    const std::int64_t third = span / 3;

    // Lies three eighths of the way down from the brightest to the darkest sample: 0.2 and 1.0
    // give 0.7. Taking it from the outer third of each side lets the two sides differ in lighting.
    const auto threshold = [l](std::int64_t from, std::int64_t to) {
        const float mn = BK::vdsp::minv(l + from, std::size_t(to - from));
        const float mx = BK::vdsp::maxv(l + from, std::size_t(to - from));
        return mx - 0.375f * (mx - mn);
    };

    const std::int64_t lo = float(start) <= module ? 0 : start - std::int64_t(module);
    const float thresholdLeft = threshold(lo, start + third);
    std::int64_t i = start < q ? 0 : start - q;
    const std::int64_t limit = std::min(start + q + 1, end);
    // The scan starts up to q pixels outside the stretch, perhaps on the flank of something dark;
    // climbing to the first peak keeps that from being taken for the first bar. Since limit is at
    // most end, and end is inside the buffer, l[i + 1] can be read.
    while (i < limit && l[i] < l[i + 1])
        ++i;
    while (i < limit && l[i] >= thresholdLeft)
        ++i;
    if (i >= limit)
        return nullptr;
    // Steps back to the sample before the first dark one, unless that would pass the left limit.
    if (std::int64_t(m_minStartingPixel) < i)
        --i;

    const std::int64_t hi = std::min(end + q, count - 1);
    if (hi <= end - third)
        return nullptr;
    const float thresholdRight = threshold(end - third, hi);
    // The right scan may not go below the left edge just found, so the two edges can't cross.
    const std::int64_t low = std::max(end - q - 1, i);
    std::int64_t j = hi;
    while (j > low && l[j] < l[j - 1])
        --j;
    while (j > low && l[j] >= thresholdRight)
        --j;
    if (j <= low)
        return nullptr;

    BKBarcodeResult::Ptr result = m_inputResult->copy();
    const auto minStart = std::int64_t(m_minStartingPixel);
    // With q = 10, i = 99 and j = 289 the range becomes 89 to 300, unless a neighbouring zone is
    // nearer. The extra 1 on the right matches the step back made on the left.
    result->setBaseStartingPixel(float(i < q ? minStart : std::max(i - q, minStart)));
    result->setBaseEndingPixel(float(std::min(j + q + 1, std::int64_t(m_maxEndingPixel))));
    result->setState(BKBarcodeResultHasPixelRange);
    return result;
}

// Applies one change to a copy and leaves the given result as it was. Null means the change would
// leave the permitted range, which callers take as the end of that direction. Edge changes add to
// the offsets and don't touch the base pixels, so the total shift can be measured against a limit.
BKBarcodeResult::Ptr
BKBarcodeBetweenTwoQuietZonesRecognizer::newResultByWigglingResult(const BKBarcodeResult &result,
                                                                   const BKBarcodeWiggle &wiggle) const
{
    const BKBarcodeEdgeOffsets offsets = result.edgeOffsets();
    switch (wiggle.kind) {
    case BKBarcodeWiggleStartEdge: {
        const float start = offsets.start + wiggle.amount;
        if (result.baseStartingPixel() + start < 0 || result.baseStartingPixel() + start >= result.endingPixel())
            return nullptr;
        BKBarcodeResult::Ptr copy = result.copy();
        copy->setEdgeOffsets({start, offsets.end});
        return copy;
    }
    case BKBarcodeWiggleEndEdge: {
        const float end = offsets.end + wiggle.amount;
        if (result.startingPixel() >= result.baseEndingPixel() + end ||
            result.baseEndingPixel() + end > float(m_scanlineBuffer->luminanceCount()) - 1)
            return nullptr;
        BKBarcodeResult::Ptr copy = result.copy();
        copy->setEdgeOffsets({offsets.start, end});
        return copy;
    }
    case BKBarcodeWiggleContrastIndex: {
        const std::int64_t index = std::int64_t(result.contrastSettingIndex()) + wiggle.step;
        // An index above 9 can't be stepped; from 0 a step of -1 gives null, as does +1 from 9.
        if (result.contrastSettingIndex() > 9 || index < 0 || index > 9)
            return nullptr;
        BKBarcodeResult::Ptr copy = result.copy();
        copy->setContrastSettingIndex(std::uint64_t(index));
        return copy;
    }
    case BKBarcodeWiggleBottomOffset: {
        BKBarcodeResult::Ptr copy = result.copy();
        copy->setBottomOffset(result.bottomOffset() + wiggle.amount);
        const float current = result.contrastSettingIndex() > 9 ? 0.0f : float(result.contrastSettingIndex());
        // The contrast index moves along with the bottom offset: 0.07 × 35 rounds to 2 steps, 0.02
        // to 1 and -0.02 to -1. The sum is clamped to 0 to 9, and the offset itself is bounded by
        // the caller.
        const auto index = std::int64_t(std::rint(wiggle.amount * 35.0f) + current);
        copy->setContrastSettingIndex(std::uint64_t(std::clamp<std::int64_t>(index, 0, 9)));
        return copy;
    }
    default:
        return result.copy();
    }
}

// Greedy descent: an edge is moved by half a sample for as long as the badness doesn't rise, and
// the last accepted result becomes the base for the next move. Without a normalized buffer the
// answer is null and the badness infinite.
BKBarcodeResult::Ptr
BKBarcodeBetweenTwoQuietZonesRecognizer::resultByMinimizingEdgeBadnessOfResult(const BKBarcodeResult::Ptr &result,
                                                                               float *edgeBadness) const
{
    BKBarcodeNormalizedSpaceRecognizer recognizer(m_scanlineBuffer, result);
    if (!recognizer.normalizedBuffer()) {
        if (edgeBadness)
            *edgeBadness = Infinity;
        return nullptr;
    }
    float best = recognizer.normalizedEdgeBadnessOfResult();
    BKBarcodeResult::Ptr current = recognizer.result();
    const float m = halfSampleInPixels(*result);
    const float limit = result->constants()->maximumEdgeWiggleMultiplier() * m;
    // The start edge gets a second turn because moving the end edge may have made a further shift
    // worthwhile.
    const BKBarcodeWiggle wiggles[] = {
        BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, -m), BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, m),
        BKBarcodeWiggle::edge(BKBarcodeWiggleEndEdge, -m),   BKBarcodeWiggle::edge(BKBarcodeWiggleEndEdge, m),
        BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, -m), BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, m),
    };
    bool moved = false;
    int previousKind = -1;
    for (const BKBarcodeWiggle &wiggle : wiggles) {
        // The opposite move of one that helped cannot help too.
        if (wiggle.kind == previousKind && moved) {
            moved = false;
            continue;
        }
        previousKind = wiggle.kind;
        moved = false;
        BKBarcodeResult::Ptr changed = newResultByWigglingResult(*current, wiggle);
        if (!changed)
            continue;
        recognizer.setScanlineBuffer(m_scanlineBuffer, changed);
        if (std::fabs(changed->edgeOffsets().start) > limit)
            continue;
        for (;;) {
            if (std::fabs(changed->edgeOffsets().end) > limit)
                break;
            const float badness = recognizer.normalizedEdgeBadnessOfResult();
            // Equal badness is accepted, so a flat stretch is crossed until the value rises or the
            // offset limit is reached; the negated form also stops on NaN.
            if (!(badness <= best))
                break;
            best = badness;
            current = recognizer.result();
            moved = true;
            changed = newResultByWigglingResult(*current, wiggle);
            if (!changed)
                break;
            recognizer.setScanlineBuffer(m_scanlineBuffer, changed);
            if (std::fabs(changed->edgeOffsets().start) > limit)
                break;
        }
    }
    if (edgeBadness)
        *edgeBadness = best;
    return current;
}

// Leaves its answer in m_bestResult and m_bestLegalResult; the latter stays null when no decode
// was a legal EAN. If the outer bars can't be found, the input result itself remains the best.
void BKBarcodeBetweenTwoQuietZonesRecognizer::processSubrange()
{
    const BKBarcodeConstants &constants = *m_inputResult->constants();
    const int inputState = m_inputResult->state();
    const float acceptDuringWiggling = constants.acceptDuringWigglingNormalizedBadness();
    m_bestResult = m_inputResult;
    m_bestLegalResult = nullptr;

    // The later tests use inputState, not the state of `ranged`: the estimate marks itself as
    // having a pixel range, and going by that would lock the edges that are still to be adjusted.
    const BKBarcodeResult::Ptr ranged =
        inputState < BKBarcodeResultHasPixelRange ? resultWithLikelyBarcodeStartAndEndFromOriginals() : m_inputResult;
    if (!ranged)
        return;
    if (QVariantMap *info = ranged->supplementalInfo()) {
        BKBarcodeNormalizedSpaceRecognizer measure(m_scanlineBuffer, ranged);
        info->insert(QStringLiteral("normalizedEdgeBadnessBeforeMinimizing"), measure.normalizedEdgeBadnessOfResult());
    }

    BKBarcodeResult::Ptr fitted = ranged;
    if (inputState <= BKBarcodeResultHasRetimingInfo) {
        float edgeBadness = Infinity;
        fitted = resultByMinimizingEdgeBadnessOfResult(ranged, &edgeBadness);
        // Edges that fit too badly end the search before any decoding; the negated comparison
        // rejects NaN as well.
        if (!(edgeBadness <= constants.maximumNormalizedEdgeBadness())) {
            m_bestResult = fitted;
            return;
        }
    }

    BKBarcodeNormalizedSpaceRecognizer recognizer(m_scanlineBuffer, fitted);
    if (inputState >= BKBarcodeResultHasPixelRange && m_inputResult->supplementalInfo())
        recognizer.normalizedEdgeBadnessOfResult();
    recognizer.findBarcode();
    m_bestResult = recognizer.result();
    if (m_bestResult->isLegalEAN())
        m_bestLegalResult = m_bestResult;
    // A decode this poor isn't worth refining, though a legal one has already been recorded above.
    if (m_bestResult->normalizedFullBarcodeBadness() > 1.5f)
        return;

    const float m = halfSampleInPixels(*ranged);
    // The limit applies to the whole offset from the base pixels, so shifts already made while
    // minimizing the edge badness use up part of it.
    const float limit = constants.maximumEdgeWiggleMultiplier() * m;
    // Contrast +1 comes again after the bottom change, which shifts the contrast index itself, and
    // the start edge again after the end edge.
    const BKBarcodeWiggle wiggles[] = {
        BKBarcodeWiggle::contrast(-1),
        BKBarcodeWiggle::contrast(1),
        BKBarcodeWiggle::bottom(0.07f),
        BKBarcodeWiggle::contrast(1),
        BKBarcodeWiggle::bottom(0.02f),
        BKBarcodeWiggle::bottom(-0.02f),
        BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, -m),
        BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, m),
        BKBarcodeWiggle::edge(BKBarcodeWiggleEndEdge, -m),
        BKBarcodeWiggle::edge(BKBarcodeWiggleEndEdge, m),
        BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, -m),
        BKBarcodeWiggle::edge(BKBarcodeWiggleStartEdge, m),
    };

    // First the kernel as it is, then blur changed one way, then the other. A blur kernel fixed by
    // the input leaves just the first.
    const int directions[] = {0, 1, -1};
    for (int direction : directions) {
        if (direction != 0 && inputState >= BKBarcodeResultHasBlurKernel)
            break;
        BKBarcodeBlurKernelPtr kernel =
            constants.blurKernelByAdjustingBlurOfKernel(m_bestResult->blurKernel(), direction);
        // A changed blur gets a second step in the same direction if the first improved something;
        // a null kernel ends the direction.
        for (int pass = 0; kernel && pass < 2; ++pass) {
            BKBarcodeResult::Ptr working = m_bestResult->copy();
            working->setBlurKernel(kernel);
            BKBarcodeResult::Ptr legal;
            bool moved = false;
            int previousKind = -1;
            for (const BKBarcodeWiggle &wiggle : wiggles) {
                if (inputState >= BKBarcodeResultHasPixelRange && wiggle.movesEdge())
                    continue;
                if (inputState >= BKBarcodeResultHasContrastSetting && !wiggle.movesEdge())
                    continue;
                // A change that helped makes its opposite pointless, so the next entry of the same
                // kind is skipped: after a useful contrast -1, the +1 right behind it isn't tried.
                if (wiggle.kind == previousKind && moved) {
                    moved = false;
                    continue;
                }
                previousKind = wiggle.kind;
                moved = false;
                BKBarcodeResult::Ptr changed = newResultByWigglingResult(*working, wiggle);
                while (changed) {
                    changed->setState(BKBarcodeResultHasContrastSetting);
                    recognizer.setScanlineBuffer(m_scanlineBuffer, changed);
                    if (wiggle.movesEdge() && (std::fabs(changed->edgeOffsets().start) > limit ||
                                               std::fabs(changed->edgeOffsets().end) > limit))
                        break;
                    if (wiggle.kind == BKBarcodeWiggleBottomOffset && std::fabs(double(changed->bottomOffset())) > 0.3)
                        break;
                    recognizer.findBarcode();
                    const BKBarcodeResult::Ptr &decoded = recognizer.result();
                    const bool better = isAscending(*working, *decoded);
                    // Legal results are compared among themselves, so a legal decode is kept even
                    // when an illegal one scores better.
                    const bool newLegal = decoded->isLegalEAN() && (!legal || isAscending(*legal, *decoded));
                    if (better)
                        working = decoded;
                    if (newLegal) {
                        legal = decoded;
                        if (acceptDuringWiggling >= decoded->normalizedFullBarcodeBadness()) {
                            moved = true;
                            // Leaves this change, not the whole list: the remaining ones still run
                            // and may find a better legal result.
                            break;
                        }
                    }
                    if (!better && !newLegal)
                        break;
                    // Repeats the same change from the improved result. If just the legal result
                    // improved, `working` is where it was, so the same candidate is built again
                    // and, no longer being an improvement, ends the loop.
                    changed = newResultByWigglingResult(*working, wiggle);
                    moved = true;
                }
            }

            bool changedBest = false;
            bool changedLegal = false;
            if (isAscending(*m_bestResult, *working)) {
                m_bestResult = working;
                changedBest = true;
            }
            if (legal && (!m_bestLegalResult || isAscending(*m_bestLegalResult, *legal))) {
                m_bestLegalResult = legal;
                changedLegal = true;
            }
            // The unchanged kernel needs one pass, as a second would adjust by 0. Otherwise the
            // second step is dropped when nothing improved or a new legal result is already good
            // enough.
            if (direction == 0 || (!changedBest && !changedLegal) ||
                (changedLegal && m_bestLegalResult->normalizedFullBarcodeBadness() <= acceptDuringWiggling))
                break;
            kernel = constants.blurKernelByAdjustingBlurOfKernel(kernel, direction);
        }
        // A good enough legal result spares the remaining blur directions; even one from the first
        // decode is checked here, after the pass with the unchanged kernel.
        if (m_bestLegalResult && m_bestLegalResult->normalizedFullBarcodeBadness() <= acceptDuringWiggling)
            return;
    }
}
