/*
 * Checks the transformers that turn the value bytes of protocol buffer fields into QVariants and
 * back. A static factory picks the transformer by number type and wire format, text encoding or
 * image type, and the tests then run valueWithData and dataWithValue against known bytes. Failure
 * shows as an invalid QVariant on decoding and as null data on encoding, so null and merely empty
 * results are told apart. The last two tests cover what the kinds share: a cache that returns the
 * same instance while somebody holds it, and the source text and archive from which a matching
 * transformer is rebuilt.
 */
#include "Exception.h"
#include "KPXProtocolBufferAbstractTransformer.h"
#include "KPXProtocolBufferDataIdentityTransformer.h"
#include "KPXProtocolBufferImageTransformer.h"
#include "KPXProtocolBufferNumberTransformer.h"
#include "KPXProtocolBufferStringTransformer.h"
#include "UniformType.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <limits>

namespace {

// QByteArray::fromHex skips characters that aren't hex digits, so the spaces between the byte
// pairs are there for reading alone.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

std::shared_ptr<KPXProtocolBufferNumberTransformer> number(const QString &type, KPXWireFormat wireFormat)
{
    return KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(type, wireFormat);
}

// Each row holds both ways: the bytes decode to the value, and the value encodes to the bytes.
TEST(KPXProtocolBufferNumberTransformerTest, DecodesAndEncodesEachType)
{
    // The value's exact type matters, not just its number: the loop compares meta types too.
    struct Case {
        QString type;
        KPXWireFormat wireFormat;
        const char *bytes;
        QVariant value;
    };
    // Varint data here is the unpacked number in 8 little-endian bytes, not the packed form of the
    // message. VarSInt uses zigzag: n becomes 2n when it is zero or more and -2n - 1 when it is
    // negative. So -1 is stored as 1, 2 as 4, -2 as 3, and the smallest qint64 as all ones. The
    // same eight FF bytes read as VarInt are -1 and as VarUInt the largest quint64.
    const Case cases[] = {
        {KPXProtocolBufferVarSIntType, KPXWireFormatVarint, "01 00 00 00 00 00 00 00", QVariant::fromValue(qint64(-1))},
        {KPXProtocolBufferVarSIntType, KPXWireFormatVarint, "04 00 00 00 00 00 00 00", QVariant::fromValue(qint64(2))},
        {KPXProtocolBufferVarSIntType, KPXWireFormatVarint, "FF FF FF FF FF FF FF FF",
         QVariant::fromValue(std::numeric_limits<qint64>::min())},
        {KPXProtocolBufferVarSIntType, KPXWireFormatFixed32, "03 00 00 00", QVariant::fromValue(qint64(-2))},
        {KPXProtocolBufferVarIntType, KPXWireFormatVarint, "FF FF FF FF FF FF FF FF", QVariant::fromValue(qint64(-1))},
        {KPXProtocolBufferVarUIntType, KPXWireFormatVarint, "FF FF FF FF FF FF FF FF",
         QVariant::fromValue(std::numeric_limits<quint64>::max())},
        {KPXProtocolBufferFixedSIntType, KPXWireFormatFixed32, "FF FF FF FF", QVariant::fromValue(qint64(-1))},
        {KPXProtocolBufferFixedUIntType, KPXWireFormatFixed32, "FF FF FF FF", QVariant::fromValue(quint64(4294967295))},
        {KPXProtocolBufferFixedUIntType, KPXWireFormatFixed64, "01 00 00 00 00 00 00 80",
         QVariant::fromValue(quint64(0x8000000000000001))},
        {KPXProtocolBufferFixedFloatingType, KPXWireFormatFixed32, "00 00 80 3F", QVariant::fromValue(1.0f)},
        {KPXProtocolBufferFixedFloatingType, KPXWireFormatFixed64, "00 00 00 00 00 00 F0 BF",
         QVariant::fromValue(-1.0)},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.type.toStdString() + " " + testCase.bytes);
        const auto transformer = number(testCase.type, testCase.wireFormat);
        const QVariant decoded = transformer->valueWithData(hex(testCase.bytes));
        // QVariant equality converts between numeric types, so a double 1.0 would equal a float
        // 1.0f. The meta type check makes sure that Fixed32 gives a float and Fixed64 a double.
        EXPECT_EQ(decoded.metaType(), testCase.value.metaType());
        EXPECT_EQ(decoded, testCase.value);
        EXPECT_EQ(transformer->dataWithValue(testCase.value), hex(testCase.bytes));
        // The variant-to-variant pair must agree with the typed pair above; here the bytes travel
        // inside a QVariant.
        EXPECT_EQ(transformer->transformedValue(hex(testCase.bytes)), testCase.value);
        EXPECT_EQ(transformer->reverseTransformedValue(testCase.value), QVariant(hex(testCase.bytes)));
    }
    // Plain ints and doubles are numbers too.
    EXPECT_EQ(number(KPXProtocolBufferVarSIntType, KPXWireFormatVarint)->dataWithValue(-1),
              hex("01 00 00 00 00 00 00 00"));
    // The wire format decides the width: the double is narrowed to a float, 0x3F800000, because
    // Fixed32 has four bytes.
    EXPECT_EQ(number(KPXProtocolBufferFixedFloatingType, KPXWireFormatFixed32)->dataWithValue(1.0), hex("00 00 80 3F"));
    // A number too wide for the field keeps its low 32 bits, so 0x100000001 is written as 1.
    EXPECT_EQ(number(KPXProtocolBufferFixedUIntType, KPXWireFormatFixed32)->dataWithValue(0x100000001LL),
              hex("01 00 00 00"));
}

