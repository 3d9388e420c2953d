#pragma once

#include "BKBarcodeRange.h"
#include "BKBarcodeResult.h"

#include <array>
#include <cstdint>
#include <memory>

class BKBarcodeScanlineBuffer;
namespace barcode {
class PixelBuffer;
}

// Decodes one line: finds its light, flat stretches (quiet zones), tries every pair of them as a barcode between
// them (widest first), measures the guards' module widths when the bars can be counted, and keeps the best and the
// best legal reading. Runs on the thread that processes the frame.
class BKBarcodeScanlineRecognizer {
public:
    using LinePtr = std::shared_ptr<const BKBarcodeScanlineBuffer>;
    static constexpr std::uint64_t MaximumQuietZoneCount = 60;

    BKBarcodeScanlineRecognizer(const BKBarcodeResult::Ptr &inputResult, LinePtr scanlineBuffer);
    // A recognizer for the result's row read afresh from the frame.
    static std::unique_ptr<BKBarcodeScanlineRecognizer>
    scanlineRecognizerForRefiningResult(const BKBarcodeResult::Ptr &result, const barcode::PixelBuffer &pixelBuffer,
                                        bool pixelBufferIsRotated90Clockwise);

    void processScanline();
    // The best legal reading unless it is poor or the best reading beats it clearly.
    BKBarcodeResult::Ptr bestResultConsideringLegalityAndOtherFactors() const;
    // Measures the guards' pixels per module when the candidate shows exactly the 60 edges of an EAN-13 symbol.
    bool addRetimingInfoToResultIfBarcodeIsSharp(BKBarcodeResult &result) const;
    void calculateQuietZones();
    void calculatePossiblyTouchingQuietZones();

    const BKBarcodeRange *quietZones() const { return m_quietZones.data(); }
    std::uint64_t quietZoneCount() const { return m_quietZoneCount; }
    const BKBarcodeResult::Ptr &bestLegalResult() const { return m_bestLegalResult; }
    const BKBarcodeResult::Ptr &bestResult() const { return m_bestResult; }
    const BKBarcodeResult::Ptr &inputResult() const { return m_inputResult; }
    const LinePtr &scanlineBuffer() const { return m_scanlineBuffer; }

private:
    template <class Threshold, class Step> void scanRuns(Threshold threshold, Step stepLimit);

    std::array<BKBarcodeRange, MaximumQuietZoneCount> m_quietZones{};
    BKBarcodeResult::Ptr m_bestLegalResult;
    BKBarcodeResult::Ptr m_bestResult;
    BKBarcodeResult::Ptr m_inputResult;
    std::uint64_t m_quietZoneCount = 0;
    LinePtr m_scanlineBuffer;
};
