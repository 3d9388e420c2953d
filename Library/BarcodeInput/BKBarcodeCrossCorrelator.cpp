/*
 * Keeps a stretch of one line with its mean removed and slides it along other lines to find the
 * best match. The constructor prepares the pattern and its energy; each comparison only reads
 * them.
 */
#include "BKBarcodeCrossCorrelator.h"

#include "BKBarcodeScanlineBuffer.h"
#include "VectorDSP.h"

#include <QtCore/QVarLengthArray>

#include <cmath>

BKBarcodeCrossCorrelator::BKBarcodeCrossCorrelator(const BKBarcodeScanlineBuffer &scanlineBuffer, BKBarcodeRange range)
{
    const std::uint64_t count = scanlineBuffer.luminanceCount();
    // The location is cut first so that the unsigned subtraction below cannot wrap.
    if (range.location > count)
        range.location = count;
    if (range.length > count - range.location)
        range.length = count - range.location;
    m_sourceRange = range;
    if (range.length == 0)
        return;
    const float *values = scanlineBuffer.luminances() + range.location;
    m_candidateMean = BK::vdsp::sve(values, range.length) / float(range.length);
    m_searchValues.resize(range.length);
    BK::vdsp::vsadd(values, -m_candidateMean, m_searchValues.data(), range.length);
    m_searchValuesVariance = BK::vdsp::svesq(m_searchValues.data(), range.length);
}

float BKBarcodeCrossCorrelator::maxCrossCorrelationWithScanlineBuffer(const BKBarcodeScanlineBuffer &other,
                                                                      std::uint64_t maxHorizontalOffset) const
{
    const std::uint64_t h = maxHorizontalOffset;
    const std::uint64_t n = m_sourceRange.length;
    if (n == 0 || m_sourceRange.location < h || m_sourceRange.end() + h > other.luminanceCount())
        return 0;
    QVarLengthArray<float, 512> shifted(qsizetype(n + 2 * h));
    // The pattern's own mean serves here: its values sum to about zero, so a constant brightness
    // difference cancels out.
    BK::vdsp::vsadd(other.luminances() + (m_sourceRange.location - h), -m_candidateMean, shifted.data(), n + 2 * h);
    float best = NAN;
    for (std::uint64_t s = 0; s <= 2 * h; ++s) {
        float r = BK::vdsp::dotpr(m_searchValues.data(), shifted.data() + s, n) / m_searchValuesVariance;
        // Folds excess contrast back below 1, so 1.3 scores 0.7.
        if (r > 1)
            r = 2 - r;
        if (std::isnan(best) || r > best)
            best = r;
    }
    // A flat pattern gives 0 / 0; the NaN fails this comparison and becomes 0.
    return best > 0 ? best : 0;
}
