/*
 * Splits protocol-buffer bytes into tagged raw fields and writes such fields back, with no schema.
 * Parsing reads a key varint, takes the tag and wire format from it, then reads a value whose
 * shape the wire format decides; rawFieldsWithData repeats this until the bytes are used up. The
 * constructor checks value lengths for both parsed and unarchived fields, so the writer can rely
 * on 8 bytes being there for a varint. Malformed input gives an empty optional, while a direct
 * constructor call with a wrong length throws.
 */
#include "KPXProtocolBufferField.h"

#include "Exception.h"
#include "KeyValueCodingException.h"
#include "PropertyList.h"

#include <QtCore/QHashFunctions>
#include <QtCore/QtEndian>

namespace {

const QString FieldTagKey = QStringLiteral("fieldTag");
const QString WireFormatKey = QStringLiteral("wireFormat");
const QString ValueDataKey = QStringLiteral("valueData");
const QString PersistedKeyValuesKey = QStringLiteral("persistedKeyValues");

// Ten groups of seven bits cover 70 bits, enough for a 64-bit value, which needs at least ten.
constexpr int MaximumVarintLength = 10;

// Reads a varint at `position`, never at or past `end`; false when it runs to the end or over ten bytes. Bits past
// the 64th fall away.
bool readVarint(const uchar *&position, const uchar *end, quint64 &value)
{
    value = 0;
    for (int index = 0; index < MaximumVarintLength; ++index) {
        if (position == end)
            return false;
        const uchar byte = *position++;
        // Groups arrive lowest first, so AC 02 gives 44 + (2 << 7) = 300. The tenth byte is
        // shifted by 63, which leaves room for just its lowest bit.
        value |= quint64(byte & 0x7F) << (7 * index);
        if (!(byte & 0x80))
            return true;
    }
    return false;
}

// The bytes a fixed wire format takes; 0 for the others.
qsizetype fixedLength(KPXWireFormat wireFormat)
{
    switch (wireFormat) {
    case KPXWireFormatFixed64:
        return 8;
    case KPXWireFormatFixed32:
        return 4;
    default:
        return 0;
    }
}

} // namespace

QString KPXWireFormatName(KPXWireFormat wireFormat)
{
    switch (wireFormat) {
    case KPXWireFormatFixed64:
        return QStringLiteral("KPXWireFormatFixed64");
    case KPXWireFormatLengthDelimited:
        return QStringLiteral("KPXWireFormatLengthDelimited");
    case KPXWireFormatFixed32:
        return QStringLiteral("KPXWireFormatFixed32");
    default:
        return QStringLiteral("KPXWireFormatVarint");
    }
}

KPXProtocolBufferField::KPXProtocolBufferField(quint64 fieldTag, KPXWireFormat wireFormat, const QByteArray &valueData)
    : m_fieldTag(fieldTag), m_wireFormat(wireFormat), m_valueData(valueData)
{
    // The size is cast to unsigned long because the messages print it with %lu. Length-delimited
    // values pass through unchecked, since they may have any length.
    const auto raise = [&](const char *format) {
        throw foundation::Exception(foundation::InvalidArgumentException,
                                    QString::asprintf(format, static_cast<unsigned long>(valueData.size())));
    };
    if (wireFormat == KPXWireFormatVarint && valueData.size() != 8)
        raise("Varint data must be an 8 byte number (it was %lu bytes)");
    if (wireFormat == KPXWireFormatFixed64 && valueData.size() != 8)
        raise("Wire format was Fixed64, but data length wasn't 8 bytes (it was %lu bytes)");
    if (wireFormat == KPXWireFormatFixed32 && valueData.size() != 4)
        raise("Wire format was Fixed32, but data length wasn't 4 bytes (it was %lu bytes)");
}

std::optional<KPXProtocolBufferField> KPXProtocolBufferField::fieldStartingAtBytes(const char *bytes, const char *end,
                                                                                   const char **continuingAt)
{
    const auto *position = reinterpret_cast<const uchar *>(bytes);
    const auto *limit = reinterpret_cast<const uchar *>(end);
    quint64 key;
    if (!readVarint(position, limit, key))
        return std::nullopt;
    // The low three bits of the key are the wire format and the rest is the tag: key 0x12 (18)
    // gives tag 2 and format 2, length-delimited. Tag 0 is not valid in the protocol-buffer format
    // and ends the parse.
    const quint64 tag = key >> 3;
    const auto wireFormat = KPXWireFormat(key & 7);
    if (tag == 0)
        return std::nullopt;

    QByteArray valueData;
    switch (wireFormat) {
    case KPXWireFormatVarint: {
        quint64 value;
        if (!readVarint(position, limit, value))
            return std::nullopt;
        // The varint is stored decoded in a fixed 8 bytes, so its original length is lost. A
        // padded 80 00 reads as 0 and is later written as the single byte 00.
        valueData.resize(8);
        qToLittleEndian(value, valueData.data());
        break;
    }
    case KPXWireFormatFixed64:
    case KPXWireFormatFixed32: {
        const qsizetype length = fixedLength(wireFormat);
        // Comparing with the remaining count, before the position moves, keeps the pointer from
        // ever passing the limit.
        if (length > limit - position)
            return std::nullopt;
        valueData = QByteArray(reinterpret_cast<const char *>(position), length);
        position += length;
        break;
    }
    case KPXWireFormatLengthDelimited: {
        quint64 length;
        if (!readVarint(position, limit, length))
            return std::nullopt;
        // Compared against what is left, so a huge length cannot wrap the end position around.
        if (length > quint64(limit - position))
            return std::nullopt;
        // The cast to qsizetype is in range because the length was just found to be no larger than
        // the bytes left.
        valueData = QByteArray(reinterpret_cast<const char *>(position), qsizetype(length));
        position += length;
        break;
    }
    default:
        return std::nullopt;
    }
    // Written only on success, so a caller's position stays where it was when the field is
    // malformed.
    if (continuingAt)
        *continuingAt = reinterpret_cast<const char *>(position);
    // Each case above produced a length the constructor accepts, so this does not throw for a
    // wrong length.
    return KPXProtocolBufferField(tag, wireFormat, valueData);
}

