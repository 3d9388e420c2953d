/*
 * Checks writing and reading of XML property lists: one test compares written text with a full
 * expected document, the others feed documents through PropertyListSerialization and look at the
 * resulting value, the detected format and the error. Most reading tests are tables of named
 * cases, so a failure is traced by the name in its message. document() wraps a body in a UTF-8
 * plist; cases that vary the declaration or the document type build their outer text themselves. A
 * refusal shows as an invalid QVariant together with the error's code and debug description.
 */
#include "Error.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "PropertyListXmlFormat.h"

#include <QtCore/QDebug>
#include <QtCore/QStringEncoder>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace foundation;

// The QDebug temporary flushes into `text` when it is destroyed at the end of its statement, so
// the string is complete before it is cut. The limit of 300 characters keeps a failure message
// short when a large value is printed.
std::string debugText(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text.left(300).toStdString();
}

// `body` goes in unescaped and ends at its first NUL, so a case supplies finished markup. The
// declaration is fixed to UTF-8; tests of other encodings replace that text or write their own
// prologue.
QByteArray document(const char *body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n") + body + "\n</plist>\n";
}

TEST(PropertyListXml, WritesThePlatformLayout)
{
    // QVariantMap keeps its keys sorted, so `huge`, although listed last, is written between
    // `escaped <&>` and `real`. The date carries 999 milliseconds, which the output drops instead
    // of rounding 03:14:08 up to 03:14:09. The quint64 maximum does not fit in a qint64, so it has
    // to stay unsigned on the way out.
    const QVariantMap value{
        {QStringLiteral("array"),
         QVariantList{-7, 0.5, std::numeric_limits<double>::infinity(), false, QVariantList{}, QVariantMap{}}},
        {QStringLiteral("data"), QByteArray(54, '\0')},
        {QStringLiteral("date"), QDateTime(QDate(2038, 1, 19), QTime(3, 14, 8, 999), Qt::UTC)},
        {QStringLiteral("escaped <&>"), QStringLiteral("<a href=\"x\">'&\r")},
        {QStringLiteral("real"), 1.0},
        {QStringLiteral("text"), QStringLiteral("ünï 😀")},
        {QStringLiteral("huge"), std::numeric_limits<quint64>::max()},
    };
    // The 54 bytes make 54 / 3 * 4 = 72 base64 characters without padding, broken into lines of 68
    // and 4 that share the data element's own indentation. In text, angle brackets and ampersands
    // are escaped while quotes stay as they are. The carriage return is written as a numeric
    // reference because an XML parser turns a raw one into a line feed. The double 1.0 loses its
    // fraction, so only the element name still tells it from an integer.
    const QByteArray expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist>\n"
                                "<plist version=\"1.0\">\n"
                                "<dict>\n"
                                "\t<key>array</key>\n"
                                "\t<array>\n"
                                "\t\t<integer>-7</integer>\n"
                                "\t\t<real>0.5</real>\n"
                                "\t\t<real>+infinity</real>\n"
                                "\t\t<false/>\n"
                                "\t\t<array/>\n"
                                "\t\t<dict/>\n"
                                "\t</array>\n"
                                "\t<key>data</key>\n"
                                "\t<data>\n"
                                "\tAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n"
                                "\tAAAA\n"
                                "\t</data>\n"
                                "\t<key>date</key>\n"
                                "\t<date>2038-01-19T03:14:08Z</date>\n"
                                "\t<key>escaped &lt;&amp;&gt;</key>\n"
                                "\t<string>&lt;a href=\"x\"&gt;'&amp;&#13;</string>\n"
                                "\t<key>huge</key>\n"
                                "\t<integer>18446744073709551615</integer>\n"
                                "\t<key>real</key>\n"
                                "\t<real>1</real>\n"
                                "\t<key>text</key>\n"
                                "\t<string>ünï 😀</string>\n"
                                "</dict>\n"
                                "</plist>\n";
    const QByteArray written = PropertyListXmlFormat::write(value);
    EXPECT_EQ(written.toStdString(), expected.toStdString());
    EXPECT_EQ(PropertyListXmlFormat::write(value), written) << "the output is deterministic";
}

