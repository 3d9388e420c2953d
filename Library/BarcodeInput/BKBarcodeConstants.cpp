/*
 * Picks a tuning set from model strings, supplies its blur kernels and digit templates, and
 * converts between EAN-13 digits and parities. The four sets are made together on first use and
 * handed out as const. Kernel choices end in blurKernelWithExtent, which relies on the ascending
 * order that setAllowedBlurKernelExtents keeps. Template lookups first run prepareDigitTemplates,
 * whose list runs parallel to the kernels, so the kernels must be settled before the first lookup.
 */
#include "BKBarcodeConstants.h"

#include "BKBarcodeDigitTemplates.h"
#include "BKBarcodeNormalizedBuffer.h"
#include "BKUPCAndEANAndISBN.h"

#include <QtCore/QFile>

#include <cmath>

struct BKBarcodeConstants::KernelTemplates {
    std::array<std::unique_ptr<BKBarcodeDigitTemplates>, 10> byContrastSettingIndex;
};

// Each row adds up to 7, the modules of one EAN-13 digit; a changed width must keep that sum.
const std::array<std::array<std::uint8_t, 4>, 10> BKBarcodeConstants::digitElementWidths = {{
    {3, 2, 1, 1},
    {2, 2, 2, 1},
    {2, 1, 2, 2},
    {1, 4, 1, 1},
    {1, 1, 3, 2},
    {1, 2, 3, 1},
    {1, 1, 1, 4},
    {1, 3, 1, 2},
    {1, 2, 1, 3},
    {3, 1, 1, 2},
}};

// The rows are all different, which lets eanExtraDigitForParityCodes search them backwards; 1
// marks even parity.
const std::array<std::array<std::uint8_t, 6>, 10> BKBarcodeConstants::firstDigitParities = {{
    {0, 0, 0, 0, 0, 0},
    {0, 0, 1, 0, 1, 1},
    {0, 0, 1, 1, 0, 1},
    {0, 0, 1, 1, 1, 0},
    {0, 1, 0, 0, 1, 1},
    {0, 1, 1, 0, 0, 1},
    {0, 1, 1, 1, 0, 0},
    {0, 1, 0, 1, 0, 1},
    {0, 1, 0, 1, 1, 0},
    {0, 1, 1, 0, 1, 0},
}};

namespace {

constexpr float Pi = 3.1415927f;

// Dividing by extent + 1 keeps the outermost weight above zero: at extent 4, distance 4 gives
// cos(0.8π) + 1, about 0.19, where dividing by 4 would give 0.
float raisedCosine(std::uint64_t distance, std::uint64_t extent)
{
    return std::cos(Pi * float(distance) / float(extent + 1)) + 1.0f;
}

float squaredRaisedCosine(std::uint64_t distance, std::uint64_t extent)
{
    const float x = float(distance) / float(extent + 1);
    return std::cos(Pi * (x * x)) + 1.0f;
}

struct SharedSets {
    BKBarcodeConstants::Ptr standard, builtInCamera, variableFocus, fixedFocus;
};

BKBarcodeConstants::Ptr makeSet(float edgeBadness, float wiggleMultiplier, float finalBadness,
                                std::uint64_t contrastIndex, std::set<std::uint64_t> extents,
                                BKBarcodeBlurKernel::Function function)
{
    auto set = std::make_shared<BKBarcodeConstants>();
    set->setThresholds(0.8f, edgeBadness, wiggleMultiplier, finalBadness, contrastIndex);
    set->setAllowedBlurKernelExtents(extents, function);
    return set;
}

const SharedSets &sharedSets()
{
    // Initialised once even when several threads arrive together. The entries follow the member
    // order of SharedSets, so reordering either one alone would swap the tunings.
    static const SharedSets sets{
        makeSet(0.4f, 10.0f, 0.45f, 0, {4, 5, 6, 7, 8}, raisedCosine),
        makeSet(0.2f, 10.0f, 0.58f, 5, {7, 8, 9, 10, 11, 12}, squaredRaisedCosine),
        makeSet(0.06f, 4.0f, 0.54f, 3, {2, 3, 4, 6, 8, 9}, squaredRaisedCosine),
        makeSet(0.024f, 4.0f, 0.61f, 0, {9, 10, 11}, raisedCosine),
    };
    return sets;
}

} // namespace

// Defined here because the header only declares KernelTemplates, and the unique_ptr members need
// the complete type to delete it.
BKBarcodeConstants::~BKBarcodeConstants() = default;

