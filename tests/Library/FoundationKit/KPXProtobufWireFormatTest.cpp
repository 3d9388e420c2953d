/*
 * Checks how protocol buffer fields are split out of a byte buffer and written again.
 * rawFieldsWithData reads a whole buffer and gives either its list of fields or nothing,
 * fieldStartingAtBytes reads one field and reports where the next begins, and protocolBufferData
 * turns a field back into message bytes. A varint's value is held as 8 little-endian bytes, while
 * the fixed and length-delimited formats keep theirs as they stand in the message. Where protoc is
 * installed, it serves as an independent judge of the written bytes.
 */
#include "Exception.h"
#include "KPXProtocolBufferField.h"

#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>

#include <gtest/gtest.h>

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

TEST(KPXProtocolBufferFieldTest, ReadsEachWireFormatAndWritesTheSameBytesBack)
{
    struct Case {
        const char *bytes;
        quint64 tag;
        KPXWireFormat wireFormat;
        QByteArray valueData;
    };
    // A field opens with a varint key, tag << 3 | wire format, in groups of seven bits with the
    // lowest first. 08 is tag 1 with format 0, and 96 01 is 0x16 + (1 << 7) = 150, held as 96 and
    // seven zero bytes. 12 is tag 2 with format 2, followed by the length 3. In the last row the
    // key has 64 bits, three of them for the format, so the largest tag is 2^61 - 1.
    const Case cases[] = {
        {"08 96 01", 1, KPXWireFormatVarint, hex("96 00 00 00 00 00 00 00")},
        {"12 03 61 62 63", 2, KPXWireFormatLengthDelimited, "abc"},
        {"0D 01 00 00 00", 1, KPXWireFormatFixed32, hex("01 00 00 00")},
        {"09 01 02 03 04 05 06 07 08", 1, KPXWireFormatFixed64, hex("01 02 03 04 05 06 07 08")},
        {"1A 00", 3, KPXWireFormatLengthDelimited, ""},
        // the largest tag and value a varint of ten bytes holds
        {"F8 FF FF FF FF FF FF FF FF 01 FF FF FF FF FF FF FF FF FF 01", (~quint64(0)) >> 3, KPXWireFormatVarint,
         hex("FF FF FF FF FF FF FF FF")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.bytes);
        const auto fields = KPXProtocolBufferField::rawFieldsWithData(hex(testCase.bytes));
        ASSERT_TRUE(fields);
        ASSERT_EQ(fields->size(), 1);
        const KPXProtocolBufferField &field = fields->first();
        EXPECT_EQ(field.fieldTag(), testCase.tag);
        EXPECT_EQ(field.wireFormat(), testCase.wireFormat);
        EXPECT_EQ(field.valueData(), testCase.valueData);
        EXPECT_EQ(field.protocolBufferData(), hex(testCase.bytes));
        // A field built from its parts must equal the parsed one, so parsing leaves no trace in
        // the comparison.
        EXPECT_EQ(field, KPXProtocolBufferField(testCase.tag, testCase.wireFormat, testCase.valueData));
    }
}

TEST(KPXProtocolBufferFieldTest, MalformedBytesGiveNothing)
{
    // The two huge lengths turn negative when taken as signed 64-bit numbers, 2^64 - 1 becoming
    // -1. A check that adds them to the current position would then find them within the buffer.
    // The last row shows that one bad field discards the good ones before it.
    const char *cases[] = {
        "00",                                     // tag 0
        "08 96",                                  // the varint runs to the end
        "08",                                     // the value is missing
        "12 05 61 62",                            // a length past the end
        "12 80 80 80 80 80 80 80 80 80 01 61 62", // a length of 2^63
        "12 FF FF FF FF FF FF FF FF FF 01 61",    // a length of 2^64 - 1
        "0B",                                     // group start
        "0C",                                     // group end
        "0E",
        "0F",                                  // wire formats 6 and 7
        "80 80 80 80 80 80 80 80 80 80 01 00", // a key of eleven bytes
        "0D 01 00 00",                         // fixed32 one byte short
        "09 01 02 03 04 05 06 07",             // fixed64 one byte short
        "08 01 00",                            // a good field, then a bad one
    };
    for (const char *bytes : cases) {
        SCOPED_TRACE(bytes);
        EXPECT_FALSE(KPXProtocolBufferField::rawFieldsWithData(hex(bytes)));
    }
    // Null data is no message, while empty data that isn't null is a valid message without fields.
    EXPECT_FALSE(KPXProtocolBufferField::rawFieldsWithData(QByteArray()));
    const auto empty = KPXProtocolBufferField::rawFieldsWithData(QByteArray(""));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());
}