TEST(PropertyListXml, ReadsEveryValueForm)
{
    const double infinity = std::numeric_limits<double>::infinity();
    // Integers are expected as qint64 while they fit and as quint64 above that; reals stay doubles
    // even without a fraction. White space is dropped around numbers but kept in strings. The data
    // case decodes AAH+ to 00 01 FE and /w== to FF, and its expected array needs an explicit
    // length because it starts with a NUL byte. A date without a time reads as midnight UTC.
    const struct {
        const char *name;
        QByteArray xml;
        QVariant expected;
    } cases[] = {
        {"string with references", document("<string>a&amp;b&lt;&#x1F600;&#13;</string>"), QStringLiteral("a&b<😀\r")},
        {"empty string", document("<string/>"), QStringLiteral("")},
        {"CDATA and comments", document("<string><![CDATA[<x>]]><!-- c -->y</string>"), QStringLiteral("<x>y")},
        {"white space kept", document("<string>  a\n b </string>"), QStringLiteral("  a\n b ")},
        {"decimal integer", document("<integer> -42 </integer>"), qint64(-42)},
        {"hexadecimal integer", document("<integer>0x1F</integer>"), qint64(31)},
        {"smallest integer", document("<integer>-9223372036854775808</integer>"), std::numeric_limits<qint64>::min()},
        {"largest integer", document("<integer>18446744073709551615</integer>"), std::numeric_limits<quint64>::max()},
        {"real", document("<real>1E3</real>"), 1000.0},
        {"real without fraction", document("<real>2</real>"), 2.0},
        {"infinities", document("<array><real>+infinity</real><real>-inf</real><real>inf</real></array>"),
         QVariantList{infinity, -infinity, infinity}},
        {"not a number", document("<real>nan</real>"), std::nan("")},
        {"date", document("<date>1969-07-20T20:17:40Z</date>"),
         QDateTime(QDate(1969, 7, 20), QTime(20, 17, 40), Qt::UTC)},
        {"date without time", document("<date>2001-02-03Z</date>"), QDateTime(QDate(2001, 2, 3), QTime(0, 0), Qt::UTC)},
        {"data across lines", document("<data>\n\tAAH+\n\t/w==\n</data>"), QByteArray("\x00\x01\xfe\xff", 4)},
        {"empty data", document("<data>\n</data>"), QByteArray("")},
        {"booleans", document("<array><true/><false></false></array>"), QVariantList{true, false}},
        {"nested",
         document("<dict><key>a</key><array><dict/></array><key>b</key><dict><key>c</key><true/></dict></dict>"),
         QVariantMap{{QStringLiteral("a"), QVariantList{QVariantMap{}}},
                     {QStringLiteral("b"), QVariantMap{{QStringLiteral("c"), true}}}}},
        {"later duplicate key wins", document("<dict><key>a</key><true/><key>a</key><false/></dict>"),
         QVariantMap{{QStringLiteral("a"), false}}},
        {"document type with an external identifier",
         "<?xml version=\"1.0\"?><!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" "
         "\"http://example.invalid/x.dtd\"><plist version=\"1.0\"><true/></plist>",
         true},
        {"no plist element", "<?xml version=\"1.0\"?><array><string>a</string></array>",
         QVariantList{QStringLiteral("a")}},
        {"comment after the root", document("<true/>") + "<!-- end -->\n", true},
    };
    for (const auto &c : cases) {
        Error error;
        PropertyListFormat format{};
        // No format is named in the call, so the reader has to recognise XML by itself and report
        // it through `format`.
        const QVariant value = PropertyListSerialization::propertyListWithData(c.xml, &format, &error);
        EXPECT_FALSE(error) << c.name << ": "
                            << error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString();
        EXPECT_EQ(format, PropertyListFormat::Xml) << c.name;
        // propertyListsEqual is used instead of == because a NaN never equals itself, yet the "not
        // a number" case has to count as a match.
        EXPECT_TRUE(propertyListsEqual(value, c.expected)) << c.name << ": " << debugText(value);
    }
}

