/*
 * Keeps a field's decoded value and its encoded bytes in step under a shared interpretation. A new
 * value is checked, stored and encoded, and only then announced. A parent watches its subfields,
 * so a changed raw field deep in a message makes each level above encode itself again. In the
 * other direction, a new transformer on the interpretation makes the field decode its bytes
 * afresh. Observers hold fields weakly, so fields must be owned by std::shared_ptr.
 */
#include "KPXInterpretedField.h"

#include "Exception.h"
#include "KPXProtocolBufferInterpretedFieldsTransformer.h"
#include "KPXProtocolBufferNumberTransformer.h"
#include "KeyValueCodingException.h"
#include "PropertyList.h"
#include "SystemLog.h"

#include <QtCore/QDebug>
#include <QtCore/QHashFunctions>
#include <QtCore/QScopeGuard>

namespace {

const QString InterpretationKey = QStringLiteral("interpretation");
const QString ValueDataKey = QStringLiteral("valueData");

bool isNil(const QVariant &value)
{
    // A QVariant can say nil in two ways: holding nothing at all, or holding a nullptr.
    return !value.isValid() || value.metaType() == QMetaType::fromType<std::nullptr_t>();
}

} // namespace

KPXInterpretedField::KPXInterpretedField(Passkey) {}

KPXInterpretedField::~KPXInterpretedField()
{
    // The interpretation is shared and may outlive this field, so the registration has to be taken
    // back.
    if (m_interpretation && m_interpretationObservation)
        m_interpretation->removeObserver(m_interpretationObservation);
    stopObservingSubfields();
}

std::shared_ptr<KPXInterpretedField>
KPXInterpretedField::fieldWithInterpretation(std::shared_ptr<KPXInterpretation> interpretation, const QVariant &value,
                                             const QByteArray &valueData)
{
    if (!interpretation || !interpretation->valueTransformer())
        return nullptr;
    const auto transformer = interpretation->valueTransformer();
    // A given value goes before bytes, and bytes before the transformer's empty value. When both
    // are given they are not compared, so the caller must pass bytes that encode that value.
    QVariant stored;
    if (value.isValid())
        stored = sanitizedValue(value, interpretation);
    else if (!valueData.isNull())
        stored = transformer->valueWithData(valueData);
    else
        stored = transformer->emptyValue();
    // Input that could not be read gives no field, whereas a transformer without an empty value
    // may still leave the field without one.
    if ((value.isValid() || !valueData.isNull()) && !stored.isValid())
        return nullptr;

    auto field = std::make_shared<KPXInterpretedField>(Passkey());
    field->m_interpretation = std::move(interpretation);
    field->m_backingValue = stored;
    // Given bytes are kept exactly as they came, not encoded again: a varint 1 written in two
    // bytes as 0x81 0x00 keeps both.
    field->updateRawFieldWithDataHint(valueData);
    // Observers are added only after make_shared has returned and the state is complete, since
    // weak_from_this is empty inside a constructor.
    field->observeInterpretation();
    field->observeSubfields();
    return field;
}

QVariant KPXInterpretedField::sanitizedValue(const QVariant &value,
                                             const std::shared_ptr<KPXInterpretation> &interpretation)
{
    const auto transformer = interpretation ? interpretation->valueTransformer() : nullptr;
    if (!transformer)
        return {};
    QVariant sanitized;
    // Asked before the byte array case, so a transformer whose own values are byte arrays keeps
    // them as they are instead of decoding them.
    if (transformer->isOfValueClass(value))
        sanitized = value;
    else if (value.metaType() == QMetaType::fromType<QByteArray>())
        sanitized = transformer->valueWithData(value.toByteArray());
    else
        return {};
    // Numbers go through their encoding and back, so the stored value is the one the bytes can
    // hold. In a 32-bit float field, for example, 0.1 becomes about 0.100000001.
    if (sanitized.isValid() && dynamic_cast<const KPXProtocolBufferNumberTransformer *>(transformer.get()))
        sanitized = transformer->valueWithData(transformer->dataWithValue(sanitized));
    return sanitized;
}

