/*
 * Keeps what has to last from frame to frame: a weight per row, the rows drawn for the current
 * frame and the recent results. prepareForNextFrame moves weight toward the surroundings of the
 * previous best result and draws rows at random by weight; setResultOnCurrentFrame records the
 * frame's result, which steers the next draw, and decides on acceptance. The two belong together,
 * once each per frame, since one trims the history and the other extends it.
 */
#include "BKBarcodeVideoRecognizerState.h"

#include "BKBarcodeConstants.h"
#include "CountedSet.h"
#include "VectorDSP.h"

#include <QtCore/QStringList>

#include <cmath>

namespace {

// Negative values and NaN give 0, because converting them to an unsigned type is undefined;
// fractions are cut off.
std::uint64_t toUnsigned(double coordinate)
{
    return coordinate > 0 ? std::uint64_t(coordinate) : 0;
}

QString indentText(int indent)
{
    return QString(4 * indent, QLatin1Char(' '));
}

} // namespace

BKBarcodeVideoRecognizerState::BKBarcodeVideoRecognizerState(ConstantsPtr constants, const QRectF &regionOfInterest,
                                                             bool barcodesAreVertical, std::uint32_t randomSeed)
    : m_barcodesAreVertical(barcodesAreVertical), m_constants(std::move(constants)), m_frameNumber(BKNotFound),
      m_regionOfInterest(regionOfInterest), m_random(randomSeed)
{
    const QRectF region = regionOfInterest.normalized();
    const double first = barcodesAreVertical ? region.left() : region.top();
    // The last row lies inside the region: top 100 and height 200 give rows 100 to 299, each with
    // weight 1 / 200.
    const double last = (barcodesAreVertical ? region.right() : region.bottom()) - 1;
    m_minScanline = toUnsigned(first);
    // An empty region still has its first row, so the weights never divide by zero.
    m_maxScanline = std::max(m_minScanline, toUnsigned(last));
    const std::uint64_t n = m_maxScanline - m_minScanline + 1;
    m_scanlineProbabilities.assign(n, 1.0f / float(n));
}

std::uint64_t BKBarcodeVideoRecognizerState::constrainScanline(std::uint64_t scanline) const
{
    return std::clamp(scanline, m_minScanline, m_maxScanline);
}

