/*
 * Exercises a single scanline reading: how two results rank, when the digits form a legal code,
 * what a copy keeps and how the text form looks. The helper writes twelve encoded digits, a
 * badness and the final state straight into a result, so no image is scanned. The state governs
 * the rest: comparison looks at it before badness, and the digit strings and copies give only what
 * the current state covers. Several cases therefore lower the state of a full result and check
 * which fields disappear.
 */
#include "BKBarcodeResult.h"
#include "BKBarcodeConstants.h"
#include "KeyValueCodingException.h"

#include <gtest/gtest.h>

namespace {

// Builds a finished result for scanline 12. The code must have 13 characters, since the fallback
// reads positions 1 to 12.
BKBarcodeResult::Ptr decoded(const QString &code, float badness = 0.3f)
{
    BKBarcodeResult::Ptr result = BKBarcodeResult::newResultInScanlineRow(12, BKBarcodeConstants::defaultConstants());
    BKBarcodeEncodedDigits digits{};
    // Only twelve digits are stored; the leading one is carried by the parities of the six after
    // it. The fallback therefore starts at code.at(1), and 9780306406158, whose digits call for a
    // check digit of 7, later reads as 0780306406158.
    if (!BKBarcodeConstants::getEncodedDigits(digits, code)) {
        // Not a valid code: the digits as they stand, first digit 0's parities.
        for (int i = 0; i < 12; ++i)
            digits[i] = {std::uint8_t(code.at(i + 1).digitValue()), 0};
    }
    std::copy(digits.begin(), digits.end(), result->digits());
    result->setNormalizedFullBarcodeBadness(badness);
    // The digit strings answer with placeholders below this state, as the unfinished result
    // further down shows.
    result->setState(BKBarcodeResultHasBarcode);
    return result;
}

} // namespace

TEST(BKBarcodeResult, ComparesByStateThenBadness)
{
    const auto set = BKBarcodeConstants::defaultConstants();
    const BKBarcodeResult fresh(set);
    EXPECT_EQ(fresh.state(), BKBarcodeResultInvalid);
    // The lower state ranks lower: Invalid stands against a result that at least has its row.
    EXPECT_EQ(fresh.compare(*BKBarcodeResult::newResultInScanlineRow(3, set)), BKBarcodeComparison::Ascending);
    EXPECT_EQ(fresh.compare(BKBarcodeResult(set)), BKBarcodeComparison::Same);
    // A smaller badness is the better reading, so 0.3 against 0.5 ranks higher.
    EXPECT_EQ(decoded(QStringLiteral("9780306406157"), 0.3f)->compare(*decoded(QStringLiteral("9780306406157"), 0.5f)),
              BKBarcodeComparison::Descending);
    EXPECT_EQ(decoded(QStringLiteral("9780306406157"), 0.5f)->compare(*decoded(QStringLiteral("9780306406157"), 0.3f)),
              BKBarcodeComparison::Ascending);
    // NaN is neither below nor above 0.3, so neither reading wins.
    EXPECT_EQ(decoded(QStringLiteral("9780306406157"), NAN)->compare(*decoded(QStringLiteral("9780306406157"), 0.3f)),
              BKBarcodeComparison::Same);
}

TEST(BKBarcodeResult, LegalityAndStringForwardAndReversed)
{
    const BKBarcodeResult::Ptr forward = decoded(QStringLiteral("9780306406157"));
    EXPECT_TRUE(forward->isLegalEAN());
    EXPECT_FALSE(forward->isLikelyReversed());
    EXPECT_EQ(forward->possiblyInvalidEANString(), QStringLiteral("9780306406157"));

    // Read backwards: digits in reverse order, parities flipped.
    const BKBarcodeResult::Ptr backward = forward->copy();
    BKBarcodeEncodedDigits digits{};
    std::copy(forward->digits(), forward->digits() + 12, digits.begin());
    BKBarcodeResult::reverseEncodedDigits(digits);
    std::copy(digits.begin(), digits.end(), backward->digits());
    EXPECT_TRUE(backward->isLikelyReversed());
    EXPECT_TRUE(backward->isLegalEAN());
    EXPECT_EQ(backward->possiblyInvalidEANString(), QStringLiteral("9780306406157"));

    EXPECT_FALSE(decoded(QStringLiteral("9780306406158"))->isLegalEAN());
    EXPECT_EQ(decoded(QStringLiteral("9780306406158"))->possiblyInvalidEANString(), QStringLiteral("0780306406158"));
    // The check sum of all zeros is 0 and would pass, yet the code is refused.
    EXPECT_FALSE(decoded(QStringLiteral("0000000000000"))->isLegalEAN());

    const BKBarcodeResult::Ptr undecided = forward->copy();
    // Index 4 holds the sixth character of the code, so the expected string is blank at positions
    // 0 and 5.
    undecided->digits()[4] = BKBarcodeEncodedDigit{}; // also loses its parity, so the first digit is unknown
    EXPECT_FALSE(undecided->isLegalEAN());
    EXPECT_EQ(undecided->possiblyInvalidEANString(), QStringLiteral(" 7803 6406157"));

    const BKBarcodeResult::Ptr unfinished = forward->copy();
    unfinished->setState(BKBarcodeResultHasContrastSetting);
    EXPECT_FALSE(unfinished->isLegalEAN());
    EXPECT_EQ(unfinished->possiblyInvalidEANString(), QString());
    EXPECT_EQ(unfinished->rawDigitString(), QStringLiteral("xxxxxxxxxxxx"));
    EXPECT_EQ(forward->rawDigitString(), QStringLiteral("780306406157"));
    // The leading 9 gives the first six digits the parities 0, 1, 1, 0, 1, 0, and the right half
    // is all 0. The summary below writes parity 0 as a backslash and parity 1 as a slash.
    EXPECT_EQ(forward->rawParityString(), QStringLiteral("011010000000"));
    EXPECT_STREQ(forward->debugSummary(), "7\\8/0/3\\0/6\\4\\0\\6\\1\\5\\7\\");
}