bool KPXInterpretedField::isArrayOfInterpretedFields(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<KPXInterpretedFieldList>())
        return false;
    const auto fields = value.value<KPXInterpretedFieldList>();
    // Only the first entry is looked at, so later entries may be null and loops over them must
    // check. An empty list answers false.
    return !fields.isEmpty() && fields.first();
}

QByteArray KPXInterpretedField::protocolBufferDataWithFields(const KPXInterpretedFieldList &fields)
{
    // Starts empty but not null: no fields make a valid empty message, while a null result means
    // that some field had no bytes.
    QByteArray data("");
    for (const auto &field : fields) {
        if (!field || !field->rawField())
            return {};
        data.append(field->rawField()->protocolBufferData());
    }
    return data;
}

std::optional<KPXInterpretedFieldList> KPXInterpretedField::interpretedFieldsWithData(const QByteArray &data)
{
    const QVariant fields =
        KPXProtocolBufferInterpretedFieldsTransformer::interpretedFieldsTransformer()->valueWithData(data);
    // Data that cannot be decoded gives nullopt, which is different from a list without fields.
    if (!fields.isValid())
        return std::nullopt;
    return fields.value<KPXInterpretedFieldList>();
}

void KPXInterpretedField::setValue(const QVariant &value)
{
    const auto transformer = m_interpretation->valueTransformer();
    const QVariant given = isNil(value) ? transformer->emptyValue() : value;
    const QVariant sanitized = given.isValid() ? sanitizedValue(given, m_interpretation) : QVariant();
    // Raised before anything is stored, so a refused value leaves the field and its observers
    // untouched.
    if (given.isValid() && !sanitized.isValid())
        throw foundation::Exception(
            foundation::InvalidArgumentException,
            QStringLiteral("Value %1 (of class %2) is inappropriate for interpreted field (expected value of class "
                           "%3, or raw QByteArray)")
                .arg(KPX::valueDescription(given), QString::fromLatin1(given.typeName()),
                     transformer->valueClassName()));

    // The old subfields are released before the value is replaced; a subfield found in both lists
    // would otherwise be registered twice and trigger two updates per change.
    stopObservingSubfields();
    m_backingValue = sanitized;
    observeSubfields();
    // Encoded before ValueKey is announced, so an observer of the value already finds matching
    // bytes. Parents hear of the raw field before that notice.
    updateRawFieldWithDataHint({});
    m_observers.notify(ValueKey);
    if (m_subfieldMutationDepth == 0)
        m_observers.notify(SubfieldsKey);
}

void KPXInterpretedField::updateRawFieldWithDataHint(const QByteArray &hint)
{
    // A null hint means encode the value now; a hint that is empty but not null is taken as a real
    // zero-length value.
    const QByteArray data = hint.isNull() ? m_interpretation->valueTransformer()->dataWithValue(m_backingValue) : hint;
    if (data.isNull()) {
        // A missing value simply has no bytes and is not logged; a value that is present but
        // cannot be encoded is.
        if (m_backingValue.isValid())
            foundation::logToSystem(
                QStringLiteral("Unable to encode field value as data: %1").arg(KPX::valueDescription(m_backingValue)));
        if (m_rawField) {
            m_rawField.reset();
            m_observers.notify(RawFieldKey);
        }
        return;
    }
    KPXProtocolBufferField rawField(m_interpretation->fieldTag().value_or(0), m_interpretation->wireFormat(), data);
    // Only real changes are announced, so an edit that changes nothing climbs no further.
    if (m_rawField == rawField)
        return;
    m_rawField = std::move(rawField);
    m_observers.notify(RawFieldKey);
}

