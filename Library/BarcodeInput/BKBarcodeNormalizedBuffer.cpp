/*
 * Turns stretches of a scanline and drawn barcodes into the same 315 samples, so the two can be
 * compared sample by sample. Observed data comes in through resampling, levelling of the white and
 * stretching, and is then measured for sharpness. Models are drawn as ideal modules, blurred by a
 * kernel and passed through a contrast curve, or summed from ready-made templates. The blurs write
 * the source's padding before they read it, so even a source buffer is changed and cannot be
 * shared between threads while it is blurred.
 */
#include "BKBarcodeNormalizedBuffer.h"

#include "BKBarcodeBlurKernel.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeDigitTemplates.h"
#include "BKBarcodeResult.h"
#include "BKBarcodeScanlineBuffer.h"
#include "VectorDSP.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int N = BKBarcodeNormalizedBuffer::SampleCount;

constexpr std::uint64_t FirstTableExtent = 6;
constexpr std::uint64_t LastTableExtent = 12;
// One entry for each extent from 6 to 12, indexed by extent − 6.
constexpr float BlackLift[] = {0.0f, 0.0278f, 0.0605f, 0.0973f, 0.1307f, 0.1573f, 0.177f};

struct ContrastTables {
    float entries[LastTableExtent - FirstTableExtent + 1][10][256];

    ContrastTables()
    {
        for (std::uint64_t e = 0; e <= LastTableExtent - FirstTableExtent; ++e) {
            // The straight part maps g to 0 and 1 to 1. For extent 12, g = 1.1 * 0.177 = 0.1947
            // and h is about 1.242, so a level of 0.3 becomes about 0.131. Levels below g come out
            // negative.
            const float g = 1.1f * BlackLift[e];
            const float h = 1.0f / (1.0f - g);
            for (int c = 0; c < 10; ++c) {
                float *table = entries[e][c];
                for (int i = 0; i < 256; ++i) {
                    const float x = float(i) / 255.1f;
                    const float y = x * h - g * h;
                    // The sine is zero at 0 and 1, so the setting leaves black and white in place
                    // and moves the greys: at y = 0.5, setting 4 adds 0.025 * 4 = 0.1.
                    table[i] = y + 0.025f * float(c) * std::sin(3.1415927f * y);
                }
                // 255 / 255.1 is about 0.9996, so the white end is set to exactly 1.
                table[255] = 1.0f;
            }
        }
    }
};

constexpr int SofteningSteps = 8;

// The mean squared difference of neighbouring samples × 10000.
float sharpnessOf(const float *samples)
{
    // There are N − 1 = 314 neighbouring pairs; a single full step from 0 to 1 between two samples
    // contributes 10000 / 314, about 31.8.
    float differences[N - 1];
    BK::vdsp::vsub(samples + 1, samples, differences, N - 1);
    return BK::vdsp::svesq(differences, N - 1) / float(N - 1) * 10000.0f;
}

// out = the samples blurred by a Gaussian of `sigma` samples (none for 0); `in` must have its padding filled.
void gaussianBlur(const float *in, float sigma, float *out)
{
    // Written so that a NaN sigma takes the copying branch too.
    if (!(sigma > 0)) {
        std::copy(in, in + N, out);
        return;
    }
    // Three sigmas on each side, cut off at the padding: sigma 2 gives radius 6 and 13 taps.
    const int radius = std::min(int(std::ceil(3.0f * sigma)), BKBarcodeNormalizedBuffer::PaddingCount);
    float taps[2 * BKBarcodeNormalizedBuffer::PaddingCount + 1];
    float sum = 0;
    for (int i = -radius; i <= radius; ++i)
        sum += taps[i + radius] = std::exp(-0.5f * float(i * i) / (sigma * sigma));
    // The output is cleared before the input is read, so the two must not overlap.
    BK::vdsp::vclr(out, N);
    // Dividing by the sum keeps a flat stretch at its level, even when the radius was cut off.
    for (int i = -radius; i <= radius; ++i)
        BK::vdsp::vsma(in + i, taps[i + radius] / sum, out, out, N);
}

bool same(float a, float b)
{
    return a == b;
} // NaN on either side differs

} // namespace

