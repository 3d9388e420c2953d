/*
 * Checks how protocol buffer bytes without a schema are decoded into a tree of interpreted fields,
 * and how edits in that tree are written back to bytes. Many tests build wire bytes with hex() and
 * lengthDelimited(), run them through decode(), change a field and compare the raw bytes
 * afterwards. A transformer carries state from one message to the next: it remembers an
 * interpretation for a tag, so where a test passes its own transformer the order of the messages
 * matters. Fields and transformer share these interpretations by pointer, so a new label or value
 * transformer set on one shows up in the fields already decoded.
 */
#include "Exception.h"
#include "KPXInterpretation.h"
#include "KPXInterpretedField.h"
#include "KPXProtocolBufferDataIdentityTransformer.h"
#include "KPXProtocolBufferInterpretedFieldsTransformer.h"
#include "KPXProtocolBufferNumberTransformer.h"
#include "KPXProtocolBufferStringTransformer.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <gtest/gtest.h>

namespace {

using Transformer = KPXProtocolBufferInterpretedFieldsTransformer;

// fromHex() skips characters that are not hex digits, so the spaces between the bytes are there
// for reading and do not reach the data.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(text);
}

// The field class writes the key and the length itself: tag 3 with "ab" gives 1A 02 61 62. A
// nested message is just a length-delimited payload, so nesting the calls builds nested messages.
QByteArray lengthDelimited(quint64 tag, const QByteArray &payload)
{
    return KPXProtocolBufferField(tag, KPXWireFormatLengthDelimited, payload).protocolBufferData();
}

// Without a transformer a new one is made for the call, so nothing learned from an earlier message
// can influence the guess. A failed decode is recorded without ending the test and gives an empty
// list; value(0) on that list is a null pointer, whereas first() needs a size check before it.
KPXInterpretedFieldList decode(const QByteArray &data, const std::shared_ptr<Transformer> &transformer = {})
{
    const QVariant fields =
        (transformer ? transformer : Transformer::interpretedFieldsTransformer())->valueWithData(data);
    EXPECT_TRUE(fields.isValid());
    return fields.value<KPXInterpretedFieldList>();
}

