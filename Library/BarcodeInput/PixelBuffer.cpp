/*
 * Describes a frame's first plane as a base pointer, a row length and a format, with or without
 * memory of its own. Frames made by allocate() and deepCopy() hold their bytes in m_storage and
 * point m_base at them, while a view leaves m_storage null. Readers go through baseAddress(),
 * which refuses a layout whose rows can't hold the width.
 */
#include "PixelBuffer.h"

#include <cstring>
#include <string>

namespace barcode {

PixelBuffer::PixelBuffer(std::size_t width, std::size_t height, std::uint32_t pixelFormat, const std::uint8_t *base,
                         std::size_t bytesPerRow)
    : m_width(width), m_height(height), m_pixelFormat(pixelFormat), m_base(base), m_bytesPerRow(bytesPerRow)
{}

PixelBuffer PixelBuffer::allocate(std::size_t width, std::size_t height, std::uint32_t pixelFormat,
                                  std::size_t bytesPerRow)
{
    PixelBuffer buffer(width, height, pixelFormat, nullptr, bytesPerRow);
    buffer.m_storage = std::make_shared<std::vector<std::uint8_t>>(height * bytesPerRow);
    // Copies of the buffer share the vector through the shared_ptr, so this pointer stays valid in
    // each of them.
    buffer.m_base = buffer.m_storage->data();
    return buffer;
}

PixelBuffer PixelBuffer::deepCopy() const
{
    if (!m_base)
        return PixelBuffer(m_width, m_height, m_pixelFormat, nullptr, m_bytesPerRow);
    PixelBuffer copy = allocate(m_width, m_height, m_pixelFormat, m_bytesPerRow);
    // Copies whole rows including padding, height * bytesPerRow bytes: 480 rows of 640 bytes make
    // 307200.
    if (!copy.m_storage->empty())
        std::memcpy(copy.m_storage->data(), m_base, copy.m_storage->size());
    return copy;
}

bool PixelBuffer::isPlanar() const
{
    return m_pixelFormat == Format420BiPlanarVideoRange || m_pixelFormat == Format420BiPlanarFullRange;
}

const std::uint8_t *PixelBuffer::baseAddress() const
{
    // Rows shorter than the width would make every reader run past them.
    const std::size_t pixelBytes = bytesPerPixel(m_pixelFormat);
    // A 640 pixel wide 32BGRA frame needs rows of at least 2560 bytes; an unknown format is held
    // to one byte per pixel.
    if (m_bytesPerRow < m_width * (pixelBytes ? pixelBytes : 1))
        return nullptr;
    return m_base;
}

std::uint8_t *PixelBuffer::mutableBaseAddress()
{
    return m_storage ? m_storage->data() : nullptr;
}

std::size_t PixelBuffer::bytesPerPixel(std::uint32_t pixelFormat)
{
    switch (pixelFormat) {
    case Format32ARGB:
    case Format32BGRA:
    case Format32RGBA:
        return 4;
    case Format24RGB:
        return 3;
    case Format422YpCbCr8:
    case Format422YpCbCr8YUYV:
        return 2;
    case Format8IndexedGrayWhiteIsZero:
    case Format420BiPlanarVideoRange:
    case Format420BiPlanarFullRange:
    case FormatOneComponent8:
        return 1;
    default:
        return 0;
    }
}

std::string PixelBuffer::formatName(std::uint32_t pixelFormat)
{
    std::string name;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((pixelFormat >> shift) & 0xff);
        // Where char is signed, bytes from 0x80 up are negative and fail the first test. Format 24
        // starts with a zero byte and gives "24"; Format420BiPlanarVideoRange gives "'420v'".
        if (c < 0x20 || c > 0x7e)
            return std::to_string(pixelFormat);
        name += c;
    }
    return "'" + name + "'";
}

} // namespace barcode