TEST(KPXProtocolBufferFieldTest, NeverReadsAtOrPastTheEnd)
{
    // Every byte after the end would complete the field; none may be looked at.
    const QByteArray buffer = hex("08 96 01 12 03 61 62 63");
    // Bytes 0 to 2 are the first field, 08 96 01, and bytes 3 to 7 the second, 12 03 61 62 63.
    const char *start = buffer.constData();
    // Ends 1 and 2 cut the first field short; 4 to 7 start at byte 3 and cut the second. 3 and 8
    // are missing because a field ends exactly there and would parse.
    for (qsizetype end : {1, 2, 4, 5, 6, 7}) {
        SCOPED_TRACE(end);
        // A failed read must leave the caller's next pointer as it was.
        const char *untouched = nullptr;
        EXPECT_FALSE(KPXProtocolBufferField::fieldStartingAtBytes(start + (end > 3 ? 3 : 0), start + end, &untouched));
        EXPECT_EQ(untouched, nullptr);
    }
    const char *next = nullptr;
    const auto first = KPXProtocolBufferField::fieldStartingAtBytes(start, start + buffer.size(), &next);
    ASSERT_TRUE(first);
    // After success, next points just past the field, where a following call would start.
    EXPECT_EQ(next, start + 3);
}

TEST(KPXProtocolBufferFieldTest, ValueBytesMustFitTheWireFormat)
{
    const std::pair<KPXWireFormat, const char *> cases[] = {
        {KPXWireFormatVarint, "Varint data must be an 8 byte number (it was 3 bytes)"},
        {KPXWireFormatFixed64, "Wire format was Fixed64, but data length wasn't 8 bytes (it was 3 bytes)"},
        {KPXWireFormatFixed32, "Wire format was Fixed32, but data length wasn't 4 bytes (it was 3 bytes)"},
    };
    // The constructor itself checks the length, so a field with a fixed width and the wrong number
    // of bytes can't come into being.
    for (const auto &[wireFormat, message] : cases) {
        try {
            KPXProtocolBufferField(1, wireFormat, "abc");
            ADD_FAILURE() << "no exception for wire format " << wireFormat;
        } catch (const foundation::Exception &exception) {
            EXPECT_EQ(exception.name(), QStringLiteral("NSInvalidArgumentException"));
            EXPECT_EQ(exception.reason(), QString::fromLatin1(message));
        }
    }
    // Codes without a value of their own take any bytes and write the key alone.
    EXPECT_EQ(KPXProtocolBufferField(3, 3, "abc").protocolBufferData(), hex("1B"));
    // Null value data counts as length 0: the key is 1 << 3 | 2 = 0A, and the length byte 00 is
    // still written.
    EXPECT_EQ(KPXProtocolBufferField(1, KPXWireFormatLengthDelimited, QByteArray()).protocolBufferData(), hex("0A 00"));
}

