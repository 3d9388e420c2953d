#pragma once

#include "BKBarcodeResult.h"

#include <memory>
#include <optional>

class BKBarcodeDigitTemplates;
class BKBarcodeNormalizedBuffer;
class BKBarcodeScanlineBuffer;

// Decodes the twelve digits of one candidate: samples its pixel range into the normalized space, measures how well
// the symbol's fixed edges fit, and decides each digit against the tuning set's precomputed templates within the
// EAN-13 parity structure, repairing one weak digit when the reading is not legal. A legal reading of a line
// sharper than the narrowest template is judged on the line softened to that template's blur. One per candidate,
// fed every variant the refinement tries; one thread.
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
    // The samples blurred to the sharpness the tuning set's narrowest kernel gives the reading's code when they are
    // sharper than that, else null. Made once per load and code, and only when a legal reading asks for it.
    const BKBarcodeNormalizedBuffer *softenedBuffer(const BKBarcodeResult &reading);
    // Decides the twelve digits of `r` (kernel and contrast set) against `samples`, repairing one weak digit when
    // the reading is not legal.
    static BKBarcodeResult::Ptr decode(const BKBarcodeNormalizedBuffer &samples, const BKBarcodeResult &r,
                                       const BKBarcodeDigitTemplates &templates);

    LinePtr m_scanlineBuffer;
    BKBarcodeResult::Ptr m_inputResult;
    std::unique_ptr<BKBarcodeNormalizedBuffer> m_normalizedBuffer;
    std::unique_ptr<BKBarcodeNormalizedBuffer> m_softenedBuffer;
    std::optional<BKBarcodeEncodedDigits> m_softenedDigits; // the code the softened buffer was made for
    bool m_hasSoftenedBuffer = false;
    BKBarcodeResult::Ptr m_result;
};
