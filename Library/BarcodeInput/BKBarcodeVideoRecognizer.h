#pragma once

#include "BKBarcodeResult.h"

#include <QtCore/QRectF>

#include <cstdint>
#include <memory>

class BKBarcodeScanlineBuffer;
class BKBarcodeVideoRecognizerState;
namespace barcode {
class PixelBuffer;
}

// Reads EAN-13 codes from video frames: per frame it picks a few rows, weighted toward where a code was seen
// lately, decodes the one that most looks like it crosses bars, and reports a code once it has been read legally
// on two frames. Knows nothing of the camera. Used by one thread at a time (the capture worker).
class BKBarcodeVideoRecognizer {
public:
    using ConstantsPtr = std::shared_ptr<const BKBarcodeConstants>;

    BKBarcodeVideoRecognizer(ConstantsPtr constants, const QRectF &regionOfInterest, bool barcodesAreVertical,
                             std::uint32_t randomSeed);
    ~BKBarcodeVideoRecognizer();

    // Processes one frame (null for a frame that did not arrive); the result accepted on this frame, else null.
    BKBarcodeResult::Ptr processPixelBuffer(const barcode::PixelBuffer *pixelBuffer);

    BKBarcodeVideoRecognizerState &currentState() { return *m_currentState; }
    const BKBarcodeVideoRecognizerState &currentState() const { return *m_currentState; }

private:
    // The frame itself, or the same frame as 8-bit grey when its format is one the line reader has no layout for.
    const barcode::PixelBuffer *readableFrame(const barcode::PixelBuffer *pixelBuffer);

    std::unique_ptr<BKBarcodeVideoRecognizerState> m_currentState;
    std::unique_ptr<barcode::PixelBuffer> m_convertedFrame;
};
