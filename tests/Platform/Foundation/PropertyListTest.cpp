/*
 * Checks the property list value model and the reading and writing of its binary and XML forms.
 * One reference table, built in code, is compared with files written by Python's plistlib and
 * handed back to plistlib for checking, so the library is not only measured against itself. Round
 * trips then cover values outside that table, and further tests cover what writers must refuse and
 * how errors are reported. For damaged input, RawBinary and the small encoders around it assemble
 * binary files object by object, with single fields made wrong before the bytes are produced. The
 * tests that run python3 are skipped where it is not installed.
 */
#include "PropertyList.h"
#include "Error.h"
#include "PropertyListBinaryFormat.h"
#include "PropertyListSerialization.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QMap>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace foundation;

const QString FixtureFolder = QStringLiteral(TEST_DATA_DIR "/plist");

std::string debugText(const QVariant &value)
{
    QString text;
    QDebug(&text) << value;
    return text.left(300).toStdString();
}

QDateTime utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second, msec), Qt::UTC);
}

// The table of make_fixtures.py, built independently here; the two checks against plistlib keep them in step.
QVariantMap referenceTable()
{
    QByteArray allBytes;
    // The counter is an int, because an 8-bit type could not reach 256 and the loop would not end.
    for (int i = 0; i < 256; ++i)
        allBytes.append(char(i));
    const double infinity = std::numeric_limits<double>::infinity();
    // The integers sit on both sides of width limits, such as 255 and 256 or 65535 and 65536, and
    // the largest quint64 lies beyond qint64. The dates fall before and after 1970 and 2001. In
    // "deep", the explicit QVariant keeps the inner list as an element; bare braces around a
    // single list could be taken as a copy of it.
    return {
        {QStringLiteral("strings"),
         QVariantList{QStringLiteral(""), QStringLiteral("plain ASCII"), QStringLiteral("Ünïcödé ß"),
                      QStringLiteral("日本語のテキスト"), QStringLiteral("astral 😀 𝄞 𠜎"),
                      QStringLiteral("a & b < c > d \"q\" 'a'"), QStringLiteral("tab\tnew\nline"),
                      QStringLiteral("long ").repeated(40)}},
        {QStringLiteral("data"), QVariantList{QByteArray(""), QByteArray("\x00\x01\xfe\xff", 4), allBytes}},
        {QStringLiteral("dates"),
         QVariantList{utc(1, 1, 1), utc(1900, 1, 1), utc(1969, 7, 20, 20, 17, 40), utc(2000, 12, 31, 23, 59, 59),
                      utc(2001, 1, 1), utc(2038, 1, 19, 3, 14, 8), utc(2100, 2, 28, 12),
                      utc(9999, 12, 31, 23, 59, 59)}},
        {QStringLiteral("integers"),
         QVariantList{qint64(0), qint64(1), qint64(-1), qint64(255), qint64(256), qint64(65535), qint64(65536),
                      qint64(4294967295LL), qint64(4294967296LL), qint64(-2147483648LL),
                      std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min(),
                      std::numeric_limits<quint64>::max()}},
        {QStringLiteral("reals"),
         QVariantList{0.0, 0.5, -1.25, 0.1, 3.141592653589793, 1e300, -2.5e-300, 5e-324, infinity, -infinity}},
        {QStringLiteral("booleans"), QVariantList{true, false}},
        {QStringLiteral("nested"),
         QVariantMap{
             {QStringLiteral("empty array"), QVariantList{}},
             {QStringLiteral("empty dictionary"), QVariantMap{}},
             {QStringLiteral("deep"),
              QVariantList{QVariant(QVariantList{
                  QVariantMap{{QStringLiteral("k"),
                               QVariantList{qint64(1), QVariantMap{{QStringLiteral("x"), QStringLiteral("y")}}}}}})}},
             {QStringLiteral("ключ 😀"), QStringLiteral("значение")},
         }},
        {QStringLiteral(""), QStringLiteral("empty key")},
    };
}