TEST(BKBarcodeResult, ACopyCarriesOnlyTheFieldsOfItsState)
{
    const BKBarcodeResult::Ptr full = decoded(QStringLiteral("9780306406157"), 0.25f);
    full->setBaseStartingPixel(10);
    full->setBaseEndingPixel(330);
    full->setEdgeOffsets({0.5f, -0.5f});
    full->setRetimingEnabled(true);
    full->setRetimingCenterPixelsPerStrip(3);
    full->setBlurKernel(BKBarcodeConstants::defaultConstants()->blurKernelWithExtent(5));
    full->setContrastSettingIndex(2);
    full->setBottomOffset(0.07f);
    full->setQuietZoneIndexRange({1, 2});
    full->setSupplementalInfo(QVariantMap{{QStringLiteral("sharpness"), 12.5}});

    // The digits and badness were filled in, but they belong to a later stage than this state, so
    // the copy comes back with undecided digits and infinite badness.
    full->setState(BKBarcodeResultHasContrastSetting);
    const BKBarcodeResult::Ptr copy = full->copy();
    EXPECT_EQ(copy->state(), BKBarcodeResultHasContrastSetting);
    EXPECT_EQ(copy->blurKernel(), full->blurKernel());
    EXPECT_EQ(copy->contrastSettingIndex(), 2u);
    EXPECT_EQ(copy->bottomOffset(), 0.07f);
    // The base pixel 10 plus the start offset 0.5.
    EXPECT_EQ(copy->startingPixel(), 10.5f);
    EXPECT_TRUE(copy->retimingEnabled());
    EXPECT_EQ(copy->quietZoneIndexRange(), (BKBarcodeRange{1, 2}));
    EXPECT_EQ(copy->scanlineRow(), 12u);
    EXPECT_FALSE(copy->digits()[0].isDecided());
    EXPECT_TRUE(std::isinf(copy->normalizedFullBarcodeBadness()));
    EXPECT_EQ(copy->valueForUndefinedKey(QStringLiteral("sharpness")).toDouble(), 12.5);

    // Going back further also drops the pixels, kernel, zones and retiming, each returning to its
    // unset value: NaN, null, BKNotFound or false.
    full->setState(BKBarcodeResultHasScanlineRow);
    const BKBarcodeResult::Ptr row = full->copy();
    EXPECT_TRUE(std::isnan(row->baseStartingPixel()));
    EXPECT_FALSE(row->blurKernel());
    EXPECT_EQ(row->quietZoneIndexRange().location, BKNotFound);
    EXPECT_FALSE(row->retimingEnabled());

    // Unknown keys are looked up in the supplemental info; with none set, the lookup throws.
    const BKBarcodeResult plain(BKBarcodeConstants::defaultConstants());
    EXPECT_THROW(plain.valueForUndefinedKey(QStringLiteral("sharpness")), foundation::KeyValueCodingException);
}

TEST(BKBarcodeResult, DescriptionShowsTheStagesReached)
{
    const BKBarcodeResult::Ptr result = decoded(QStringLiteral("9780306406157"), 0.25f);
    result->setBlurKernel(BKBarcodeConstants::defaultConstants()->blurKernelWithExtent(4));
    result->setContrastSettingIndex(1);
    const QString text = result->description();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<BKBarcodeResult 0x")));
    for (const char *part :
         {"state=BKBarcodeResultHasBarcode", "scanline row=12", "retiming disabled",
          "contrast index=1, bottom offset=0.000", "raw barcode=7\\8/0/3\\0/6\\4\\0\\6\\1\\5\\7\\, badness=0.250"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(part))) << part << "\n" << text.toStdString();
    EXPECT_TRUE(BKBarcodeResult(BKBarcodeConstants::defaultConstants())
                    .description()
                    .contains(QStringLiteral("state=INVALID")));
}