void BKBarcodeVideoRecognizerState::prepareForNextFrame()
{
    m_frameNumber = m_frameNumber == BKNotFound ? 0 : m_frameNumber + 1;
    m_crossCorrelationWithNearbyScanlines = 0;
    // Held here because the members are cleared before the previous result is used for the
    // weights.
    const BKBarcodeResult::Ptr previous = m_bestBarcodeResult;
    m_bestBarcodeResult = nullptr;
    m_acceptedBarcodeResult = nullptr;

    float *weights = m_scanlineProbabilities.data();
    const std::uint64_t n = m_scanlineProbabilities.size();
    // Gives every row a small share again, so rows without recent hits can still be drawn.
    BK::vdsp::vsadd(weights, 0.1f / float(n), weights, n);

    if (previous && previous->state() >= BKBarcodeResultHasPixelRange && previous->scanlineRow() >= m_minScanline &&
        previous->scanlineRow() - m_minScanline < n) {
        double nearAmount = double(0.2f);
        double farAmount = 0.5;
        if (previous->state() >= BKBarcodeResultHasBarcode) {
            const bool legal = previous->isLegalEAN();
            nearAmount = legal ? 1.0 : double(0.2f);
            farAmount = legal ? 1.5 : 1.0;
        }
        const std::uint64_t a = previous->scanlineRow() - m_minScanline;
        const std::uint64_t from = a <= 32 ? 0 : a - 32;
        const std::uint64_t to = std::min<std::uint64_t>(a + 32, n);
        // With n = 480 and a = 100 this raises entries 68 to 131. The five entries at distance 0
        // to 2 gain less than the rest, for a legal code 1.0 / 480 against 1.5 / 480, so the draw
        // leans toward rows near the last hit rather than the hit itself.
        for (std::uint64_t i = from; i < to; ++i) {
            const std::uint64_t distance = i > a ? i - a : a - i;
            weights[i] = float(double(weights[i]) + (distance < 3 ? nearAmount : farAmount) / double(n));
        }
    }

    // Damps 5 percent at each end to a fifth, 24 of 480 rows; below 20 rows nothing is damped.
    const auto edge = std::uint64_t(std::floor(0.05f * float(n)));
    if (edge > 0 && 2 * edge <= n) {
        BK::vdsp::vsmul(weights, 0.2f, weights, edge);
        BK::vdsp::vsmul(weights + (n - edge), 0.2f, weights + (n - edge), edge);
    }
    // The weights must add up to 1 again, since the draw compares their running sums with a number
    // between 0 and 1.
    BK::vdsp::vsdiv(weights, BK::vdsp::sve(weights, n), weights, n);

    std::set<std::uint64_t> rows;
    // The weights above are still updated in an ignored frame; it just gets no rows.
    if (m_postAcceptIgnoreFrameCount != 0) {
        --m_postAcceptIgnoreFrameCount;
    } else {
        std::vector<float> runningSums(n);
        BK::vdsp::vrsum(weights, 1.0f, runningSums.data(), n);
        // The set keeps each row once, so more rows than exist could never be collected.
        const std::size_t wanted = std::min<std::uint64_t>(m_checkedScanlineCount, n);
        // Bounded, so weights gone wrong (NaN) cannot hold the frame forever.
        for (int draw = 0; rows.size() < wanted && draw < 10000; ++draw) {
            const float u = float(std::uint32_t(m_random())) * 0x1p-32f;
            const float target = u - weights[0];
            const auto found = std::lower_bound(runningSums.begin(), runningSums.end(), target);
            const auto j = std::uint64_t(found - runningSums.begin());
            // Rounding can leave the target above the last sum; j is then n, and the clamp brings
            // it back to the last row.
            rows.insert(constrainScanline(m_minScanline + j));
        }
    }
    m_scanlineRows = std::move(rows);

    if (m_supplementalInfo)
        m_supplementalInfo->clear();
    // The oldest results are at the back. The frame's own result is pushed after this, so a
    // decision can see RecentResultLimit + 1 entries.
    while (m_recentResultsByAge.size() > RecentResultLimit)
        m_recentResultsByAge.pop_back();
}

void BKBarcodeVideoRecognizerState::setDiagnostic(const QString &key, const QVariant &value)
{
    if (m_supplementalInfo)
        m_supplementalInfo->insert(key, value);
}

void BKBarcodeVideoRecognizerState::setResultOnCurrentFrame(const BKBarcodeResult::Ptr &result)
{
    if (!result) {
        // A null entry carries no code but moves older readings closer to being dropped.
        m_recentResultsByAge.push_front(nullptr);
        return;
    }
    m_recentResultsByAge.push_front(result);
    setBestBarcodeResult(result);
    if (result->state() < BKBarcodeResultHasBarcode) {
        setDiagnostic(QStringLiteral("acceptanceState"), QStringLiteral("No Barcode"));
        return;
    }
    if (!result->isLegalEAN()) {
        setDiagnostic(QStringLiteral("acceptanceState"), QStringLiteral("Invalid EAN"));
        return;
    }
    foundation::CountedSet<QString> codes;
    BKBarcodeResult::Ptr best;
    // The current legal result is among the entries, so best is set after the loop. On a tie the
    // newer entry stays, as the newest comes first.
    for (const BKBarcodeResult::Ptr &entry : m_recentResultsByAge) {
        if (!entry || !entry->isLegalEAN())
            continue;
        codes.add(entry->possiblyInvalidEANString());
        if (!best || best->compare(*entry) == BKBarcodeComparison::Ascending)
            best = entry;
    }
    // Hits are counted for the best reading's code, which may not be the current one: with A read
    // once, B twice and A ranked best, the count is 1 and nothing is accepted.
    const qsizetype hits = codes.countForObject(best->possiblyInvalidEANString());
    if (hits <= 1) {
        setDiagnostic(QStringLiteral("acceptanceState"), QStringLiteral("Waiting for more hits (%1)").arg(hits));
        return;
    }
    const float limit = m_constants->finalNormalizedAcceptanceBadness();
    if (best->normalizedFullBarcodeBadness() > limit) {
        setDiagnostic(QStringLiteral("acceptanceState"), QStringLiteral("Badness too high (%1 > %2)")
                                                             .arg(best->normalizedFullBarcodeBadness(), 0, 'f', 2)
                                                             .arg(limit, 0, 'f', 2));
        return;
    }
    setAcceptedBarcodeResult(best);
    // With the history emptied, the next acceptance needs fresh readings of its own.
    m_recentResultsByAge.clear();
    m_postAcceptIgnoreFrameCount = PostAcceptIgnoreFrames;
    setDiagnostic(QStringLiteral("acceptanceState"), QStringLiteral("Accept!"));
}

