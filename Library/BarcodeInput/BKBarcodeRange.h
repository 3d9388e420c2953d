#pragma once

#include <cstdint>

// A stretch of samples (or of indexes): where it starts and how long it is.
struct BKBarcodeRange {
    std::uint64_t location = 0;
    std::uint64_t length = 0;

    std::uint64_t end() const { return location + length; }
    bool operator==(const BKBarcodeRange &) const = default;
};

// "Not found" for indexes and counts, as large as a signed 64-bit index may be.
inline constexpr std::uint64_t BKNotFound = 0x7fffffffffffffffULL;
