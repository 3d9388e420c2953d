#pragma once

#include "BKBarcodeResult.h"

#include <memory>

class BKBarcodeDigitTemplates;
class BKBarcodeNormalizedBuffer;
class BKBarcodeScanlineBuffer;

// Decodes the twelve digits of one candidate: samples its pixel range into the normalized space, measures how well
// the symbol's fixed edges fit, and decides each digit against the tuning set's precomputed templates within the
// EAN-13 parity structure, repairing one weak digit when the reading is not legal. One per candidate, fed every
// variant the refinement tries; one thread.
class BKBarcodeNormalizedSpaceRecognizer {
public:
    using LinePtr = std::shared_ptr<const BKBarcodeScanlineBuffer>;

    BKBarcodeNormalizedSpaceRecognizer(LinePtr scanlineBuffer, const BKBarcodeResult::Ptr &result);
    ~BKBarcodeNormalizedSpaceRecognizer();

    // Resamples only when the line or the sampled range, bottom offset or retiming changed; `result` becomes a copy
    // of the new input.
    void setScanlineBuffer(LinePtr scanlineBuffer, const BKBarcodeResult::Ptr &inputResult);
    // How badly the quiet zones and guards fit the blurred model; +infinity without a sampled buffer.
    float normalizedEdgeBadnessOfResult();
    // Decodes `result`, which then is at state 6 (unless nothing could be sampled).
    void findBarcode();

    // Decides one position of `result` against the templates: its digit, alternate and their badnesses.
    static void findLowestBadnessDigitAtIndex(int index, const float *deltaBuffer, BKBarcodeResult &result,
                                              const BKBarcodeDigitTemplates &templates);

    const BKBarcodeResult::Ptr &inputResult() const { return m_inputResult; }
    // Null when the last sampling failed.
    const BKBarcodeNormalizedBuffer *normalizedBuffer() const { return m_normalizedBuffer.get(); }
    const BKBarcodeResult::Ptr &result() const { return m_result; }

private:
    LinePtr m_scanlineBuffer;
    BKBarcodeResult::Ptr m_inputResult;
    std::unique_ptr<BKBarcodeNormalizedBuffer> m_normalizedBuffer;
    BKBarcodeResult::Ptr m_result;
};