// What protoc makes of the bytes without a schema; empty when protoc is missing.
QString protocDecodeRaw(const QByteArray &message)
{
    const QString protoc = QStandardPaths::findExecutable(QStringLiteral("protoc"));
    if (protoc.isEmpty())
        return {};
    QProcess process;
    process.start(protoc, {QStringLiteral("--decode_raw")});
    process.waitForStarted();
    process.write(message);
    // protoc reads its input to the end, so with the channel left open it would keep waiting and
    // waitForFinished() would run into its timeout.
    process.closeWriteChannel();
    process.waitForFinished();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(KPXInterpretationTest, GuessesATransformerFromTheBytes)
{
    const auto utf8 = KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(KPXUTF8StringEncoding);
    const auto identity = KPXProtocolBufferDataIdentityTransformer::dataIdentityTransformer();
    const auto fixed32 = [](const QString &type) {
        return KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(type, KPXWireFormatFixed32);
    };
    struct Case {
        const char *name;
        KPXProtocolBufferField field;
        std::shared_ptr<KPXProtocolBufferAbstractTransformer> expected; // null: a nested message
    };
    // Value bytes are little-endian and a varint's are widened to eight, so the first case is 150.
    // For fixed 32-bit values the reading with the shortest text wins: 00 00 80 3F is 1.0 as a
    // float but 1065353216 as an integer. Text goes before messages: "plain words" would also
    // parse as one (70 6C is tag 14 with 108, and 61 is tag 12 followed by exactly eight bytes),
    // yet a string is expected. A line feed disqualifies text, which leaves the message reading or
    // plain data.
    const Case cases[] = {
        {"varint", KPXProtocolBufferField(1, KPXWireFormatVarint, hex("96 00 00 00 00 00 00 00")),
         KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(KPXProtocolBufferVarIntType,
                                                                                KPXWireFormatVarint)},
        {"float 1.0 (+1 is shorter than +1065353216)",
         KPXProtocolBufferField(1, KPXWireFormatFixed32, hex("00 00 80 3F")),
         fixed32(KPXProtocolBufferFixedFloatingType)},
        {"all ones (NaN drops out, -1 wins)", KPXProtocolBufferField(1, KPXWireFormatFixed32, hex("FF FF FF FF")),
         fixed32(KPXProtocolBufferFixedSIntType)},
        {"1 (+1 ties +1, the earlier wins)", KPXProtocolBufferField(1, KPXWireFormatFixed32, hex("01 00 00 00")),
         fixed32(KPXProtocolBufferFixedUIntType)},
        {"words", KPXProtocolBufferField(2, KPXWireFormatLengthDelimited, "plain words"), utf8},
        {"a line feed that parses as a message", KPXProtocolBufferField(2, KPXWireFormatLengthDelimited, "\n\x01x"),
         nullptr},
        {"a line feed that is no message", KPXProtocolBufferField(2, KPXWireFormatLengthDelimited, "a\nb"), identity},
        {"a combining mark", KPXProtocolBufferField(2, KPXWireFormatLengthDelimited, "e\xCC\x81"), identity},
        {"invalid UTF-8", KPXProtocolBufferField(2, KPXWireFormatLengthDelimited, hex("FF FE")), identity},
        {"empty: an empty message", KPXProtocolBufferField(2, KPXWireFormatLengthDelimited, ""), nullptr},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto interpretation = KPXInterpretation::interpretationForField(testCase.field);
        ASSERT_TRUE(interpretation);
        // A guess has no name to go by, so the label starts out as the tag in decimal.
        EXPECT_EQ(interpretation->fieldLabel(), QString::number(testCase.field.fieldTag()));
        EXPECT_EQ(interpretation->fieldTag(), testCase.field.fieldTag());
        EXPECT_EQ(interpretation->wireFormat(), testCase.field.wireFormat());
        // Comparing shared pointers compares addresses, so the number, string and identity
        // factories have to return the same instance for the same arguments. A nested message gets
        // a transformer of its own that learns its own tags, so there only the type can be
        // checked.
        if (testCase.expected)
            EXPECT_EQ(interpretation->valueTransformer(), testCase.expected);
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<Transformer>(interpretation->valueTransformer()));
    }
    // No field gives no interpretation, and neither does wire type 3, the start of a group, for
    // which no guess is offered.
    EXPECT_FALSE(KPXInterpretation::interpretationForField(std::nullopt));
    EXPECT_FALSE(KPXInterpretation::interpretationForField(KPXProtocolBufferField(1, 3, "")));
}

TEST(KPXInterpretedFieldsTransformerTest, DecodesAndLearnsTheTags)
{
    const auto transformer = Transformer::interpretedFieldsTransformer();
    // 08 is tag 1 as a varint. 96 01 carries seven bits a byte, low bits first: 0x16 + (1 << 7) =
    // 22 + 128 = 150.
    const auto fields = decode(hex("08 96 01"), transformer);
    ASSERT_EQ(fields.size(), 1);
    EXPECT_EQ(fields.first()->interpretation()->fieldLabel(), QStringLiteral("1"));
    EXPECT_EQ(fields.first()->value(), QVariant::fromValue(qint64(150)));
    EXPECT_EQ(transformer->dataWithValue(QVariant::fromValue(fields)), hex("08 96 01"));

    // The second message reuses what the first taught, labels included.
    transformer->interpretationsByTag().value(1)->setFieldLabel(QStringLiteral("count"));
    const auto second = decode(hex("08 07 12 01 61"), transformer);
    ASSERT_EQ(second.size(), 2);
    // This is pointer equality: both fields hold the transformer's one interpretation for tag 1.
    // That is why the label set through the transformer appears on a field decoded before the
    // change as well as on one decoded after it.
    EXPECT_EQ(second.first()->interpretation(), fields.first()->interpretation());
    EXPECT_EQ(second.first()->interpretation()->fieldLabel(), QStringLiteral("count"));
    EXPECT_EQ(transformer->interpretationForFieldLabel(QStringLiteral("count")), fields.first()->interpretation());
    EXPECT_EQ(transformer->interpretationsByTag().size(), 2);

    // A tag seen with two wire formats fails the message, and nothing of it is learned.
    EXPECT_FALSE(transformer->valueWithData(hex("1A 00 1D 00 00 00 00")).isValid());
    // 08 and 0D are both tag 1, as a varint and as a fixed 32-bit value, just as 1A and 1D above
    // are both tag 3. Tag 1 is already known to this transformer while tag 3 is new, so the two
    // lines cover both situations.
    EXPECT_FALSE(transformer->valueWithData(hex("08 01 0D 00 00 00 00")).isValid());
    // A key with no value after it is a truncated message.
    EXPECT_FALSE(transformer->valueWithData(hex("08")).isValid());
    // Still tags 1 and 2. Tag 3 was read before its message failed, so learning has to wait until
    // the whole message has decoded.
    EXPECT_EQ(transformer->interpretationsByTag().size(), 2);

    // Nothing stops two tags from sharing a label, so renaming can make a lookup by label
    // ambiguous. It then gives null instead of picking one of them.
    transformer->interpretationsByTag().value(2)->setFieldLabel(QStringLiteral("count"));
    EXPECT_FALSE(transformer->interpretationForFieldLabel(QStringLiteral("count"))); // no longer the only one
    // decode() also expects a valid result, so this tells an empty message, which is valid and has
    // no fields, from a failed one.
    EXPECT_TRUE(decode(QByteArray("")).isEmpty());
}