// A file that cannot be opened gives empty bytes, the same as an empty file, so the callers check
// the size before they rely on the content.
QByteArray readFixture(const QString &name)
{
    QFile file(FixtureFolder + u'/' + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ---- the value model ----

TEST(PropertyListValue, TypesAreToldApart)
{
    // An invalid QVariant is null, but an invalid QDateTime is unsupported rather than null. A
    // QStringList counts as an array, while a QVariantHash is not a dictionary.
    const struct {
        QVariant value;
        PropertyListType type;
    } cases[] = {
        {QVariant(), PropertyListType::Null},
        {propertyListNull(), PropertyListType::Null},
        {QStringLiteral("x"), PropertyListType::String},
        {QByteArray("x"), PropertyListType::Data},
        {utc(2001, 1, 1), PropertyListType::Date},
        {QDateTime(), PropertyListType::Unsupported},
        {42, PropertyListType::Integer},
        {42U, PropertyListType::Integer},
        {qint64(42), PropertyListType::Integer},
        {std::numeric_limits<quint64>::max(), PropertyListType::Integer},
        {1.5, PropertyListType::Real},
        {1.5f, PropertyListType::Real},
        {true, PropertyListType::Boolean},
        {QVariantList{}, PropertyListType::Array},
        {QStringList{QStringLiteral("a")}, PropertyListType::Array},
        {QVariantMap{}, PropertyListType::Dictionary},
        {QUrl(QStringLiteral("http://x")), PropertyListType::Unsupported},
        {QVariantHash{}, PropertyListType::Unsupported},
    };
    for (const auto &c : cases)
        EXPECT_EQ(propertyListType(c.value), c.type) << debugText(c.value);
}

TEST(PropertyListValue, GettersNeverConvert)
{
    // The entries "1", 1, 1.0, true and the byte "1" would convert into one another under
    // QVariant's own rules. The getters must keep them apart and return nullopt for a value of
    // another kind; only the width of an integer may differ, as with the int entry that is read as
    // qint64.
    const QVariantMap dictionary{
        {QStringLiteral("string"), QStringLiteral("1")},
        {QStringLiteral("yes"), QStringLiteral("YES")},
        {QStringLiteral("integer"), 1},
        {QStringLiteral("real"), 1.0},
        {QStringLiteral("boolean"), true},
        {QStringLiteral("data"), QByteArray("1")},
        {QStringLiteral("huge"), std::numeric_limits<quint64>::max()},
        {QStringLiteral("negative"), qint64(-1)},
        {QStringLiteral("names"), QStringList{QStringLiteral("a")}},
        {QStringLiteral("null"), propertyListNull()},
    };
    const auto key = [](const char *name) { return QString::fromLatin1(name); };
    EXPECT_EQ(propertyListValue<QString>(dictionary, key("string")), QStringLiteral("1"));
    EXPECT_EQ(propertyListValue<qint64>(dictionary, key("string")), std::nullopt);
    EXPECT_EQ(propertyListValue<bool>(dictionary, key("yes")), std::nullopt);
    EXPECT_EQ(propertyListValue<QString>(dictionary, key("integer")), std::nullopt);
    EXPECT_EQ(propertyListValue<qint64>(dictionary, key("integer")), 1);
    EXPECT_EQ(propertyListValue<double>(dictionary, key("integer")), std::nullopt);
    EXPECT_EQ(propertyListValue<qint64>(dictionary, key("real")), std::nullopt);
    EXPECT_EQ(propertyListValue<double>(dictionary, key("real")), 1.0);
    EXPECT_EQ(propertyListValue<qint64>(dictionary, key("boolean")), std::nullopt);
    EXPECT_EQ(propertyListValue<bool>(dictionary, key("boolean")), true);
    EXPECT_EQ(propertyListValue<bool>(dictionary, key("integer")), std::nullopt);
    EXPECT_EQ(propertyListValue<QString>(dictionary, key("data")), std::nullopt);
    EXPECT_EQ(propertyListValue<QByteArray>(dictionary, key("string")), std::nullopt);
    // 2^64 - 1 is an integer but does not fit qint64, so the result is nothing rather than a
    // wrapped -1. The unsigned getter refuses -1 for the same reason.
    EXPECT_EQ(propertyListValue<qint64>(dictionary, key("huge")), std::nullopt);
    EXPECT_EQ(propertyListValue<quint64>(dictionary, key("huge")), std::numeric_limits<quint64>::max());
    EXPECT_EQ(propertyListValue<quint64>(dictionary, key("negative")), std::nullopt);
    EXPECT_EQ(propertyListValue<QVariantList>(dictionary, key("names")), QVariantList{QStringLiteral("a")});
    EXPECT_EQ(propertyListValue<QVariantMap>(dictionary, key("names")), std::nullopt);
    EXPECT_EQ(propertyListValue<QString>(dictionary, key("null")), std::nullopt);
    EXPECT_EQ(propertyListValue<QString>(dictionary, key("missing")), std::nullopt);
    // An invalid date has the right C++ type and is still refused, in line with its type being
    // Unsupported.
    EXPECT_EQ(propertyListValue<QDateTime>(QVariant(QDateTime())), std::nullopt);
}

TEST(PropertyListValue, EqualityKeepsTypesApart)
{
    const double nan = std::nan("");
    // The largest quint64 and qint64(-1) have the same 64 bits and must still differ, while
    // integers of different widths agree. NaN equals NaN, against the rule of ==, which lets the
    // round trips below compare it. 01:00 at an offset of 3600 seconds is 00:00 UTC, so those two
    // dates are the same moment.
    const struct {
        QVariant a, b;
        bool equal;
    } cases[] = {
        {qint64(1), 1, true},
        {qint64(1), 1U, true},
        {qint64(1), 1.0, false},
        {qint64(1), true, false},
        {qint64(1), QStringLiteral("1"), false},
        {std::numeric_limits<quint64>::max(), qint64(-1), false},
        {nan, nan, true},
        {utc(2001, 1, 1), QDateTime(QDate(2001, 1, 1), QTime(1, 0), Qt::OffsetFromUTC, 3600), true},
        {QVariant(), propertyListNull(), true},
        {QStringList{QStringLiteral("a")}, QVariantList{QStringLiteral("a")}, true},
        {QVariantList{qint64(1)}, QVariantList{1.0}, false},
        {QVariantMap{{QStringLiteral("a"), true}}, QVariantMap{{QStringLiteral("a"), true}}, true},
        {QVariantMap{{QStringLiteral("a"), true}}, QVariantMap{{QStringLiteral("b"), true}}, false},
        {QVariantMap{{QStringLiteral("a"), true}}, QVariantMap{{QStringLiteral("a"), 1}}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(propertyListsEqual(c.a, c.b), c.equal) << debugText(c.a) << " vs " << debugText(c.b);
}

TEST(PropertyListValue, DeepValidityDependsOnFormat)
{
    // Null is valid inside a binary container but not in XML, and as the root it is refused even
    // in binary. Null and URL both sit inside an array in a dictionary, so the check has to walk
    // down through both kinds of container to find them.
    const QVariantMap withNull{{QStringLiteral("a"), QVariantList{propertyListNull()}}};
    const QVariantMap withUrl{{QStringLiteral("a"), QVariantList{QUrl(QStringLiteral("http://x"))}}};
    EXPECT_TRUE(PropertyListSerialization::propertyListIsValidForFormat(referenceTable(), PropertyListFormat::Xml));
    EXPECT_TRUE(PropertyListSerialization::propertyListIsValidForFormat(withNull, PropertyListFormat::Binary));
    EXPECT_FALSE(PropertyListSerialization::propertyListIsValidForFormat(withNull, PropertyListFormat::Xml));
    EXPECT_FALSE(PropertyListSerialization::propertyListIsValidForFormat(withUrl, PropertyListFormat::Binary));
    EXPECT_FALSE(PropertyListSerialization::propertyListIsValidForFormat(QVariant(), PropertyListFormat::Binary));
    EXPECT_FALSE(
        PropertyListSerialization::propertyListIsValidForFormat(referenceTable(), PropertyListFormat::OpenStep));
}

// ---- the independent reference ----

TEST(PropertyListReference, ReadsWhatPlistlibWrote)
{
    const struct {
        const char *file;
        PropertyListFormat format;
    } cases[] = {{"reference.binary.plist", PropertyListFormat::Binary},
                 {"reference.xml.plist", PropertyListFormat::Xml}};
    for (const auto &c : cases) {
        PropertyListFormat format{};
        Error error;
        const QVariant value = PropertyListSerialization::propertyListWithContentsOfFile(
            FixtureFolder + u'/' + QLatin1String(c.file), &format, &error);
        EXPECT_FALSE(error) << c.file << ": " << error.debugDescription().toStdString() << " "
                            << error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString();
        EXPECT_EQ(format, c.format) << c.file;
        EXPECT_TRUE(propertyListsEqual(value, referenceTable())) << c.file << ": " << debugText(value);
    }
}

TEST(PropertyListReference, BinaryOutputIsWhatPlistlibWrites)
{
    // Same object order, sharing and sizes: the output matches byte for byte.
    const QByteArray expected = readFixture(QStringLiteral("reference.binary.plist"));
    // A refused write also returns empty bytes, so without this check an unreadable fixture and a
    // failed write would compare as equal.
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_EQ(PropertyListSerialization::dataWithPropertyList(referenceTable(), PropertyListFormat::Binary), expected);
}

TEST(PropertyListReference, PlistlibReadsWhatWeWrite)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QStringList files;
    for (const auto &[name, format] : {std::pair{"ours.binary.plist", PropertyListFormat::Binary},
                                       std::pair{"ours.xml.plist", PropertyListFormat::Xml}}) {
        Error error;
        const QByteArray data = PropertyListSerialization::dataWithPropertyList(referenceTable(), format, &error);
        ASSERT_FALSE(error) << error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString();
        // The file is closed at the end of each pass, which writes it out before python opens it
        // after the loop.
        QFile file(folder.filePath(QLatin1String(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        files << file.fileName();
    }
    QProcess process;
    process.start(python,
                  QStringList{FixtureFolder + QStringLiteral("/make_fixtures.py"), QStringLiteral("--check")} + files);
    ASSERT_TRUE(process.waitForFinished(60000));
    // Checked along with the exit code, which has no meaning after a crash.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

TEST(PropertyListReference, NegativeZeroKeepsItsSignInXmlBothWays)
{
    // Apart from the table: plistlib's binary writer shares -0.0 with 0.0, so only XML carries it.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile ours(folder.filePath(QStringLiteral("zeros.plist")));
    ASSERT_TRUE(ours.open(QIODevice::WriteOnly));
    ours.write(PropertyListSerialization::dataWithPropertyList(QVariantList{-0.0, 0.0}, PropertyListFormat::Xml));
    // This file object lives until the end of the test, so it is closed by hand; otherwise python
    // could open the file while its bytes are still buffered.
    ours.close();
    // -0.0 == 0.0 is true in Python as well, so the script compares signs through copysign, which
    // gives -1.0 or 1.0. Called with a text, sys.exit prints it to standard error and ends with
    // code 1, which the check of the exit code reports. On success standard output holds nothing
    // but plistlib's XML for [-0.0, 0.0], and that is read back below.
    const char *script = "import math, plistlib, sys\n"
                         "signs = [math.copysign(1, x) for x in plistlib.load(open(sys.argv[1], 'rb'))]\n"
                         "if signs != [-1.0, 1.0]: sys.exit(f'plistlib read the signs {signs}')\n"
                         "sys.stdout.buffer.write(plistlib.dumps([-0.0, 0.0], fmt=plistlib.FMT_XML))\n";
    QProcess process;
    process.start(python, {QStringLiteral("-c"), QString::fromLatin1(script), ours.fileName()});
    ASSERT_TRUE(process.waitForFinished(60000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    Error error;
    const QVariantList theirs =
        PropertyListSerialization::propertyListWithData(process.readAllStandardOutput(), nullptr, &error).toList();
    // Has to stop the test: a failed read gives an invalid value, which toList() turns into an
    // empty list, and the lines below index into it.
    ASSERT_EQ(theirs.size(), 2) << error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString();
    EXPECT_TRUE(std::signbit(theirs[0].toDouble()));
    EXPECT_FALSE(std::signbit(theirs[1].toDouble()));
}

// ---- our own round trips, for what plistlib cannot hold ----

TEST(PropertyListRoundTrip, KeepsWhatTheFormatHolds)
{
    // 70000 is past 65535, so the counts of these two need more than two bytes in the binary
    // format. As ü is not ASCII, the text takes the UTF-16 form there.
    const QString longText = QStringLiteral("ü").repeated(70000);
    const QByteArray longData(70000, 'x');
    QVariantList manyIntegers;
    // 300 numbers and their array make 301 objects, too many for one-byte references. The numbers
    // have to differ, because equal values are stored once.
    for (int i = 0; i < 300; ++i)
        manyIntegers.append(qint64(i * 1000));
    // XML keeps whole seconds and rounds down. 250 ms into 1960 is -315619199750 ms from 1970;
    // dividing by 1000 towards zero would give -315619199, one second late, where -315619200 is
    // expected. 12:00 at an offset of 7200 seconds comes back as 10:00 UTC. Carriage returns must
    // survive although XML parsers turn a bare one into a newline, and narrow numbers come back as
    // qint64 and double.
    const struct {
        const char *name;
        QVariant written;
        QVariant expectedBinary;
        QVariant expectedXml; // invalid: XML refuses it
    } cases[] = {
        {"null inside an array",
         QVariantList{propertyListNull(), QVariant()},
         QVariantList{propertyListNull(), propertyListNull()},
         {}},
        {"milliseconds", utc(2020, 5, 5, 10, 0, 0, 750), utc(2020, 5, 5, 10, 0, 0, 750), utc(2020, 5, 5, 10)},
        {"milliseconds before 1970", utc(1960, 1, 1, 0, 0, 0, 250), utc(1960, 1, 1, 0, 0, 0, 250), utc(1960, 1, 1)},
        {"local time", QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::OffsetFromUTC, 7200), utc(2020, 1, 1, 10),
         utc(2020, 1, 1, 10)},
        {"carriage returns", QStringLiteral("a\r\nb\rc"), QStringLiteral("a\r\nb\rc"), QStringLiteral("a\r\nb\rc")},
        {"not a number", std::nan(""), std::nan(""), std::nan("")},
        {"negative zero", -0.0, -0.0, -0.0},
        {"narrow numbers", QVariantList{short(-5), 7U, 0.25f}, QVariantList{qint64(-5), qint64(7), 0.25},
         QVariantList{qint64(-5), qint64(7), 0.25}},
        {"string list", QStringList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")},
         QVariantList{QStringLiteral("a"), QStringLiteral("b")}},
        {"long string and data", QVariantList{longText, longData}, QVariantList{longText, longData},
         QVariantList{longText, longData}},
        {"two-byte references", manyIntegers, manyIntegers, manyIntegers},
        {"shared equal values", QVariantList{QStringLiteral("same"), QStringLiteral("same"), qint64(1), true, 1.0},
         QVariantList{QStringLiteral("same"), QStringLiteral("same"), qint64(1), true, 1.0},
         QVariantList{QStringLiteral("same"), QStringLiteral("same"), qint64(1), true, 1.0}},
    };
    for (const auto &c : cases) {
        for (const auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
            const QVariant &expected = format == PropertyListFormat::Binary ? c.expectedBinary : c.expectedXml;
            Error error;
            const QByteArray data = PropertyListSerialization::dataWithPropertyList(c.written, format, &error);
            // Where no value is expected, the write itself must fail with empty bytes and an
            // error, and there is nothing to read back.
            if (!expected.isValid()) {
                EXPECT_TRUE(data.isEmpty()) << c.name;
                EXPECT_EQ(error.code(), PropertyListWriteInvalidError) << c.name;
                continue;
            }
            ASSERT_FALSE(error) << c.name << ": "
                                << error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString();
            PropertyListFormat found{};
            const QVariant read = PropertyListSerialization::propertyListWithData(data, &found, &error);
            EXPECT_FALSE(error) << c.name << ": "
                                << error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString();
            EXPECT_EQ(found, format) << c.name;
            EXPECT_TRUE(propertyListsEqual(read, expected)) << c.name << ": " << debugText(read);
        }
    }
    // The sign of zero survives too, which equality alone does not show.
    for (const auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        const QVariant zero = PropertyListSerialization::propertyListWithData(
            PropertyListSerialization::dataWithPropertyList(-0.0, format));
        EXPECT_TRUE(std::signbit(zero.toDouble())) << int(format);
    }
}

TEST(PropertyListSerialization, WritingRefusesWhatAFormatCannotHold)
{
    const struct {
        const char *name;
        QVariant value;
        PropertyListFormat format;
    } cases[] = {
        {"unsupported type", QVariantMap{{QStringLiteral("u"), QUrl(QStringLiteral("http://x"))}},
         PropertyListFormat::Binary},
        {"unsupported type in XML", QVariantList{QVariantHash{}}, PropertyListFormat::Xml},
        {"null root", QVariant(), PropertyListFormat::Binary},
        {"null in XML", QVariantList{propertyListNull()}, PropertyListFormat::Xml},
        {"null date", QVariantList{QDateTime()}, PropertyListFormat::Binary},
        {"control character in XML", QStringLiteral("a\x01"), PropertyListFormat::Xml},
        {"lone surrogate in XML", QString(QChar(0xD800)), PropertyListFormat::Xml},
        {"lone surrogate in binary", QStringLiteral("ü") + QChar(0xDC00), PropertyListFormat::Binary},
        {"year beyond 9999 in XML", utc(10000, 1, 1), PropertyListFormat::Xml},
        {"OpenStep", QStringLiteral("a"), PropertyListFormat::OpenStep},
    };
    for (const auto &c : cases) {
        Error error;
        EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(c.value, c.format, &error).isEmpty()) << c.name;
        EXPECT_EQ(error.domain(), CocoaErrorDomain) << c.name;
        EXPECT_EQ(error.code(), PropertyListWriteInvalidError) << c.name;
        EXPECT_FALSE(error.userInfo().value(DebugDescriptionErrorKey).toString().isEmpty()) << c.name;
    }
    // Wraps the leaf in 600 arrays, which is deeper than the writers accept. The variable is a
    // QVariant, so the braces make a list with one element and not a copy.
    QVariant deep = QStringLiteral("leaf");
    for (int i = 0; i < 600; ++i)
        deep = QVariantList{deep};
    for (const auto format : {PropertyListFormat::Binary, PropertyListFormat::Xml}) {
        Error error;
        EXPECT_TRUE(PropertyListSerialization::dataWithPropertyList(deep, format, &error).isEmpty());
        EXPECT_EQ(error.code(), PropertyListWriteInvalidError);
    }
}

TEST(PropertyListSerialization, WritingErrorsNameTheCharacterInCapitalHex)
{
    // 0x1B has to appear as 001B, with capital digits and padded to four. DBFF is a high surrogate
    // with no low one after it, so it is named by its own code unit.
    const struct {
        QString text;
        const char *message;
    } cases[] = {
        {QStringLiteral("a\x1b"), "XML property list: The character U+001B cannot be written in XML."},
        {QString(QChar(0xDBFF)), "XML property list: The character U+DBFF cannot be written in XML."},
    };
    for (const auto &c : cases) {
        Error error;
        PropertyListSerialization::dataWithPropertyList(c.text, PropertyListFormat::Xml, &error);
        EXPECT_EQ(error.userInfo().value(DebugDescriptionErrorKey).toString().toStdString(), c.message);
    }
}

TEST(PropertyListSerialization, ReadErrorsAreCocoaErrors)
{
    Error error;
    EXPECT_FALSE(PropertyListSerialization::propertyListWithData({}, nullptr, &error).isValid());
    EXPECT_EQ(error.domain(), CocoaErrorDomain);
    EXPECT_EQ(error.code(), PropertyListReadCorruptError);
    EXPECT_EQ(error.localizedDescription(),
              QStringLiteral("The data couldn’t be read because it isn’t in the correct format."));

    const QString missing = QStringLiteral(TEST_DATA_DIR "/plist/missing.plist");
    EXPECT_FALSE(PropertyListSerialization::propertyListWithContentsOfFile(missing, nullptr, &error).isValid());
    EXPECT_EQ(error.code(), FileReadNoSuchFileError);
    EXPECT_EQ(error.userInfo().value(FilePathErrorKey).toString(), missing);

    QTemporaryDir folder;
    QFile broken(folder.filePath(QStringLiteral("broken.plist")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    // Begins like an OpenStep dictionary and stops before the value, so the file opens but its
    // content is corrupt. The error must still carry the path, as it does for a missing file.
    broken.write("{ a = ");
    broken.close();
    EXPECT_FALSE(
        PropertyListSerialization::propertyListWithContentsOfFile(broken.fileName(), nullptr, &error).isValid());
    EXPECT_EQ(error.code(), PropertyListReadCorruptError);
    EXPECT_EQ(error.userInfo().value(FilePathErrorKey).toString(), broken.fileName());
}

// ---- malformed binary property lists ----

QByteArray bigEndian(quint64 value, int size)
{
    // Works from the highest byte down: for 0x1234 and size 2 the shifts are 8 and 0, which gives
    // 12 34. Higher bytes that do not fit are dropped and size 0 gives nothing. The size must not
    // exceed 8, as shifting a 64-bit value by 64 or more is undefined.
    QByteArray out;
    for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
        out.append(char(value >> shift));
    return out;
}

// A binary property list put together object by object, so that any field can be made wrong on purpose.
struct RawBinary {
    RawBinary() = default;
    explicit RawBinary(QList<QByteArray> objects) : objects(std::move(objects)) {}

    // Finished encodings, marker included. An object's index in this list is the number by which
    // references and topObject name it.
    QList<QByteArray> objects;
    int offsetSize = 1;
    // Sets only the width stated in the trailer. The objects are already encoded, so for a
    // readable file their references must have been written at this same width.
    int referenceSize = 1;
    quint64 topObject = 0;
    // When set, this and offsetTable replace the true numbers in the trailer; the table itself is
    // written as before.
    std::optional<quint64> objectCount;
    std::optional<quint64> offsetTable;
    // Maps an object's index to a false offset. The index must be below the number of objects,
    // since bytes() uses it to index its list of starts.
    QMap<int, quint64> offsets;
    QByteArray header = "bplist00";

    // Writes the header, the objects, the offset table and a 32-byte trailer: 6 zero bytes, 1 byte
    // for each width, and 8 each for object count, root and table position. For array({1}) and
    // ascii("a") the objects start at 8 and 10, the table at 12 and the trailer at 14, 46 bytes in
    // all. Offsets are cut to offsetSize, so with the default of 1 each object must start below
    // 256 for a readable file.
    QByteArray bytes() const
    {
        QByteArray out = header;
        QList<quint64> starts;
        for (const QByteArray &object : objects) {
            starts.append(quint64(out.size()));
            out += object;
        }
        for (auto it = offsets.cbegin(); it != offsets.cend(); ++it)
            starts[it.key()] = it.value();
        const quint64 table = quint64(out.size());
        for (quint64 start : starts)
            out += bigEndian(start, offsetSize);
        out += QByteArray(6, '\0');
        out += char(offsetSize);
        out += char(referenceSize);
        out += bigEndian(objectCount.value_or(quint64(objects.size())), 8);
        out += bigEndian(topObject, 8);
        out += bigEndian(offsetTable.value_or(table), 8);
        return out;
    }
};

// The low four bits of the marker hold the length, so "leaf" becomes 54 and its four letters. The
// length must stay below 15, because 15 announces a separate count. Bytes above 127 pass through,
// which one of the malformed cases uses.
QByteArray ascii(const QByteArray &text)
{
    return char(0x50 | text.size()) + text;
}

// A dictionary entry takes two references, a key and a value, so dictionary({1, 2}) has a count of
// 1 and becomes D1 01 02, while array({1}) becomes A1 01. The count shares a byte with the marker
// and must stay below 15.
QByteArray container(quint8 marker, std::initializer_list<quint64> references, int referenceSize = 1)
{
    const qsizetype count = qsizetype(references.size()) / (marker == 0xD0 ? 2 : 1);
    QByteArray out(1, char(marker | count));
    for (quint64 reference : references)
        out += bigEndian(reference, referenceSize);
    return out;
}

QByteArray array(std::initializer_list<quint64> references)
{
    return container(0xA0, references);
}

// References to the keys come first and those to the values follow in the same order; they do not
// alternate.
QByteArray dictionary(std::initializer_list<quint64> keysThenValues)
{
    return container(0xD0, keysThenValues);
}

// A count of 2^40 after a marker, followed by a few bytes that could only hold a handful of items.
QByteArray hugeCount(quint8 marker, quint64 count = quint64(1) << 40)
{
    // The low bits F announce a separate count, and 13 is an integer of 2^3 = 8 bytes. For marker
    // 0xA0 the result starts with AF 13 00 00 01 00 00 00 00 00 and ends with eight bytes of 01.
    return char(marker | 0x0F) + QByteArray(1, char(0x13)) + bigEndian(count, 8) + QByteArray(8, '\1');
}

QByteArray nestedArrays(int depth)
{
    // Array i refers to object i + 1, and the last array reaches the leaf. At 3 bytes an array,
    // 10000 levels take 30000 bytes and need reference numbers up to 10000, so neither width can
    // stay at its default of one byte.
    RawBinary raw;
    raw.offsetSize = 4;
    raw.referenceSize = 2;
    for (int i = 0; i < depth; ++i)
        raw.objects.append(char(0xA1) + bigEndian(quint64(i + 1), 2));
    raw.objects.append(ascii("leaf"));
    return raw.bytes();
}

// Each level holds the next twice: tiny on disk, 2^60 values once unfolded.
QByteArray sharedUnfolding(int levels)
{
    // With 60 levels the leaf starts at 8 + 60 * 3 = 188, which fits a one-byte offset; from 83
    // levels on it would not, as 8 + 83 * 3 is 257.
    RawBinary raw;
    for (int i = 0; i < levels; ++i)
        raw.objects.append(array({quint64(i + 1), quint64(i + 1)}));
    raw.objects.append(ascii("leaf"));
    return raw.bytes();
}

// A chain of arrays read first near the root, then reached again from the end of a second chain.
QByteArray sharedChainPastTheDepthLimit()
{
    // Object 0 holds objects 1 and 302. Objects 1 to 300 are the first chain and end at the leaf,
    // object 301. Objects 302 to 601 are the second chain, and its last array refers back to
    // object 1 instead of to a next object. Reached from the root, the first chain is about 300
    // levels deep; reached through the second chain, it ends about 600 levels deep. Checking depth
    // only when an object is first read would miss that.
    constexpr int length = 300;
    RawBinary raw;
    raw.offsetSize = 4;
    raw.referenceSize = 2;
    raw.objects.append(char(0xA2) + bigEndian(1, 2) + bigEndian(length + 2, 2));
    for (int i = 1; i <= length; ++i)
        raw.objects.append(char(0xA1) + bigEndian(quint64(i + 1), 2));
    raw.objects.append(ascii("leaf"));
    for (int i = length + 2; i < 2 * length + 2; ++i)
        raw.objects.append(char(0xA1) + bigEndian(i + 1 < 2 * length + 2 ? quint64(i + 1) : 1, 2));
    return raw.bytes();
}

QByteArray withDouble(quint8 marker, double value)
{
    // memcpy takes over the bit pattern without breaking the aliasing rules. For 1.5 the bytes
    // after the marker are 3F F8 and six zeros.
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    return char(marker) + bigEndian(bits, 8);
}

TEST(PropertyListBinary, RefusesMalformedData)
{
    // The change runs on the assembled structure before its bytes are produced, so a case needs to
    // name only the field it makes wrong. Without a change the std::function is empty and must not
    // be called.
    const auto raw = [](QList<QByteArray> objects, std::function<void(RawBinary &)> change = {}) {
        RawBinary plist{std::move(objects)};
        if (change)
            change(plist);
        return plist.bytes();
    };
    // With array({1}) and ascii("a") the table is at 12, the trailer at 14 and the end at 46.
    // Offset 0xF0 is 240, past the end; 12 lands in the table and 3 in the header. A count of 3
    // stretches the table over bytes 12 to 14, into the trailer. Marker 14 means an integer of 2^4
    // = 16 bytes, and the 01 just above its lower eight bytes makes the value 2^64.
    const struct {
        const char *name;
        QByteArray data;
        PropertyListErrorCode code = PropertyListReadCorruptError;
    } cases[] = {
        {"offset past the end", raw({array({1}), ascii("a")}, [](RawBinary &r) { r.offsets[1] = 0xF0; })},
        {"offset into the offset table", raw({array({1}), ascii("a")}, [](RawBinary &r) { r.offsets[1] = 12; })},
        {"offset into the header", raw({array({1}), ascii("a")}, [](RawBinary &r) { r.offsets[0] = 3; })},
        {"offset table overlapping the trailer",
         raw({array({1}), ascii("a")}, [](RawBinary &r) { r.objectCount = 3; })},
        {"offset table past the end", raw({ascii("a")}, [](RawBinary &r) { r.offsetTable = 0xFFFFFFFFFFFFFFF0ULL; })},
        {"offset table inside the header", raw({ascii("a")}, [](RawBinary &r) { r.offsetTable = 4; })},
        {"object count of 2^62", raw({ascii("a")}, [](RawBinary &r) { r.objectCount = quint64(1) << 62; })},
        {"no objects", raw({ascii("a")}, [](RawBinary &r) { r.objectCount = 0; })},
        {"root beyond the objects", raw({ascii("a")}, [](RawBinary &r) { r.topObject = 5; })},
        {"offsets of no bytes", raw({ascii("a")}, [](RawBinary &r) { r.offsetSize = 0; })},
        {"references of nine bytes", raw({ascii("a")}, [](RawBinary &r) { r.referenceSize = 9; })},
        {"reference past the objects", raw({array({7}), ascii("a")})},
        {"array holding itself", raw({array({0})})},
        {"cycle through a dictionary", raw({dictionary({1, 2}), ascii("k"), array({0})})},
        {"array count of 2^40", raw({hugeCount(0xA0), ascii("a")})},
        {"dictionary count of 2^40", raw({hugeCount(0xD0), ascii("a")})},
        {"data count of 2^40", raw({hugeCount(0x40)})},
        {"UTF-16 count of 2^62", raw({hugeCount(0x60, quint64(1) << 62)})},
        {"count that is not an integer", raw({QByteArray("\x5F\x50", 2) + "abcdef"})},
        {"count of sixteen bytes", raw({QByteArray("\x5F\x14", 2) + QByteArray(16, '\0') + "ab"})},
        {"count cut off", raw({QByteArray("\x4F\x13\x00", 3)})},
        {"data cut off by the offset table", raw({QByteArray("\x4A", 1) + "abc"})},
        {"integer cut off", raw({QByteArray("\x13\x01\x02", 3)})},
        {"depth 10000", nestedArrays(10000)},
        {"shared object unfolding exponentially", sharedUnfolding(60)},
        {"shared object reached again past the depth limit", sharedChainPastTheDepthLimit()},
        {"dictionary key that is not a string", raw({dictionary({1, 2}), QByteArray("\x10\x05", 2), ascii("v")})},
        {"ASCII string with a byte above 127", raw({ascii("caf\xE9")})},
        {"UTF-16 string with a lone high surrogate", raw({QByteArray("\x62\x00\x41\xD8\x3D", 5)})},
        {"UTF-16 string with a lone low surrogate", raw({QByteArray("\x62\xDE\x00\x00\x41", 5)})},
        {"UTF-16 string with its surrogates swapped", raw({QByteArray("\x62\xDE\x00\xD8\x3D", 5)})},
        {"integer of 32 bytes", raw({QByteArray("\x15", 1) + QByteArray(32, '\1')})},
        {"integer beyond 64 bits", raw({QByteArray("\x14\x00\x00\x00\x00\x00\x00\x00\x01", 9) + QByteArray(8, '\0')})},
        {"real of one byte", raw({QByteArray("\x20\x01", 2)})},
        {"date of four bytes", raw({QByteArray("\x32\x00\x00\x00\x00", 5)})},
        {"date that is not a number", raw({withDouble(0x33, std::nan(""))})},
        {"date beyond any calendar", raw({withDouble(0x33, 1e300)})},
        {"unknown marker", raw({QByteArray("\x70", 1)})},
        {"fill byte", raw({QByteArray("\x0F", 1)})},
        {"archiver reference", raw({QByteArray("\x80\x01", 2)})},
        {"set", raw({QByteArray("\xC1\x00", 2)})},
        {"null root", raw({QByteArray("\x00", 1)})},
        {"too short", QByteArray("bplist00\x09", 9)},
        {"header only", QByteArray("bplist")},
        {"other version", raw({ascii("a")}, [](RawBinary &r) { r.header = "bplist01"; }),
         PropertyListReadUnknownVersionError},
    };
    for (const auto &c : cases) {
        Error error;
        // Starts as a format that these bytes do not have, so a reader that stored the format
        // before it had succeeded would be noticed.
        PropertyListFormat format = PropertyListFormat::OpenStep;
        const QVariant value = PropertyListSerialization::propertyListWithData(c.data, &format, &error);
        EXPECT_FALSE(value.isValid()) << c.name << ": " << debugText(value);
        EXPECT_EQ(error.domain(), CocoaErrorDomain) << c.name;
        EXPECT_EQ(error.code(), c.code) << c.name;
        EXPECT_FALSE(error.userInfo().value(DebugDescriptionErrorKey).toString().isEmpty()) << c.name;
        EXPECT_EQ(format, PropertyListFormat::OpenStep) << c.name << ": the format is only told on success";
    }
}

TEST(PropertyListBinary, AcceptsWhatTheBoundsAllow)
{
    // The same checks must not refuse sound files at their limits.
    const QVariant deepest = PropertyListBinaryFormat::read(nestedArrays(PropertyListSerialization::MaximumDepth));
    EXPECT_TRUE(deepest.isValid());
    // 20 levels unfold to 2^20 leaves, about a million, and are accepted, while 60 levels are
    // refused above. Sharing is allowed as such; it is the unfolded size that has a limit.
    const QVariant shared = PropertyListBinaryFormat::read(sharedUnfolding(20));
    EXPECT_EQ(shared.toList().size(), 2);
    // Sixteen bytes of FF are -1 in two's complement. The width alone must not refuse the number,
    // since its value fits 64 bits.
    const QVariant sixteenByteNegative =
        PropertyListBinaryFormat::read(RawBinary{{QByteArray(1, '\x14') + QByteArray(16, '\xFF')}}.bytes());
    EXPECT_TRUE(propertyListsEqual(sixteenByteNegative, qint64(-1)));
    // Marker 22 is a real of 2^2 = 4 bytes, and 3F C0 00 00 is 1.5 in single precision, which must
    // equal the double 1.5.
    const QVariant single = PropertyListBinaryFormat::read(RawBinary{{QByteArray("\x22\x3F\xC0\x00\x00", 5)}}.bytes());
    EXPECT_TRUE(propertyListsEqual(single, 1.5));
}

TEST(PropertyListBinary, SurvivesTruncationAndDamageAtEveryByte)
{
    QList<QByteArray> samples{readFixture(QStringLiteral("reference.binary.plist")),
                              PropertyListBinaryFormat::write(referenceTable())};
    for (const QByteArray &sample : samples) {
        // An unreadable fixture is an empty sample; the loops below would then run zero times and
        // the test would pass without checking a thing.
        ASSERT_GT(sample.size(), 100);
        // Stops one byte short of the full size, because the whole sample is valid. The trailer is
        // found from the end of the data, so each cut removes or shifts it.
        for (qsizetype length = 0; length < sample.size(); ++length) {
            Error error;
            EXPECT_FALSE(PropertyListBinaryFormat::read(sample.left(length), &error).isValid()) << length;
            EXPECT_TRUE(error) << length;
        }
        for (qsizetype at = 0; at < sample.size(); ++at) {
            // Flips the whole byte, then its lowest bit, then its highest bit, each time on a
            // fresh copy, so a single byte differs from the sample.
            for (const char mask : {'\xFF', '\x01', '\x80'}) {
                QByteArray damaged = sample;
                damaged[at] = char(damaged[at] ^ mask);
                Error error;
                const QVariant value = PropertyListBinaryFormat::read(damaged, &error);
                // Some damage leaves a readable file, such as a changed letter in a string, so a
                // value is allowed here. What must hold is that exactly one of value and error is
                // present: with both or neither, the two sides are equal and the check fails.
                EXPECT_NE(value.isValid(), bool(error)) << at;
            }
        }
    }
}

} // namespace