TEST(KPXProtocolBufferFieldTest, EqualityDescriptionAndArchive)
{
    const KPXProtocolBufferField field(2, KPXWireFormatLengthDelimited, "abc");
    const KPXProtocolBufferField otherTag(3, KPXWireFormatLengthDelimited, "abc");
    const KPXProtocolBufferField otherBytes(2, KPXWireFormatLengthDelimited, "abd");
    EXPECT_NE(field, otherTag);
    EXPECT_NE(field, otherBytes);
    // Equal fields need equal hashes, or a QHash or QSet would fail to find them.
    EXPECT_EQ(qHash(field), qHash(KPXProtocolBufferField(2, KPXWireFormatLengthDelimited, "abc")));
    EXPECT_EQ(field.description(), QStringLiteral("{\n    length = 3;\n    tag = 2;\n}"));
    EXPECT_EQ(KPXProtocolBufferField::persistedKeys(),
              QStringList({QStringLiteral("fieldTag"), QStringLiteral("wireFormat"), QStringLiteral("valueData")}));

    EXPECT_EQ(KPXProtocolBufferField::fieldWithArchive(field.archive()), field);
    // The field's values sit in an inner map that is copied out, so the changed copy has to be
    // inserted again. The archive then claims Fixed32 for 3 bytes. The constructor would throw for
    // that pair, but fieldWithArchive must answer with no field.
    QVariantMap wrongLength = field.archive();
    QVariantMap values = wrongLength.value(QStringLiteral("persistedKeyValues")).toMap();
    values.insert(QStringLiteral("wireFormat"), qint64(KPXWireFormatFixed32));
    wrongLength.insert(QStringLiteral("persistedKeyValues"), values);
    EXPECT_FALSE(KPXProtocolBufferField::fieldWithArchive(wrongLength));
}

// protoc reads our encoding of random varint and fixed fields the way we meant it.
TEST(KPXProtocolBufferFieldTest, ProtocAgreesOnRandomScalarFields)
{
    const QString protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
    if (protoc.isEmpty())
        GTEST_SKIP() << "protoc is missing: scripts/setup.sh installs protobuf-compiler";

    // The fixed seed gives the same 300 fields on each run, so a failure can be repeated.
    QRandomGenerator random(22);
    QByteArray message;
    QStringList expected;
    for (int index = 0; index < 300; ++index) {
        // bounded starts at 0, and tag 0 is malformed, hence the added 1.
        const quint64 tag = 1 + random.bounded(1 << 20);
        // Values of every length: the shift spreads them over 1 to 10 varint bytes.
        const quint64 value = random.generate64() >> random.bounded(64);
        QByteArray valueData(8, Qt::Uninitialized);
        // This fills all 8 bytes, so the uninitialised buffer is never read. Little-endian order
        // puts the low half first, which lets left(4) below match quint32(value).
        qToLittleEndian(value, valueData.data());
        // Length-delimited fields would have no predictable line here: without a schema protoc has
        // to guess whether such bytes are text or a nested message.
        switch (index % 3) {
        case 0:
            message += KPXProtocolBufferField(tag, KPXWireFormatVarint, valueData).protocolBufferData();
            expected.append(QStringLiteral("%1: %2").arg(tag).arg(value));
            break;
        case 1:
            message += KPXProtocolBufferField(tag, KPXWireFormatFixed64, valueData).protocolBufferData();
            // protoc prints fixed values in hex padded with zeros, 16 digits for 64 bits and 8 for
            // 32, while varints are plain decimal.
            expected.append(QStringLiteral("%1: 0x%2").arg(tag).arg(value, 16, 16, QLatin1Char('0')));
            break;
        default:
            message += KPXProtocolBufferField(tag, KPXWireFormatFixed32, valueData.left(4)).protocolBufferData();
            expected.append(QStringLiteral("%1: 0x%2").arg(tag).arg(quint32(value), 8, 16, QLatin1Char('0')));
            break;
        }
    }
    QProcess process;
    process.start(protoc, {QStringLiteral("--decode_raw")});
    ASSERT_TRUE(process.waitForStarted());
    process.write(message);
    // protoc reads up to the end of its input; with the channel left open it would wait for more
    // and waitForFinished would time out.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished());
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The comparison relies on one line per field in message order. Trimming drops the final
    // newline, which join doesn't add.
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardOutput()).trimmed(), expected.join(u'\n'));

    const auto fields = KPXProtocolBufferField::rawFieldsWithData(message);
    ASSERT_TRUE(fields);
    EXPECT_EQ(fields->size(), 300);
}

} // namespace
