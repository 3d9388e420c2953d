/*
 * Checks the values that barcode reading is tuned by: blur kernels and the choice among them,
 * constants sets picked by machine and camera, the parity rules of EAN codes, and the digit
 * templates made for a kernel and a contrast setting. The kernel and template tests get a set
 * first, ask it for a kernel, and pass that kernel back to the same set for templates. Sets and
 * templates are compared by pointer where the very same object must come back, and by value where
 * only the contents count. The parity and digit tests call static functions and need no set.
 */
#include "BKBarcodeConstants.h"
#include "BKBarcodeDigitTemplates.h"
#include "BKBarcodeNormalizedBuffer.h"

#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

std::set<std::uint64_t> extentsOf(const BKBarcodeConstants::Ptr &set)
{
    return set->allowedBlurKernelExtents();
}

} // namespace

TEST(BKBarcodeConstants, AKernelOfExtentFourHasNineSymmetricTapsSummingToOne)
{
    const BKBarcodeBlurKernelPtr kernel = BKBarcodeConstants::defaultConstants()->blurKernelWithExtent(4);
    ASSERT_TRUE(kernel);
    EXPECT_EQ(kernel->kernelExtent(), 4u);
    EXPECT_EQ(kernel->kernelWidth(), 9u);
    double sum = 0;
    for (int i = 0; i < 9; ++i) {
        sum += kernel->kernel()[i];
        // Tap i pairs with tap 8 − i about the centre, so 0 goes with 8 and the peak, 4, with
        // itself.
        EXPECT_FLOAT_EQ(kernel->kernel()[i], kernel->kernel()[8 - i]);
        EXPECT_LE(kernel->kernel()[i], kernel->kernel()[4]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // Raised cosine: tap 4 ± i is cos(πi/5) + 1 over their sum, 10.
    EXPECT_NEAR(kernel->kernel()[4], 0.2, 1e-6);
    EXPECT_NEAR(kernel->kernel()[5], (std::cos(M_PI / 5) + 1) / 10, 1e-6);
    // The taps are symmetric and sum to one, so their mean is zero and the second moment is the
    // variance. Each i from 1 to 4 stands for two taps, hence the factor 2: 0.362 + 1.047 + 1.244
    // + 0.611 = 3.264, a deviation of about 1.807 samples.
    double variance = 0;
    for (int i = 1; i <= 4; ++i)
        variance += 2 * i * i * (std::cos(M_PI * i / 5) + 1) / 10;
    EXPECT_NEAR(kernel->standardDeviation(), std::sqrt(variance), 1e-5);
    // Slots past the kernel's width hold NaN, so a loop that runs beyond kernelWidth() spoils its
    // sum visibly instead of adding a silent zero.
    for (int i = 9; i < 32; ++i)
        EXPECT_TRUE(std::isnan(kernel->kernel()[i])) << i;
}

TEST(BKBarcodeConstants, KernelLookupsFollowTheAllowedExtents)
{
    const BKBarcodeConstants::Ptr standard = BKBarcodeConstants::defaultConstants();
    const BKBarcodeConstants::Ptr variable =
        BKBarcodeConstants::constantsForMachineModel(QStringLiteral("iPhone3,1"), QStringLiteral("variableFocus"));
    struct Case {
        BKBarcodeConstants::Ptr set;
        std::int64_t asked;
        std::uint64_t answered;
    };
    // An extent outside the allowed range is held to its nearest end: 3 becomes 4 and 20 becomes
    // 8. One that falls in a gap goes down to the next allowed extent, as 5 and 7 do in the
    // variable focus set.
    for (const Case &c : {Case{standard, 3, 4}, Case{standard, 20, 8}, Case{standard, 6, 6}, Case{variable, 5, 4},
                          Case{variable, 7, 6}}) {
        ASSERT_TRUE(c.set->blurKernelWithExtent(c.asked));
        EXPECT_EQ(c.set->blurKernelWithExtent(c.asked)->kernelExtent(), c.answered) << c.asked;
    }
    EXPECT_EQ(standard->blurKernelByAdjustingBlurOfKernel(standard->blurKernelWithExtent(4), 1)->kernelExtent(), 5u);
    // An adjustment must land on an allowed extent: one step down from 6 gives 4, since this set
    // has no 5.
    EXPECT_EQ(variable->blurKernelByAdjustingBlurOfKernel(variable->blurKernelWithExtent(6), -1)->kernelExtent(), 4u);
    const BKBarcodeBlurKernelPtr four = standard->blurKernelWithExtent(4);
    EXPECT_EQ(standard->blurKernelByAdjustingBlurOfKernel(four, 0), four);
    // Past the widest or the narrowest allowed kernel there is none.
    EXPECT_FALSE(standard->blurKernelByAdjustingBlurOfKernel(standard->blurKernelWithExtent(8), 1));
    EXPECT_FALSE(standard->blurKernelByAdjustingBlurOfKernel(four, -1));
    EXPECT_EQ(standard->blurKernelForEdgeComparison()->kernelExtent(), 4u);
    EXPECT_EQ(variable->blurKernelForEdgeComparison()->kernelExtent(), 4u);
    // e = rint(14.37 − 2 ln s), held to the allowed extents.
    EXPECT_EQ(standard->initialBlurKernelForSharpness(std::exp(4.7f))->kernelExtent(), 5u);
    // ln(1e6) is about 13.8, so the formula gives about −13 and is raised to 4; for 0.01 it gives
    // about 24 and is lowered to 8.
    EXPECT_EQ(standard->initialBlurKernelForSharpness(1e6f)->kernelExtent(), 4u);
    EXPECT_EQ(standard->initialBlurKernelForSharpness(0.01f)->kernelExtent(), 8u);
    // The logarithm of zero is minus infinity, which sends the formula to plus infinity; a line
    // without any sharpness must still get the widest kernel.
    EXPECT_EQ(standard->initialBlurKernelForSharpness(0.0f)->kernelExtent(), 8u);
}

TEST(BKBarcodeConstants, KernelsAreEqualByTheirTapsAndBadnessIsNormalisedByExtent)
{
    const BKBarcodeBlurKernelPtr a = BKBarcodeConstants::defaultConstants()->blurKernelWithExtent(4);
    const BKBarcodeBlurKernelPtr b =
        BKBarcodeConstants::constantsForMachineModel(QStringLiteral("iPhone"), QStringLiteral("variableFocus"))
            ->blurKernelWithExtent(4);
    EXPECT_TRUE(a->isEqual(*a));
    EXPECT_FALSE(a->isEqual(*b)); // raised cosine against squared raised cosine
    // The divisor is about 0.597 × 61.981 = 37.0, so a raw badness of 1 becomes about 0.027. It
    // shrinks as the extent grows, so the same raw badness weighs more under a wider kernel.
    EXPECT_NEAR(a->normalizeBadness(1.0f), 1.0 / (std::exp(-0.1288 * 4) * 61.981), 1e-6);
}

TEST(BKBarcodeConstants, TheSetIsChosenByMachineAndCameraModel)
{
    const auto set = [](const char *machine, const char *device) {
        return BKBarcodeConstants::constantsForMachineModel(machine ? QString::fromLatin1(machine) : QString(),
                                                            device ? QString::fromLatin1(device) : QString());
    };
    const BKBarcodeConstants::Ptr standard = set(nullptr, nullptr);
    // Pointer equality: unknown models get the shared default set itself, not a second set with
    // equal values.
    EXPECT_EQ(standard, BKBarcodeConstants::defaultConstants());
    EXPECT_EQ(extentsOf(standard), (std::set<std::uint64_t>{4, 5, 6, 7, 8}));
    EXPECT_FLOAT_EQ(standard->acceptDuringWigglingNormalizedBadness(), 0.9f * 0.45f);
    const BKBarcodeConstants::Ptr builtIn = set("iMac12,2", "UVC Camera VendorID_1452 ProductID_34050");
    EXPECT_EQ(extentsOf(builtIn), (std::set<std::uint64_t>{7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(builtIn->initialContrastSettingIndex(), 5u);
    // The camera alone does not decide: product 34050 on this machine falls back to the default
    // set, while 34056 selects the built-in set on a machine of another name but not when the
    // machine is unknown.
    EXPECT_EQ(set("iMac13,1", "UVC Camera VendorID_1452 ProductID_34050"), standard);
    EXPECT_EQ(set("Some Laptop", "UVC Camera VendorID_1452 ProductID_34056"), builtIn);
    EXPECT_EQ(set(nullptr, "UVC Camera VendorID_1452 ProductID_34056"), standard);
    EXPECT_EQ(extentsOf(set("iPhone5,1", "fixedFocus")), (std::set<std::uint64_t>{9, 10, 11}));
    EXPECT_EQ(set("iPod Touch", "other"), standard);
    EXPECT_EQ(BKBarcodeConstants::captureDeviceModelForUSBCamera(1452, 34056),
              QStringLiteral("UVC Camera VendorID_1452 ProductID_34056"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("product_name"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The trailing newline must not end up in the model name, or comparing it with a known model
    // would fail.
    file.write("iMac11,1\n");
    // Closing flushes the buffered bytes to disk before the function under test opens the same
    // path itself.
    file.close();
    EXPECT_EQ(BKBarcodeConstants::machineModelFromFirmware(path), QStringLiteral("iMac11,1"));
    EXPECT_TRUE(BKBarcodeConstants::machineModelFromFirmware(dir.filePath(QStringLiteral("missing"))).isNull());
}

TEST(BKBarcodeConstants, TheExtraDigitComesFromTheLeftParities)
{
    std::array<std::uint8_t, 12> codes{};
    EXPECT_EQ(BKBarcodeConstants::eanExtraDigitForParityCodes(codes), 0);
    // The first six parities spell the digit that has no bars of its own: 0,1,1,0,1,0 stands for
    // 9.
    codes = {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BKBarcodeConstants::eanExtraDigitForParityCodes(codes), 9);
    codes = {0, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BKBarcodeConstants::eanExtraDigitForParityCodes(codes), 1);
    // The left half still spells 9, but a parity of 1 at position 8, in the right half, makes the
    // whole pattern illegal, which is reported as 255.
    codes = {0, 1, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(BKBarcodeConstants::eanExtraDigitForParityCodes(codes), 255);
    codes = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(BKBarcodeConstants::eanExtraDigitForParityCodes(codes), 255);
}

TEST(BKBarcodeConstants, EncodedDigitsOfACodeCarryItsParities)
{
    BKBarcodeEncodedDigits digits{};
    ASSERT_TRUE(BKBarcodeConstants::getEncodedDigits(digits, QStringLiteral("9780306406157")));
    // Only the last twelve of the thirteen digits are stored; the leading 9 survives solely in the
    // parities below.
    const int values[] = {7, 8, 0, 3, 0, 6, 4, 0, 6, 1, 5, 7};
    const int parities[] = {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(digits[i].digitValue, values[i]) << i;
        EXPECT_EQ(digits[i].parityValue, parities[i]) << i;
    }
    BKBarcodeEncodedDigits untouched{};
    // A marker value shows that a refused string leaves the caller's digits alone.
    untouched[0].digitValue = 3;
    EXPECT_FALSE(BKBarcodeConstants::getEncodedDigits(untouched, QStringLiteral("hello")));
    EXPECT_EQ(untouched[0].digitValue, 3);
}

TEST(BKBarcodeConstants, TemplatesAreBuiltOnceWhenManyThreadsAskAtOnce)
{
    const BKBarcodeConstants::Ptr set = BKBarcodeConstants::defaultConstants();
    const BKBarcodeBlurKernelPtr kernel = set->blurKernelWithExtent(5);
    const BKBarcodeDigitTemplates *seen[4] = {};
    std::vector<std::thread> threads;
    // Each thread takes its own copy of t, because the loop goes on changing the variable, and
    // writes only its own slot, so the array needs no lock. All four share one kernel but ask for
    // different contrast settings.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] { seen[t] = set->digitTemplatesForBlurKernel(*kernel, std::uint64_t(t)); });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < 4; ++t) {
        ASSERT_TRUE(seen[t]);
        EXPECT_EQ(seen[t]->contrastSettingIndex(), std::uint64_t(t));
        // Asking again must return the same pointer, which shows that the templates are kept and
        // not rebuilt.
        EXPECT_EQ(seen[t], set->digitTemplatesForBlurKernel(*kernel, std::uint64_t(t)));
    }
    EXPECT_FALSE(set->digitTemplatesForBlurKernel(*kernel, 10));
    EXPECT_EQ(set->normalizedBufferForEdgeComparison(),
              &set->digitTemplatesForBlurKernel(*set->blurKernelWithExtent(4), 0)->standardBarcodeEdgesBlurred());
}

// The decoder reads the deltas through two compact copies over each position's window; they must hold the same
// values as the full deltas.
TEST(BKBarcodeConstants, TheWindowTablesCopyTheDigitDeltas)
{
    const BKBarcodeConstants::Ptr set = BKBarcodeConstants::defaultConstants();
    const BKBarcodeDigitTemplates *templates = set->digitTemplatesForBlurKernel(*set->blurKernelWithExtent(6), 3);
    ASSERT_TRUE(templates);
    constexpr int Lanes = BKBarcodeDigitTemplates::ValueLanes;
    for (int i = 0; i < 12; ++i) {
        const int window = BKBarcodeDigitTemplates::windowStart(i);
        // At three samples per module, the first digit starts after 8 modules of quiet zone and
        // guard, at 8 × 3 = 24. Position 6 follows six digits of 7 modules and the 5 modules of
        // the centre guard: (8 + 42 + 5) × 3 = 165.
        EXPECT_EQ(window, i == 0 ? 24 : i == 6 ? 165 : window);
        for (int p = 0; p < 2; ++p) {
            const float *byValue = templates->windowDeltasByValue(i, p);
            for (int d = 0; d < 10; ++d) {
                for (int k = 0; k < BKBarcodeDigitTemplates::WindowSamples; ++k) {
                    // The table is laid out by sample first, with the ten digit values side by
                    // side in a row of Lanes floats, so digit 7 at sample 2 sits at 2 × Lanes + 7.
                    ASSERT_EQ(byValue[k * Lanes + d], templates->deltaSamples(i, d, p)[window + k]) << i << d << p;
                    // A neighbour's deltas are read over this position's window, not the
                    // neighbour's own. The ends have one neighbour each, so −1 and 12 are skipped.
                    for (int neighbour : {i - 1, i + 1})
                        if (neighbour >= 0 && neighbour <= 11)
                            ASSERT_EQ(templates->neighbourWindowDeltas(i, neighbour, d, p)[k],
                                      templates->deltaSamples(neighbour, d, p)[window + k])
                                << i << neighbour << d << p;
                }
            }
        }
    }
}
