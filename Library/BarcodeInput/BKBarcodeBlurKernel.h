#pragma once

#include <cstdint>
#include <memory>

// The blur of one width the recognizer assumes for the camera's optics: 2 × extent + 1 symmetric taps summing to 1,
// the rest of the 32 taps NaN. Immutable once made, so shared freely between threads and results.
class BKBarcodeBlurKernel {
public:
    static constexpr std::uint64_t MaximumExtent = 15;
    static constexpr int TapCount = 32;
    // The weight of tap distance `distance` for a kernel of half width `extent`, before normalising.
    using Function = float (*)(std::uint64_t distance, std::uint64_t extent);

    // No kernel for an extent above MaximumExtent: its taps would not fit.
    static std::shared_ptr<const BKBarcodeBlurKernel> initWithFunction(Function function, std::uint64_t extent);

    const float *kernel() const { return m_taps; }
    std::uint64_t kernelExtent() const { return m_extent; }
    std::uint64_t kernelWidth() const { return 2 * m_extent + 1; }

    // The spread of the taps about the middle one, in samples.
    float standardDeviation() const;
    // Makes sums of differences of blurrier candidates, which come out smaller, comparable with sharper ones.
    float normalizeBadness(float badness) const;

    // Same extent, width and all 32 taps byte for byte (NaN taps included).
    bool isEqual(const BKBarcodeBlurKernel &other) const;
    std::uint32_t hash() const;

private:
    BKBarcodeBlurKernel() = default;

    float m_taps[TapCount];
    std::uint64_t m_extent = 0;
};

using BKBarcodeBlurKernelPtr = std::shared_ptr<const BKBarcodeBlurKernel>;
