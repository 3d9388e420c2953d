#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace barcode {

constexpr std::uint32_t fourCC(char a, char b, char c, char d)
{
    return std::uint32_t(std::uint8_t(a)) << 24 | std::uint32_t(std::uint8_t(b)) << 16 |
           std::uint32_t(std::uint8_t(c)) << 8 | std::uint32_t(std::uint8_t(d));
}

// One video frame as the recognizer reads it: size, pixel format and the rows of bytes of its first plane (the
// luma plane of a bi-planar format). Either a view of memory the caller keeps alive while the frame is in use, or
// the owner of its own copy. Read-only once made; safe to read from any thread.
class PixelBuffer {
public:
    // The formats the line reader knows, and a few that frames are converted from into 8-bit grey.
    enum Format : std::uint32_t {
        Format24RGB = 24,
        Format32ARGB = 32,
        Format8IndexedGrayWhiteIsZero = 40,
        Format422YpCbCr8 = fourCC('2', 'v', 'u', 'y'),     // Cb Y' Cr Y' (UYVY)
        Format422YpCbCr8YUYV = fourCC('y', 'u', 'v', 's'), // Y' Cb Y' Cr (YUYV)
        Format420BiPlanarVideoRange = fourCC('4', '2', '0', 'v'),
        Format420BiPlanarFullRange = fourCC('4', '2', '0', 'f'),
        Format32BGRA = fourCC('B', 'G', 'R', 'A'),
        FormatOneComponent8 = fourCC('L', '0', '0', '8'),
        Format32RGBA = fourCC('R', 'G', 'B', 'A'),
    };

    PixelBuffer() = default;
    // A view of `height` rows of `bytesPerRow` bytes from `base` (null for a frame whose memory is missing).
    PixelBuffer(std::size_t width, std::size_t height, std::uint32_t pixelFormat, const std::uint8_t *base,
                std::size_t bytesPerRow);
    // A frame that owns zeroed memory of the given layout.
    static PixelBuffer allocate(std::size_t width, std::size_t height, std::uint32_t pixelFormat,
                                std::size_t bytesPerRow);
    // A frame owning a copy of this one's rows.
    PixelBuffer deepCopy() const;

    std::size_t width() const { return m_width; }
    std::size_t height() const { return m_height; }
    std::uint32_t pixelFormat() const { return m_pixelFormat; }
    bool isPlanar() const;
    // The first plane's memory; null when missing or when rows are too short for the width in this format.
    const std::uint8_t *baseAddress() const;
    std::size_t bytesPerRow() const { return m_bytesPerRow; }
    // Writable memory of a frame made by allocate() or deepCopy(); null for a view.
    std::uint8_t *mutableBaseAddress();

    // Bytes one pixel takes in the first plane; 0 for a format the reader has no layout for.
    static std::size_t bytesPerPixel(std::uint32_t pixelFormat);
    // The format's four-character name, or its number.
    static std::string formatName(std::uint32_t pixelFormat);

private:
    std::size_t m_width = 0;
    std::size_t m_height = 0;
    std::uint32_t m_pixelFormat = 0;
    const std::uint8_t *m_base = nullptr;
    std::size_t m_bytesPerRow = 0;
    std::shared_ptr<std::vector<std::uint8_t>> m_storage;
};

} // namespace barcode
