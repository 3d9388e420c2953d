/*
 * Guesses, stores and archives how the bytes of a protocol buffer field are read. A guess picks a
 * transformer by wire format, and for fixed and length-delimited fields also by the bytes
 * themselves. Setters store first and notify afterwards, so an observer that reads back sees the
 * new value. Property lists pass through the same setters, which is how fields that share an
 * interpretation learn of a new transformer.
 */
#include "KPXInterpretation.h"

#include "Exception.h"
#include "KPXProtocolBufferDataIdentityTransformer.h"
#include "KPXProtocolBufferInterpretedFieldsTransformer.h"
#include "KPXProtocolBufferNumberTransformer.h"
#include "KPXProtocolBufferStringTransformer.h"
#include "KeyValueCodingException.h"
#include "PropertyList.h"

#include <QtCore/QStringDecoder>

#include <cmath>

namespace {

const QString ArchivedValueTransformerKey = QStringLiteral("archivedValueTransformer");

[[noreturn]] void raise(const QString &reason)
{
    throw foundation::Exception(foundation::InvalidArgumentException, reason);
}

// Text a person would take for text: valid UTF-8, not empty, and free of control characters (line breaks and tabs
// included), unassigned code points and combining marks.
bool looksLikeText(const QByteArray &data)
{
    // Stateless makes a sequence cut off at the end count as an error instead of being kept for a
    // next call.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(data);
    if (decoder.hasError() || text.isEmpty())
        return false;
    // Walks whole code points, so a character outside the basic plane is judged once and not as
    // two surrogates. A precomposed é passes, while e followed by a combining accent does not.
    for (const char32_t codePoint : text.toUcs4()) {
        switch (QChar::category(codePoint)) {
        case QChar::Other_Control:
        case QChar::Other_NotAssigned:
        case QChar::Other_Surrogate:
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
            return false;
        default:
            break;
        }
    }
    return true;
}

// Of the readings of a fixed field, the one whose text is shortest; the earlier wins a tie.
std::shared_ptr<KPXProtocolBufferAbstractTransformer> fixedTransformerGuess(const KPXProtocolBufferField &field)
{
    const auto transformer = [&](const QString &type) {
        return KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(type, field.wireFormat());
    };
    const auto unsignedReading = transformer(KPXProtocolBufferFixedUIntType);
    const auto signedReading = transformer(KPXProtocolBufferFixedSIntType);
    const auto floatingReading = transformer(KPXProtocolBufferFixedFloatingType);
    const double floating = floatingReading->valueWithData(field.valueData()).toDouble();

    // The forced plus sign gives positive and negative readings equal length apart from their
    // digits. In 32 bits, 0x3F800000 reads as +1065353216 or as the float +1, so the float wins.
    // 0xFFFFFFFF reads as +4294967295 or -1, so the signed reading wins. The value 1 gives +1
    // twice, and the unsigned reading stays because it comes first.
    QList<std::pair<QString, std::shared_ptr<KPXProtocolBufferAbstractTransformer>>> candidates{
        {QString::asprintf("+%llu", unsignedReading->valueWithData(field.valueData()).toULongLong()), unsignedReading},
        {QString::asprintf("%+lld", signedReading->valueWithData(field.valueData()).toLongLong()), signedReading},
    };
    // The text for NaN is short and would beat a long integer, so such bytes are left to the
    // integer readings.
    if (!std::isnan(floating)) {
        candidates.append({QString::asprintf("%+e", floating), floatingReading});
        candidates.append({QString::asprintf("%+g", floating), floatingReading});
    }
    auto best = candidates.cbegin();
    for (auto candidate = candidates.cbegin(); candidate != candidates.cend(); ++candidate) {
        if (candidate->first.size() < best->first.size())
            best = candidate;
    }
    return best->second;
}

std::shared_ptr<KPXProtocolBufferAbstractTransformer>
lengthDelimitedTransformerGuess(const KPXProtocolBufferField &field, QVariant *guessedValue)
{
    // Text is tried before a nested message, so bytes that fit both are shown as text: 0x28 0x41
    // is field 5 with varint 65, but also the text "(A".
    if (looksLikeText(field.valueData()))
        return KPXProtocolBufferStringTransformer::valueTransformerForStringEncoding(KPXUTF8StringEncoding);
    // Past the nesting cap the bytes stay data, so crafted input cannot recurse without end.
    if (KPXProtocolBufferInterpretedFieldsTransformer::mayGuessNestedMessages()) {
        auto nested = KPXProtocolBufferInterpretedFieldsTransformer::interpretedFieldsTransformer();
        QVariant fields = nested->valueWithData(field.valueData());
        if (fields.isValid()) {
            if (guessedValue)
                *guessedValue = std::move(fields);
            // The very transformer that decoded the bytes is returned, because it holds what it
            // learned about the nested fields.
            return nested;
        }
    }
    return KPXProtocolBufferDataIdentityTransformer::dataIdentityTransformer();
}

} // namespace

std::shared_ptr<KPXInterpretation>
KPXInterpretation::interpretationWithLabel(const QString &label, quint64 fieldTag, KPXWireFormat wireFormat,
                                           std::shared_ptr<KPXProtocolBufferAbstractTransformer> valueTransformer)
{
    // Only a null label is refused; an empty one that is not null passes.
    if (label.isNull() || !valueTransformer)
        return nullptr;
    auto interpretation = std::make_shared<KPXInterpretation>();
    interpretation->m_fieldTag = fieldTag;
    interpretation->m_wireFormat = wireFormat;
    interpretation->m_fieldLabel = label;
    interpretation->m_valueTransformer = std::move(valueTransformer);
    return interpretation;
}

