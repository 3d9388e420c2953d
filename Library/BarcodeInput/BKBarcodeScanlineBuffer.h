#pragma once

#include <cstdint>
#include <vector>

namespace barcode {
class PixelBuffer;
}

// One row (or column) of a video frame as luminances from 0 (black) to 1 (white). Its storage is reused across
// loads. Belongs to the one thread that runs the frame.
class BKBarcodeScanlineBuffer {
public:
    const float *luminances() const { return m_luminances.data(); }
    std::uint64_t luminanceCount() const { return m_luminanceCount; }

    // Loads row `row` left to right, or, rotated, column `row` from the bottom row up. A row outside the frame
    // leaves the line as it was; a frame without memory keeps the old values under the new count (logged).
    void loadPixelBuffer(const barcode::PixelBuffer *buffer, std::uint64_t row, bool pixelBufferIsRotated90Clockwise);
    // Loads count bytes as byte / 255.
    void loadLuminanceBytes(const std::uint8_t *bytes, std::uint64_t count);

private:
    void resize(std::uint64_t count);

    std::vector<float> m_luminances;
    std::uint64_t m_luminanceCount = 0;
};
