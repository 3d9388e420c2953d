#pragma once

#include "BKBarcodeBlurKernel.h"
#include "BKBarcodeEncodedDigit.h"
#include "BKBarcodeNormalizedBuffer.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// For one blur kernel and one contrast setting: the blurred, contrast-curved standard barcode (guards and quiet
// zones, every digit undecided) and, for each digit position, value and parity, how the model changes when that one
// digit is drawn. Made once per tuning set and only read afterwards, from any thread.
class BKBarcodeDigitTemplates {
public:
    BKBarcodeDigitTemplates(BKBarcodeBlurKernelPtr blurKernel, std::uint64_t contrastSettingIndex,
                            const BKBarcodeNormalizedBuffer &standardBarcodeEdgesBlurred);

    // The ten templates (contrast settings 0–9) of a kernel.
    static std::array<std::unique_ptr<BKBarcodeDigitTemplates>, 10>
    templatesForBlurKernel(const BKBarcodeBlurKernelPtr &blurKernel);

    // The delta of a decided digit (parity 0, or 1 for any other parity value) at position 0–11.
    const BKBarcodeNormalizedBuffer &normalizedBufferDeltaFromAverageForSingleDigit(BKBarcodeEncodedDigit digit,
                                                                                    int index) const;
    const float *deltaSamples(int index, int digitValue, int parityClass) const
    {
        return m_singleDigitDeltaFromAverage[std::size_t((index * 10 + digitValue) * 2 + parityClass)]
            .normalizedLuminances();
    }
    BKBarcodeNormalizedBuffer &singleDigitDeltaFromAverage(int index, int digitValue, int parityClass)
    {
        return m_singleDigitDeltaFromAverage[std::size_t((index * 10 + digitValue) * 2 + parityClass)];
    }

    // Each position's deltas over its own window (the 21 samples of its seven modules), the ten digit values side
    // by side in rows of ValueLanes, sample after sample: the decoder scores all ten values of a parity in one pass.
    static constexpr int WindowSamples = 21;
    static constexpr int ValueLanes = 12;
    static int windowStart(int index) { return 3 * (7 * index + 5 * (index > 5 ? 1 : 0)) + 24; }
    const float *windowDeltasByValue(int index, int parityClass) const
    {
        return m_windowDeltasByValue.data() + std::size_t(index * 2 + parityClass) * WindowSamples * ValueLanes;
    }
    // The delta of digit (value, parity) at a neighbouring position (index − 1 or index + 1) over position index's
    // window: what a decided neighbour spills into it, kept together so the decoder reads it from one small table.
    const float *neighbourWindowDeltas(int index, int neighbour, int digitValue, int parityClass) const
    {
        const int side = neighbour < index ? 0 : 1;
        return m_neighbourWindowDeltas.data() +
               std::size_t(((index * 2 + side) * 10 + digitValue) * 2 + parityClass) * WindowSamples;
    }
    // Fills the two window tables from the deltas; run once the deltas are final.
    void prepareWindowDeltas();

    const BKBarcodeBlurKernelPtr &blurKernel() const { return m_blurKernel; }
    std::uint64_t contrastSettingIndex() const { return m_contrastSettingIndex; }
    const BKBarcodeNormalizedBuffer &standardBarcodeEdgesBlurred() const { return m_standardBarcodeEdgesBlurred; }

private:
    std::vector<BKBarcodeNormalizedBuffer> m_singleDigitDeltaFromAverage; // 12 × 10 × 2
    std::vector<float> m_windowDeltasByValue;                             // 12 × 2 × 21 × ValueLanes
    std::vector<float> m_neighbourWindowDeltas;                           // 12 × 2 sides × 10 × 2 × 21
    BKBarcodeBlurKernelPtr m_blurKernel;
    std::uint64_t m_contrastSettingIndex;
    BKBarcodeNormalizedBuffer m_standardBarcodeEdgesBlurred;
};
