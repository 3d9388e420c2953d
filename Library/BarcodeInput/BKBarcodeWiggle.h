#pragma once

#include <cstdint>

// One small change the refinement tries on a result: move an end, step the contrast setting or shift the black
// level. A plain value.
enum BKBarcodeWiggleKind : std::int32_t {
    BKBarcodeWiggleStartEdge = 0,
    BKBarcodeWiggleEndEdge = 1,
    BKBarcodeWiggleContrastIndex = 2,
    BKBarcodeWiggleBottomOffset = 3,
};

struct BKBarcodeWiggle {
    std::int32_t kind = BKBarcodeWiggleStartEdge;
    std::int64_t step = 0; // contrast index steps
    float amount = 0;      // pixels for the edges, black level for the bottom offset

    static BKBarcodeWiggle edge(BKBarcodeWiggleKind kind, float pixels) { return {kind, 0, pixels}; }
    static BKBarcodeWiggle contrast(std::int64_t steps) { return {BKBarcodeWiggleContrastIndex, steps, 0}; }
    static BKBarcodeWiggle bottom(float amount) { return {BKBarcodeWiggleBottomOffset, 0, amount}; }
    bool movesEdge() const { return kind == BKBarcodeWiggleStartEdge || kind == BKBarcodeWiggleEndEdge; }
};