std::shared_ptr<KPXInterpretation>
KPXInterpretation::interpretationForField(const std::optional<KPXProtocolBufferField> &field, QVariant *guessedValue)
{
    if (!field)
        return nullptr;
    std::shared_ptr<KPXProtocolBufferAbstractTransformer> transformer;
    switch (field->wireFormat()) {
    case KPXWireFormatVarint:
        transformer = KPXProtocolBufferNumberTransformer::valueTransformerForNumberValueType(
            KPXProtocolBufferVarIntType, KPXWireFormatVarint);
        break;
    case KPXWireFormatFixed64:
    case KPXWireFormatFixed32:
        transformer = fixedTransformerGuess(*field);
        break;
    case KPXWireFormatLengthDelimited:
        transformer = lengthDelimitedTransformerGuess(*field, guessedValue);
        break;
    // Other wire formats, such as groups, get no interpretation, and callers must expect null.
    default:
        return nullptr;
    }
    return interpretationWithLabel(QString::number(field->fieldTag()), field->fieldTag(), field->wireFormat(),
                                   std::move(transformer));
}

std::shared_ptr<KPXInterpretation>
KPXInterpretation::interpretationWithPropertyListRepresentation(const QVariantMap &plist)
{
    // A fresh object has no tag yet, so the call below may set tag and wire format freely. It
    // still raises for a transformer archive that cannot be read, so callers with outside input
    // must catch that. A list without a wire format leaves the default, varint.
    auto interpretation = std::make_shared<KPXInterpretation>();
    interpretation->setPropertyListRepresentation(plist);
    if (!interpretation->m_fieldTag || interpretation->m_fieldLabel.isNull() || !interpretation->m_valueTransformer)
        return nullptr;
    return interpretation;
}

QStringList KPXInterpretation::basicFieldAttributeKeys()
{
    return {FieldTagKey, WireFormatKey, FieldLabelKey};
}

void KPXInterpretation::setFieldTag(quint64 fieldTag)
{
    m_fieldTag = fieldTag;
    m_observers.notify(FieldTagKey);
}

void KPXInterpretation::setWireFormat(KPXWireFormat wireFormat)
{
    m_wireFormat = wireFormat;
    m_observers.notify(WireFormatKey);
}

void KPXInterpretation::setFieldLabel(const QString &fieldLabel)
{
    m_fieldLabel = fieldLabel;
    m_observers.notify(FieldLabelKey);
}

void KPXInterpretation::setValueTransformer(std::shared_ptr<KPXProtocolBufferAbstractTransformer> valueTransformer)
{
    m_valueTransformer = std::move(valueTransformer);
    // Sent even when the same transformer is set again, and each listening field then decodes its
    // bytes anew.
    m_observers.notify(ValueTransformerKey);
}

QVariantMap KPXInterpretation::propertyListRepresentation() const
{
    // The wire format is stored as a qint64 because setPropertyListRepresentation asks for that
    // type. A missing tag or transformer leaves its key out.
    QVariantMap plist{{WireFormatKey, QVariant::fromValue(qint64(m_wireFormat))}, {FieldLabelKey, m_fieldLabel}};
    if (m_fieldTag)
        plist.insert(FieldTagKey, QVariant::fromValue(*m_fieldTag));
    if (m_valueTransformer)
        plist.insert(ArchivedValueTransformerKey, m_valueTransformer->archivedData());
    return plist;
}

void KPXInterpretation::setPropertyListRepresentation(const QVariantMap &plist)
{
    const auto tag = foundation::propertyListValue<quint64>(plist, FieldTagKey);
    const auto wireFormat = foundation::propertyListValue<qint64>(plist, WireFormatKey);
    // Once a tag is set, tag and wire format are fixed: equal or absent values pass, different
    // ones raise. Both checks come before any setter, so a refused list has changed nothing by
    // then.
    if (m_fieldTag) {
        if (tag && *tag != *m_fieldTag)
            raise(QStringLiteral("Property list representation contains different value for %1").arg(FieldTagKey));
        if (wireFormat && *wireFormat != m_wireFormat)
            raise(QStringLiteral("Property list representation contains different value for %1").arg(WireFormatKey));
    } else {
        if (tag)
            setFieldTag(*tag);
        if (wireFormat && *wireFormat != m_wireFormat)
            setWireFormat(KPXWireFormat(*wireFormat));
    }
    const auto label = foundation::propertyListValue<QString>(plist, FieldLabelKey);
    // Compared first, so that observers hear only of real changes.
    if (label && *label != m_fieldLabel)
        setFieldLabel(*label);

    const auto archived = foundation::propertyListValue<QByteArray>(plist, ArchivedValueTransformerKey);
    // Transformers are compared by their archived bytes. An equal archive keeps the present
    // object, which spares every field that uses it a new decode and keeps what others hold valid.
    if (archived && (!m_valueTransformer || *archived != m_valueTransformer->archivedData())) {
        auto transformer = KPXProtocolBufferAbstractTransformer::transformerWithArchivedData(*archived);
        if (!transformer)
            raise(QStringLiteral("Unable to unarchive value transformer from property list representation"));
        setValueTransformer(std::move(transformer));
    }
}

QString KPXInterpretation::sourceCodeRepresentation() const
{
    // All five texts go in with one arg call, so a label that contains "%1" is not itself filled
    // in by a later replacement.
    return QStringLiteral("[%1 interpretationWithLabel:@\"%2\" forFieldTag:@%3 wireFormat:%4 valueTransformer:\n%5]")
        .arg(QStringLiteral("KPXInterpretation"), m_fieldLabel, m_fieldTag ? QString::number(*m_fieldTag) : QString(),
             KPXWireFormatName(m_wireFormat),
             m_valueTransformer ? m_valueTransformer->sourceCodeRepresentation() : QStringLiteral("nil"));
}
