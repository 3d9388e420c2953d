/*
 * Converts between a field's bytes and text in one encoding, chosen by a numeric code. Both
 * directions switch on the same stored code and refuse what they cannot convert without loss, so
 * text that was decoded can be encoded back to the same bytes. An invalid QVariant or a null
 * QByteArray signals failure, so empty text has to come out as an empty array that is not null.
 * The code is also the single persisted property.
 */
#include "KPXProtocolBufferStringTransformer.h"

#include "PropertyList.h"

#include <QtCore/QStringDecoder>
#include <QtCore/QStringEncoder>

#include <algorithm>

namespace {

const QString StringEncodingKey = QStringLiteral("stringEncoding");

// Bytes kept as they are: a byte-order mark is text like any other.
constexpr auto ConverterFlags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

} // namespace

std::shared_ptr<KPXProtocolBufferStringTransformer>
KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(quint64 stringEncoding)
{
    return cachedTransformer<KPXProtocolBufferStringTransformer>(
        {{StringEncodingKey, QVariant::fromValue(stringEncoding)}});
}

QVariant KPXProtocolBufferStringTransformer::valueWithData(const QByteArray &data) const
{
    switch (m_stringEncoding) {
    case KPXASCIIStringEncoding:
        // ASCII ends at 0x7F, so one byte of 0x80 or more refuses the whole data; what passes has
        // the same values in Latin-1.
        if (std::any_of(data.cbegin(), data.cend(), [](char byte) { return uchar(byte) >= 0x80; }))
            return {};
        return QString::fromLatin1(data);
    case KPXISOLatin1StringEncoding:
        return QString::fromLatin1(data);
    case KPXUTF8StringEncoding: {
        QStringDecoder decoder(QStringConverter::Utf8, ConverterFlags);
        QString text = decoder.decode(data);
        // The decoder replaces malformed bytes and carries on, so failure shows only in this flag.
        // Being stateless, it also counts a sequence cut off at the end, such as a lone C3, as an
        // error.
        if (decoder.hasError())
            return {};
        return text.isNull() ? QString("") : text;
    }
    default:
        return {};
    }
}

QByteArray KPXProtocolBufferStringTransformer::dataWithValue(const QVariant &value) const
{
    if (!isOfValueClass(value))
        return {};
    const QString text = value.toString();
    QByteArray data;
    switch (m_stringEncoding) {
    case KPXASCIIStringEncoding:
    case KPXISOLatin1StringEncoding: {
        // toLatin1() would replace characters it cannot carry, so they are refused first. U+00E9
        // (233) fails the ASCII limit of 128 but passes 256 and becomes the byte E9.
        const char16_t limit = m_stringEncoding == KPXASCIIStringEncoding ? 0x80 : 0x100;
        if (std::any_of(text.cbegin(), text.cend(), [&](QChar character) { return character.unicode() >= limit; }))
            return {};
        data = text.toLatin1();
        break;
    }
    case KPXUTF8StringEncoding: {
        QStringEncoder encoder(QStringConverter::Utf8, ConverterFlags);
        data = encoder.encode(text);
        if (encoder.hasError())
            return {};
        break;
    }
    default:
        return {};
    }
    return data.isNull() ? QByteArray("") : data;
}

QString KPXProtocolBufferStringTransformer::sourceCodeRepresentation() const
{
    const QString encoding = m_stringEncoding == KPXUTF8StringEncoding ? QStringLiteral("NSUTF8StringEncoding")
                                                                       : QString::number(m_stringEncoding);
    return QStringLiteral("[%1 valueTransformerForStringEncoding:%2]").arg(ClassName, encoding);
}

bool KPXProtocolBufferStringTransformer::isOfValueClass(const QVariant &value) const
{
    // The type must match exactly: a number or byte array is refused even though QVariant could
    // convert it to a string.
    return value.metaType() == QMetaType::fromType<QString>();
}

QStringList KPXProtocolBufferStringTransformer::persistedKeys() const
{
    return {StringEncodingKey};
}

QVariant KPXProtocolBufferStringTransformer::valueForPersistedKey(const QString &key) const
{
    return key == StringEncodingKey ? QVariant::fromValue(m_stringEncoding) : QVariant();
}

void KPXProtocolBufferStringTransformer::setValueForPersistedKey(const QVariant &value, const QString &key)
{
    // A value that cannot be read as a quint64 becomes 0, which is none of the known codes, so
    // both conversions then give nil.
    if (key == StringEncodingKey)
        m_stringEncoding = foundation::propertyListValue<quint64>(value).value_or(0);
}