std::optional<KPXInterpretedFieldList> KPXInterpretedField::immutableSubfieldsValue() const
{
    if (!isArrayOfInterpretedFields(m_backingValue))
        return std::nullopt;
    return m_backingValue.value<KPXInterpretedFieldList>();
}

KPXInterpretedFieldList KPXInterpretedField::subfieldsAtIndexes(const QList<qsizetype> &indexes) const
{
    const KPXInterpretedFieldList all = subfields();
    KPXInterpretedFieldList picked;
    // Indexes may come in any order and repeat, and the result follows them. One out of range
    // raises and nothing is returned.
    for (const qsizetype index : indexes) {
        if (index < 0 || index >= all.size())
            throw foundation::Exception(QStringLiteral("NSRangeException"),
                                        QStringLiteral("Index %1 beyond bounds [0 .. %2]").arg(index).arg(all.size()));
        picked.append(all.at(index));
    }
    return picked;
}

void KPXInterpretedField::insertObjectInSubfieldsAtIndex(std::shared_ptr<KPXInterpretedField> field, qsizetype index)
{
    KPXInterpretedFieldList fields = subfields();
    // The index may equal the size, which appends: with three subfields 0 to 3 are allowed here,
    // but only 0 to 2 when removing.
    if (index < 0 || index > fields.size())
        throw foundation::Exception(QStringLiteral("NSRangeException"),
                                    QStringLiteral("Index %1 beyond bounds [0 .. %2]").arg(index).arg(fields.size()));
    fields.insert(index, std::move(field));
    // The whole changed list goes through setValue, so encoding and subfield observers are renewed
    // with each edit.
    setSubfieldsCopy(fields);
}

void KPXInterpretedField::removeObjectFromSubfieldsAtIndex(qsizetype index)
{
    KPXInterpretedFieldList fields = subfields();
    if (index < 0 || index >= fields.size())
        throw foundation::Exception(QStringLiteral("NSRangeException"),
                                    QStringLiteral("Index %1 beyond bounds [0 .. %2]").arg(index).arg(fields.size()));
    fields.removeAt(index);
    setSubfieldsCopy(fields);
}

std::optional<KPXMutableOrderedView<std::shared_ptr<KPXInterpretedField>>> KPXInterpretedField::mutableSubfields()
{
    if (!immutableSubfieldsValue())
        return std::nullopt;
    // The view edits through these methods, so its changes reach the encoded bytes and the
    // observers like direct calls.
    return KPXMutableOrderedView<std::shared_ptr<KPXInterpretedField>>::ofOwner(
        shared_from_this(), &KPXInterpretedField::subfields, &KPXInterpretedField::insertObjectInSubfieldsAtIndex,
        &KPXInterpretedField::removeObjectFromSubfieldsAtIndex);
}

void KPXInterpretedField::setSubfieldsCopy(const KPXInterpretedFieldList &subfields)
{
    {
        // The change is announced once, as a change of the subfields, not again by setValue.
        ++m_subfieldMutationDepth;
        // The guard lowers the count even when setValue throws. It is a count and not a flag
        // because an observer may edit the subfields again while setValue is still notifying.
        const auto restore = qScopeGuard([this] { --m_subfieldMutationDepth; });
        setValue(QVariant::fromValue(subfields));
    }
    m_observers.notify(SubfieldsKey);
}

std::shared_ptr<KPXInterpretedField> KPXInterpretedField::copy() const
{
    // Decoding from the bytes gives the copy its own value instead of the same subfield objects;
    // the interpretation stays shared. Without a raw field the copy starts from the transformer's
    // empty value.
    return fieldWithInterpretation(m_interpretation, {}, m_rawField ? m_rawField->valueData() : QByteArray());
}

QVariantMap KPXInterpretedField::archive() const
{
    QVariantMap archive{{InterpretationKey, m_interpretation->propertyListRepresentation()}};
    // Only the bytes are stored, as fieldWithArchive can decode the value from them.
    if (m_rawField)
        archive.insert(ValueDataKey, m_rawField->valueData());
    return archive;
}

