/*
 * Reads the twelve digits of a barcode by matching a normalized stretch of scanline against
 * blurred digit templates. Setting a line loads the samples and copies the input result; decoding
 * then completes that copy with a blur kernel and contrast setting where it lacks them and decides
 * the digits one position at a time. Each decision uses the neighbours and parities already
 * decided, so the order of positions affects the outcome. An illegal reading gets one repair
 * attempt at its least certain digit, and a legal one may be scored again on softened samples.
 * Without loaded samples there is nothing to decode or compare.
 */
#include "BKBarcodeNormalizedSpaceRecognizer.h"

#include "BKBarcodeConstants.h"
#include "BKBarcodeDigitTemplates.h"
#include "BKBarcodeNormalizedBuffer.h"
#include "BKBarcodeScanlineBuffer.h"
#include "VectorDSP.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float Infinity = std::numeric_limits<float>::infinity();
constexpr int N = BKBarcodeNormalizedBuffer::SampleCount;
constexpr int Window = BKBarcodeDigitTemplates::WindowSamples;

// The odd positions first, the even ones with both neighbours known, then the outer odd ones again.
constexpr int DecisionOrder[] = {1, 3, 5, 7, 9, 11, 0, 2, 4, 6, 8, 10, 1, 11};

// Value 7 is shown as 7 and a backslash for parity 0, as 7/ for any other parity, and an undecided
// digit as x.
QString digitText(BKBarcodeEncodedDigit digit)
{
    if (!digit.isDecided())
        return QStringLiteral("x.");
    return QStringLiteral("%1%2")
        .arg(digit.digitValue)
        .arg(digit.parityValue != 0 ? QLatin1Char('/') : QLatin1Char('\\'));
}

// One position left at infinite badness makes the whole sum infinite.
float sumOfDigitBadness(const BKBarcodeResult &result)
{
    float sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += std::fabs(result.badnessPerDigit()[i]);
    return sum;
}

} // namespace

BKBarcodeNormalizedSpaceRecognizer::BKBarcodeNormalizedSpaceRecognizer(LinePtr scanlineBuffer,
                                                                       const BKBarcodeResult::Ptr &result)
{
    setScanlineBuffer(std::move(scanlineBuffer), result);
}

BKBarcodeNormalizedSpaceRecognizer::~BKBarcodeNormalizedSpaceRecognizer() = default;

// The input result must not be null. Samples are kept when neither the line nor the values used
// for sampling changed, so repeated calls for one candidate stay cheap.
void BKBarcodeNormalizedSpaceRecognizer::setScanlineBuffer(LinePtr scanlineBuffer,
                                                           const BKBarcodeResult::Ptr &inputResult)
{
    // A buffer made here holds nothing yet, so it is loaded whatever the previous input was.
    bool load = false;
    if (!m_normalizedBuffer) {
        m_normalizedBuffer = std::make_unique<BKBarcodeNormalizedBuffer>();
        load = true;
    }
    if (load || scanlineBuffer != m_scanlineBuffer ||
        BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(m_inputResult.get(), *inputResult)) {
        // A failed load drops the buffer, so samples of an earlier line cannot be decoded for this
        // one, and the next call makes and loads a new buffer.
        if (!scanlineBuffer || !m_normalizedBuffer->loadResult(*inputResult, *scanlineBuffer))
            m_normalizedBuffer.reset();
        m_softenedDigits.reset(); // softened again for the new samples when a reading asks
    }
    // Stored only now, because the check above needs the previous input and line.
    m_inputResult = inputResult;
    m_scanlineBuffer = std::move(scanlineBuffer);
    // Decoding writes to this copy and leaves the caller's result as it was.
    m_result = inputResult->copy();
}