TEST(PropertyListXml, ReadsUtf16Documents)
{
    // The declared encoding is changed in the decoded text, before encoding, so that the
    // declaration agrees with the bytes made below.
    const QString text =
        QString::fromUtf8(document("<string>ü😀</string>")).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
    // The name UTF-16 does not settle the byte order, so the byte order mark has to. The emoji
    // takes two code units, which must come back as one character.
    QStringEncoder encoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom);
    const QByteArray data = encoder(text);
    PropertyListFormat format{};
    EXPECT_TRUE(
        propertyListsEqual(PropertyListSerialization::propertyListWithData(data, &format), QStringLiteral("ü😀")));
    EXPECT_EQ(format, PropertyListFormat::Xml);
}

// A UTF-16LE document whose "X" stands for the code unit `unit`, which need not be a whole character.
QByteArray utf16WithCodeUnit(const char *body, char16_t unit)
{
    // The placeholder is encoded as ordinary text and swapped only in the finished bytes, so the
    // unit never passes through a string conversion on its own.
    const QString text = QString::fromUtf8(document(body)).replace(QStringLiteral("UTF-8"), QStringLiteral("UTF-16"));
    QByteArray data = QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(text);
    // In little-endian order X is the byte 0x58 followed by 0x00, hence the explicit length of 2.
    // The unit goes in low byte first: 0xD83D becomes 3D D8. replace() changes each occurrence, so
    // `body` should hold a single capital X; the text around it has none.
    return data.replace(QByteArray("X\0", 2), QByteArray(1, char(unit & 0xFF)) + char(unit >> 8));
}

TEST(PropertyListXml, ReadsOnlyUtf8AndUtf16AndOnlyWholeCharacters)
{
    // Names an encoding in the declaration without converting `body`, so a case can supply bytes
    // that do or do not match it.
    const auto declaring = [](const char *encoding, const QByteArray &body) {
        return "<?xml version=\"1.0\" encoding=\"" + QByteArray(encoding) + "\"?>\n<plist version=\"1.0\">" + body +
               "</plist>\n";
    };
    // The bytes C3 BC are ü in UTF-8, and FC is ü in Latin-1. The UTF-7 run +2D0- decodes to the
    // 16 bits D83D, the first half of a surrogate pair, so it spells half a character with nothing
    // but ASCII bytes.
    const struct {
        const char *name;
        QByteArray xml;
        const char *problem; // nullptr: read
    } cases[] = {
        {"UTF-8 in lower case", declaring("utf-8", "<string>\xC3\xBC</string>"), nullptr},
        {"no declared encoding", "<plist><string>\xC3\xBC</string></plist>", nullptr},
        {"UTF-7 spelling half a pair", declaring("UTF-7", "<string>+2D0-</string>"), "“UTF-7” is not supported"},
        {"Latin-1", declaring("ISO-8859-1", "<string>\xFC</string>"), "“ISO-8859-1” is not supported"},
        {"lone high surrogate in a string", utf16WithCodeUnit("<string>aX</string>", 0xD83D), "unpaired surrogate"},
        {"lone low surrogate in a key", utf16WithCodeUnit("<dict><key>X</key><true/></dict>", 0xDE00),
         "unpaired surrogate"},
    };
    for (const auto &c : cases) {
        Error error;
        const QVariant value = PropertyListSerialization::propertyListWithData(c.xml, nullptr, &error);
        const QString problem = error.userInfo().value(DebugDescriptionErrorKey).toString();
        // Cases without a problem just need a readable value; the checks further down describe a
        // refusal and would fail for them.
        if (!c.problem) {
            EXPECT_TRUE(value.isValid()) << c.name << ": " << problem.toStdString();
            continue;
        }
        EXPECT_FALSE(value.isValid()) << c.name << ": " << debugText(value);
        EXPECT_EQ(error.code(), PropertyListReadCorruptError) << c.name;
        // Only a part of the message is compared. It is decoded from UTF-8 because the expected
        // text contains typographic quotes.
        EXPECT_TRUE(problem.contains(QString::fromUtf8(c.problem))) << c.name << ": " << problem.toStdString();
    }
}

