#pragma once

#include "BKBarcodeRange.h"

#include <vector>

class BKBarcodeScanlineBuffer;

// Takes a stretch of one line as a pattern and measures how well other lines contain it within a few samples of
// the same place; the video recognizer uses it to find the rows that cross a barcode's bars. One thread.
class BKBarcodeCrossCorrelator {
public:
    // The range is cut to the line's samples.
    BKBarcodeCrossCorrelator(const BKBarcodeScanlineBuffer &scanlineBuffer, BKBarcodeRange range);

    BKBarcodeRange sourceRange() const { return m_sourceRange; }
    float candidateMean() const { return m_candidateMean; }
    const float *searchValues() const { return m_searchValues.data(); }
    // The sum (not the mean) of the squared pattern values.
    float searchValuesVariance() const { return m_searchValuesVariance; }

    // The best normalised correlation at offsets −h … +h, in 0 … 1; a line with more contrast than the pattern
    // scores lower, symmetrically about 1. 0 when the other line does not cover the widened range.
    float maxCrossCorrelationWithScanlineBuffer(const BKBarcodeScanlineBuffer &other,
                                                std::uint64_t maxHorizontalOffset) const;

private:
    BKBarcodeRange m_sourceRange;
    float m_candidateMean = 0;
    std::vector<float> m_searchValues;
    float m_searchValuesVariance = 0;
};
