#pragma once

#include "KPXInterpretation.h"
#include "KPXMutableOrderedView.h"
#include "KPXProtobufObserverList.h"
#include "KPXProtocolBufferField.h"

#include <QtCore/QList>
#include <QtCore/QMetaType>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class KPXInterpretedField;
using KPXInterpretedFieldList = QList<std::shared_ptr<KPXInterpretedField>>;
Q_DECLARE_METATYPE(KPXInterpretedFieldList)

// A raw field with its interpretation and decoded value. The value can be edited and the raw bytes follow every
// edit; a nested message's value is its list of subfields, and a change to any of them rebuilds the raw bytes of
// every enclosing field. Observers hear "rawField", "value" and "subfields" after each change. Main thread only.
class KPXInterpretedField : public std::enable_shared_from_this<KPXInterpretedField> {
    struct Passkey {};

public:
    static inline const QString RawFieldKey = QStringLiteral("rawField");
    static inline const QString ValueKey = QStringLiteral("value");
    static inline const QString SubfieldsKey = QStringLiteral("subfields");

    explicit KPXInterpretedField(Passkey);
    ~KPXInterpretedField();

    // A field of the interpretation holding the value (an invalid QVariant for none) or, without one, the decoding
    // of the value bytes (null for none), or else the empty value. Nothing when what was given yields no value.
    static std::shared_ptr<KPXInterpretedField>
    fieldWithInterpretation(std::shared_ptr<KPXInterpretation> interpretation, const QVariant &value = {},
                            const QByteArray &valueData = {});

    // The value a field of that interpretation would hold for `value`: the value itself when of the value class,
    // the decoding of raw bytes, else nil. Numbers make one trip over the wire, so they hold what the wire carries.
    static QVariant sanitizedValue(const QVariant &value, const std::shared_ptr<KPXInterpretation> &interpretation);
    static bool isArrayOfInterpretedFields(const QVariant &value);
    // The fields' encodings one after another; null when any field has no raw field.
    static QByteArray protocolBufferDataWithFields(const KPXInterpretedFieldList &fields);
    // The message's fields, read by a new interpreted-fields transformer; nothing for malformed bytes.
    static std::optional<KPXInterpretedFieldList> interpretedFieldsWithData(const QByteArray &data);

    const std::optional<KPXProtocolBufferField> &rawField() const { return m_rawField; }
    const std::shared_ptr<KPXInterpretation> &interpretation() const { return m_interpretation; }
    QVariant backingValue() const { return m_backingValue; }
    QVariant value() const { return m_backingValue; }
    // nil or a null QVariant stand for the empty value. Raises NSInvalidArgumentException for a value the
    // interpretation cannot hold.
    void setValue(const QVariant &value);
    // Rebuilds the raw field from the hint bytes, or else from the value's encoding.
    void updateRawFieldWithDataHint(const QByteArray &hint);

    // The subfields when the value is a non-empty list of fields, else nothing.
    std::optional<KPXInterpretedFieldList> immutableSubfieldsValue() const;
    KPXInterpretedFieldList subfields() const { return immutableSubfieldsValue().value_or(KPXInterpretedFieldList()); }
    qsizetype countOfSubfields() const { return subfields().size(); }
    KPXInterpretedFieldList subfieldsAtIndexes(const QList<qsizetype> &indexes) const;
    void insertObjectInSubfieldsAtIndex(std::shared_ptr<KPXInterpretedField> field, qsizetype index);
    void removeObjectFromSubfieldsAtIndex(qsizetype index);
    // Nothing when the field has no subfields.
    std::optional<KPXMutableOrderedView<std::shared_ptr<KPXInterpretedField>>> mutableSubfields();

    // A new field of the same interpretation from the raw field's value bytes.
    std::shared_ptr<KPXInterpretedField> copy() const;
    // {"interpretation": its property list, "valueData": the raw field's value bytes}, and back.
    QVariantMap archive() const;
    static std::shared_ptr<KPXInterpretedField> fieldWithArchive(const QVariantMap &archive);

    QString description() const;

    KPX::ObserverList::Token addObserver(KPX::ObserverList::Action action)
    {
        return m_observers.add(std::move(action));
    }
    void removeObserver(KPX::ObserverList::Token token) { m_observers.remove(token); }

    // The same raw field and the same interpretation.
    friend bool operator==(const KPXInterpretedField &a, const KPXInterpretedField &b)
    {
        return a.m_rawField == b.m_rawField && a.m_interpretation == b.m_interpretation;
    }

private:
    void observeInterpretation();
    void observeSubfields();
    void stopObservingSubfields();
    void setSubfieldsCopy(const KPXInterpretedFieldList &subfields);

    std::optional<KPXProtocolBufferField> m_rawField;
    std::shared_ptr<KPXInterpretation> m_interpretation;
    QVariant m_backingValue;
    KPX::ObserverList::Token m_interpretationObservation = 0;
    QList<std::pair<std::weak_ptr<KPXInterpretedField>, KPX::ObserverList::Token>> m_subfieldObservations;
    unsigned m_subfieldMutationDepth = 0;
    KPX::ObserverList m_observers;
};

size_t qHash(const KPXInterpretedField &field, size_t seed = 0);

namespace KPX {

// A value as messages and descriptions show it: plain text for what converts to text, field lists by their fields.
QString valueDescription(const QVariant &value);

} // namespace KPX
