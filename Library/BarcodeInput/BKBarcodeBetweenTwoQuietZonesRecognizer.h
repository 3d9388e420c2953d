#pragma once

#include "BKBarcodeRange.h"
#include "BKBarcodeResult.h"
#include "BKBarcodeWiggle.h"

#include <cstdint>
#include <memory>

class BKBarcodeScanlineBuffer;

// Refines one candidate, the stretch of a line between two quiet zones: finds where the bars begin and end, fits
// the ends to the model, decodes, and keeps every small change of ends, contrast, black level and blur that
// improves the reading. Made and run by the scan-line recognizer on its thread.
class BKBarcodeBetweenTwoQuietZonesRecognizer {
public:
    using LinePtr = std::shared_ptr<const BKBarcodeScanlineBuffer>;

    BKBarcodeBetweenTwoQuietZonesRecognizer(const BKBarcodeResult::Ptr &result, LinePtr scanlineBuffer,
                                            const BKBarcodeRange *quietZones, std::uint64_t quietZoneCount);

    void processSubrange();

    // The input widened to about five modules either side of its bars (state 3), or null when no bars are found.
    BKBarcodeResult::Ptr resultWithLikelyBarcodeStartAndEndFromOriginals() const;
    // Walks both ends by half a model sample while the edge fit improves; null when nothing could be sampled.
    BKBarcodeResult::Ptr resultByMinimizingEdgeBadnessOfResult(const BKBarcodeResult::Ptr &result,
                                                               float *edgeBadness) const;
    // A changed copy, or null when the change would leave the line, cross the ends or the contrast settings.
    BKBarcodeResult::Ptr newResultByWigglingResult(const BKBarcodeResult &result, const BKBarcodeWiggle &wiggle) const;

    const BKBarcodeResult::Ptr &bestResult() const { return m_bestResult; }
    const BKBarcodeResult::Ptr &bestLegalResult() const { return m_bestLegalResult; }
    const BKBarcodeResult::Ptr &inputResult() const { return m_inputResult; }
    std::uint64_t minStartingPixel() const { return m_minStartingPixel; }
    std::uint64_t maxEndingPixel() const { return m_maxEndingPixel; }
    std::uint64_t originalStartingPixel() const { return m_originalStartingPixel; }
    std::uint64_t originalEndingPixel() const { return m_originalEndingPixel; }
    const LinePtr &scanlineBuffer() const { return m_scanlineBuffer; }

private:
    BKBarcodeResult::Ptr m_bestResult;
    BKBarcodeResult::Ptr m_bestLegalResult;
    BKBarcodeResult::Ptr m_inputResult;
    std::uint64_t m_minStartingPixel = 0;
    std::uint64_t m_maxEndingPixel = 0;
    std::uint64_t m_originalStartingPixel = 0;
    std::uint64_t m_originalEndingPixel = 0;
    LinePtr m_scanlineBuffer;
};
