/*
 * Keeps a barcode candidate's data in layers: the state says how many layers are filled, and code
 * that copies, compares, decodes or describes a result consults it before using a layer. Fields
 * not yet reached hold sentinels (NaN, infinity, BKNotFound or undecided digits) set by the
 * constructor. Setters neither check nor raise the state, so a stage fills in its fields and sets
 * the state itself. Once the digits are in, the EAN methods work out the reading direction from
 * the parities, derive the thirteenth digit, which has no bars of its own, and test the check
 * digit.
 */
#include "BKBarcodeResult.h"

#include "BKBarcodeConstants.h"
#include "BKUPCAndEANAndISBN.h"
#include "KeyValueCodingException.h"

#include <cmath>
#include <limits>

namespace {

// Starting value for badnesses: whatever finite badness is measured later compares as lower, hence
// better.
constexpr float Infinity = std::numeric_limits<float>::infinity();
// Marks a pixel position or strip width that was never set. Arithmetic on it stays NaN, so
// startingPixel() and endingPixel() are NaN too until the base pixels are known.
constexpr float NotANumber = std::numeric_limits<float>::quiet_NaN();

// A value outside the enumerators falls out of the switch and gives a null string.
QString stateName(BKBarcodeResultState state)
{
    switch (state) {
    case BKBarcodeResultInvalid:
        return QStringLiteral("INVALID");
    case BKBarcodeResultHasScanlineRow:
        return QStringLiteral("BKBarcodeResultHasScanlineRow");
    case BKBarcodeResultHasQuietZoneIndexRange:
        return QStringLiteral("BKBarcodeResultHasQuietZoneIndexRange");
    case BKBarcodeResultHasRetimingInfo:
        return QStringLiteral("BKBarcodeResultHasRetimingInfo");
    case BKBarcodeResultHasPixelRange:
        return QStringLiteral("BKBarcodeResultHasPixelRange");
    case BKBarcodeResultHasBlurKernel:
        return QStringLiteral("BKBarcodeResultHasBlurKernel");
    case BKBarcodeResultHasContrastSetting:
        return QStringLiteral("BKBarcodeResultHasContrastSetting");
    case BKBarcodeResultHasBarcode:
        return QStringLiteral("BKBarcodeResultHasBarcode");
    }
    return {};
}

QString indentText(int indent)
{
    return QString(4 * indent, QLatin1Char(' '));
}

QString pointerText(const void *object)
{
    return QStringLiteral("0x%1").arg(quintptr(object), 0, 16);
}

// The map iterates in key order, so equal diagnostics print alike. Values go through
// QVariant::toString(), so one whose type has no string form prints as nothing after the equals
// sign. Entries sit one level deeper than the closing brace, which is at the given indent.
QString dictionaryDescription(const QVariantMap &map, int indent)
{
    QString text = QStringLiteral("{\n");
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        text +=
            indentText(indent + 1) + it.key() + QStringLiteral(" = ") + it.value().toString() + QStringLiteral(";\n");
    return (text + indentText(indent) + QLatin1Char('}')).trimmed();
}

} // namespace

// Sets every field that has no default in the class. The state stays Invalid and the edge offsets
// stay zero. copy() relies on these values: whatever layer it leaves out keeps the sentinel from
// here.
BKBarcodeResult::BKBarcodeResult(ConstantsPtr constants)
    : m_baseStartingPixel(NotANumber), m_baseEndingPixel(NotANumber), m_normalizedFullBarcodeBadness(Infinity),
      m_retimingCenterPixelsPerStrip(NotANumber), m_retimingLeadingPixelsPerStrip(NotANumber),
      m_retimingTrailingPixelsPerStrip(NotANumber), m_constants(std::move(constants)),
      m_contrastSettingIndex(BKNotFound), m_scanlineRow(BKNotFound), m_quietZoneIndexRange{BKNotFound, 0}
{
    // Sets only the digits; the badnesses need the loop below because resetDigits() leaves them
    // alone.
    resetDigits();
    for (int i = 0; i < 12; ++i) {
        m_badnessPerDigit[i] = Infinity;
        m_badnessPerAlternateDigit[i] = Infinity;
    }
}

