#pragma once

#include <array>
#include <cstdint>

// One decoded EAN-13 digit position: its value (0–9; anything above 9 is undecided) and the order its element
// widths were read in (0 as in the standard table, 1 reversed). A plain value.
struct BKBarcodeEncodedDigit {
    std::uint8_t digitValue = 255;
    std::int8_t parityValue = 0;

    bool isDecided() const { return digitValue <= 9; }
    bool operator==(const BKBarcodeEncodedDigit &) const = default;
};

using BKBarcodeEncodedDigits = std::array<BKBarcodeEncodedDigit, 12>;

// The value an undecided digit carries.
inline constexpr std::uint8_t BKBarcodeUndecidedDigitValue = 255;