std::optional<QList<KPXProtocolBufferField>> KPXProtocolBufferField::rawFieldsWithData(const QByteArray &data)
{
    // Null and empty differ here: null bytes give no list, while empty bytes are a valid message
    // with no fields and give an empty list.
    if (data.isNull())
        return std::nullopt;
    QList<KPXProtocolBufferField> fields;
    const char *position = data.constData();
    const char *end = position + data.size();
    while (position != end) {
        // The start is passed by value and the same variable receives the end of the field. A
        // parsed field takes up at least its key and one more byte, so the loop moves forward and
        // ends exactly at the end or fails.
        auto field = fieldStartingAtBytes(position, end, &position);
        if (!field)
            return std::nullopt;
        fields.append(std::move(*field));
    }
    return fields;
}

QByteArray KPXProtocolBufferField::protocolBufferData() const
{
    QByteArray data;
    // Puts the key back together in the layout the parser takes apart: tag 1 as a varint gives (1
    // << 3) + 0 = 08.
    KPX::appendVarint(data, (m_fieldTag << 3) + quint64(m_wireFormat));
    switch (m_wireFormat) {
    case KPXWireFormatVarint:
        // The stored 8 bytes are turned back into a number and written in the shortest form, so
        // 300 takes two bytes rather than eight.
        KPX::appendVarint(data, qFromLittleEndian<quint64>(m_valueData.constData()));
        break;
    case KPXWireFormatFixed64:
    case KPXWireFormatFixed32:
        data.append(m_valueData);
        break;
    case KPXWireFormatLengthDelimited:
        KPX::appendVarint(data, quint64(m_valueData.size()));
        data.append(m_valueData);
        break;
    default:
        break;
    }
    return data;
}

QStringList KPXProtocolBufferField::persistedKeys()
{
    return {FieldTagKey, WireFormatKey, ValueDataKey};
}

QVariantMap KPXProtocolBufferField::archive() const
{
    // The wire format is widened to qint64 because fieldWithArchive reads it back as that type.
    const QVariantMap values{{FieldTagKey, QVariant::fromValue(m_fieldTag)},
                             {WireFormatKey, QVariant::fromValue(qint64(m_wireFormat))},
                             {ValueDataKey, m_valueData}};
    return {{PersistedKeyValuesKey, values}};
}

std::optional<KPXProtocolBufferField> KPXProtocolBufferField::fieldWithArchive(const QVariantMap &archive)
{
    const auto values = foundation::propertyListValue<QVariantMap>(archive, PersistedKeyValuesKey);
    if (!values)
        return std::nullopt;
    const auto tag = foundation::propertyListValue<quint64>(*values, FieldTagKey);
    const auto wireFormat = foundation::propertyListValue<qint64>(*values, WireFormatKey);
    const auto valueData = foundation::propertyListValue<QByteArray>(*values, ValueDataKey);
    // The range is checked on the 64-bit number before it is narrowed to KPXWireFormat; otherwise
    // 4294967297 would turn into 1 and pass as Fixed64.
    if (!tag || !wireFormat || !valueData || *wireFormat < 0 || *wireFormat > 7)
        return std::nullopt;
    try {
        return KPXProtocolBufferField(*tag, KPXWireFormat(*wireFormat), *valueData);
    } catch (const foundation::Exception &) {
        return std::nullopt; // archives are outside input: a wrong length is a bad archive, not a bug
    }
}

QString KPXProtocolBufferField::description() const
{
    return QStringLiteral("{\n    length = %1;\n    tag = %2;\n}").arg(m_valueData.size()).arg(m_fieldTag);
}

// Leaves out the wire format, which equality does compare. Equal fields still hash alike; a varint
// and a Fixed64 field with the same tag and bytes share a hash and are told apart by operator==.
size_t qHash(const KPXProtocolBufferField &field, size_t seed)
{
    return qHash(field.fieldTag(), seed) ^ qHash(field.valueData(), seed);
}

namespace KPX {

void appendVarint(QByteArray &data, quint64 value)
{
    while (value >= 0x80) {
        // The set high bit says that more bytes follow. For 300 this appends AC, then the shift
        // leaves 2, which ends the varint as 02. Zero skips the loop and still writes one byte.
        data.append(char(value | 0x80));
        value >>= 7;
    }
    data.append(char(value));
}

} // namespace KPX