// Scores how well the guards and quiet zones fit before any digit is read; lower is better. It
// gives infinity when there are no samples or no reference to compare with, so such a candidate
// ranks last.
float BKBarcodeNormalizedSpaceRecognizer::normalizedEdgeBadnessOfResult()
{
    const BKBarcodeConstants &constants = *m_inputResult->constants();
    const BKBarcodeBlurKernelPtr kernel = constants.blurKernelForEdgeComparison();
    const BKBarcodeNormalizedBuffer *reference = constants.normalizedBufferForEdgeComparison();
    if (!m_normalizedBuffer || !kernel || !reference)
        return Infinity;
    const float *ref = reference->normalizedLuminances();
    const float *observed = m_normalizedBuffer->normalizedLuminances();
    const int extent = int(kernel->kernelExtent());
    // The first 27 samples, nine modules, are the same for every code: quiet zone, guard and the
    // first module of the first digit; the far end mirrors this. The blur carries unknown digit
    // modules up to extent samples inwards, so those are left out: extent 6 compares 21 samples at
    // each end.
    const int ends = 27 - extent;
    float sum = 0;
    for (int i = 0; i < ends; ++i)
        sum += std::fabs(ref[i] - observed[i]) + std::fabs(ref[N - 1 - i] - observed[N - 1 - i]);
    const int centre = std::max(21 - 2 * extent, 6);
    for (int k = 150 - centre / 2, end = k + centre; k < end; ++k)
        sum += std::fabs(ref[k] - observed[k]);
    // Sharpness is a mean square, so its root is on the scale of sample differences; dividing by
    // it keeps a sharp line's larger differences from counting fully against it.
    const float badness = kernel->normalizeBadness(sum / std::sqrt(m_normalizedBuffer->sharpness()));
    if (QVariantMap *info = m_result->supplementalInfo())
        info->insert(QStringLiteral("normalizedEdgeBadness"), badness);
    return badness;
}

// The returned pointer is owned by this object, and its samples are overwritten when a reading
// with other digits is softened. Null means there is nothing loaded or the line needs no
// softening.
const BKBarcodeNormalizedBuffer *BKBarcodeNormalizedSpaceRecognizer::softenedBuffer(const BKBarcodeResult &reading)
{
    if (!m_normalizedBuffer)
        return nullptr;
    const BKBarcodeConstants &constants = *m_inputResult->constants();
    const BKBarcodeBlurKernelPtr narrowest =
        constants.blurKernelWithExtent(std::int64_t(*constants.allowedBlurKernelExtents().begin()));
    BKBarcodeEncodedDigits digits;
    std::copy(reading.digits(), reading.digits() + 12, digits.begin());
    // The digits are the key of the cache. An empty key differs from any digits, which is how
    // setScanlineBuffer forces the work to be done again.
    if (m_softenedDigits != digits) {
        if (!m_softenedBuffer)
            m_softenedBuffer = std::make_unique<BKBarcodeNormalizedBuffer>();
        m_softenedDigits = digits;
        // A line sharper than the kernel needs less blur than the kernel's own; a Gaussian of the kernel's shape
        // would need at most that, the margin is for the shapes differing.
        m_hasSoftenedBuffer = m_normalizedBuffer->softenIntoBuffer(
            *m_softenedBuffer, BKBarcodeNormalizedBuffer::sharpnessOfBlurredBarcode(digits, *narrowest),
            1.25f * narrowest->standardDeviation());
    }
    return m_hasSoftenedBuffer ? m_softenedBuffer.get() : nullptr;
}