TEST(KPXInterpretedFieldTest, AnEditRewritesEveryEnclosingLengthPrefix)
{
    // 1 { 2 { 3: "ab" } 4: 5 }
    const QByteArray inner = lengthDelimited(3, "ab");
    // 20 05 is tag 4 with the varint 5. It sits beside the nested message, so an edit further down
    // must carry it along unchanged.
    const QByteArray middle = lengthDelimited(2, inner) + hex("20 05");
    const QByteArray message = lengthDelimited(1, middle);
    const auto fields = decode(message);
    ASSERT_EQ(fields.size(), 1);
    const auto outer = fields.first();
    const auto level2 = outer->subfields().value(0);
    ASSERT_TRUE(level2);
    const auto level3 = level2->subfields().value(0);
    ASSERT_TRUE(level3);
    EXPECT_EQ(level3->value(), QVariant(QStringLiteral("ab")));

    // 300 bytes need a two-byte length at every level on the way up. The dot keeps protoc from reading the text
    // as a message of its own.
    const QString longText = u'.' + QString(299, u'x');
    // The lengths at the three levels grow from 2, 4 and 8 to 300, 303 and 308: a level adds one
    // key byte and two length bytes, and the outermost payload also holds the two bytes of field
    // 4.
    level3->setValue(longText);
    const QByteArray expected =
        lengthDelimited(1, lengthDelimited(2, lengthDelimited(3, longText.toUtf8())) + hex("20 05"));
    // The edit was made on level3, yet outer is asked for its bytes. They are right only if the
    // change was passed on through level2.
    EXPECT_EQ(outer->rawField()->protocolBufferData(), expected);
    EXPECT_EQ(KPXInterpretedField::protocolBufferDataWithFields(fields), expected);

    // protoc guesses at nested messages as well. The leading dot is byte 2E, which read as a key
    // means tag 5 with wire type 6, a type the format does not define, so protoc prints a string.
    const QString decoded = protocDecodeRaw(expected);
    // The byte comparisons above have run by now, so skipping drops no more than the second
    // opinion from protoc.
    if (decoded.isEmpty())
        GTEST_SKIP() << "protoc is missing: scripts/setup.sh installs protobuf-compiler";
    EXPECT_EQ(decoded, QStringLiteral("1 {\n  2 {\n    3: \"%1\"\n  }\n  4: 5\n}\n").arg(longText));
}

