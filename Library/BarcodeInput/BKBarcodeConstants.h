#pragma once

#include "BKBarcodeBlurKernel.h"
#include "BKBarcodeEncodedDigit.h"

#include <QtCore/QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class BKBarcodeDigitTemplates;
class BKBarcodeNormalizedBuffer;

// One tuning set of the EAN-13 recognizer: thresholds, the blur kernels it may assume and, built on first use, the
// digit templates of every kernel and contrast setting. The four sets live for the process and are only read once
// made; the template build guards itself, so any thread may ask. Also home of the EAN-13 tables.
class BKBarcodeConstants {
public:
    using Ptr = std::shared_ptr<const BKBarcodeConstants>;

    // Element widths (space, bar, space, bar) of each digit's left-hand odd-parity code.
    static const std::array<std::array<std::uint8_t, 4>, 10> digitElementWidths;
    // Parities of the six left-hand digits for each first digit.
    static const std::array<std::array<std::uint8_t, 6>, 10> firstDigitParities;

    // The shared set for a machine model and a capture device model (null strings for unknown).
    static Ptr constantsForMachineModel(const QString &machineModel, const QString &captureDeviceModel);
    static Ptr defaultConstants();
    // This machine's model name as the firmware reports it (null when it cannot be read).
    static QString
    machineModelFromFirmware(const QString &productNamePath = QStringLiteral("/sys/class/dmi/id/product_name"));
    // The model id of a USB video camera in the form the set choice expects.
    static QString captureDeviceModelForUSBCamera(std::uint16_t vendorId, std::uint16_t productId);

    // The first digit whose parity row equals the first six codes; 255 when a later code is not 0 or none matches.
    static std::uint8_t eanExtraDigitForParityCodes(const std::array<std::uint8_t, 12> &parityCodes);
    // The twelve digits after the first of the string's EAN-13 form with their parities; false, leaving `digits`
    // untouched, when the string has no EAN-13 form.
    static bool getEncodedDigits(BKBarcodeEncodedDigits &digits, const QString &barcodeString);

    BKBarcodeConstants() = default;
    ~BKBarcodeConstants();
    BKBarcodeConstants(const BKBarcodeConstants &) = delete;
    BKBarcodeConstants &operator=(const BKBarcodeConstants &) = delete;

    float minimumScanlineCrossCorrelationWithNearbyLines() const { return m_minimumScanlineCrossCorrelation; }
    float maximumNormalizedEdgeBadness() const { return m_maximumNormalizedEdgeBadness; }
    float maximumEdgeWiggleMultiplier() const { return m_maximumEdgeWiggleMultiplier; }
    float acceptDuringWigglingNormalizedBadness() const { return m_acceptDuringWigglingNormalizedBadness; }
    float finalNormalizedAcceptanceBadness() const { return m_finalNormalizedAcceptanceBadness; }
    std::uint64_t initialContrastSettingIndex() const { return m_initialContrastSettingIndex; }
    const std::set<std::uint64_t> &allowedBlurKernelExtents() const { return m_allowedBlurKernelExtents; }

    // Sets the thresholds; the during-wiggling limit is 0.9 × the final one.
    void setThresholds(float minimumScanlineCrossCorrelation, float maximumNormalizedEdgeBadness,
                       float maximumEdgeWiggleMultiplier, float finalNormalizedAcceptanceBadness,
                       std::uint64_t initialContrastSettingIndex);
    // Makes the kernels; extents above the kernel maximum are left out. Before the set is shared only.
    void setAllowedBlurKernelExtents(const std::set<std::uint64_t> &extents, BKBarcodeBlurKernel::Function function);

    // The kernel of the largest allowed extent ≤ extent, else of the smallest allowed one; null with no kernels.
    BKBarcodeBlurKernelPtr blurKernelWithExtent(std::int64_t extent) const;
    // 0 answers the kernel itself; otherwise the next wider (> 0) or narrower (< 0) allowed kernel, null when there
    // is none in that direction.
    BKBarcodeBlurKernelPtr blurKernelByAdjustingBlurOfKernel(const BKBarcodeBlurKernelPtr &kernel, int direction) const;
    BKBarcodeBlurKernelPtr initialBlurKernelForSharpness(float sharpness) const;
    BKBarcodeBlurKernelPtr blurKernelForEdgeComparison() const;

    // Builds the templates of every kernel and contrast setting once.
    void prepareDigitTemplates() const;
    // Null for a kernel the set does not have or an index above 9.
    const BKBarcodeDigitTemplates *digitTemplatesForBlurKernel(const BKBarcodeBlurKernel &kernel,
                                                               std::uint64_t contrastSettingIndex) const;
    const BKBarcodeNormalizedBuffer *normalizedBufferForEdgeComparison() const;

private:
    struct KernelTemplates;

    float m_minimumScanlineCrossCorrelation = 0.8f;
    float m_maximumNormalizedEdgeBadness = 0;
    float m_maximumEdgeWiggleMultiplier = 0;
    float m_acceptDuringWigglingNormalizedBadness = 0;
    float m_finalNormalizedAcceptanceBadness = 0;
    std::uint64_t m_initialContrastSettingIndex = 0;
    std::set<std::uint64_t> m_allowedBlurKernelExtents;
    std::vector<BKBarcodeBlurKernelPtr> m_kernelsByExtent; // ascending extent, one per allowed extent
    mutable std::once_flag m_templatesOnce;
    mutable std::vector<std::unique_ptr<KernelTemplates>> m_templates; // parallel to m_kernelsByExtent
};
