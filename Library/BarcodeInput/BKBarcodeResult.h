#pragma once

#include "BKBarcodeBlurKernel.h"
#include "BKBarcodeEncodedDigit.h"
#include "BKBarcodeRange.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class BKBarcodeConstants;
class BKBarcodeDigitTemplates;

// How far along the recognizer a result got; each state adds its fields to those of the states below it.
enum BKBarcodeResultState : std::int32_t {
    BKBarcodeResultInvalid = -1,
    BKBarcodeResultHasScanlineRow = 0,
    BKBarcodeResultHasQuietZoneIndexRange = 1,
    BKBarcodeResultHasRetimingInfo = 2,
    BKBarcodeResultHasPixelRange = 3,
    BKBarcodeResultHasBlurKernel = 4,
    BKBarcodeResultHasContrastSetting = 5,
    BKBarcodeResultHasBarcode = 6,
};

// Ascending: the argument is the better result.
enum class BKBarcodeComparison { Ascending = -1, Same = 0, Descending = 1 };

struct BKBarcodeEdgeOffsets {
    float start = 0;
    float end = 0;
};

// What the recognizer knows about one barcode candidate on one line, from the row to the twelve decoded digits.
// Each stage copies it (copy() carries only the fields its state has reached) and fills in its own fields. A
// result belongs to one thread at a time; its tuning set is shared and read-only.
class BKBarcodeResult {
public:
    using Ptr = std::shared_ptr<BKBarcodeResult>;
    using ConstantsPtr = std::shared_ptr<const BKBarcodeConstants>;

    explicit BKBarcodeResult(ConstantsPtr constants);
    static Ptr newResultInScanlineRow(std::uint64_t scanlineRow, const ConstantsPtr &constants);
    // A new result with this one's tuning set, state and diagnostics and the fields of that state and below.
    Ptr copy() const;

    const BKBarcodeEncodedDigit *digits() const { return m_digits.data(); }
    BKBarcodeEncodedDigit *digits() { return m_digits.data(); }
    const float *badnessPerDigit() const { return m_badnessPerDigit; }
    float *badnessPerDigit() { return m_badnessPerDigit; }
    const BKBarcodeEncodedDigit *alternateDigits() const { return m_alternateDigits.data(); }
    BKBarcodeEncodedDigit *alternateDigits() { return m_alternateDigits.data(); }
    const float *badnessPerAlternateDigit() const { return m_badnessPerAlternateDigit; }
    float *badnessPerAlternateDigit() { return m_badnessPerAlternateDigit; }

    // Optional diagnostics: the stages write their keys into it only when a caller attached one.
    QVariantMap *supplementalInfo() { return m_supplementalInfo ? &*m_supplementalInfo : nullptr; }
    const QVariantMap *supplementalInfo() const { return m_supplementalInfo ? &*m_supplementalInfo : nullptr; }
    void setSupplementalInfo(std::optional<QVariantMap> info) { m_supplementalInfo = std::move(info); }