BKBarcodeNormalizedBuffer::BKBarcodeNormalizedBuffer()
{
    std::memset(m_samples, 0, sizeof m_samples);
}

const float *BKBarcodeNormalizedBuffer::contrastTable(std::uint64_t blurKernelExtent,
                                                      std::uint64_t contrastSettingIndex)
{
    // Built whole on first use; a function-local static is initialised once even when threads race to it.
    static const auto tables = std::make_unique<ContrastTables>();
    const std::uint64_t extent = std::clamp(blurKernelExtent, FirstTableExtent, LastTableExtent);
    // A setting above 9 uses the curve of 9, so the lookup stays inside the table.
    return tables->entries[extent - FirstTableExtent][std::min<std::uint64_t>(contrastSettingIndex, 9)];
}

bool BKBarcodeNormalizedBuffer::loadResult(const BKBarcodeResult &result, const BKBarcodeScanlineBuffer &line)
{
    const float s = result.startingPixel();
    const float e = result.endingPixel();
    const std::uint64_t count = line.luminanceCount();
    // Written so that NaN ends fail too; a start before the line would read before it.
    if (!(s <= e) || !(e < float(count)) || !(s >= 0))
        return false;

    float positions[N];
    if (result.retimingEnabled()) {
        // The three strip widths are anchored at samples 4, 157 and 310, near the ends and in the
        // middle, and interpolated into one width per sample.
        const float values[3] = {result.retimingLeadingPixelsPerStrip(), result.retimingCenterPixelsPerStrip(),
                                 result.retimingTrailingPixelsPerStrip()};
        const float places[3] = {4, 157, 310};
        float widths[N];
        BK::vdsp::vgenp(values, places, widths, N, 3);
        // The widths are rescaled to add up to e − s − 1, so the three values set just the
        // proportions. With s = 100 and e = 416 the total is 315.
        const float scale = (e - s - 1) / BK::vdsp::sve(widths, N);
        BK::vdsp::vrsum(widths, scale, positions, N);
        BK::vdsp::vsadd(positions, s, positions, N);
        // Widths that do not add up (a NaN or negative guard width) must not send a position off the line.
        for (float &p : positions)
            if (!(p >= 0) || !(p < float(count)))
                return false;
    } else {
        // Evenly spaced, with the last sample one step before e: s = 100 and e = 415 give a step
        // of 1 and a last position of 414.
        BK::vdsp::vramp(s, (e - s) / float(N), positions, N);
    }

    float samples[N];
    BK::vdsp::vlint(line.luminances(), positions, samples, N, count);

    // The ramp adds the right end's white at the left and the left end's white at the right, which
    // brings both quiet zones to one level. With a = 0.8 and b = 0.6 the left becomes 0.8 + 0.6
    // and the right about 0.6 + 0.8.
    const float a = BK::vdsp::maxv(samples, 7);
    const float b = BK::vdsp::maxv(samples + 307, 7);
    float ramp[N];
    BK::vdsp::vramp(b, (a - b) / float(N), ramp, N);
    BK::vdsp::vadd(samples, ramp, samples, N);

    const float mn = BK::vdsp::minv(samples, N);
    const float mx = BK::vdsp::maxv(samples, N);
    // A flat stretch has no contrast to stretch; it cannot be a barcode.
    if (!(mx > mn))
        return false;
    // Until the result has a contrast setting its offset does not count, and the samples are
    // stretched to run from 0 to 1.
    const float bottom = result.state() >= BKBarcodeResultHasContrastSetting ? result.bottomOffset() : 0.0f;
    const float scale = 1.0f / (mx - mn) - bottom;
    float *out = normalizedLuminances();
    BK::vdsp::vsmsa(samples, scale, bottom - mn * scale, out, N);

    // Taken after the stretch, so the line's own brightness and contrast do not enter into it.
    m_sharpness = sharpnessOf(out);
    return true;
}

std::unique_ptr<BKBarcodeNormalizedBuffer>
BKBarcodeNormalizedBuffer::normalizedBufferForResult(const BKBarcodeResult &result, const BKBarcodeScanlineBuffer &line)
{
    auto buffer = std::make_unique<BKBarcodeNormalizedBuffer>();
    if (!buffer->loadResult(result, line))
        return nullptr;
    return buffer;
}

