#include "BKUPCAndEANAndISBN.h"

#include "BKUPCAndEANAndISBNPrivate.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace BK {

namespace {

struct PrefixRow {
    int first;
    int last;
    const char *code; // null for numbers that name no country
};

// The GS1 prefixes (the first three digits of an EAN-13), sorted and without overlaps.
constexpr PrefixRow prefixRows[] = {
    {0, 139, "us"},     {200, 299, nullptr}, {300, 379, "fr"}, {380, 380, "bg"}, {383, 383, "si"}, {385, 385, "hr"},
    {387, 387, "ba"},   {389, 389, "me"},    {400, 440, "de"}, {450, 459, "jp"}, {460, 469, "ru"}, {470, 470, "kg"},
    {471, 471, "tw"},   {474, 474, "ee"},    {475, 475, "lv"}, {476, 476, "az"}, {477, 477, "lt"}, {478, 478, "uz"},
    {479, 479, "lk"},   {480, 480, "ph"},    {481, 481, "by"}, {482, 482, "ua"}, {484, 484, "md"}, {485, 485, "am"},
    {486, 486, "ge"},   {487, 487, "kz"},    {488, 488, "tj"}, {489, 489, "hk"}, {490, 499, "jp"}, {500, 509, "gb"},
    {520, 521, "gr"},   {528, 528, "lb"},    {529, 529, "cy"}, {530, 530, "al"}, {531, 531, "mk"}, {535, 535, "mt"},
    {539, 539, "ie"},   {540, 549, "be"},    {560, 560, "pt"}, {569, 569, "is"}, {570, 579, "dk"}, {590, 590, "pl"},
    {594, 594, "ro"},   {599, 599, "hu"},    {600, 601, "za"}, {603, 603, "gh"}, {604, 604, "sn"}, {608, 608, "bh"},
    {609, 609, "mu"},   {611, 611, "ma"},    {613, 613, "dz"}, {615, 615, "ng"}, {616, 616, "ke"}, {618, 618, "ci"},
    {619, 619, "tn"},   {620, 620, "tz"},    {621, 621, "sy"}, {622, 622, "eg"}, {623, 623, "bn"}, {624, 624, "ly"},
    {625, 625, "jo"},   {626, 626, "ir"},    {627, 627, "kw"}, {628, 628, "sa"}, {629, 629, "ae"}, {640, 649, "fi"},
    {690, 695, "cn"},   {700, 709, "no"},    {729, 729, "il"}, {730, 739, "se"}, {740, 740, "gt"}, {741, 741, "sv"},
    {742, 742, "hn"},   {743, 743, "ni"},    {744, 744, "cr"}, {745, 745, "pa"}, {746, 746, "do"}, {750, 750, "mx"},
    {754, 755, "ca"},   {759, 759, "ve"},    {760, 769, "ch"}, {770, 771, "co"}, {773, 773, "uy"}, {775, 775, "pe"},
    {777, 777, "bo"},   {778, 779, "ar"},    {780, 780, "cl"}, {784, 784, "py"}, {786, 786, "ec"}, {789, 790, "br"},
    {800, 839, "it"},   {840, 849, "es"},    {850, 850, "cu"}, {858, 858, "sk"}, {859, 859, "cz"}, {860, 860, "rs"},
    {865, 865, "mn"},   {867, 867, "kp"},    {868, 869, "tr"}, {870, 879, "nl"}, {880, 880, "kr"}, {884, 884, "kh"},
    {885, 885, "th"},   {888, 888, "sg"},    {890, 890, "in"}, {893, 893, "vn"}, {896, 896, "pk"}, {899, 899, "id"},
    {900, 919, "at"},   {930, 939, "au"},    {940, 949, "nz"}, {955, 955, "my"}, {958, 958, "mo"}, {977, 977, "issn"},
    {978, 979, "isbn"}, {980, 999, nullptr},
};

constexpr bool rowsAreSortedWithoutOverlaps()
{
    for (std::size_t i = 0; i < std::size(prefixRows); ++i) {
        if (prefixRows[i].first > prefixRows[i].last)
            return false;
        if (i > 0 && prefixRows[i].first <= prefixRows[i - 1].last)
            return false;
    }
    return true;
}
static_assert(rowsAreSortedWithoutOverlaps(), "the prefix lookup searches a sorted table");

bool isAsciiDigits(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Digit values are taken as offsets from "0" without checking, so any text of the right length gets a check
// digit (pairing codes rely on it).
int eanCheckDigit(QStringView twelve)
{
    std::array<int, 12> digits{};
    for (int i = 0; i < 12; ++i)
        digits[i] = twelve.at(i).unicode() - u'0';
    return checksumDigitForEANDigits(digits);
}

QChar isbnCheckCharacter(QStringView nine)
{
    int sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += (10 - i) * (nine.at(i).unicode() - u'0');
    const int remainder = ((sum % 11) + 11) % 11;
    if (remainder == 0)
        return u'0';
    if (remainder == 1)
        return u'X';
    return QChar(u'0' + 11 - remainder);
}

QString digitsOnly(const QString &text)
{
    const QString cleaned = numericStringWithOnlyValidDigits(text);
    return isAsciiDigits(cleaned) ? cleaned : QString();
}

} // namespace

QString numericStringWithOnlyValidDigits(const QString &text)
{
    // Scanners end a code with a tab or a line break, and pasted text brings spaces of any kind around it.
    const QStringView code = QStringView(text).trimmed();
    QString cleaned;
    cleaned.reserve(code.size());
    for (const QChar c : code) {
        if (c == u' ' || c == u'-' || c == u'.')
            continue;
        if (!(c >= u'0' && c <= u'9') && c != u'x' && c != u'X')
            return {};
        cleaned += c;
    }
    return cleaned.isEmpty() ? QString() : cleaned;
}

int checksumDigitForEANDigits(const std::array<int, 12> &digits)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += digits[i] * (i % 2 == 0 ? 1 : 3);
    return (10 - ((sum % 10) + 10) % 10) % 10;
}

