/*
 * Converts between numbers and the 4 or 8 value bytes of a raw field, steered by a number type and
 * a wire format. The wire format sets the width and the type sets how the bits are read: unsigned,
 * signed, zigzag or floating. Both directions pass through a 64-bit word, except that 32-bit
 * floating values are handled on their own. An unknown type is stored as empty, which makes both
 * conversions return nothing.
 */
#include "KPXProtocolBufferNumberTransformer.h"

#include "PropertyList.h"

#include <QtCore/QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

namespace {

const QString NumberValueTypeKey = QStringLiteral("numberValueType");
const QString WireFormatKey = QStringLiteral("wireFormat");

// Type names and the constants source text names them by.
const QList<std::pair<QString, QString>> &numberTypes()
{
    // setNumberValueType accepts only the types listed here, so a new type has to be added before
    // it can be used. The second string of a pair is what sourceCodeRepresentation prints.
    static const QList<std::pair<QString, QString>> types{
        {KPXProtocolBufferVarIntType, QStringLiteral("KPXProtocolBufferVarIntType")},
        {KPXProtocolBufferVarUIntType, QStringLiteral("KPXProtocolBufferVarUIntType")},
        {KPXProtocolBufferVarSIntType, QStringLiteral("KPXProtocolBufferVarSIntType")},
        {KPXProtocolBufferFixedUIntType, QStringLiteral("KPXProtocolBufferFixedUIntType")},
        {KPXProtocolBufferFixedSIntType, QStringLiteral("KPXProtocolBufferFixedSIntType")},
        {KPXProtocolBufferFixedFloatingType, QStringLiteral("KPXProtocolBufferFixedFloatingType")},
    };
    return types;
}

bool isUnsignedType(const QString &type)
{
    return type == KPXProtocolBufferVarUIntType || type == KPXProtocolBufferFixedUIntType;
}

bool isSignedType(const QString &type)
{
    return type == KPXProtocolBufferVarIntType || type == KPXProtocolBufferFixedSIntType;
}

qsizetype byteWidth(KPXWireFormat wireFormat)
{
    switch (wireFormat) {
    case KPXWireFormatVarint:
    // A varint counts as 8 bytes because KPXProtocolBufferField holds it decoded, as an 8-byte
    // number.
    case KPXWireFormatFixed64:
        return 8;
    case KPXWireFormatFixed32:
        return 4;
    default:
        // Zero marks a format that carries no number, such as length-delimited, and valueWithData
        // refuses it.
        return 0;
    }
}

bool isFloating(const QVariant &number)
{
    const int type = number.metaType().id();
    return type == QMetaType::Double || type == QMetaType::Float;
}

bool isUnsignedInteger(const QVariant &number)
{
    switch (number.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

// The number's value as a 64-bit word of the given signedness; floating values are truncated toward zero, as a
// number object's integer accessors do.
quint64 integerBits(const QVariant &number, bool asUnsigned)
{
    if (isFloating(number)) {
        const double value = number.toDouble();
        // NaN has no integer value and converting it would be undefined, so it becomes 0.
        if (std::isnan(value))
            return 0;
        // The limit rounds to 2^64 as a double, so anything from there up is held at the largest
        // unsigned value. Negative values go on to the signed path, where -1.0 becomes a word of
        // all ones.
        if (asUnsigned && value >= 0)
            return value >= 18446744073709551615.0 ? ~quint64(0) : quint64(value);
        if (value <= -9223372036854775808.0)
            return quint64(std::numeric_limits<qint64>::min());
        // This limit likewise rounds to 2^63, one past the largest qint64, so the cast only sees
        // values that fit.
        return value >= 9223372036854775807.0 ? quint64(std::numeric_limits<qint64>::max()) : quint64(qint64(value));
    }
    // Unsigned sources are read as unsigned so that values above the largest qint64 keep their
    // bits; the others keep their sign, so an int of -1 gives all ones.
    return isUnsignedInteger(number) ? number.toULongLong() : quint64(number.toLongLong());
}

} // namespace

std::shared_ptr<KPXProtocolBufferNumberTransformer>
KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(const QString &numberValueType,
                                                                       KPXWireFormat wireFormat)
{
    return cachedTransformer<KPXProtocolBufferNumberTransformer>(
        {{NumberValueTypeKey, numberValueType}, {WireFormatKey, QVariant::fromValue(qint64(wireFormat))}});
}

QVariant KPXProtocolBufferNumberTransformer::numberWithData(const QByteArray &data, const QString &numberValueType)
{
    // The size alone picks the format. Eight bytes from a varint field work as well, because
    // decoding looks only at the width and treats both 8-byte formats alike.
    switch (data.size()) {
    case 4:
        return valueTransformerForNumberValueType(numberValueType, KPXWireFormatFixed32)->valueWithData(data);
    case 8:
        return valueTransformerForNumberValueType(numberValueType, KPXWireFormatFixed64)->valueWithData(data);
    default:
        return {};
    }
}

void KPXProtocolBufferNumberTransformer::setNumberValueType(const QString &numberValueType)
{
    const bool known = std::any_of(numberTypes().cbegin(), numberTypes().cend(),
                                   [&](const auto &type) { return type.first == numberValueType; });
    m_numberValueType = known ? numberValueType : QString();
}

QVariant KPXProtocolBufferNumberTransformer::valueWithData(const QByteArray &data) const
{
    const qsizetype width = byteWidth(m_wireFormat);
    if (width == 0 || data.size() != width || m_numberValueType.isEmpty())
        return {};
    const bool unsignedType = isUnsignedType(m_numberValueType);
    // Read through a buffer of the widest size: the compiler cannot see that the size check above rules out an
    // empty array's one-byte data.
    std::array<char, sizeof(quint64)> bytes{};
    std::copy_n(data.constData(), width, bytes.begin());
    quint64 word;
    if (width == 4) {
        const quint32 low = qFromLittleEndian<quint32>(bytes.data());
        // Signed types need the 32-bit value sign-extended: FF FF FF FF becomes 4294967295 when
        // unsigned and -1 when signed.
        word = unsignedType ? quint64(low) : quint64(qint64(qint32(low)));
    } else {
        word = qFromLittleEndian<quint64>(bytes.data());
    }

    if (unsignedType)
        return QVariant::fromValue(word);
    if (isSignedType(m_numberValueType))
        return QVariant::fromValue(qint64(word));
    // Undoes zigzag: the low bit is the sign, and ~(word & 1) + 1 is all ones when it is set and 0
    // otherwise. Word 3 gives 1 ^ all ones = -2, and word 4 gives 2 ^ 0 = 2.
    if (m_numberValueType == KPXProtocolBufferVarSIntType)
        return QVariant::fromValue(qint64((word >> 1) ^ (~(word & 1) + 1)));
    // A 4-byte floating value is read again from the data as exactly 32 bits, and comes back as a
    // float, not a double.
    if (width == 4)
        return QVariant::fromValue(std::bit_cast<float>(qFromLittleEndian<quint32>(data.constData())));
    return QVariant::fromValue(std::bit_cast<double>(word));
}

QByteArray KPXProtocolBufferNumberTransformer::dataWithValue(const QVariant &value) const
{
    if (m_numberValueType.isEmpty() || !isOfValueClass(value))
        return {};
    const bool floating = m_numberValueType == KPXProtocolBufferFixedFloatingType;
    quint64 word;
    if (isUnsignedType(m_numberValueType)) {
        word = integerBits(value, true);
    } else if (isSignedType(m_numberValueType)) {
        word = integerBits(value, false);
    } else if (m_numberValueType == KPXProtocolBufferVarSIntType) {
        const qint64 signedValue = qint64(integerBits(value, false));
        // Zigzag keeps small negative numbers small. The right shift spreads the sign over all 64
        // bits, so -2 gives (-4) ^ (-1) = 3 and 2 gives 4 ^ 0 = 4. The left shift is done unsigned
        // so that large values cannot overflow a signed type.
        word = (quint64(signedValue) << 1) ^ quint64(signedValue >> 63);
    } else {
        // These bits serve the 8-byte formats only; Fixed32 makes its own float below.
        word = std::bit_cast<quint64>(value.toDouble());
    }

    switch (m_wireFormat) {
    // A varint is returned as a plain 8-byte number, the form the field constructor demands; the
    // shortening to varint bytes happens in protocolBufferData.
    case KPXWireFormatVarint:
    case KPXWireFormatFixed64: {
        QByteArray data(8, Qt::Uninitialized);
        qToLittleEndian(word, data.data());
        return data;
    }
    case KPXWireFormatFixed32: {
        QByteArray data(4, Qt::Uninitialized);
        // The low half of a double's bits is not a float, so floating values are converted first.
        // Integers keep their low 32 bits: -1 becomes FF FF FF FF, which a signed type reads back
        // as -1.
        const quint32 low = floating ? std::bit_cast<quint32>(float(value.toDouble())) : quint32(word);
        qToLittleEndian(low, data.data());
        return data;
    }
    default:
        return {};
    }
}

QString KPXProtocolBufferNumberTransformer::sourceCodeRepresentation() const
{
    QString typeName;
    for (const auto &[type, name] : numberTypes()) {
        if (type == m_numberValueType)
            typeName = name;
    }
    // With no type set the text says nil in its place.
    return QStringLiteral("[%1 valueTransformerForNumberValueType:%2 wireFormat:%3]")
        .arg(ClassName, typeName.isEmpty() ? QStringLiteral("nil") : typeName, KPXWireFormatName(m_wireFormat));
}

bool KPXProtocolBufferNumberTransformer::isOfValueClass(const QVariant &value) const
{
    // Goes by the stored type, not by what QVariant could convert, so the string "12" is not a
    // number while a bool is.
    switch (value.metaType().id()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QStringList KPXProtocolBufferNumberTransformer::persistedKeys() const
{
    return {NumberValueTypeKey, WireFormatKey};
}

QVariant KPXProtocolBufferNumberTransformer::valueForPersistedKey(const QString &key) const
{
    if (key == NumberValueTypeKey)
        return m_numberValueType;
    // Widened to qint64, the type setValueForPersistedKey reads.
    if (key == WireFormatKey)
        return QVariant::fromValue(qint64(m_wireFormat));
    return {};
}

void KPXProtocolBufferNumberTransformer::setValueForPersistedKey(const QVariant &value, const QString &key)
{
    // Unreadable values do not keep the old setting: the type goes through setNumberValueType and
    // ends up empty, and the wire format falls back to varint.
    if (key == NumberValueTypeKey)
        setNumberValueType(foundation::propertyListValue<QString>(value).value_or(QString()));
    else if (key == WireFormatKey)
        setWireFormat(KPXWireFormat(foundation::propertyListValue<qint64>(value).value_or(KPXWireFormatVarint)));
}