BKBarcodeResult::Ptr BKBarcodeResult::newResultInScanlineRow(std::uint64_t scanlineRow, const ConstantsPtr &constants)
{
    auto result = std::make_shared<BKBarcodeResult>(constants);
    result->m_scanlineRow = scanlineRow;
    result->m_state = BKBarcodeResultHasScanlineRow;
    return result;
}

// The copy constructor is private, so other code duplicates a result through here. The layers are
// tested from the top down, each against its own state: a result at state 3 hands on its pixels,
// retiming, quiet zone and row, while kernel, contrast and digits return to the constructor's
// sentinels. A field set before the state reaches its layer is therefore lost in the copy.
BKBarcodeResult::Ptr BKBarcodeResult::copy() const
{
    auto result = std::make_shared<BKBarcodeResult>(m_constants);
    const int state = m_state;
    if (state >= BKBarcodeResultHasBarcode) {
        result->m_digits = m_digits;
        result->m_alternateDigits = m_alternateDigits;
        std::copy(std::begin(m_badnessPerDigit), std::end(m_badnessPerDigit), result->m_badnessPerDigit);
        std::copy(std::begin(m_badnessPerAlternateDigit), std::end(m_badnessPerAlternateDigit),
                  result->m_badnessPerAlternateDigit);
        result->m_normalizedFullBarcodeBadness = m_normalizedFullBarcodeBadness;
    }
    if (state >= BKBarcodeResultHasContrastSetting) {
        // The bottom offset travels with the contrast index, so a copy made at state 4 or lower
        // starts again at offset 0.
        result->m_contrastSettingIndex = m_contrastSettingIndex;
        result->m_bottomOffset = m_bottomOffset;
    }
    if (state >= BKBarcodeResultHasBlurKernel)
        result->m_blurKernel = m_blurKernel;
    if (state >= BKBarcodeResultHasPixelRange) {
        result->m_baseStartingPixel = m_baseStartingPixel;
        result->m_baseEndingPixel = m_baseEndingPixel;
        // The offsets belong with the base pixels: startingPixel() and endingPixel() add the two,
        // and carrying only one of them would shift the range.
        result->m_edgeOffsets = m_edgeOffsets;
    }
    if (state >= BKBarcodeResultHasRetimingInfo) {
        result->m_retimingEnabled = m_retimingEnabled;
        result->m_retimingCenterPixelsPerStrip = m_retimingCenterPixelsPerStrip;
        result->m_retimingLeadingPixelsPerStrip = m_retimingLeadingPixelsPerStrip;
        result->m_retimingTrailingPixelsPerStrip = m_retimingTrailingPixelsPerStrip;
    }
    if (state >= BKBarcodeResultHasQuietZoneIndexRange)
        result->m_quietZoneIndexRange = m_quietZoneIndexRange;
    if (state >= BKBarcodeResultHasScanlineRow)
        result->m_scanlineRow = m_scanlineRow;
    result->m_state = m_state;
    // Diagnostics are tied to no state and are copied by value, so later entries in the copy do
    // not show up in the source.
    result->m_supplementalInfo = m_supplementalInfo;
    return result;
}

// A state of 5 does not prove that a kernel was set, since the setters are independent; a missing
// kernel or tuning set gives null here as well, and callers must test for it.
const BKBarcodeDigitTemplates *BKBarcodeResult::digitTemplates() const
{
    if (m_state < BKBarcodeResultHasContrastSetting || !m_blurKernel || !m_constants)
        return nullptr;
    return m_constants->digitTemplatesForBlurKernel(*m_blurKernel, m_contrastSettingIndex);
}