TEST(KPXInterpretedFieldTest, SubfieldMutationsClimbToTheTop)
{
    const QByteArray message = lengthDelimited(1, hex("08 01 08 02"));
    const auto outer = decode(message).value(0);
    ASSERT_TRUE(outer);
    QStringList heard;
    // The keys are recorded in a list, so the checks below can count the notices and catch a
    // mutation that reports twice.
    const auto token = outer->addObserver([&](const QString &key) { heard.append(key); });

    // The copy brings its tag and interpretation along, so only the value has to change. It is not
    // part of outer yet, and setting it sends outer's observer nothing.
    const auto third = outer->subfields().first()->copy();
    third->setValue(3);
    // Index 2 equals the current count, which makes this an append: the end position is a valid
    // place to insert.
    outer->insertObjectInSubfieldsAtIndex(third, 2);
    EXPECT_EQ(outer->rawField()->valueData(), hex("08 01 08 02 08 03"));
    outer->removeObjectFromSubfieldsAtIndex(0);
    EXPECT_EQ(outer->rawField()->valueData(), hex("08 02 08 03"));
    EXPECT_EQ(heard.count(KPXInterpretedField::SubfieldsKey), 2); // one notice per mutation
    EXPECT_EQ(heard.count(KPXInterpretedField::RawFieldKey), 2);

    // A removed subfield is no longer watched: editing it leaves the outer bytes alone.
    const auto kept = outer->subfields().first();
    outer->removeObjectFromSubfieldsAtIndex(0);
    kept->setValue(9);
    EXPECT_EQ(outer->rawField()->valueData(), hex("08 03"));
    outer->removeObserver(token);

    // Removing the last subfield leaves an empty message, which has no subfields.
    outer->removeObjectFromSubfieldsAtIndex(0);
    // 0A 00 is the key of tag 1 with length zero: the field itself stays when its content is gone.
    EXPECT_EQ(outer->rawField()->protocolBufferData(), hex("0A 00"));
    EXPECT_FALSE(outer->immutableSubfieldsValue());
    EXPECT_EQ(outer->countOfSubfields(), 0);
    // With a count of zero, index 0 is out of range, and that raises an exception instead of being
    // ignored.
    EXPECT_THROW(outer->removeObjectFromSubfieldsAtIndex(0), foundation::Exception);
}

TEST(KPXInterpretedFieldTest, MutableSubfieldsEditThroughTheAccessors)
{
    const auto outer = decode(lengthDelimited(1, hex("08 01 08 02"))).value(0);
    ASSERT_TRUE(outer);
    QStringList heard;
    const auto token = outer->addObserver([&](const QString &key) { heard.append(key); });
    // The view holds no separate list: what is done to it is done to outer, with the same
    // rewriting of bytes and the same notices.
    auto view = outer->mutableSubfields();
    ASSERT_TRUE(view);
    const auto seven = outer->subfields().first()->copy();
    seven->setValue(7);
    view->append(seven);
    // seven already sits at the end of the list, so a copy goes to the front. Two positions then
    // never share one field object, and editing one would not change the other.
    view->replace(0, seven->copy());
    EXPECT_EQ(view->size(), 3);
    EXPECT_EQ(outer->rawField()->valueData(), hex("08 07 08 02 08 07"));
    // The append accounts for one notice and the replacement for two, which fits a replacement
    // made of a removal and an insertion.
    EXPECT_EQ(heard.count(KPXInterpretedField::SubfieldsKey), 3);
    // Valid indexes are 0 to 2 here, so 3 is the first one past the end.
    EXPECT_THROW(view->removeAt(3), foundation::Exception);
    outer->removeObserver(token);

    EXPECT_FALSE(decode(hex("08 01")).value(0)->mutableSubfields()) << "a number has no subfields";
}

