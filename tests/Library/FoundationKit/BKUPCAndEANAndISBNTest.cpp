/*
 * Exercises the recognition and conversion of product numbers: UPC, EAN, ISBN and ASIN. Typed or
 * scanned text is first stripped of separators and surrounding white space; then one function per
 * wanted kind either returns the normalised code or a null string. Other functions append or
 * replace check digits, find codes inside running text and map a number's prefix to a country. The
 * last test replays a file of reference rows against the same functions, choosing the call by the
 * kind named in the row.
 */
#include "BKUPCAndEANAndISBN.h"
#include "BKUPCAndEANAndISBNPrivate.h"

#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <gtest/gtest.h>

namespace {

TEST(BKUPCAndEANAndISBNTest, CleansTypedNumbers)
{
    // Dashes, dots and spaces are removed, and x is kept in either case because it can be an ISBN
    // check digit. One other character, a letter or an inner tab, rejects the whole text.
    EXPECT_EQ(BK::numericStringWithOnlyValidDigits(QStringLiteral("0-7167-0344-0")), QStringLiteral("0716703440"));
    EXPECT_EQ(BK::numericStringWithOnlyValidDigits(QStringLiteral(" 1.2 3x-X")), QStringLiteral("123xX"));
    EXPECT_TRUE(BK::numericStringWithOnlyValidDigits(QStringLiteral("12a4")).isNull());
    EXPECT_TRUE(BK::numericStringWithOnlyValidDigits(QStringLiteral("12\t4")).isNull());
    // Input made of separators alone gives null, the same answer as for invalid input, so callers
    // have one case to test.
    EXPECT_TRUE(BK::numericStringWithOnlyValidDigits(QStringLiteral(" - . ")).isNull());
    EXPECT_TRUE(BK::numericStringWithOnlyValidDigits(QString()).isNull());
}

// Scanners and pasted text bring white space around a code; it must not make the code invalid.
TEST(BKUPCAndEANAndISBNTest, IgnoresWhiteSpaceAroundCodes)
{
    // Empty strings in the table stand for no result: QString compares a null string equal to an
    // empty one. An ISBN of ten digits yields no EAN, while a 978 EAN yields its ISBN, which also
    // serves as the Amazon code.
    const struct {
        QString input;
        QString ean;
        QString isbn;
        QString amazon;
    } cases[] = {
        {"9780261102217\t", "9780261102217", "0261102214", "0261102214"},
        {"9780261102217\r\n", "9780261102217", "0261102214", "0261102214"},
        {"\n036000291452", "0036000291452", "", ""},
        {"\u00A00-7167-0344-0\u00A0", "", "0716703440", "0716703440"},
        {" \t100000001x\n", "", "100000001x", "100000001x"},
        {"B0ABCDEFGH\r\n", "", "", "B0ABCDEFGH"},
        {"\u00A0B0ABCDEFGH", "", "", "B0ABCDEFGH"},
        {"97802611\t02217", "", "", ""}, // inside the code, a tab still spoils it
    };
    for (const auto &c : cases) {
        EXPECT_EQ(BK::eanStringForUnknownNumericIdentifierString(c.input), c.ean) << c.input.toStdString();
        EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(c.input), c.isbn) << c.input.toStdString();
        EXPECT_EQ(BK::amazonStringForUnknownNumericIdentifierString(c.input), c.amazon) << c.input.toStdString();
    }
    EXPECT_EQ(BK::numericStringWithOnlyValidDigits(QStringLiteral("\u00A0 0-7167-0344-0\r\n")),
              QStringLiteral("0716703440"));
}