void BKBarcodeResult::resetDigits()
{
    for (int i = 0; i < 12; ++i) {
        m_digits[i] = BKBarcodeEncodedDigit{};
        m_alternateDigits[i] = BKBarcodeEncodedDigit{};
    }
}

// Progress counts before quality: a result at state 6 beats one at state 5 even when its badness
// is infinite. Below state 6 equal states are Same, as there is no badness to weigh yet. At state
// 6 the lower badness wins, for example 0.2 against 0.5 gives Descending. A NaN badness fails both
// tests and ends as Same.
BKBarcodeComparison BKBarcodeResult::compare(const BKBarcodeResult &other) const
{
    if (m_state < other.m_state)
        return BKBarcodeComparison::Ascending;
    if (m_state > other.m_state)
        return BKBarcodeComparison::Descending;
    if (m_state < BKBarcodeResultHasBarcode)
        return BKBarcodeComparison::Same;
    if (m_normalizedFullBarcodeBadness > other.m_normalizedFullBarcodeBadness)
        return BKBarcodeComparison::Ascending;
    if (m_normalizedFullBarcodeBadness < other.m_normalizedFullBarcodeBadness)
        return BKBarcodeComparison::Descending;
    return BKBarcodeComparison::Same;
}

// Accepts a reading in either direction. For 1234567890128 scanned backwards the positions hold
// 8,2,1,0,9,8,7,6,5,4,3,2 with parities 111111 001011. The first parity is 1, so the positions are
// walked from 11 down to 0, giving 2,3,4,5,6,7,8,9,0,1,2,8 and codes 001011 then 000000. Those
// codes stand for a leading 1, and the check digit of 123456789012 is 8, which matches the last
// value.
bool BKBarcodeResult::isLegalEAN() const
{
    if (m_state < BKBarcodeResultHasBarcode)
        return false;
    bool allZero = true;
    for (const BKBarcodeEncodedDigit &digit : m_digits) {
        // An undecided digit has no value to check; its 255 could still happen to meet the check digit.
        if (!digit.isDecided())
            return false;
        allZero = allZero && digit.digitValue == 0;
    }
    // Thirteen zeros have a valid parity pattern and a matching check digit of 0, so without this
    // test they would pass as legal.
    if (allZero)
        return false;
    // The first position read is either the first left-hand digit, which EAN-13 always prints in
    // the base parity 0, or the last right-hand digit seen backwards, whose parity is flipped. Its
    // parity alone thus tells the direction.
    const int reversal = m_digits[0].parityValue;
    std::array<std::uint8_t, 12> codes{};
    std::array<int, 13> values{};
    for (int k = 0; k < 12; ++k) {
        const BKBarcodeEncodedDigit &digit = m_digits[reversal != 0 ? 11 - k : k];
        codes[k] = digit.parityValue != reversal ? 1 : 0;
        // The right half of an EAN-13 symbol uses a single parity; only the left six digits may
        // vary to encode the leading digit.
        if (k >= 6 && codes[k])
            return false;
        values[k + 1] = digit.digitValue;
    }
    const std::uint8_t first = BKBarcodeConstants::eanExtraDigitForParityCodes(codes);
    // Ten or more means that no leading digit has this parity pattern.
    if (first >= 10)
        return false;
    values[0] = first;
    std::array<int, 12> twelve{};
    std::copy(values.begin(), values.begin() + 12, twelve.begin());
    return BK::checksumDigitForEANDigits(twelve) == values[12];
}

