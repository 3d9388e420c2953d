#pragma once

#include "PixelBuffer.h"

#include <QtCore/QString>

class QImage;

#include <cstdint>
#include <vector>

// Draws EAN-13 symbols into video frames the way a webcam sees a printed code: chosen module width, optical blur,
// sensor noise, a small rotation and light falling off across the frame. Used by the tests and the benchmark.
namespace synthetic {

struct FrameConditions {
    double modulePixels = 3.0; // width of one module
    double blurSigma = 0.0;    // Gaussian blur of the optics, in pixels
    double noiseSigma = 0.0;   // sensor noise, in 8-bit levels
    double rotationDegrees = 0.0;
    double lightLeft = 1.0; // light falling on the left edge and the right edge of the frame
    double lightRight = 1.0;
    double black = 70; // printed black and paper white, in 8-bit levels (a webcam's contrast)
    double white = 170;
    double centreX = 320;
    double centreY = 180;
    double barHeight = 200; // pixels
    bool mirrored = false;  // seen in a mirror: the symbol reversed left to right
};

// The 95 modules of the symbol for 13 digits (true = bar), from the standard's code tables; the check digit is
// taken as given, so a wrong one can be drawn on purpose.
std::vector<bool> ean13Modules(const QString &digits);

// A scene drawn once without noise; each frame adds fresh noise to it, as a camera's frames of a still scene.
class Scene {
public:
    // Without digits: paper with some printed text-like strokes and no code.
    Scene(const QString &digits, const FrameConditions &conditions, int width = 640, int height = 360);
    // A picture held up to the camera (a screen showing a code): its grey levels pixel for pixel, centred on
    // (centreX, centreY) over grey paper, blurred by the optics and seen at the camera's contrast and light.
    Scene(const QImage &picture, const FrameConditions &conditions, int width = 640, int height = 360);
    barcode::PixelBuffer frame(std::uint32_t seed) const;

private:
    FrameConditions m_conditions;
    int m_width, m_height;
    std::vector<float> m_luma;
};

// A 640 × 360 (or other size) frame in the 4:2:2 Cb Y' Cr Y' layout, noise drawn from `seed`.
barcode::PixelBuffer drawFrame(const QString &digits, const FrameConditions &conditions, std::uint32_t seed,
                               int width = 640, int height = 360);
// A frame without a code: paper, light gradient and noise, plus some printed text-like strokes.
barcode::PixelBuffer drawEmptyFrame(const FrameConditions &conditions, std::uint32_t seed, int width = 640,
                                    int height = 360);
// One row of luminances across a symbol drawn horizontally: the quiet zones and bars only.
std::vector<std::uint8_t> drawLine(const QString &digits, const FrameConditions &conditions, int width);

} // namespace synthetic