// Picks up at the stage the result has reached: a kernel or contrast setting that came with the
// input is kept, and missing ones are chosen here. The digits are always decided afresh.
void BKBarcodeNormalizedSpaceRecognizer::findBarcode()
{
    BKBarcodeResult &r = *m_result;
    const BKBarcodeConstants &constants = *m_inputResult->constants();
    if (!m_normalizedBuffer)
        return; // nothing sampled to decode
    if (r.state() <= BKBarcodeResultHasPixelRange) {
        if (QVariantMap *info = r.supplementalInfo())
            info->insert(QStringLiteral("sharpness"), m_normalizedBuffer->sharpness());
        // The state set next also satisfies the following test, so a result with just a pixel
        // range gets its contrast setting in the same call.
        r.setBlurKernel(constants.initialBlurKernelForSharpness(m_normalizedBuffer->sharpness()));
        r.setState(BKBarcodeResultHasBlurKernel);
    }
    if (r.state() <= BKBarcodeResultHasBlurKernel) {
        r.setContrastSettingIndex(constants.initialContrastSettingIndex());
        r.setState(BKBarcodeResultHasContrastSetting);
    }
    // Digits left from an earlier reading would count as decided neighbours and parities in the
    // first decisions.
    r.resetDigits();
    // Looked up after both stages above, since it depends on the kernel and the contrast setting.
    const BKBarcodeDigitTemplates *templates = r.digitTemplates();
    if (!templates)
        return; // a kernel or contrast setting the set has no templates for
    BKBarcodeResult::Ptr decoded = decode(*m_normalizedBuffer, r, *templates);
    // The templates are blurred by the set's kernels only, so sharp edges count against every digit of a line
    // sharper than the narrowest of them however right its digits are. A legal reading of such a line is judged
    // again on the line softened to the blur that kernel gives the code read; it keeps its code only when both
    // readings agree, so the softening can make a reading count but never change what it says.
    if (decoded->isLegalEAN()) {
        if (const BKBarcodeNormalizedBuffer *softened = softenedBuffer(*decoded)) {
            // Starts from r again, which decode has not changed, so the second reading is not led
            // by the digits of the first.
            BKBarcodeResult::Ptr judged = decode(*softened, r, *templates);
            if (judged->isLegalEAN() && judged->possiblyInvalidEANString() == decoded->possiblyInvalidEANString())
                decoded = judged;
        }
    }
    // r refers to the result replaced here, so it must not be used after this line.
    m_result = decoded;
}

// Decodes into a copy of r and returns it, legal or not; the caller has to check. If the first
// reading is illegal, the digit with the closest runner-up is swapped, and the swapped reading is
// returned only if it turns out legal.
BKBarcodeResult::Ptr BKBarcodeNormalizedSpaceRecognizer::decode(const BKBarcodeNormalizedBuffer &samples,
                                                                const BKBarcodeResult &r,
                                                                const BKBarcodeDigitTemplates &templates)
{
    // Holds standard minus observed. Adding the delta of a digit gives model minus observed around
    // it, so a perfect match comes out as zeros.
    float delta[N];
    BK::vdsp::vsub(templates.standardBarcodeEdgesBlurred().normalizedLuminances(), samples.normalizedLuminances(),
                   delta, N);

    BKBarcodeResult::Ptr decoded = r.copy();
    // Positions 1 and 11 come round twice: the first time without neighbours, the second with them
    // known. The second decision replaces the first.
    for (int position : DecisionOrder)
        findLowestBadnessDigitAtIndex(position, delta, *decoded, templates);
    const float sum = sumOfDigitBadness(*decoded);
    decoded->setNormalizedFullBarcodeBadness(decoded->blurKernel()->normalizeBadness(sum));
    decoded->setState(BKBarcodeResultHasBarcode);
    if (decoded->isLegalEAN())
        return decoded;

    int weakest = -1;
    float smallestMargin = Infinity;
    for (int i = 0; i < 12; ++i) {
        // The margin is what choosing the runner-up would cost. A position without a finite
        // runner-up has an infinite or NaN margin, fails the test below and is never picked.
        const float margin = decoded->badnessPerAlternateDigit()[i] - decoded->badnessPerDigit()[i];
        if (margin < smallestMargin) {
            smallestMargin = margin;
            weakest = i;
        }
    }
    // No position has a usable runner-up, so there is nothing to swap.
    if (weakest < 0)
        return decoded;
    BKBarcodeResult::Ptr swapped = decoded->copy();
    const BKBarcodeEncodedDigit oldDigit = swapped->digits()[weakest];
    swapped->digits()[weakest] = swapped->alternateDigits()[weakest];
    swapped->badnessPerDigit()[weakest] = swapped->badnessPerAlternateDigit()[weakest];
    // Only one term of the sum changed, by the margin: a total of 30 with 2.0 replaced by 2.3
    // becomes 30.3.
    swapped->setNormalizedFullBarcodeBadness(swapped->blurKernel()->normalizeBadness(sum + smallestMargin));
    if (QVariantMap *info = swapped->supplementalInfo())
        info->insert(QStringLiteral("swappedDigit"),
                     QStringLiteral("%1: %2 -> %3")
                         .arg(weakest)
                         .arg(digitText(oldDigit), digitText(swapped->digits()[weakest])));
    if (swapped->isLegalEAN())
        return swapped;
    // The neighbours were decided with the old digit's spill in their windows, so they are decided
    // again with the new one. The ends have just one neighbour: 1 for position 0 and 10 for
    // position 11.
    if (weakest == 0) {
        findLowestBadnessDigitAtIndex(1, delta, *swapped, templates);
    } else {
        findLowestBadnessDigitAtIndex(weakest - 1, delta, *swapped, templates);
        if (weakest < 11)
            findLowestBadnessDigitAtIndex(weakest + 1, delta, *swapped, templates);
    }
    // The neighbours' terms may have changed as well, so the total is summed anew.
    swapped->setNormalizedFullBarcodeBadness(swapped->blurKernel()->normalizeBadness(sumOfDigitBadness(*swapped)));
    // If the repair fails too, the first reading goes back with its own digits and badness.
    return swapped->isLegalEAN() ? swapped : decoded;
}