// Best effort for showing a reading that may fail isLegalEAN(): at state 6 it gives thirteen
// characters, with a space for an undecided digit or for a leading digit the parities do not
// yield. The direction comes from the vote in isLikelyReversed() instead of the first parity, so
// one misread digit does not turn the whole string round. The check digit is not tested.
QString BKBarcodeResult::possiblyInvalidEANString() const
{
    if (m_state < BKBarcodeResultHasBarcode)
        return QString(QLatin1String(""));
    const bool reversed = isLikelyReversed();
    const int reversal = reversed ? 1 : 0;
    std::array<std::uint8_t, 12> codes{};
    QString digits;
    for (int k = 0; k < 12; ++k) {
        const BKBarcodeEncodedDigit &digit = m_digits[reversed ? 11 - k : k];
        codes[k] = digit.parityValue != reversal ? 1 : 0;
        digits += digit.isDecided() ? QChar(u'0' + digit.digitValue) : QChar(u' ');
    }
    const std::uint8_t first = BKBarcodeConstants::eanExtraDigitForParityCodes(codes);
    return (first >= 10 ? QChar(u' ') : QChar(u'0' + first)) + digits;
}

// A forward symbol has 0 or 3 odd-one-out parities on the left and six zeros on the right, so 3 >
// 6 fails. Read backwards, the left six are all nonzero and the right has 0 or 3 zeros, so 6 > 3
// holds. The margin of three tolerates some wrong parities, and a tie counts as forward.
bool BKBarcodeResult::isLikelyReversed() const
{
    if (m_state < BKBarcodeResultHasBarcode)
        return false;
    int leftOther = 0;
    int rightZero = 0;
    for (int i = 0; i < 6; ++i)
        leftOther += m_digits[i].parityValue != 0;
    for (int i = 6; i < 12; ++i)
        rightZero += m_digits[i].parityValue == 0;
    return leftOther > rightZero;
}

// An undecided digit matches nothing, so a result holding one is not even equal to itself.
// Positions are compared as they were read: a forward and a backward reading of one symbol have to
// be brought to the same direction first.
bool BKBarcodeResult::barcodeIsEqualToResult(const BKBarcodeResult &other) const
{
    if (m_state < BKBarcodeResultHasBarcode || other.m_state < BKBarcodeResultHasBarcode)
        return false;
    for (int i = 0; i < 12; ++i)
        if (!m_digits[i].isDecided() || !(m_digits[i] == other.m_digits[i]))
            return false;
    return true;
}

QString BKBarcodeResult::rawDigitString() const
{
    if (m_state < BKBarcodeResultHasBarcode)
        return QStringLiteral("xxxxxxxxxxxx");
    QString text;
    for (const BKBarcodeEncodedDigit &digit : m_digits)
        text += digit.isDecided() ? QChar(u'0' + digit.digitValue) : QChar(u'x');
    return text;
}

// Unlike rawDigitString(), this prints the stored parity even where the digit is undecided.
QString BKBarcodeResult::rawParityString() const
{
    if (m_state < BKBarcodeResultHasBarcode)
        return QStringLiteral("xxxxxxxxxxxx");
    QString text;
    for (const BKBarcodeEncodedDigit &digit : m_digits)
        text += QString::number(digit.parityValue);
    return text;
}

// Digit 5 shows as "5/" with a nonzero parity and "5\" with parity 0, while an undecided one shows
// as "x.". Twelve pairs and the terminator fill the 25 bytes exactly. The text lives inside the
// result, so the pointer must not outlive it, and even this const call writes to the object.
const char *BKBarcodeResult::debugSummary() const
{
    for (int i = 0; i < 12; ++i) {
        const BKBarcodeEncodedDigit &digit = m_digits[i];
        m_debugSummary[2 * i] = digit.isDecided() ? char('0' + digit.digitValue) : 'x';
        m_debugSummary[2 * i + 1] = !digit.isDecided() ? '.' : digit.parityValue != 0 ? '/' : '\\';
    }
    m_debugSummary[24] = 0;
    return m_debugSummary;
}

// With diagnostics attached an unknown key gives an invalid QVariant; the exception comes only
// when there are none.
QVariant BKBarcodeResult::valueForUndefinedKey(const QString &key) const
{
    if (m_supplementalInfo)
        return m_supplementalInfo->value(key);
    throw foundation::KeyValueCodingException::undefinedKey(key, QStringLiteral("BKBarcodeResult"));
}

