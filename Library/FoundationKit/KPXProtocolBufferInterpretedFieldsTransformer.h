#pragma once

#include "KPXInterpretation.h"
#include "KPXInterpretedField.h"
#include "KPXProtocolBufferAbstractTransformer.h"

#include <QtCore/QMap>

// A whole message: its bytes become the list of interpreted fields and back. It learns an interpretation for each
// new tag it meets, so later messages reuse the labels of earlier ones. Not shared through the cache: each holds
// its own interpretations. Main thread only.
class KPXProtocolBufferInterpretedFieldsTransformer : public KPXProtocolBufferAbstractTransformer {
public:
    static inline const QString ClassName = QStringLiteral("KPXProtocolBufferInterpretedFieldsTransformer");
    static inline const QString InterpretationsByTagKey = QStringLiteral("interpretationsByTag");
    // Messages nested deeper than this are not guessed as messages; their bytes stay data.
    static constexpr int MaximumGuessedNestingDepth = 100;

    static std::shared_ptr<KPXProtocolBufferInterpretedFieldsTransformer> interpretedFieldsTransformer();
    // A later interpretation of the same tag replaces an earlier one.
    static std::shared_ptr<KPXProtocolBufferInterpretedFieldsTransformer>
    valueTransformerWithInterpretations(const QList<std::shared_ptr<KPXInterpretation>> &interpretations);
    // False while decoding is already nested as deep as guessing may go.
    static bool mayGuessNestedMessages();

    QMap<quint64, std::shared_ptr<KPXInterpretation>> interpretationsByTag() const { return m_interpretationsByTag; }
    void setInterpretationsByTag(const QMap<quint64, std::shared_ptr<KPXInterpretation>> &interpretationsByTag)
    {
        m_interpretationsByTag = interpretationsByTag;
    }
    // The only interpretation with that label; nothing when there is none or more than one.
    std::shared_ptr<KPXInterpretation> interpretationForFieldLabel(const QString &label) const;

    // A KPXInterpretedFieldList in wire order; nil for malformed bytes, or a tag seen with two wire formats.
    QVariant valueWithData(const QByteArray &data) const override;
    QByteArray dataWithValue(const QVariant &value) const override;
    QString sourceCodeRepresentation() const override;

    QString className() const override { return ClassName; }
    bool isOfValueClass(const QVariant &value) const override;
    QString valueClassName() const override { return QStringLiteral("KPXInterpretedFieldList"); }
    QVariant emptyValue() const override { return QVariant::fromValue(KPXInterpretedFieldList()); }
    QStringList persistedKeys() const override { return {InterpretationsByTagKey}; }
    QVariant valueForPersistedKey(const QString &key) const override;
    void setValueForPersistedKey(const QVariant &value, const QString &key) override;

private:
    // Grows while decoding, which the const transformation interface does; the toolkit runs on one thread.
    mutable QMap<quint64, std::shared_ptr<KPXInterpretation>> m_interpretationsByTag;
};