// A new member must be copied here by hand unless the constructor derives it from the region. The
// result objects are shared, not duplicated.
std::unique_ptr<BKBarcodeVideoRecognizerState> BKBarcodeVideoRecognizerState::copy() const
{
    auto state =
        std::make_unique<BKBarcodeVideoRecognizerState>(m_constants, m_regionOfInterest, m_barcodesAreVertical, 0);
    state->m_frameNumber = m_frameNumber;
    state->m_checkedScanlineCount = m_checkedScanlineCount;
    state->m_scanlineProbabilities = m_scanlineProbabilities;
    state->m_scanlineRows = m_scanlineRows;
    state->m_crossCorrelationWithNearbyScanlines = m_crossCorrelationWithNearbyScanlines;
    state->m_bestBarcodeResult = m_bestBarcodeResult;
    state->m_acceptedBarcodeResult = m_acceptedBarcodeResult;
    state->m_supplementalInfo = m_supplementalInfo;
    state->m_postAcceptIgnoreFrameCount = m_postAcceptIgnoreFrameCount;
    state->m_recentResultsByAge = m_recentResultsByAge;
    // Replaces the seed 0 given above, so the copy goes on with the same draws as this state.
    state->m_random = m_random;
    return state;
}

QString BKBarcodeVideoRecognizerState::descriptionWithIndent(int indent) const
{
    const QString pad = indentText(indent);
    QStringList rows;
    for (std::uint64_t row : m_scanlineRows)
        rows << QString::number(row);
    QString supplemental;
    if (m_supplementalInfo) {
        QString text = QStringLiteral("{\n");
        for (auto it = m_supplementalInfo->cbegin(); it != m_supplementalInfo->cend(); ++it)
            text += indentText(indent + 2) + it.key() + QStringLiteral(" = ") + it.value().toString() +
                    QStringLiteral(";\n");
        text += indentText(indent + 1) + QLatin1Char('}');
        supplemental = QStringLiteral(",\n    %1supplementalInfo=%2").arg(pad, text.trimmed());
    }
    // Passing all texts to one arg call fills the places in a single pass, so a percent sign
    // inside the nested description is not taken for a place.
    return QStringLiteral("<BKBarcodeVideoRecognizerState 0x%1\n    %2frame=%3 scanlines=[%4] cross-correlation=%5,\n"
                          "    %6bestResult=%7%8>")
        .arg(QString::number(quintptr(this), 16), pad, QString::number(m_frameNumber), rows.join(QLatin1Char(',')),
             QString::number(m_crossCorrelationWithNearbyScanlines, 'f', 2), pad,
             m_bestBarcodeResult ? m_bestBarcodeResult->descriptionWithIndent(indent + 1) : QStringLiteral("(null)"),
             supplemental);
}