BKBarcodeConstants::Ptr BKBarcodeConstants::constantsForMachineModel(const QString &machineModel,
                                                                     const QString &captureDeviceModel)
{
    const SharedSets &sets = sharedSets();
    // A phone with any other capture device string falls through to the camera tests and normally
    // ends at the standard set.
    if (machineModel.startsWith(QLatin1String("iPhone")) || machineModel.startsWith(QLatin1String("iPod Touch"))) {
        if (captureDeviceModel == QLatin1String("variableFocus"))
            return sets.variableFocus;
        if (captureDeviceModel == QLatin1String("fixedFocus"))
            return sets.fixedFocus;
    }
    // The text must match what captureDeviceModelForUSBCamera writes. The space after 1452 stops a
    // longer vendor number such as 14520 from matching.
    if (!machineModel.isNull() && !captureDeviceModel.isNull() &&
        captureDeviceModel.startsWith(QLatin1String("UVC Camera VendorID_1452 "))) {
        if (captureDeviceModel.endsWith(QLatin1String("ProductID_34050"))) {
            for (const char *prefix : {"iMac10,", "iMac11,", "iMac12,"})
                if (machineModel.startsWith(QLatin1String(prefix)))
                    return sets.builtInCamera;
            return sets.standard;
        }
        if (captureDeviceModel.endsWith(QLatin1String("ProductID_34056")))
            return sets.builtInCamera;
    }
    return sets.standard;
}

BKBarcodeConstants::Ptr BKBarcodeConstants::defaultConstants()
{
    return constantsForMachineModel({}, {});
}

