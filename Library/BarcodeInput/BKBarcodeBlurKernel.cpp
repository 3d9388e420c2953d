/*
 * Turns a weight function into a normalised symmetric kernel and measures and compares such
 * kernels. Only initWithFunction writes taps, mirroring each weight about the middle before
 * dividing by the sum. The other methods just read the finished taps and half width.
 */
#include "BKBarcodeBlurKernel.h"

#include <cmath>
#include <cstring>
#include <limits>

std::shared_ptr<const BKBarcodeBlurKernel> BKBarcodeBlurKernel::initWithFunction(Function function,
                                                                                 std::uint64_t extent)
{
    if (extent > MaximumExtent || !function)
        return nullptr;
    std::shared_ptr<BKBarcodeBlurKernel> kernel(new BKBarcodeBlurKernel);
    kernel->m_extent = extent;
    // Unused taps share one NaN pattern, so kernels built alike agree byte for byte; isEqual needs
    // that, as NaN never equals itself by value.
    for (float &tap : kernel->m_taps)
        tap = std::numeric_limits<float>::quiet_NaN();
    float sum = 0;
    for (std::uint64_t i = 0; i <= extent; ++i) {
        const float value = function(i, extent);
        kernel->m_taps[extent - i] = value;
        kernel->m_taps[extent + i] = value;
        // Rounded to single precision after every step, as the weights are stored.
        sum = float(double(sum) + (i == 0 ? double(value) : 2.0 * double(value)));
    }
    for (std::uint64_t i = 0; i < 2 * extent + 1; ++i)
        kernel->m_taps[i] /= sum;
    return kernel;
}

float BKBarcodeBlurKernel::standardDeviation() const
{
    float variance = 0;
    for (std::uint64_t i = 0; i < kernelWidth(); ++i) {
        const float distance = float(i) - float(m_extent);
        variance += m_taps[i] * distance * distance;
    }
    return std::sqrt(variance);
}

float BKBarcodeBlurKernel::normalizeBadness(float badness) const
{
    // The divisor shrinks as the kernel widens, about 37.0 at extent 4 and 22.1 at 8, which raises
    // the score of the blurrier candidate.
    return badness / (std::exp(-0.1288f * float(m_extent)) * 61.981f);
}

bool BKBarcodeBlurKernel::isEqual(const BKBarcodeBlurKernel &other) const
{
    return this == &other || (m_extent == other.m_extent && kernelWidth() == other.kernelWidth() &&
                              std::memcmp(m_taps, other.m_taps, sizeof m_taps) == 0);
}

std::uint32_t BKBarcodeBlurKernel::hash() const
{
    std::uint32_t tap0, tap1;
    std::memcpy(&tap0, &m_taps[0], sizeof tap0);
    std::memcpy(&tap1, &m_taps[1], sizeof tap1);
    return (tap0 << 4) | tap1;
}
