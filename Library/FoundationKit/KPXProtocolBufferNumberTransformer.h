#pragma once

#include "KPXProtocolBufferAbstractTransformer.h"
#include "KPXProtocolBufferField.h"

// The scalar number types a field's bytes can hold, by the names numberValueType takes.
inline const QString KPXProtocolBufferVarIntType = QStringLiteral("int32/int64");
inline const QString KPXProtocolBufferVarUIntType = QStringLiteral("uint32/uint64");
inline const QString KPXProtocolBufferVarSIntType = QStringLiteral("sint32/sint64");
inline const QString KPXProtocolBufferFixedUIntType = QStringLiteral("fixed32/fixed64");
inline const QString KPXProtocolBufferFixedSIntType = QStringLiteral("sfixed32/sfixed64");
inline const QString KPXProtocolBufferFixedFloatingType = QStringLiteral("float/double");

// A number of one scalar type carried in a varint, fixed64 or fixed32 field. Values are qint64, quint64, float or
// double QVariants; any numeric QVariant is taken. Main thread only.
class KPXProtocolBufferNumberTransformer : public KPXProtocolBufferAbstractTransformer {
public:
    static inline const QString ClassName = QStringLiteral("KPXProtocolBufferNumberTransformer");

    static std::shared_ptr<KPXProtocolBufferNumberTransformer>
    valueTransformerForNumberValueType(const QString &numberValueType, KPXWireFormat wireFormat);
    // 4 bytes as fixed32 and 8 as fixed64 of that type; nil for any other length.
    static QVariant numberWithData(const QByteArray &data, const QString &numberValueType);

    // Empty when the transformer has no (known) type.
    QString numberValueType() const { return m_numberValueType; }
    void setNumberValueType(const QString &numberValueType);
    KPXWireFormat wireFormat() const { return m_wireFormat; }
    void setWireFormat(KPXWireFormat wireFormat) { m_wireFormat = wireFormat; }

    QVariant valueWithData(const QByteArray &data) const override;
    QByteArray dataWithValue(const QVariant &value) const override;
    QString sourceCodeRepresentation() const override;

    QString className() const override { return ClassName; }
    bool isOfValueClass(const QVariant &value) const override;
    QString valueClassName() const override { return QStringLiteral("number"); }
    QVariant emptyValue() const override { return QVariant::fromValue(qint64(0)); }
    QStringList persistedKeys() const override;
    QVariant valueForPersistedKey(const QString &key) const override;
    void setValueForPersistedKey(const QVariant &value, const QString &key) override;

private:
    QString m_numberValueType;
    KPXWireFormat m_wireFormat = KPXWireFormatVarint;
};