TEST(BKUPCAndEANAndISBNTest, RecognisesISBNs)
{
    EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("0-7167-0344-0")),
              QStringLiteral("0716703440"));
    // Weighted 10 down to 1, the digits of 0716703440 add up to 187, which is 17 times 11. Ending
    // in 1 makes it 188, which 11 does not divide.
    EXPECT_TRUE(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("0-7167-0344-1")).isNull());
    // The weighted sum is 1 x 10 + 1 x 2 = 12, and 10 more are needed to reach 22; a check value
    // of 10 is written as X.
    EXPECT_EQ(BK::addISBNCheckDigitToString(QStringLiteral("100000001")), QStringLiteral("100000001X"));
    // Nine digits are taken as an ISBN without its check digit and completed.
    EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("100000001")),
              QStringLiteral("100000001X"));
    // A typed lower-case x is accepted and kept; the exact check is not fooled by it.
    EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("100000001x")),
              QStringLiteral("100000001x"));
    // Given ten characters, the function recalculates the last one, so the small x is replaced by
    // a capital.
    EXPECT_EQ(BK::addISBNCheckDigitToString(QStringLiteral("100000001x")), QStringLiteral("100000001X"));
    // X is allowed in the last place only.
    EXPECT_TRUE(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("1000X0001X")).isNull());
    EXPECT_TRUE(BK::addISBNCheckDigitToString(QStringLiteral("12345678")).isNull());

    // The 978 prefix and the EAN check digit are dropped, leaving 026110221. Its weighted sum is
    // 95, and 4 more reach 99, so the new check digit is 4.
    EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("9780261102217")),
              QStringLiteral("0261102214"));
    // The EAN's own check digit is not looked at when the ISBN is taken out of it.
    EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("9780261102210")),
              QStringLiteral("0261102214"));
    // Eighteen digits are a 13-digit EAN followed by a five-digit supplement, which is ignored.
    EXPECT_EQ(BK::_isbnStringForBooklandEANString(QStringLiteral("978026110221712345")), QStringLiteral("0261102214"));
    // Numbers starting with 979 have no ten-digit form, so there is nothing to return.
    EXPECT_TRUE(BK::isbnStringForUnknownNumericIdentifierString(QStringLiteral("9791032305690")).isNull());
}

TEST(BKUPCAndEANAndISBNTest, ConvertsBetweenUPCAndEAN)
{
    // A UPC becomes an EAN by a leading zero, which leaves the check digit unchanged, and the way
    // back works only when that zero is there. A five-digit supplement is cut off, and so is a
    // trailing 00, but 01 is refused. Eleven digits are not completed, unlike a nine-digit ISBN.
    const struct {
        const char *input;
        const char *ean;
        const char *upc;
    } cases[] = {
        {"036000291452", "0036000291452", "036000291452"},
        {"036000291453", "", ""},
        {"0036000291452", "0036000291452", "036000291452"},
        {"9780261102217", "9780261102217", ""},
        {"9780261102218", "", ""},
        {"978026110221712345", "9780261102217", ""},
        {"03600029145212345", "0036000291452", "036000291452"},
        {"03600029145200", "0036000291452", "036000291452"},
        {"03600029145201", "", ""},
        {"0 36000 29145 2", "0036000291452", "036000291452"},
        {"12345678901", "", ""},
        {"03600029145X", "", ""},
    };
    for (const auto &c : cases) {
        const QString input = QString::fromLatin1(c.input);
        EXPECT_EQ(BK::eanStringForUnknownNumericIdentifierString(input), QString::fromLatin1(c.ean)) << c.input;
        EXPECT_EQ(BK::upcStringForUnknownNumericIdentifierString(input), QString::fromLatin1(c.upc)) << c.input;
    }
    EXPECT_EQ(BK::addEANCheckDigitToString(QStringLiteral("978026110221")), QStringLiteral("9780261102217"));
    // Thirteen digits have their last one replaced: the first twelve, weighted 1 and 3 in turn,
    // sum to 73, so 7 is needed to reach 80.
    EXPECT_EQ(BK::addEANCheckDigitToString(QStringLiteral("9780261102210")), QStringLiteral("9780261102217"));
    EXPECT_EQ(BK::addUPCCheckDigitToString(QStringLiteral("03600029145")), QStringLiteral("036000291452"));
    // One digit too few for either kind: an EAN needs at least twelve and a UPC at least eleven
    // before a check digit can be worked out.
    EXPECT_TRUE(BK::addEANCheckDigitToString(QStringLiteral("97802611022")).isNull());
    EXPECT_TRUE(BK::addUPCCheckDigitToString(QStringLiteral("0360002914")).isNull());
    // Pairing codes are not digits only, and still get a check character.
    EXPECT_EQ(BK::addEANCheckDigitToString(QStringLiteral("ABCDEF123456")).size(), 13);
}