TEST(PropertyListXml, RefusesEntitiesAndMalformedDocuments)
{
    // Ten thousand opened arrays with no closing tags. The reader must come back with an error and
    // not run out of stack on the way down.
    QByteArray deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<array>";
    // Entity a is ten characters long, and the loop defines b to j as ten references to the entity
    // before: b expands to 100 characters, c to 1000 and j to 10,000,000,000. The document stays
    // small, so the cost would arise only in a reader that expands the single reference to j.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">";
    for (char level = 'b'; level <= 'j'; ++level) {
        const QByteArray previous = QByteArray("&") + char(level - 1) + ';';
        laughs += QByteArray("<!ENTITY ") + level + " \"" + previous.repeated(10) + "\">";
    }
    laughs += "]><plist><string>&j;</string></plist>";
    // Declaring an entity is enough for a refusal, even if nothing refers to it, whereas a
    // document type that merely names an external identifier is read in ReadsEveryValueForm. The
    // two integers lie one step outside the accepted range: 18446744073709551616 is 2^64, and
    // -9223372036854775809 is one less than the smallest qint64.
    const struct {
        const char *name;
        QByteArray xml;
    } cases[] = {
        {"internal entity",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"y\">]><plist><string>&x;</string></plist>"},
        {"unused entity declaration",
         "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x \"y\">]><plist><true/></plist>"},
        {"external entity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM "
                            "\"file:///etc/passwd\">]><plist><string>&x;</string></plist>"},
        {"parameter entity", "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY % p \"<!ENTITY y 'z'>\"> "
                             "%p;]><plist><string>&y;</string></plist>"},
        {"entity from an external document type",
         "<?xml version=\"1.0\"?><!DOCTYPE plist SYSTEM \"file:///etc/passwd\"><plist><string>&x;</string></plist>"},
        {"entity expansion bomb", laughs},
        {"unknown element", document("<color>red</color>")},
        {"element inside a string", document("<string>a<b/></string>")},
        {"key without a value", document("<dict><key>a</key></dict>")},
        {"value without a key", document("<dict><string>a</string></dict>")},
        {"text outside a value", document("hello<true/>")},
        {"two values", document("<true/><false/>")},
        {"empty plist", document("")},
        {"text inside true", document("<true>yes</true>")},
        {"bad base64", document("<data>!!!!</data>")},
        {"integer beyond 64 bits", document("<integer>18446744073709551616</integer>")},
        {"integer below 64 bits", document("<integer>-9223372036854775809</integer>")},
        {"integer with letters", document("<integer>12abc</integer>")},
        {"empty integer", document("<integer></integer>")},
        {"real with letters", document("<real>1.5x</real>")},
        {"month thirteen", document("<date>2001-13-01T00:00:00Z</date>")},
        {"date without zone", document("<date>2001-01-01T00:00:00</date>")},
        {"date in words", document("<date>yesterday</date>")},
        {"not well formed", document("<string>a</array>")},
        {"cut off", "<?xml version=\"1.0\"?><plist><dict><key>a</key><string>b"},
        {"depth 10000", "<?xml version=\"1.0\"?><plist>" + deep},
    };
    for (const auto &c : cases) {
        Error error;
        const QVariant value = PropertyListSerialization::propertyListWithData(c.xml, nullptr, &error);
        EXPECT_FALSE(value.isValid()) << c.name << ": " << debugText(value);
        EXPECT_EQ(error.domain(), CocoaErrorDomain) << c.name;
        EXPECT_EQ(error.code(), PropertyListReadCorruptError) << c.name;
        // Just the start is compared, since what follows depends on the case. It also shows that
        // the XML reader raised the error, so even the cut-off document was still recognised as
        // XML.
        EXPECT_TRUE(error.userInfo().value(DebugDescriptionErrorKey).toString().startsWith(u"XML property list, line"))
            << c.name << ": " << error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString();
    }
}

} // namespace