    bool retimingEnabled() const { return m_retimingEnabled; }
    void setRetimingEnabled(bool enabled) { m_retimingEnabled = enabled; }
    float baseStartingPixel() const { return m_baseStartingPixel; }
    void setBaseStartingPixel(float pixel) { m_baseStartingPixel = pixel; }
    float baseEndingPixel() const { return m_baseEndingPixel; }
    void setBaseEndingPixel(float pixel) { m_baseEndingPixel = pixel; }
    float bottomOffset() const { return m_bottomOffset; }
    void setBottomOffset(float offset) { m_bottomOffset = offset; }
    float normalizedFullBarcodeBadness() const { return m_normalizedFullBarcodeBadness; }
    void setNormalizedFullBarcodeBadness(float badness) { m_normalizedFullBarcodeBadness = badness; }
    float retimingCenterPixelsPerStrip() const { return m_retimingCenterPixelsPerStrip; }
    void setRetimingCenterPixelsPerStrip(float value) { m_retimingCenterPixelsPerStrip = value; }
    float retimingLeadingPixelsPerStrip() const { return m_retimingLeadingPixelsPerStrip; }
    void setRetimingLeadingPixelsPerStrip(float value) { m_retimingLeadingPixelsPerStrip = value; }
    float retimingTrailingPixelsPerStrip() const { return m_retimingTrailingPixelsPerStrip; }
    void setRetimingTrailingPixelsPerStrip(float value) { m_retimingTrailingPixelsPerStrip = value; }
    BKBarcodeResultState state() const { return m_state; }
    void setState(BKBarcodeResultState state) { m_state = state; }
    const BKBarcodeBlurKernelPtr &blurKernel() const { return m_blurKernel; }
    void setBlurKernel(BKBarcodeBlurKernelPtr kernel) { m_blurKernel = std::move(kernel); }
    const ConstantsPtr &constants() const { return m_constants; }
    std::uint64_t contrastSettingIndex() const { return m_contrastSettingIndex; }
    void setContrastSettingIndex(std::uint64_t index) { m_contrastSettingIndex = index; }
    BKBarcodeEdgeOffsets edgeOffsets() const { return m_edgeOffsets; }
    void setEdgeOffsets(BKBarcodeEdgeOffsets offsets) { m_edgeOffsets = offsets; }
    std::uint64_t scanlineRow() const { return m_scanlineRow; }
    void setScanlineRow(std::uint64_t row) { m_scanlineRow = row; }
    BKBarcodeRange quietZoneIndexRange() const { return m_quietZoneIndexRange; }
    void setQuietZoneIndexRange(BKBarcodeRange range) { m_quietZoneIndexRange = range; }

    float startingPixel() const { return m_baseStartingPixel + m_edgeOffsets.start; }
    float endingPixel() const { return m_baseEndingPixel + m_edgeOffsets.end; }
    // The templates of this result's kernel and contrast setting; null below state 5.
    const BKBarcodeDigitTemplates *digitTemplates() const;

    // All twelve digits and alternates undecided; badnesses untouched.
    void resetDigits();
    BKBarcodeComparison compare(const BKBarcodeResult &other) const;
    bool isLegalEAN() const;
    QString possiblyInvalidEANString() const;
    bool isLikelyReversed() const;
    bool barcodeIsEqualToResult(const BKBarcodeResult &other) const;
    QString rawDigitString() const;
    QString rawParityString() const;
    // Two characters per position (digit or "x", then "/", "\" or "."), rewritten by every call.
    const char *debugSummary() const;
    // A diagnostics entry read as if it were a property; throws the key-value coding failure for an unknown key
    // when no diagnostics are attached.
    QVariant valueForUndefinedKey(const QString &key) const;

    QString description() const { return descriptionWithIndent(0); }
    QString descriptionWithIndent(int indent) const;

    // Reverses twelve encoded digits in place, flipping each parity (0 becomes 1, any other 0).
    static void reverseEncodedDigits(BKBarcodeEncodedDigits &digits);

private:
    BKBarcodeResult(const BKBarcodeResult &) = default;

    BKBarcodeEncodedDigits m_digits;
    float m_badnessPerDigit[12];
    BKBarcodeEncodedDigits m_alternateDigits;
    float m_badnessPerAlternateDigit[12];
    std::optional<QVariantMap> m_supplementalInfo;
    mutable char m_debugSummary[25] = {};
    bool m_retimingEnabled = false;
    float m_baseStartingPixel;
    float m_baseEndingPixel;
    float m_bottomOffset = 0;
    float m_normalizedFullBarcodeBadness;
    float m_retimingCenterPixelsPerStrip;
    float m_retimingLeadingPixelsPerStrip;
    float m_retimingTrailingPixelsPerStrip;
    BKBarcodeResultState m_state = BKBarcodeResultInvalid;
    BKBarcodeBlurKernelPtr m_blurKernel;
    ConstantsPtr m_constants;
    std::uint64_t m_contrastSettingIndex;
    BKBarcodeEdgeOffsets m_edgeOffsets;
    std::uint64_t m_scanlineRow;
    BKBarcodeRange m_quietZoneIndexRange;
};