TEST(BKUPCAndEANAndISBNTest, RecognisesASINs)
{
    // Starts as true so that the check below proves the function wrote false.
    bool usedISBN = true;
    EXPECT_EQ(BK::amazonStringForUnknownNumericIdentifierStringUsedISBN(QStringLiteral("B0ABCDEFGH"), &usedISBN),
              QStringLiteral("B0ABCDEFGH"));
    EXPECT_FALSE(usedISBN);
    EXPECT_TRUE(BK::amazonStringForUnknownNumericIdentifierString(QStringLiteral("B1ABCDEFGH")).isNull());
    EXPECT_TRUE(BK::amazonStringForUnknownNumericIdentifierString(QStringLiteral("B0ABCDEFG")).isNull());
    // A book's EAN is turned into its ISBN, and the flag tells the caller that the result came
    // from there.
    EXPECT_EQ(BK::amazonStringForUnknownNumericIdentifierStringUsedISBN(QStringLiteral("9780261102217"), &usedISBN),
              QStringLiteral("0261102214"));
    EXPECT_TRUE(usedISBN);
    // The flag pointer is optional.
    EXPECT_EQ(BK::amazonStringForUnknownNumericIdentifierStringUsedISBN(QStringLiteral("0716703440"), nullptr),
              QStringLiteral("0716703440"));
}