// Compares what loadResult reads from a result; an input added there must be added here, or an
// outdated buffer would be kept. The scanline itself is not compared, so the caller has to check
// that.
bool BKBarcodeNormalizedBuffer::comparisonBufferNeedsRefreshFromResult(const BKBarcodeResult *previous,
                                                                       const BKBarcodeResult &next)
{
    if (!previous)
        return true;
    if (previous->retimingEnabled() != next.retimingEnabled())
        return true;
    if (previous->retimingEnabled() &&
        (!same(previous->retimingLeadingPixelsPerStrip(), next.retimingLeadingPixelsPerStrip()) ||
         !same(previous->retimingCenterPixelsPerStrip(), next.retimingCenterPixelsPerStrip()) ||
         !same(previous->retimingTrailingPixelsPerStrip(), next.retimingTrailingPixelsPerStrip())))
        return true;
    // The same state rule as in loadResult: an offset that is not yet in force causes no reload.
    const auto bottom = [](const BKBarcodeResult &r) {
        return r.state() >= BKBarcodeResultHasContrastSetting ? r.bottomOffset() : 0.0f;
    };
    return !same(bottom(*previous), bottom(next)) || !same(previous->startingPixel(), next.startingPixel()) ||
           !same(previous->endingPixel(), next.endingPixel());
}

void BKBarcodeNormalizedBuffer::generateBarcodeFromEncodedDigits(const BKBarcodeEncodedDigits &digits)
{
    float *out = normalizedLuminances();
    BK::vdsp::vclr(out, N);
    const auto fill = [out](int firstModule, int moduleCount, float value) {
        BK::vdsp::vfill(value, out + 3 * firstModule, std::size_t(3 * moduleCount));
    };
    // Modules 0–4 and 100–104 are quiet zone, 5–7 and 97–99 the outer guards and 50–54 the centre
    // guard. That leaves two runs of 42 modules, from 8 and from 55, for six digits each.
    fill(0, 5, 1);
    fill(5, 1, 0), fill(6, 1, 1), fill(7, 1, 0);
    fill(50, 1, 1), fill(51, 1, 0), fill(52, 1, 1), fill(53, 1, 0), fill(54, 1, 1);
    fill(97, 1, 0), fill(98, 1, 1), fill(99, 1, 0);
    fill(100, 5, 1);
    for (int i = 0; i < 12; ++i) {
        const bool left = i < 6;
        int module = left ? 8 + 7 * i : 55 + 7 * (i - 6);
        // The left guard ends black and the centre guard white, so each half starts with the
        // opposite colour and every digit's first element stands out from what precedes it.
        const float startColour = left ? 1.0f : 0.0f;
        const BKBarcodeEncodedDigit digit = digits[std::size_t(i)];
        if (!digit.isDecided()) {
            // Four alternating elements of at least one module each fix the colour of the first
            // and last module whatever the value; just the five between them are unknown.
            fill(module, 1, startColour);
            fill(module + 1, 5, 0.5f);
            fill(module + 6, 1, 1.0f - startColour);
            continue;
        }
        const auto &widths = BKBarcodeConstants::digitElementWidths[digit.digitValue];
        float colour = startColour;
        for (int k = 0; k < 4; ++k) {
            // A non-zero parity takes the widths back to front: 3, 2, 1, 1 is drawn as 1, 1, 2, 3.
            const int width = widths[std::size_t(digit.parityValue == 0 ? k : 3 - k)];
            fill(module, width, colour);
            module += width;
            colour = 1.0f - colour;
        }
    }
}