TEST(KPXInterpretedFieldTest, ValuesAreSanitisedOrRefused)
{
    const auto field = decode(hex("0D 00 00 80 3F")).value(0); // a float
    ASSERT_TRUE(field);
    // A value is kept as what its own bytes decode to, not as it was handed in. The double 0.1 is
    // cut down to four bytes and reads back as 0.1f.
    field->setValue(0.1); // a double holds more than the wire does
    EXPECT_EQ(field->value(), QVariant::fromValue(0.1f));
    // A byte array given to a number field is taken as the raw little-endian value: 00 00 00 40 is
    // 0x40000000, which is 2.0 as a float.
    field->setValue(hex("00 00 00 40"));
    EXPECT_EQ(field->value(), QVariant::fromValue(2.0f));
    EXPECT_EQ(field->rawField()->valueData(), hex("00 00 00 40"));
    // An invalid variant is not refused. It stands for the default of the type, which is zero for
    // a number.
    field->setValue(QVariant());
    EXPECT_EQ(field->value(), QVariant::fromValue(0.0f));

    const auto varint = decode(hex("08 96 01")).value(0);
    ASSERT_TRUE(varint);
    // The raw value of a varint is held as eight fixed bytes, not in the compact form of the wire,
    // so the byte array must have that width.
    varint->setValue(hex("07 00 00 00 00 00 00 00")); // eight raw bytes decode
    EXPECT_EQ(varint->value(), QVariant::fromValue(qint64(7)));
    // EXPECT_THROW could not look at the name and the reason, hence the explicit try with a
    // failure recorded if nothing is thrown.
    try {
        varint->setValue(QStringLiteral("seven"));
        ADD_FAILURE() << "a string went into a number field";
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.name(), QStringLiteral("NSInvalidArgumentException"));
        EXPECT_TRUE(exception.reason().startsWith(QStringLiteral("Value seven (of class QString) is inappropriate for "
                                                                 "interpreted field (expected value of class number")))
            << exception.reason().toStdString();
    }
    // The value is checked before anything is changed, so after a refusal the field still holds
    // the 7 from before.
    EXPECT_EQ(varint->value(), QVariant::fromValue(qint64(7)));

    const auto fixed32 = KPXInterpretation::interpretationWithLabel(
        QStringLiteral("low"), 1, KPXWireFormatFixed32,
        KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(KPXProtocolBufferFixedUIntType,
                                                                               KPXWireFormatFixed32));
    // A number too large for the field is cut to its low 32 bits: 0x100000005 is 2^32 + 5, so 5
    // remains.
    EXPECT_EQ(KPXInterpretedField::sanitizedValue(0x100000005LL, fixed32), QVariant::fromValue(quint64(5)));
    // The factory gives null for a value of the wrong kind, where setValue() raises an exception.
    // Raw data of the wrong size, one byte instead of four, is turned down in the same way.
    EXPECT_FALSE(KPXInterpretedField::fieldWithInterpretation(fixed32, QStringLiteral("x")));
    EXPECT_FALSE(KPXInterpretedField::fieldWithInterpretation(fixed32, {}, hex("01")));
    // With neither a value nor raw data the field starts at the default, written out at full width
    // as four zero bytes.
    const auto empty = KPXInterpretedField::fieldWithInterpretation(fixed32);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->rawField()->valueData(), hex("00 00 00 00"));
}

TEST(KPXInterpretedFieldTest, ExactBytesAreKeptAndTransformerChangesReDecode)
{
    // A new transformer reads the same bytes again.
    const auto field = decode(hex("08 96 01")).value(0);
    ASSERT_TRUE(field);
    // The change is made on the interpretation, and the field follows because it refers to that
    // object. A signed varint is zigzag coded, where an even code n stands for n / 2, so the same
    // 150 now reads as 75.
    field->interpretation()->setValueTransformer(KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(
        KPXProtocolBufferVarSIntType, KPXWireFormatVarint));
    EXPECT_EQ(field->value(), QVariant::fromValue(qint64(75)));
    EXPECT_EQ(field->rawField()->protocolBufferData(), hex("08 96 01"));

    const auto copy = field->copy();
    // Equal in content but a separate object, so the copy can be edited by itself.
    EXPECT_EQ(*copy, *field);
    EXPECT_NE(copy, field);
    EXPECT_EQ(field->description(), QStringLiteral("<KPXInterpretedField fieldTag=1 fieldLabel=1 value=75>"));
}