TEST(BKUPCAndEANAndISBNTest, FindsIdentifiersInText)
{
    // Results are a set, so a repeated code appears once. A UPC is reported in its 13-digit EAN
    // form, while an ISBN keeps ten digits and an ASIN keeps its letter case. A stray X in front
    // of an ASIN is skipped, but a stray B hides it.
    const struct {
        QString text;
        QSet<QString> expected;
    } cases[] = {
        {"see 9780261102217, also B000ABCDEF; 12345678901", {"9780261102217", "B000ABCDEF"}},
        {"UPC 036000291452 and ISBN 0-7167-0344-0", {"0036000291452"}}, // dashes end the ISBN's digit run
        {"isbn:0716703440.", {"0716703440"}},
        {"9780261102217 twice 9780261102217", {"9780261102217"}},
        {"978026110221712345", {"9780261102217"}},
        {"12345678901", {}},
        {"b000abcdef", {"b000abcdef"}},
        {"BB000ABCDEF", {}},
        {"XB000ABCDEF", {"B000ABCDEF"}},
        {"9780261102218", {}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BK::embeddedMediaIdentifierCodes(c.text), c.expected) << c.text.toStdString();
}

TEST(BKUPCAndEANAndISBNTest, NamesTheCountryOfAPrefix)
{
    // Rows pick prefixes from the ranges and their edges: 139 still belongs to us, while 140
    // belongs to nobody. The check digit is not examined; 1390000000000 would need a 1 at the end
    // and is still placed. Numbers that are too short or not numeric give an empty code.
    const struct {
        const char *number;
        const char *country;
    } cases[] = {
        {"036000291452", "us"},  {"03600029145212345", "us"}, {"0036000291452", "us"},   {"1390000000000", "us"},
        {"3000000000000", "fr"}, {"3790000000000", "fr"},     {"4000000000000", "de"},   {"4400000000000", "de"},
        {"4500000000000", "jp"}, {"4900000000000", "jp"},     {"5000000000000", "gb"},   {"6900000000000", "cn"},
        {"8000000000000", "it"}, {"9770000000000", "issn"},   {"9780000000000", "isbn"}, {"9790000000000", "isbn"},
        {"2000000000000", ""},   {"2990000000000", ""},       {"9800000000000", ""},     {"1400000000000", ""},
        {"12345", ""},           {"X000000000000", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BK::countryCodeForEANOrUPCString(QString::fromLatin1(c.number)), QString::fromLatin1(c.country))
            << c.number;

    // Every country the table names is a real ISO 3166 region.
    for (int prefix = 0; prefix < 1000; ++prefix) {
        // Pads the prefix to three digits and adds ten zeros to reach EAN length: 7 becomes
        // 0070000000000.
        const QString code =
            BK::countryCodeForEANOrUPCString(QStringLiteral("%1").arg(prefix, 3, 10, QLatin1Char('0')) + "0000000000");
        // Unassigned prefixes give nothing, and isbn and issn mark books and serials, so none of
        // these can be looked up as a territory.
        if (code.isEmpty() || code == u"isbn" || code == u"issn")
            continue;
        // QLocale answers AnyTerritory for a code it does not know, which would expose a mistyped
        // entry in the table.
        EXPECT_NE(QLocale::codeToTerritory(code.toUpper()), QLocale::AnyTerritory) << prefix << code.toStdString();
    }
}

// Reference values from python3-stdnum, written by data/make_identifier_reference.py.
TEST(BKUPCAndEANAndISBNTest, CheckDigitsAgreeWithAnIndependentImplementation)
{
    QFile file(QStringLiteral(TEST_DATA_DIR "/identifier_reference.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    int rows = 0;
    while (!file.atEnd()) {
        // A row is kind, input and expected value, separated by tabs. Trimming removes the line
        // end but would also remove a trailing tab, so a row with an empty expected value fails
        // the size check below.
        const QStringList fields = QString::fromLatin1(file.readLine()).trimmed().split(u'\t');
        ASSERT_EQ(fields.size(), 3);
        const QString &kind = fields[0];
        const QString &input = fields[1];
        const QString &expected = fields[2];
        ++rows;
        if (kind == u"isbn9") {
            EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(input), expected) << input.toStdString();
        } else if (kind == u"ean12") {
            EXPECT_EQ(BK::addEANCheckDigitToString(input), expected) << input.toStdString();
        } else if (kind == u"upc11") {
            EXPECT_EQ(BK::addUPCCheckDigitToString(input), expected) << input.toStdString();
            // The completed number is fed back in and must be recognised unchanged, which ties the
            // generator of check digits to the validator.
            EXPECT_EQ(BK::upcStringForUnknownNumericIdentifierString(expected), expected);
        } else if (kind == u"isbn10") {
            // For the validity kinds the expected field is 1 for a valid number, and whether a
            // result came back is compared with that.
            EXPECT_EQ(!BK::isbnStringForUnknownNumericIdentifierString(input).isEmpty(), expected == u"1")
                << input.toStdString();
        } else if (kind == u"ean13") {
            EXPECT_EQ(!BK::_eanStringForUnknownNumericIdentifierStringNoConvert(input).isEmpty(), expected == u"1")
                << input.toStdString();
        } else if (kind == u"bookland") {
            EXPECT_EQ(BK::isbnStringForUnknownNumericIdentifierString(input), expected) << input.toStdString();
        } else {
            // A kind without a branch fails loudly instead of being skipped, so new rows in the
            // data file cannot go unchecked.
            ADD_FAILURE() << "unknown kind " << kind.toStdString();
        }
    }
    // Guards against an empty or shortened data file, with which the loop would pass after
    // checking little or nothing.
    EXPECT_GE(rows, 1000);
}

} // namespace