// The destination must be a different buffer, because its samples are cleared before this one's
// are read. Its stored sharpness is not updated.
void BKBarcodeNormalizedBuffer::blurIntoBuffer(BKBarcodeNormalizedBuffer &destination,
                                               const BKBarcodeBlurKernel &kernel)
{
    const float *in = normalizedLuminances();
    BK::vdsp::vfill(in[0], m_samples, PaddingCount);
    BK::vdsp::vfill(in[N - 1], m_samples + PaddingCount + N, PaddingCount);
    float *out = destination.normalizedLuminances();
    BK::vdsp::vclr(out, N);
    // Tap t reads t − extent samples away, so with extent 6 the first tap starts six samples
    // inside the left padding. A kernel reaching further than the 32 padding samples would read
    // outside the buffer.
    const auto extent = std::int64_t(kernel.kernelExtent());
    for (std::int64_t t = 0; t < std::int64_t(kernel.kernelWidth()); ++t)
        BK::vdsp::vsma(in + (t - extent), kernel.kernel()[t], out, out, N);
}

bool BKBarcodeNormalizedBuffer::softenIntoBuffer(BKBarcodeNormalizedBuffer &destination, float sharpness,
                                                 float maximumSigma)
{
    // A NaN on either side ends here too, before the destination is touched.
    if (!(m_sharpness > sharpness))
        return false;
    const float *in = normalizedLuminances();
    BK::vdsp::vfill(in[0], m_samples, PaddingCount);
    BK::vdsp::vfill(in[N - 1], m_samples + PaddingCount + N, PaddingCount);
    float *out = destination.normalizedLuminances();
    // Sharpness falls as the blur grows: halve the interval of sigmas (in samples) around the one that meets the
    // target, keeping the side still sharper than it, so the result stays with the kernel the target belongs to.
    float sharper = 0, blurrier = std::min(maximumSigma, float(PaddingCount) / 3);
    float sharperSharpness = m_sharpness;
    // The upper bound of 32 / 3, about 10.67, keeps three sigmas within the padding; eight
    // halvings narrow even that interval to about 0.04 samples.
    for (int step = 0; step < SofteningSteps; ++step) {
        const float sigma = 0.5f * (sharper + blurrier);
        gaussianBlur(in, sigma, out);
        const float s = sharpnessOf(out);
        if (s > sharpness) {
            sharper = sigma;
            sharperSharpness = s;
        } else {
            blurrier = sigma;
        }
    }
    // The last trial may have been on the blurrier side, so the kept sigma is applied once more.
    // If no trial stayed sharper than the target, it is still 0 and the samples are copied
    // unblurred.
    gaussianBlur(in, sharper, out);
    destination.m_sharpness = sharperSharpness;
    return true;
}

float BKBarcodeNormalizedBuffer::sharpnessOfBlurredBarcode(const BKBarcodeEncodedDigits &digits,
                                                           const BKBarcodeBlurKernel &kernel)
{
    BKBarcodeNormalizedBuffer ideal;
    ideal.generateBarcodeFromEncodedDigits(digits);
    BKBarcodeNormalizedBuffer blurred;
    ideal.blurIntoBuffer(blurred, kernel);
    // Measured directly, since blurIntoBuffer leaves its destination's stored sharpness alone.
    return sharpnessOf(blurred.normalizedLuminances());
}

void BKBarcodeNormalizedBuffer::copyIntoBuffer(BKBarcodeNormalizedBuffer &destination, std::uint64_t blurKernelExtent,
                                               std::uint64_t contrastSettingIndex) const
{
    // A sample of 0.5 is looked up at 127.5, midway between entries 127 and 128. The samples are
    // written, the destination's sharpness is not.
    BK::vdsp::vtabi(normalizedLuminances(), 255.0f, 0.0f, contrastTable(blurKernelExtent, contrastSettingIndex), 256,
                    destination.normalizedLuminances(), N);
}

void BKBarcodeNormalizedBuffer::generateBlurredBarcodeFromDigitTemplates(const BKBarcodeDigitTemplates &templates,
                                                                         const BKBarcodeEncodedDigits &digits)
{
    float *out = normalizedLuminances();
    std::memcpy(out, templates.standardBarcodeEdgesBlurred().normalizedLuminances(), sizeof(float) * N);
    // The curve was applied to each digit alone, so where the deltas of two digits overlap their
    // sum only approximates the curved model.
    for (int i = 0; i < 12; ++i) {
        const BKBarcodeEncodedDigit digit = digits[std::size_t(i)];
        if (digit.isDecided())
            BK::vdsp::vadd(out, templates.deltaSamples(i, digit.digitValue, digit.parityValue != 0), out, N);
    }
}