TEST(KPXProtocolBufferNumberTransformerTest, WidthsThatDoNotFitGiveNil)
{
    // Length-delimited has no numeric width, so both directions give nothing whatever the data.
    EXPECT_FALSE(number(KPXProtocolBufferVarIntType, KPXWireFormatLengthDelimited)->valueWithData(hex("01")).isValid());
    EXPECT_TRUE(number(KPXProtocolBufferVarIntType, KPXWireFormatLengthDelimited)->dataWithValue(1).isNull());
    EXPECT_FALSE(number(KPXProtocolBufferVarIntType, KPXWireFormatFixed32)->valueWithData(hex("01 00 00")).isValid());
    // numberWithData gets no wire format and goes by the byte count: 4 and 8 bytes are read, 3 are
    // refused. Four FF bytes give the qint64 -1, so the short value is sign-extended.
    EXPECT_FALSE(
        KPXProtocolBufferNumberTransformer::numberWithData(hex("01 00 00"), KPXProtocolBufferVarIntType).isValid());
    EXPECT_EQ(KPXProtocolBufferNumberTransformer::numberWithData(hex("FF FF FF FF"), KPXProtocolBufferVarIntType),
              QVariant::fromValue(qint64(-1)));
    EXPECT_EQ(KPXProtocolBufferNumberTransformer::numberWithData(hex("00 00 00 00 00 00 F0 3F"),
                                                                 KPXProtocolBufferFixedFloatingType),
              QVariant(1.0));

    // An unknown type name still gives a transformer, not a null pointer. Its numberValueType is
    // empty and it refuses to convert either way.
    const auto untyped = number(QStringLiteral("int16"), KPXWireFormatVarint);
    EXPECT_TRUE(untyped->numberValueType().isEmpty());
    EXPECT_FALSE(untyped->valueWithData(hex("01 00 00 00 00 00 00 00")).isValid());
    EXPECT_TRUE(untyped->dataWithValue(1).isNull());
    // QVariant itself could turn the text "1" into bytes or a number; the transformer must look at
    // the held type and refuse it.
    EXPECT_FALSE(number(KPXProtocolBufferVarIntType, KPXWireFormatVarint)->transformedValue(QString("1")).isValid());
    EXPECT_FALSE(
        number(KPXProtocolBufferVarIntType, KPXWireFormatVarint)->reverseTransformedValue(QString("1")).isValid());
}

TEST(KPXProtocolBufferStringTransformerTest, DecodesOnlyValidText)
{
    const auto utf8 = KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(KPXUTF8StringEncoding);
    // FF and FE occur nowhere in UTF-8. Decoding must fail here and not hand back replacement
    // characters.
    EXPECT_FALSE(utf8->valueWithData(hex("FF FE")).isValid());
    EXPECT_EQ(utf8->emptyValue(), QVariant(QString("")));
    // The l after \xA9 is no hex digit, so the escape ends there. A letter from a to f in that
    // place would be swallowed by it.
    EXPECT_EQ(utf8->valueWithData(QByteArray("h\xC3\xA9llo")), QVariant(QStringLiteral("héllo")));
    EXPECT_EQ(utf8->dataWithValue(QStringLiteral("héllo")), QByteArray("h\xC3\xA9llo"));
    EXPECT_EQ(utf8->dataWithValue(QString("")), QByteArray(""));
    // QByteArray equality treats null and empty as the same, so the line above can't tell them
    // apart. This check shows that an empty string encodes successfully, as null would mean
    // failure.
    EXPECT_FALSE(utf8->dataWithValue(QString("")).isNull());

    // ASCII ends at 7F, so the bytes C3 A9 can't be decoded and é can't be encoded.
    const auto ascii = KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(KPXASCIIStringEncoding);
    EXPECT_FALSE(ascii->valueWithData(QByteArray("h\xC3\xA9")).isValid());
    EXPECT_TRUE(ascii->dataWithValue(QStringLiteral("héllo")).isNull());
    const auto latin1 =
        KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(KPXISOLatin1StringEncoding);
    // Latin-1 holds é as the single byte E9 but has no euro sign, which therefore gives null data
    // and no substitute character.
    EXPECT_EQ(latin1->dataWithValue(QStringLiteral("héllo")), QByteArray("h\xE9llo"));
    EXPECT_TRUE(latin1->dataWithValue(QStringLiteral("€")).isNull());
    // The bytes are plain ASCII, so the failure comes from the encoding number and not from the
    // data.
    EXPECT_FALSE(
        KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(99)->valueWithData("abc").isValid());
}