// Prints the layers the state has reached, by the same cumulative tests as copy(), so sentinels of
// later layers do not appear.
QString BKBarcodeResult::descriptionWithIndent(int indent) const
{
    const QString pad = indentText(indent);
    QStringList details;
    const int state = m_state;
    if (state >= BKBarcodeResultHasScanlineRow)
        details << QStringLiteral("scanline row=%1").arg(m_scanlineRow);
    if (state >= BKBarcodeResultHasQuietZoneIndexRange)
        details << QStringLiteral("quiet zone indexes=[%1..%2]")
                       .arg(m_quietZoneIndexRange.location)
                       .arg(m_quietZoneIndexRange.location + m_quietZoneIndexRange.length);
    if (state >= BKBarcodeResultHasRetimingInfo)
        details << (m_retimingEnabled ? QStringLiteral("retiming ENABLED, guard px/strip=[%1, %2, %3]")
                                            .arg(m_retimingLeadingPixelsPerStrip, 0, 'f', 3)
                                            .arg(m_retimingCenterPixelsPerStrip, 0, 'f', 3)
                                            .arg(m_retimingTrailingPixelsPerStrip, 0, 'f', 3)
                                      : QStringLiteral("retiming disabled"));
    if (state >= BKBarcodeResultHasPixelRange)
        details << QStringLiteral("pixel range=[%1 .. %2], offsets={%3, %4}")
                       .arg(m_baseStartingPixel, 0, 'f', 2)
                       .arg(m_baseEndingPixel, 0, 'f', 2)
                       .arg(m_edgeOffsets.start, 0, 'f', 3)
                       .arg(m_edgeOffsets.end, 0, 'f', 3);
    if (state >= BKBarcodeResultHasBlurKernel)
        details << QStringLiteral("blur kernel=%1")
                       .arg(m_blurKernel
                                ? QStringLiteral("<BKBarcodeBlurKernel extent=%1>").arg(m_blurKernel->kernelExtent())
                                : QStringLiteral("(null)"));
    if (state >= BKBarcodeResultHasContrastSetting)
        details << QStringLiteral("contrast index=%1, bottom offset=%2")
                       .arg(m_contrastSettingIndex)
                       .arg(m_bottomOffset, 0, 'f', 3);
    if (state >= BKBarcodeResultHasBarcode)
        details << QStringLiteral("raw barcode=%1, badness=%2")
                       .arg(QString::fromLatin1(debugSummary()))
                       .arg(m_normalizedFullBarcodeBadness, 0, 'f', 3);
    const QString supplemental = m_supplementalInfo
                                     ? QStringLiteral(",\n    %1supplementalInfo=%2")
                                           .arg(pad, dictionaryDescription(*m_supplementalInfo, indent + 1))
                                     : QString();
    // All eight texts go into one arg() call, which substitutes them in a single pass; a "%1"
    // inside a diagnostics value is then printed as it is and not taken for a placeholder.
    return QStringLiteral("<BKBarcodeResult %1\n    %2constants=%3,\n    %4state=%5,\n    %6%7%8 >")
        .arg(pointerText(this), pad, QStringLiteral("<BKBarcodeConstants %1>").arg(pointerText(m_constants.get())), pad,
             stateName(m_state), pad, details.join(QStringLiteral(",\n    ") + pad), supplemental);
}

// A digit pattern read backwards shows the opposite parity, so order and parity must change
// together. Badnesses kept per position are not touched and stay in the old order.
void BKBarcodeResult::reverseEncodedDigits(BKBarcodeEncodedDigits &digits)
{
    std::reverse(digits.begin(), digits.end());
    for (BKBarcodeEncodedDigit &digit : digits)
        digit.parityValue = digit.parityValue == 0 ? 1 : 0;
}