QString BKBarcodeConstants::machineModelFromFirmware(const QString &productNamePath)
{
    QFile file(productNamePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString name = QString::fromUtf8(file.read(256)).trimmed();
    // Text that trims to nothing becomes a null string, the form constantsForMachineModel tests
    // for as unknown.
    return name.isEmpty() ? QString() : name;
}

QString BKBarcodeConstants::captureDeviceModelForUSBCamera(std::uint16_t vendorId, std::uint16_t productId)
{
    return QStringLiteral("UVC Camera VendorID_%1 ProductID_%2").arg(vendorId).arg(productId);
}

std::uint8_t BKBarcodeConstants::eanExtraDigitForParityCodes(const std::array<std::uint8_t, 12> &parityCodes)
{
    // The last six codes belong to the right-hand half, which carries no parity information, so a
    // nonzero one rules out every first digit.
    for (int i = 6; i < 12; ++i)
        if (parityCodes[i] != 0)
            return 255;
    for (std::uint8_t digit = 0; digit < 10; ++digit)
        if (std::equal(firstDigitParities[digit].begin(), firstDigitParities[digit].end(), parityCodes.begin()))
            return digit;
    return 255;
}

bool BKBarcodeConstants::getEncodedDigits(BKBarcodeEncodedDigits &digits, const QString &barcodeString)
{
    const QString ean = BK::eanStringForUnknownNumericIdentifierString(barcodeString);
    if (ean.size() != 13)
        return false;
    const int first = ean.at(0).digitValue();
    if (first < 0 || first > 9)
        return false;
    // The first digit is not stored but shows in the parities of the next six: a leading 5 gives
    // them 0, 1, 1, 0, 0, 1. Every rejection comes before this loop, so a failed call leaves the
    // output alone.
    for (int i = 0; i < 12; ++i) {
        digits[i].digitValue = std::uint8_t(ean.at(i + 1).unicode() - u'0');
        digits[i].parityValue = std::int8_t(i <= 5 ? firstDigitParities[first][i] : 0);
    }
    return true;
}

void BKBarcodeConstants::setThresholds(float minimumScanlineCrossCorrelation, float maximumNormalizedEdgeBadness,
                                       float maximumEdgeWiggleMultiplier, float finalNormalizedAcceptanceBadness,
                                       std::uint64_t initialContrastSettingIndex)
{
    m_minimumScanlineCrossCorrelation = minimumScanlineCrossCorrelation;
    m_maximumNormalizedEdgeBadness = maximumNormalizedEdgeBadness;
    m_maximumEdgeWiggleMultiplier = maximumEdgeWiggleMultiplier;
    m_finalNormalizedAcceptanceBadness = finalNormalizedAcceptanceBadness;
    // Stricter than the final limit: 0.45 gives 0.405.
    m_acceptDuringWigglingNormalizedBadness = 0.9f * finalNormalizedAcceptanceBadness;
    // Capped because there are ten template slots, and digitTemplatesForBlurKernel answers null
    // above 9.
    m_initialContrastSettingIndex = initialContrastSettingIndex > 9 ? 9 : initialContrastSettingIndex;
}

void BKBarcodeConstants::setAllowedBlurKernelExtents(const std::set<std::uint64_t> &extents,
                                                     BKBarcodeBlurKernel::Function function)
{
    m_allowedBlurKernelExtents.clear();
    m_kernelsByExtent.clear();
    // The std::set iterates upwards, which leaves the vector ascending. Extent and kernel are
    // added together, so a refused extent never appears as allowed.
    for (std::uint64_t extent : extents) {
        if (auto kernel = BKBarcodeBlurKernel::initWithFunction(function, extent)) {
            m_allowedBlurKernelExtents.insert(extent);
            m_kernelsByExtent.push_back(std::move(kernel));
        }
    }
}

BKBarcodeBlurKernelPtr BKBarcodeConstants::blurKernelWithExtent(std::int64_t extent) const
{
    BKBarcodeBlurKernelPtr below;
    // The last match wins, thanks to the ascending order. With extents 2, 3, 4, 6, 8 and 9, asking
    // for 5 gives 4, while asking for 1 finds nothing below and takes 2.
    for (const auto &kernel : m_kernelsByExtent)
        if (std::int64_t(kernel->kernelExtent()) <= extent)
            below = kernel;
    if (below)
        return below;
    return m_kernelsByExtent.empty() ? nullptr : m_kernelsByExtent.front();
}

BKBarcodeBlurKernelPtr BKBarcodeConstants::blurKernelByAdjustingBlurOfKernel(const BKBarcodeBlurKernelPtr &kernel,
                                                                             int direction) const
{
    if (!kernel || direction == 0)
        return kernel;
    const std::uint64_t extent = kernel->kernelExtent();
    if (direction > 0) {
        // The search is strictly beyond the current extent in either direction: among 2, 3, 4, 6,
        // 8 and 9, a kernel of 4 widens to 6 and narrows to 3.
        const auto next = m_allowedBlurKernelExtents.upper_bound(extent);
        return next == m_allowedBlurKernelExtents.end() ? nullptr : blurKernelWithExtent(std::int64_t(*next));
    }
    auto previous = m_allowedBlurKernelExtents.lower_bound(extent);
    if (previous == m_allowedBlurKernelExtents.begin())
        return nullptr;
    return blurKernelWithExtent(std::int64_t(*--previous));
}

BKBarcodeBlurKernelPtr BKBarcodeConstants::initialBlurKernelForSharpness(float sharpness) const
{
    if (m_allowedBlurKernelExtents.empty())
        return nullptr;
    // Sharper lines get narrower blur: sharpness 20 gives about 8.38, so 8, and 50 gives about
    // 6.55, so 7. The result is then clamped to the allowed extents.
    const float rounded = std::rint(14.37f - 2.0f * std::log(sharpness));
    // A flat buffer (sharpness 0) or NaN asks for the widest blur.
    std::int64_t extent =
        std::isfinite(rounded) ? std::int64_t(rounded) : std::int64_t(*m_allowedBlurKernelExtents.rbegin());
    extent = std::max(extent, std::int64_t(*m_allowedBlurKernelExtents.begin()));
    extent = std::min(extent, std::int64_t(*m_allowedBlurKernelExtents.rbegin()));
    return blurKernelWithExtent(extent);
}

BKBarcodeBlurKernelPtr BKBarcodeConstants::blurKernelForEdgeComparison() const
{
    if (m_allowedBlurKernelExtents.empty())
        return nullptr;
    // Half the widest extent, rounded down, may lie below all allowed ones: for 9, 10 and 11 it is
    // 5, and the lookup falls back to 9.
    return blurKernelWithExtent(std::int64_t(*m_allowedBlurKernelExtents.rbegin() / 2));
}

void BKBarcodeConstants::prepareDigitTemplates() const
{
    // Concurrent callers wait here until the build is finished, after which the list is read
    // without a lock.
    std::call_once(m_templatesOnce, [this] {
        for (const auto &kernel : m_kernelsByExtent) {
            auto templates = std::make_unique<KernelTemplates>();
            templates->byContrastSettingIndex = BKBarcodeDigitTemplates::templatesForBlurKernel(kernel);
            m_templates.push_back(std::move(templates));
        }
    });
}

const BKBarcodeDigitTemplates *BKBarcodeConstants::digitTemplatesForBlurKernel(const BKBarcodeBlurKernel &kernel,
                                                                               std::uint64_t contrastSettingIndex) const
{
    if (contrastSettingIndex > 9)
        return nullptr;
    prepareDigitTemplates();
    // Kernels are matched by content, so an equal kernel from another set also works. The same
    // index then selects the templates, which this set owns; the returned pointer must not outlive
    // it.
    for (std::size_t i = 0; i < m_kernelsByExtent.size(); ++i)
        if (m_kernelsByExtent[i]->isEqual(kernel))
            return m_templates[i]->byContrastSettingIndex[contrastSettingIndex].get();
    return nullptr;
}

const BKBarcodeNormalizedBuffer *BKBarcodeConstants::normalizedBufferForEdgeComparison() const
{
    const BKBarcodeBlurKernelPtr kernel = blurKernelForEdgeComparison();
    if (!kernel)
        return nullptr;
    const BKBarcodeDigitTemplates *templates = digitTemplatesForBlurKernel(*kernel, m_initialContrastSettingIndex);
    return templates ? &templates->standardBarcodeEdgesBlurred() : nullptr;
}
