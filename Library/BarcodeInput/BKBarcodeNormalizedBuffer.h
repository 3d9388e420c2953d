#pragma once

#include "BKBarcodeEncodedDigit.h"

#include <cstdint>
#include <memory>

class BKBarcodeBlurKernel;
class BKBarcodeDigitTemplates;
class BKBarcodeResult;
class BKBarcodeScanlineBuffer;

// A candidate or a model in the recognizer's common space: 315 samples, three per module, over the 95 modules of
// an EAN-13 symbol and five quiet-zone modules on each side, with 32 samples of padding on either side inline so
// filters may read past the ends. A plain value; belongs to one thread (the templates' buffers are only read).
class BKBarcodeNormalizedBuffer {
public:
    static constexpr int SampleCount = 315;
    static constexpr int PaddingCount = 32;

    BKBarcodeNormalizedBuffer();

    const float *normalizedLuminances() const { return m_samples + PaddingCount; }
    float *normalizedLuminances() { return m_samples + PaddingCount; }
    float sharpness() const { return m_sharpness; }

    // Resamples the result's pixel range of the line, levels its white and stretches its contrast. False, with
    // nothing changed, when the range is not inside the line or holds no contrast.
    bool loadResult(const BKBarcodeResult &result, const BKBarcodeScanlineBuffer &scanlineBuffer);
    static std::unique_ptr<BKBarcodeNormalizedBuffer> normalizedBufferForResult(const BKBarcodeResult &result,
                                                                                const BKBarcodeScanlineBuffer &line);
    // Whether a buffer loaded for `previous` (null when none) must be reloaded for `next`.
    static bool comparisonBufferNeedsRefreshFromResult(const BKBarcodeResult *previous, const BKBarcodeResult &next);

    // Draws the ideal black-and-white barcode of the digits (undecided digits half grey).
    void generateBarcodeFromEncodedDigits(const BKBarcodeEncodedDigits &digits);
    // Blurs into `destination`; fills this buffer's padding with its end samples first.
    void blurIntoBuffer(BKBarcodeNormalizedBuffer &destination, const BKBarcodeBlurKernel &kernel);
    // Blurs into `destination` by the Gaussian, of at most `maximumSigma` samples, that brings the sharpness down
    // to `sharpness` (just above it, within a few percent); false, with `destination` untouched, when the samples
    // are no sharper than that.
    bool softenIntoBuffer(BKBarcodeNormalizedBuffer &destination, float sharpness, float maximumSigma);
    // The sharpness of the ideal barcode of the digits (all decided) blurred by `kernel`: what a line showing that
    // code through that blur measures.
    static float sharpnessOfBlurredBarcode(const BKBarcodeEncodedDigits &digits, const BKBarcodeBlurKernel &kernel);
    // Passes the samples through the contrast curve of the extent and contrast setting (0–9) into `destination`.
    void copyIntoBuffer(BKBarcodeNormalizedBuffer &destination, std::uint64_t blurKernelExtent,
                        std::uint64_t contrastSettingIndex) const;
    // The templates' standard plus the delta of every digit (all twelve must be decided).
    void generateBlurredBarcodeFromDigitTemplates(const BKBarcodeDigitTemplates &templates,
                                                  const BKBarcodeEncodedDigits &digits);

    // The process-wide contrast curve of 256 entries for an extent (below 6 as 6, above 12 as 12) and setting.
    static const float *contrastTable(std::uint64_t blurKernelExtent, std::uint64_t contrastSettingIndex);

private:
    float m_samples[PaddingCount + SampleCount + PaddingCount];
    float m_sharpness = 0;
};
