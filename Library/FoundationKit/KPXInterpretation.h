#pragma once

#include "KPXProtobufObserverList.h"
#include "KPXProtocolBufferAbstractTransformer.h"
#include "KPXProtocolBufferField.h"

#include <memory>
#include <optional>

// What the fields of one tag mean: a label and the value transformer for their bytes. The interpreted-fields
// transformer that learned it holds it; interpreted fields share it. Equal only to itself. Observers hear of
// changes to the basic keys and to "valueTransformer". Main thread only.
class KPXInterpretation {
public:
    static inline const QString FieldTagKey = QStringLiteral("fieldTag");
    static inline const QString WireFormatKey = QStringLiteral("wireFormat");
    static inline const QString FieldLabelKey = QStringLiteral("fieldLabel");
    static inline const QString ValueTransformerKey = QStringLiteral("valueTransformer");

    // Nothing unless a label and a transformer are given.
    static std::shared_ptr<KPXInterpretation>
    interpretationWithLabel(const QString &label, quint64 fieldTag, KPXWireFormat wireFormat,
                            std::shared_ptr<KPXProtocolBufferAbstractTransformer> valueTransformer);
    // A guess from the field's bytes: its tag as label, and a transformer that reads the bytes plausibly. When the
    // guess had to decode a nested message to decide, `guessedValue` receives those fields, so callers need not
    // decode them again.
    static std::shared_ptr<KPXInterpretation> interpretationForField(const std::optional<KPXProtocolBufferField> &field,
                                                                     QVariant *guessedValue = nullptr);
    // An interpretation read back from propertyListRepresentation; nothing when it lacks a label or transformer.
    static std::shared_ptr<KPXInterpretation> interpretationWithPropertyListRepresentation(const QVariantMap &plist);

    static QStringList basicFieldAttributeKeys();

    std::optional<quint64> fieldTag() const { return m_fieldTag; }
    void setFieldTag(quint64 fieldTag);
    KPXWireFormat wireFormat() const { return m_wireFormat; }
    void setWireFormat(KPXWireFormat wireFormat);
    QString fieldLabel() const { return m_fieldLabel; }
    void setFieldLabel(const QString &fieldLabel);
    std::shared_ptr<KPXProtocolBufferAbstractTransformer> valueTransformer() const { return m_valueTransformer; }
    void setValueTransformer(std::shared_ptr<KPXProtocolBufferAbstractTransformer> valueTransformer);

    // The basic keys and "archivedValueTransformer" (the transformer's archive as bytes).
    QVariantMap propertyListRepresentation() const;
    // Raises NSInvalidArgumentException when the dictionary changes a tag or wire format already set, or holds
    // no transformer archive where it changes the transformer.
    void setPropertyListRepresentation(const QVariantMap &plist);

    QString sourceCodeRepresentation() const;

    KPX::ObserverList::Token addObserver(KPX::ObserverList::Action action)
    {
        return m_observers.add(std::move(action));
    }
    void removeObserver(KPX::ObserverList::Token token) { m_observers.remove(token); }

private:
    std::optional<quint64> m_fieldTag;
    KPXWireFormat m_wireFormat = KPXWireFormatVarint;
    QString m_fieldLabel;
    std::shared_ptr<KPXProtocolBufferAbstractTransformer> m_valueTransformer;
    KPX::ObserverList m_observers;
};