QString addEANCheckDigitToString(const QString &text)
{
    const qsizetype length = text.size();
    if (length != 12 && length != 13 && length != 18)
        return {};
    const QChar check(u'0' + eanCheckDigit(text));
    if (length == 13 && text.at(12) == check)
        return text;
    return text.left(12) + check;
}

QString addUPCCheckDigitToString(const QString &text)
{
    const qsizetype length = text.size();
    if (length != 11 && length != 12 && length != 14 && length != 17)
        return {};
    const QChar check(u'0' + eanCheckDigit(QStringLiteral("0") + text.left(11)));
    if (length == 12 && text.at(11) == check)
        return text;
    return text.left(11) + check;
}

QString addISBNCheckDigitToString(const QString &text)
{
    const qsizetype length = text.size();
    if (length != 9 && length != 10)
        return {};
    const QChar check = isbnCheckCharacter(text);
    if (length == 10 && text.at(9) == check)
        return text;
    return text.left(9) + check;
}

QString _eanStringForUnknownNumericIdentifierStringNoConvert(const QString &text)
{
    const QString digits = digitsOnly(text);
    if (digits.size() != 13 && digits.size() != 18)
        return {};
    const QString ean = digits.left(13);
    return addEANCheckDigitToString(ean) == ean ? ean : QString();
}

QString _upcStringForUnknownNumericIdentifierStringNoConvert(const QString &text)
{
    const QString digits = digitsOnly(text);
    const qsizetype length = digits.size();
    if (length != 12 && length != 17 && !(length == 14 && digits.endsWith(QStringLiteral("00"))))
        return {};
    const QString upc = digits.left(12);
    return addUPCCheckDigitToString(upc) == upc ? upc : QString();
}

QString _isbnStringForBooklandEANString(const QString &text)
{
    const QString digits = digitsOnly(text);
    if ((digits.size() != 13 && digits.size() != 18) || !digits.startsWith(QStringLiteral("978")))
        return {};
    return addISBNCheckDigitToString(digits.mid(3, 9));
}

