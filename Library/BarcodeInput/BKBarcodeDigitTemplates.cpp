/*
 * Prepares the model pieces a decoder can add up instead of drawing and blurring a whole barcode
 * for each guess. The static builder draws each digit alone into an otherwise undecided barcode,
 * blurs it and subtracts the blurred standard, which gives one set of linear deltas. It then
 * passes that set through the ten contrast curves, one object for each, and has each object copy
 * its deltas into compact window tables. The order matters: those tables are snapshots and do not
 * follow later changes to the deltas.
 */
#include "BKBarcodeDigitTemplates.h"

#include "BKBarcodeRange.h"
#include "VectorDSP.h"

#include <algorithm>

namespace {

constexpr int N = BKBarcodeNormalizedBuffer::SampleCount;

} // namespace

BKBarcodeDigitTemplates::BKBarcodeDigitTemplates(BKBarcodeBlurKernelPtr blurKernel, std::uint64_t contrastSettingIndex,
                                                 const BKBarcodeNormalizedBuffer &standardBarcodeEdgesBlurred)
    : m_singleDigitDeltaFromAverage(12 * 10 * 2), m_blurKernel(std::move(blurKernel)),
      m_contrastSettingIndex(contrastSettingIndex), m_standardBarcodeEdgesBlurred(standardBarcodeEdgesBlurred)
{}

const BKBarcodeNormalizedBuffer &
BKBarcodeDigitTemplates::normalizedBufferDeltaFromAverageForSingleDigit(BKBarcodeEncodedDigit digit, int index) const
{
    static const BKBarcodeNormalizedBuffer noChange;
    // Undecided digits and positions outside 0–11 get a shared buffer of zeros, so adding it
    // leaves a model unchanged.
    if (!digit.isDecided() || index < 0 || index > 11)
        return noChange;
    // Position 3, value 7, parity 1 gives (3 * 10 + 7) * 2 + 1 = 75 of the 240 deltas.
    return m_singleDigitDeltaFromAverage[std::size_t((index * 10 + digit.digitValue) * 2 +
                                                     (digit.parityValue != 0 ? 1 : 0))];
}

void BKBarcodeDigitTemplates::prepareWindowDeltas()
{
    // The padding lanes stay 0; the decoder ignores them.
    m_windowDeltasByValue.assign(std::size_t(12 * 2 * WindowSamples * ValueLanes), 0.0f);
    for (int i = 0; i < 12; ++i) {
        const int window = windowStart(i);
        for (int p = 0; p < 2; ++p) {
            float *rows = m_windowDeltasByValue.data() + std::size_t(i * 2 + p) * WindowSamples * ValueLanes;
            for (int d = 0; d < 10; ++d) {
                const float *delta = deltaSamples(i, d, p) + window;
                // Sample k of value d goes to k * 12 + d: sample 2 of value 5 lands at 29, beside
                // the same sample of the other values.
                for (int k = 0; k < WindowSamples; ++k)
                    rows[k * ValueLanes + d] = delta[k];
            }
        }
    }
    m_neighbourWindowDeltas.assign(std::size_t(12 * 2 * 10 * 2 * WindowSamples), 0.0f);
    for (int i = 0; i < 12; ++i) {
        const int window = windowStart(i);
        for (int neighbour : {i - 1, i + 1}) {
            // Positions 0 and 11 have only one neighbour; the slot for the other side keeps its
            // zeros.
            if (neighbour < 0 || neighbour > 11)
                continue;
            for (int d = 0; d < 10; ++d) {
                for (int p = 0; p < 2; ++p) {
                    // The neighbour's delta is read over this position's window, not its own, so
                    // just the part that reaches across is kept.
                    const float *delta = deltaSamples(neighbour, d, p) + window;
                    std::copy(delta, delta + WindowSamples,
                              const_cast<float *>(neighbourWindowDeltas(i, neighbour, d, p)));
                }
            }
        }
    }
}

std::array<std::unique_ptr<BKBarcodeDigitTemplates>, 10>
BKBarcodeDigitTemplates::templatesForBlurKernel(const BKBarcodeBlurKernelPtr &blurKernel)
{
    BKBarcodeEncodedDigits digits{};
    for (auto &digit : digits)
        digit = BKBarcodeEncodedDigit{};
    BKBarcodeNormalizedBuffer ideal;
    ideal.generateBarcodeFromEncodedDigits(digits);
    BKBarcodeNormalizedBuffer standard;
    ideal.blurIntoBuffer(standard, *blurKernel);

    // The linear (uncurved) templates first; each curved delta is curve(standard + linear delta) − curve(standard).
    BKBarcodeDigitTemplates linear(blurKernel, BKNotFound, standard);
    BKBarcodeNormalizedBuffer blurred;
    // Blurring is linear, so what one digit adds does not depend on the others and can be measured
    // with those left undecided.
    for (int i = 0; i < 12; ++i) {
        for (int d = 0; d < 10; ++d) {
            for (int p = 0; p < 2; ++p) {
                digits[std::size_t(i)] = BKBarcodeEncodedDigit{std::uint8_t(d), std::int8_t(p)};
                ideal.generateBarcodeFromEncodedDigits(digits);
                ideal.blurIntoBuffer(blurred, *blurKernel);
                BK::vdsp::vsub(blurred.normalizedLuminances(), standard.normalizedLuminances(),
                               linear.singleDigitDeltaFromAverage(i, d, p).normalizedLuminances(), N);
            }
        }
        // Back to undecided, or the next position's deltas would contain this digit too.
        digits[std::size_t(i)] = BKBarcodeEncodedDigit{};
    }

    std::array<std::unique_ptr<BKBarcodeDigitTemplates>, 10> templates;
    const std::uint64_t extent = blurKernel->kernelExtent();
    BKBarcodeNormalizedBuffer curvedStandard;
    BKBarcodeNormalizedBuffer withDigit;
    for (std::uint64_t c = 0; c < 10; ++c) {
        standard.copyIntoBuffer(curvedStandard, extent, c);
        auto curved = std::make_unique<BKBarcodeDigitTemplates>(blurKernel, c, curvedStandard);
        for (int i = 0; i < 12; ++i) {
            for (int d = 0; d < 10; ++d) {
                for (int p = 0; p < 2; ++p) {
                    // The curve bends, so a linear delta cannot be curved by itself: its effect
                    // depends on the level it is added to.
                    BK::vdsp::vadd(standard.normalizedLuminances(), linear.deltaSamples(i, d, p),
                                   withDigit.normalizedLuminances(), N);
                    float *delta = curved->singleDigitDeltaFromAverage(i, d, p).normalizedLuminances();
                    withDigit.copyIntoBuffer(curved->singleDigitDeltaFromAverage(i, d, p), extent, c);
                    BK::vdsp::vsub(delta, curvedStandard.normalizedLuminances(), delta, N);
                }
            }
        }
        curved->prepareWindowDeltas();
        templates[c] = std::move(curved);
    }
    return templates;
}
