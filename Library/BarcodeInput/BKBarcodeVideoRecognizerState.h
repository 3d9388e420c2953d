#pragma once

#include "BKBarcodeResult.h"

#include <QtCore/QRectF>
#include <QtCore/QVariantMap>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <vector>

class BKBarcodeConstants;

// Everything the video recognizer carries from frame to frame: the weight of every row of the region (where to
// look), the rows chosen for the current frame, the recent results and the pause after an acceptance. Used by one
// thread at a time.
class BKBarcodeVideoRecognizerState {
public:
    using ConstantsPtr = std::shared_ptr<const BKBarcodeConstants>;
    static constexpr std::uint64_t RecentResultLimit = 30;
    static constexpr std::uint64_t PostAcceptIgnoreFrames = 40;

    // Rows are drawn from a generator seeded with `randomSeed`, so a run can be repeated.
    BKBarcodeVideoRecognizerState(ConstantsPtr constants, const QRectF &regionOfInterest, bool barcodesAreVertical,
                                  std::uint32_t randomSeed);

    std::uint64_t constrainScanline(std::uint64_t scanline) const;
    void prepareForNextFrame();
    void setResultOnCurrentFrame(const BKBarcodeResult::Ptr &result);
    std::unique_ptr<BKBarcodeVideoRecognizerState> copy() const;
    QString description() const { return descriptionWithIndent(0); }
    QString descriptionWithIndent(int indent) const;

    const float *scanlineProbabilities() const { return m_scanlineProbabilities.data(); }
    std::uint64_t scanlineCount() const { return m_scanlineProbabilities.size(); }
    std::uint64_t minScanline() const { return m_minScanline; }
    std::uint64_t maxScanline() const { return m_maxScanline; }
    std::uint64_t postAcceptIgnoreFrameCount() const { return m_postAcceptIgnoreFrameCount; }
    void setPostAcceptIgnoreFrameCount(std::uint64_t count) { m_postAcceptIgnoreFrameCount = count; }
    // Newest first; null for a frame without a result.
    const std::deque<BKBarcodeResult::Ptr> &recentResultsByAge() const { return m_recentResultsByAge; }
    bool barcodesAreVertical() const { return m_barcodesAreVertical; }
    float crossCorrelationWithNearbyScanlines() const { return m_crossCorrelationWithNearbyScanlines; }
    void setCrossCorrelationWithNearbyScanlines(float score) { m_crossCorrelationWithNearbyScanlines = score; }
    std::uint64_t checkedScanlineCount() const { return m_checkedScanlineCount; }
    void setCheckedScanlineCount(std::uint64_t count) { m_checkedScanlineCount = count; }
    const ConstantsPtr &constants() const { return m_constants; }
    std::uint64_t frameNumber() const { return m_frameNumber; }
    const std::set<std::uint64_t> &scanlineRows() const { return m_scanlineRows; }
    void setScanlineRows(std::set<std::uint64_t> rows) { m_scanlineRows = std::move(rows); }
    const BKBarcodeResult::Ptr &bestBarcodeResult() const { return m_bestBarcodeResult; }
    void setBestBarcodeResult(const BKBarcodeResult::Ptr &result)
    {
        m_bestBarcodeResult = result ? result->copy() : nullptr;
    }
    const BKBarcodeResult::Ptr &acceptedBarcodeResult() const { return m_acceptedBarcodeResult; }
    void setAcceptedBarcodeResult(const BKBarcodeResult::Ptr &result)
    {
        m_acceptedBarcodeResult = result ? result->copy() : nullptr;
    }
    // Optional diagnostics; the state writes into it only when a caller attached one.
    QVariantMap *supplementalInfo() { return m_supplementalInfo ? &*m_supplementalInfo : nullptr; }
    const QVariantMap *supplementalInfo() const { return m_supplementalInfo ? &*m_supplementalInfo : nullptr; }
    void setSupplementalInfo(std::optional<QVariantMap> info) { m_supplementalInfo = std::move(info); }
    const QRectF &regionOfInterest() const { return m_regionOfInterest; }

private:
    void setDiagnostic(const QString &key, const QVariant &value);

    std::vector<float> m_scanlineProbabilities;
    std::uint64_t m_minScanline = 0;
    std::uint64_t m_maxScanline = 0;
    std::uint64_t m_postAcceptIgnoreFrameCount = 0;
    std::deque<BKBarcodeResult::Ptr> m_recentResultsByAge;
    bool m_barcodesAreVertical = false;
    float m_crossCorrelationWithNearbyScanlines = 0;
    std::uint64_t m_checkedScanlineCount = 6;
    ConstantsPtr m_constants;
    std::uint64_t m_frameNumber;
    std::set<std::uint64_t> m_scanlineRows;
    BKBarcodeResult::Ptr m_bestBarcodeResult;
    BKBarcodeResult::Ptr m_acceptedBarcodeResult;
    std::optional<QVariantMap> m_supplementalInfo;
    QRectF m_regionOfInterest;
    std::mt19937 m_random;
};