QString eanStringForUnknownNumericIdentifierString(const QString &text)
{
    const QString upc = _upcStringForUnknownNumericIdentifierStringNoConvert(text);
    if (!upc.isEmpty())
        return addEANCheckDigitToString(QStringLiteral("0") + upc);
    return _eanStringForUnknownNumericIdentifierStringNoConvert(text);
}

QString upcStringForUnknownNumericIdentifierString(const QString &text)
{
    const QString upc = _upcStringForUnknownNumericIdentifierStringNoConvert(text);
    if (!upc.isEmpty())
        return upc;
    const QString ean = _eanStringForUnknownNumericIdentifierStringNoConvert(text);
    return ean.startsWith(u'0') ? ean.mid(1) : QString();
}

QString isbnStringForUnknownNumericIdentifierString(const QString &text)
{
    const QString cleaned = numericStringWithOnlyValidDigits(text);
    // Only the check character may be an x.
    if (cleaned.size() == 10 && isAsciiDigits(QStringView(cleaned).left(9))) {
        const QString checked = addISBNCheckDigitToString(cleaned);
        return checked.compare(cleaned, Qt::CaseInsensitive) == 0 ? cleaned : QString();
    }
    if (cleaned.size() == 9 && isAsciiDigits(cleaned))
        return addISBNCheckDigitToString(cleaned);
    return _isbnStringForBooklandEANString(text);
}

QString amazonStringForUnknownNumericIdentifierStringUsedISBN(const QString &text, bool *usedISBN)
{
    const QString isbn = isbnStringForUnknownNumericIdentifierString(text);
    if (usedISBN)
        *usedISBN = !isbn.isEmpty();
    if (!isbn.isEmpty())
        return isbn;
    const QString code = text.trimmed();
    if (code.size() == 10 && code.startsWith(QStringLiteral("B0")))
        return code;
    return {};
}

QString amazonStringForUnknownNumericIdentifierString(const QString &text)
{
    return amazonStringForUnknownNumericIdentifierStringUsedISBN(text, nullptr);
}

QSet<QString> embeddedMediaIdentifierCodes(const QString &text)
{
    static const QRegularExpression eanPattern(
        QStringLiteral(R"((?:\b|[^0-9])([0-9]{11,13}(?:[0-9]{5})?)(?:\b|[^0-9]))"));
    static const QRegularExpression isbnPattern(QStringLiteral(R"((?:\b|[^0-9])([0-9]{9}[0-9xX])(?:\b|[^0-9]))"));
    static const QRegularExpression asinPattern(
        QStringLiteral(R"((?:\b|[^bB])([bB]000[0-9a-zA-Z]{6})(?:\b|[^0-9a-zA-Z]))"));
    QSet<QString> codes;
    const auto collect = [&](const QRegularExpression &pattern, const auto &convert) {
        for (auto matches = pattern.globalMatch(text); matches.hasNext();) {
            const QString code = convert(matches.next().captured(1));
            if (!code.isEmpty())
                codes.insert(code);
        }
    };
    collect(eanPattern, eanStringForUnknownNumericIdentifierString);
    collect(isbnPattern, isbnStringForUnknownNumericIdentifierString);
    collect(asinPattern, [](const QString &asin) { return asin; });
    return codes;
}

QString countryCodeForEANOrUPCString(const QString &text)
{
    const qsizetype length = text.size();
    if (length == 12 || length == 17)
        return QStringLiteral("us");
    if ((length != 13 && length != 18) || !isAsciiDigits(QStringView(text).left(3)))
        return {};
    const int prefix = QStringView(text).left(3).toInt();
    const auto row = std::upper_bound(std::begin(prefixRows), std::end(prefixRows), prefix,
                                      [](int value, const PrefixRow &candidate) { return value < candidate.first; });
    if (row == std::begin(prefixRows))
        return {};
    const PrefixRow &covering = *std::prev(row);
    return prefix <= covering.last && covering.code ? QString::fromLatin1(covering.code) : QString();
}

} // namespace BK