std::shared_ptr<KPXInterpretedField> KPXInterpretedField::fieldWithArchive(const QVariantMap &archive)
{
    const auto plist = foundation::propertyListValue<QVariantMap>(archive, InterpretationKey);
    if (!plist)
        return nullptr;
    std::shared_ptr<KPXInterpretation> interpretation;
    try {
        interpretation = KPXInterpretation::interpretationWithPropertyListRepresentation(*plist);
    } catch (const foundation::Exception &) {
        return nullptr; // archives are outside input
    }
    // A null interpretation is turned away in there, and absent bytes lead to the transformer's
    // empty value.
    return fieldWithInterpretation(
        interpretation, {}, foundation::propertyListValue<QByteArray>(archive, ValueDataKey).value_or(QByteArray()));
}

QString KPXInterpretedField::description() const
{
    const auto tag = m_interpretation->fieldTag();
    return QStringLiteral("<KPXInterpretedField fieldTag=%1 fieldLabel=%2 value=%3>")
        .arg(tag ? QString::number(*tag) : QStringLiteral("nil"), m_interpretation->fieldLabel(),
             KPX::valueDescription(m_backingValue));
}

void KPXInterpretedField::observeInterpretation()
{
    // The field owns the interpretation, which owns this action; a strong reference here would
    // close a cycle and keep both alive.
    m_interpretationObservation = m_interpretation->addObserver([weak = weak_from_this()](const QString &key) {
        const auto self = weak.lock();
        if (!self || key != KPXInterpretation::ValueTransformerKey)
            return;
        const auto transformer = self->m_interpretation->valueTransformer();
        // The kept bytes are read again with the new transformer. If it cannot read them the
        // result is invalid, which setValue treats as nil and replaces with the empty value.
        self->setValue(self->m_rawField && transformer ? transformer->valueWithData(self->m_rawField->valueData())
                                                       : QVariant());
    });
}

void KPXInterpretedField::observeSubfields()
{
    for (const auto &subfield : subfields()) {
        if (!subfield)
            continue;
        const auto token = subfield->addObserver([weak = weak_from_this()](const QString &key) {
            const auto self = weak.lock();
            // The stored list still holds the same subfield objects, so encoding it again picks up
            // the new bytes. If this field's own raw field changes, its notice moves the update
            // one level further up.
            if (self && key == RawFieldKey)
                self->updateRawFieldWithDataHint({});
        });
        m_subfieldObservations.append({subfield, token});
    }
}

void KPXInterpretedField::stopObservingSubfields()
{
    for (const auto &[weakSubfield, token] : std::as_const(m_subfieldObservations)) {
        // A subfield that is already gone took its observer list with it, so there is nothing to
        // remove.
        if (const auto subfield = weakSubfield.lock())
            subfield->removeObserver(token);
    }
    m_subfieldObservations.clear();
}

size_t qHash(const KPXInterpretedField &field, size_t seed)
{
    // The hash follows the raw field, so a field must not be edited while it is a key in a hash.
    // The interpretation counts by identity.
    return (field.rawField() ? qHash(*field.rawField(), seed) : seed) ^ qHash(field.interpretation().get(), seed);
}

namespace KPX {

QString valueDescription(const QVariant &value)
{
    // Subfields describe themselves through description(), which comes back here for their values,
    // so nested messages are written out at every depth.
    if (KPXInterpretedField::isArrayOfInterpretedFields(value)) {
        QStringList fields;
        for (const auto &field : value.value<KPXInterpretedFieldList>())
            fields.append(field ? field->description() : QStringLiteral("nil"));
        return QStringLiteral("(%1)").arg(fields.join(u", "));
    }
    if (value.canConvert<QString>())
        return value.toString();
    QString text;
    // The temporary QDebug is destroyed at the end of this statement, so the text is complete
    // before it is returned.
    QDebug(&text).noquote() << value;
    return text;
}

} // namespace KPX