TEST(KPXInterpretationTest, PropertyListAndSourceText)
{
    const auto transformer = Transformer::interpretedFieldsTransformer();
    decode(lengthDelimited(2, "name") + hex("08 01"), transformer);
    // Tag 2 comes first in the message but second in this text, so the list is sorted and does not
    // follow the order in which the tags were learned.
    EXPECT_EQ(transformer->sourceCodeRepresentation(),
              QStringLiteral("[KPXProtocolBufferInterpretedFieldsTransformer valueTransformerWithInterpretations:@[\n"
                             "[KPXInterpretation interpretationWithLabel:@\"1\" forFieldTag:@1 "
                             "wireFormat:KPXWireFormatVarint valueTransformer:\n"
                             "[KPXProtocolBufferNumberTransformer valueTransformerForNumberValueType:"
                             "KPXProtocolBufferVarIntType wireFormat:KPXWireFormatVarint]],\n"
                             "[KPXInterpretation interpretationWithLabel:@\"2\" forFieldTag:@2 "
                             "wireFormat:KPXWireFormatLengthDelimited valueTransformer:\n"
                             "[KPXProtocolBufferStringTransformer valueTransformerForStringEncoding:"
                             "NSUTF8StringEncoding]]]]"));
    EXPECT_EQ(
        Transformer::interpretedFieldsTransformer()->sourceCodeRepresentation(),
        QStringLiteral("[KPXProtocolBufferInterpretedFieldsTransformer valueTransformerWithInterpretations:@[]]"));

    // A nested transformer survives the trip through its archive with what it learned.
    const auto outer = Transformer::interpretedFieldsTransformer();
    // Tag 5 gets a nested transformer that has learned tag 2 by itself. The source text spells out
    // both levels, so comparing it below also covers what the inner one knows.
    decode(lengthDelimited(5, lengthDelimited(2, "name")), outer);
    const auto restored = KPXProtocolBufferAbstractTransformer::transformerWithArchivedData(outer->archivedData());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->sourceCodeRepresentation(), outer->sourceCodeRepresentation());

    const auto interpretation = transformer->interpretationsByTag().value(1);
    QStringList heard;
    interpretation->addObserver([&](const QString &key) { heard.append(key); });
    QVariantMap plist = interpretation->propertyListRepresentation();
    plist.insert(QStringLiteral("fieldLabel"), QStringLiteral("count"));
    plist.insert(QStringLiteral("archivedValueTransformer"),
                 KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(KPXProtocolBufferVarUIntType,
                                                                                        KPXWireFormatVarint)
                     ->archivedData());
    interpretation->setPropertyListRepresentation(plist);
    EXPECT_EQ(interpretation->fieldLabel(), QStringLiteral("count"));
    // Properties are reported in this order and only if they differ: tag and wire format match the
    // current ones and send no notice.
    EXPECT_EQ(heard, QStringList({QStringLiteral("fieldLabel"), QStringLiteral("valueTransformer")}));

    // Tag and wire format are fixed for the life of an interpretation, so a property list may
    // repeat them but not change them.
    const std::pair<const char *, QVariant> contradictions[] = {{"fieldTag", QVariant::fromValue(quint64(9))},
                                                                {"wireFormat", QVariant::fromValue(qint64(2))}};
    for (const auto &[key, value] : contradictions) {
        // Starting again from plist keeps it to one contradiction at a time, so the reason names
        // the key under test.
        QVariantMap changed = plist;
        changed.insert(QString::fromLatin1(key), value);
        try {
            interpretation->setPropertyListRepresentation(changed);
            ADD_FAILURE() << key;
        } catch (const foundation::Exception &exception) {
            EXPECT_EQ(exception.reason(),
                      QStringLiteral("Property list representation contains different value for %1").arg(key));
        }
    }
    plist.insert(QStringLiteral("archivedValueTransformer"), QByteArray("garbage"));
    EXPECT_THROW(interpretation->setPropertyListRepresentation(plist), foundation::Exception);
}

// Two bytes a level: without a cap, guessing would recurse once per level and run out of stack.
TEST(KPXInterpretedFieldsTransformerTest, DeepNestingEndsInDataAtTheCap)
{
    constexpr int Levels = 100000;
    // Entry i is the payload length i levels out from the core: 2, 4, 6 and so on up to 128, where
    // the length itself starts to need two bytes and the next entry is 1 + 2 + 128 = 131. A prefix
    // depends on what lies inside it, so the lengths are worked out from the inside.
    QList<quint64> lengths{2}; // the innermost message: 08 01
    for (int level = 1; level < Levels; ++level) {
        QByteArray prefix;
        KPX::appendVarint(prefix, lengths.last());
        lengths.append(1 + prefix.size() + lengths.last());
    }
    QByteArray message;
    // With the lengths known, the prefixes can be written from the outside in. Wrapping the
    // message level by level would copy it once for each level.
    for (int level = Levels - 1; level >= 0; --level) {
        message.append('\x0A');
        KPX::appendVarint(message, lengths.at(level));
    }
    message.append(hex("08 01"));

    const auto fields = decode(message);
    ASSERT_EQ(fields.size(), 1);
    int depth = 1;
    auto field = fields.first();
    // A level holds exactly one field until guessing stops. The field at the cap is plain data and
    // has no subfields, which ends the walk.
    while (field->countOfSubfields() == 1) {
        field = field->subfields().first();
        ++depth;
    }
    EXPECT_EQ(depth, Transformer::MaximumGuessedNestingDepth);
    EXPECT_EQ(field->interpretation()->valueTransformer(),
              KPXProtocolBufferDataIdentityTransformer::dataIdentityTransformer());
    // The levels below the cap stay together as raw bytes, so the cap costs detail in the tree but
    // no data.
    EXPECT_EQ(KPXInterpretedField::protocolBufferDataWithFields(fields), message);
}

} // namespace