// Tries both parities and all ten values for one position and stores the best and the second best
// with their badness. It reads the other digits of result as context but ignores the one it is
// deciding, so it can be repeated once more of them are known.
void BKBarcodeNormalizedSpaceRecognizer::findLowestBadnessDigitAtIndex(int index, const float *deltaBuffer,
                                                                       BKBarcodeResult &result,
                                                                       const BKBarcodeDigitTemplates &templates)
{
    const int window = BKBarcodeDigitTemplates::windowStart(index);
    const BKBarcodeEncodedDigit *digits = result.digits();

    // What the decided neighbours spill into this position's window.
    float neighbours[Window] = {};
    // Undecided neighbours add nothing, as the standard already holds their grey.
    for (int neighbour : {index - 1, index + 1}) {
        if (neighbour < 0 || neighbour > 11 || !digits[neighbour].isDecided())
            continue;
        const float *delta = templates.neighbourWindowDeltas(index, neighbour, digits[neighbour].digitValue,
                                                             digits[neighbour].parityValue != 0);
        BK::vdsp::vadd(neighbours, delta, neighbours, Window);
    }

    // In an EAN-13 symbol read forwards the first and last of these twelve digits both have parity
    // 0; read upside down, both have parity 1. Whichever is decided first therefore fixes the
    // parity of the other.
    bool allowed[2] = {true, true};
    if (index == 0 && digits[11].isDecided()) {
        allowed[digits[11].parityValue != 0 ? 0 : 1] = false;
    } else if (index == 11 && digits[0].isDecided()) {
        allowed[digits[0].parityValue != 0 ? 0 : 1] = false;
    } else {
        // s counts parities in this position's half and o in the other half, each split into
        // parity 0 and 1, without the position itself.
        int decidedOthers = 0, s0 = 0, s1 = 0, o0 = 0, o1 = 0;
        const bool leftHalf = index < 6;
        for (int k = 0; k < 12; ++k) {
            if (k == index || !digits[k].isDecided())
                continue;
            ++decidedOthers;
            const bool sameHalf = (k < 6) == leftHalf;
            const bool parityZero = digits[k].parityValue == 0;
            (sameHalf ? (parityZero ? s0 : s1) : (parityZero ? o0 : o1)) += 1;
        }
        // Neither rule below can apply with fewer than three other digits decided.
        if (decidedOthers > 2) {
            // A half is either of one parity throughout or has three digits of each. Four of one
            // parity and none of the other therefore settle it: with s1 = 4 and s0 = 0, parity 0
            // is ruled out here.
            if (s1 >= 4 && s0 == 0) {
                allowed[0] = false;
            } else {
                allowed[1] = s0 < 4 || s1 > 0;
            }
            // Only one half of a symbol can mix parities. If the other half does, this one is
            // uniform and must follow the parity already seen in it. At least one parity stays
            // allowed through all these rules.
            if (o0 > 0 && o1 > 0) {
                if (s1 > 0 && s0 == 0)
                    allowed[0] = false;
                if (s0 > 0 && s1 == 0)
                    allowed[1] = false;
            }
        }
    }

    // The two outermost digits at each end may also match a little further in: position 0 tries
    // its window at 24 and up to three samples later, position 11 at 270 and up to three earlier.
    // Positions 2 to 9 are tried in place only.
    int firstShift = 0, lastShift = 0;
    switch (index) {
    case 0:
        lastShift = 3;
        break;
    case 1:
        lastShift = 2;
        break;
    case 10:
        firstShift = -2;
        break;
    case 11:
        firstShift = -3;
        break;
    default:
        break;
    }

    float candidates[2][10];
    for (auto &row : candidates)
        for (float &badness : row)
            badness = Infinity;
    const float *standard = templates.standardBarcodeEdgesBlurred().normalizedLuminances();
    for (int shift = firstShift; shift <= lastShift; ++shift) {
        const int origin = window + shift;
        float observed[Window];
        BK::vdsp::vadd(deltaBuffer + origin, neighbours, observed, Window);
        // The buffer has the standard subtracted at the shifted place. This exchanges it for the
        // standard at the nominal place: for position 0 and shift 2, standard sample 24 is set
        // against observed sample 26.
        if (shift != 0) {
            // The model stays where it is; only the observation moves under it.
            for (int k = 0; k < Window; ++k)
                observed[k] += standard[window + k] - standard[origin + k];
        }
        for (int parity = 0; parity < 2; ++parity) {
            if (!allowed[parity])
                continue;
            // All ten values at once, each summed exactly as a single 21-sample match would be.
            float badness[BKBarcodeDigitTemplates::ValueLanes];
            BK::vdsp::sumsOfMagnitudesOfSumByColumn<Window, BKBarcodeDigitTemplates::ValueLanes>(
                observed, templates.windowDeltasByValue(index, parity), badness);
            // Keeps the best shift for each value and parity. The two padding lanes past value 9
            // are not read.
            for (int value = 0; value < 10; ++value)
                candidates[parity][value] = std::min(candidates[parity][value], badness[value]);
        }
    }

    float &digitBadness = result.badnessPerDigit()[index];
    float &alternateBadness = result.badnessPerAlternateDigit()[index];
    BKBarcodeEncodedDigit &digit = result.digits()[index];
    BKBarcodeEncodedDigit &alternate = result.alternateDigits()[index];
    // Starting from infinity lets the first finite candidate win, and whatever digit was stored
    // before is pushed out as further candidates arrive.
    digitBadness = Infinity;
    alternateBadness = Infinity;
    for (int parity = 0; parity < 2; ++parity) {
        for (int value = 0; value < 10; ++value) {
            const float badness = candidates[parity][value];
            // Still infinite means the parity was ruled out, so it can become neither the digit
            // nor the alternate.
            if (std::isinf(badness))
                continue;
            const BKBarcodeEncodedDigit candidate{std::uint8_t(value), std::int8_t(parity)};
            // The old best moves down to alternate. Badness 5, 3, 4 in turn ends with 3 as the
            // digit and 4 as the alternate. On equal badness the earlier candidate stays: parity 0
            // before 1, then the lower value.
            if (badness < digitBadness) {
                alternate = digit;
                alternateBadness = digitBadness;
                digit = candidate;
                digitBadness = badness;
            } else if (badness < alternateBadness) {
                alternate = candidate;
                alternateBadness = badness;
            }
        }
    }
}