TEST(KPXProtocolBufferImageTransformerTest, WritesTheTypeAndReadsItBack)
{
    // A type that isn't an image gives a null pointer, unlike an unknown number type, which gives
    // a transformer that refuses to convert.
    EXPECT_FALSE(KPXProtocolBufferImageTransformer::valueTransformerForImageType(foundation::kUTTypePlainText));
    const auto png = KPXProtocolBufferImageTransformer::valueTransformerForImageType(foundation::kUTTypePNG);
    ASSERT_TRUE(png);
    // ARGB32 isn't premultiplied, so the half-transparent blue pixel can pass through PNG without
    // rounding. Unequal sides and one odd pixel make a swapped or shifted image show up.
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    image.setPixel(1, 1, qRgba(0, 0, 255, 128));
    const QByteArray data = png->dataWithValue(image);
    ASSERT_TRUE(data.startsWith("\x89PNG"));
    const QImage read = png->valueWithData(data).value<QImage>();
    // QImage equality also compares the pixel format, and the PNG reader may choose another one,
    // so the result is converted before comparing.
    EXPECT_EQ(read.convertToFormat(QImage::Format_ARGB32), image);
    EXPECT_FALSE(png->valueWithData("not an image").isValid());
    EXPECT_TRUE(png->dataWithValue(QImage()).isNull());
    EXPECT_FALSE(png->emptyValue().isValid());
}

TEST(KPXProtocolBufferTransformerCacheTest, SharesTransformersWhileHeld)
{
    // Holding this pointer keeps the cached instance alive for the comparisons below.
    auto first = number(KPXProtocolBufferVarIntType, KPXWireFormatVarint);
    EXPECT_EQ(number(KPXProtocolBufferVarIntType, KPXWireFormatVarint), first);
    EXPECT_NE(number(KPXProtocolBufferVarIntType, KPXWireFormatFixed64), first);
    EXPECT_EQ(KPXProtocolBufferDataIdentityTransformer::dataIdentityTransformer(),
              KPXProtocolBufferDataIdentityTransformer::dataIdentityTransformer());
    // The weak pointer watches without owning. Once first is reset it expires only if nobody else
    // holds the transformer, which proves that the cache keeps no strong reference.
    const std::weak_ptr<KPXProtocolBufferNumberTransformer> released = first;
    first.reset();
    EXPECT_TRUE(released.expired());

    // The base class's own name must be refused with an exception; returning normally reaches
    // ADD_FAILURE.
    try {
        KPXProtocolBufferAbstractTransformer::cachedTransformerWithAttributes(
            KPXProtocolBufferAbstractTransformer::ClassName, {});
        ADD_FAILURE() << "the abstract class made a transformer";
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("NSInvalidArgumentException"));
        EXPECT_EQ(exception.reason(), QStringLiteral("+cachedTransformerWithAttributes: must be called on a concrete "
                                                     "superclass"));
    }
}

TEST(KPXProtocolBufferTransformerSourceTest, WritesTheFactoryCallAndArchivesItsSettings)
{
    // The expected text is an Objective-C factory call. UTF-8 appears by its constant's name,
    // Latin-1 as the bare number 5, and the image type as a string literal.
    const std::pair<std::shared_ptr<KPXProtocolBufferAbstractTransformer>, QString> cases[] = {
        {KPXProtocolBufferDataIdentityTransformer::dataIdentityTransformer(),
         QStringLiteral("[KPXProtocolBufferDataIdentityTransformer dataIdentityTransformer]")},
        {number(KPXProtocolBufferFixedFloatingType, KPXWireFormatFixed32),
         QStringLiteral("[KPXProtocolBufferNumberTransformer valueTransformerForNumberValueType:"
                        "KPXProtocolBufferFixedFloatingType wireFormat:KPXWireFormatFixed32]")},
        {KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(KPXUTF8StringEncoding),
         QStringLiteral("[KPXProtocolBufferStringTransformer valueTransformerForStringEncoding:NSUTF8StringEncoding]")},
        {KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(KPXISOLatin1StringEncoding),
         QStringLiteral("[KPXProtocolBufferStringTransformer valueTransformerForStringEncoding:5]")},
        {KPXProtocolBufferImageTransformer::valueTransformerForImageType(foundation::kUTTypePNG),
         QStringLiteral("[KPXProtocolBufferImageTransformer valueTransformerForImageType:@\"public.png\"]")},
    };
    for (const auto &[transformer, source] : cases) {
        EXPECT_EQ(transformer->sourceCodeRepresentation(), source);
        // Printing the same source text is the test for equal settings, since that text contains
        // the factory's arguments.
        const auto unarchived =
            KPXProtocolBufferAbstractTransformer::transformerWithArchivedData(transformer->archivedData());
        ASSERT_TRUE(unarchived);
        EXPECT_EQ(unarchived->sourceCodeRepresentation(), source);
    }
    EXPECT_FALSE(KPXProtocolBufferAbstractTransformer::transformerWithArchivedData("garbage"));
    // Readable archives are refused too when the class they name is not a transformer; the result
    // is a null pointer and no exception.
    EXPECT_FALSE(KPXProtocolBufferAbstractTransformer::transformerWithArchive({{"class", "QObject"}}));
}

} // namespace
