/*
 * Fits raw bytes into the common transformer interface: decoding wraps them in a QVariant as they
 * are, while encoding checks the type first.
 */
#pragma once

#include "KPXProtocolBufferAbstractTransformer.h"

// Plain bytes: the value is the field's bytes unchanged. Main thread only.
class KPXProtocolBufferDataIdentityTransformer : public KPXProtocolBufferAbstractTransformer {
public:
    static inline const QString ClassName = QStringLiteral("KPXProtocolBufferDataIdentityTransformer");

    static std::shared_ptr<KPXProtocolBufferDataIdentityTransformer> dataIdentityTransformer();

    QVariant valueWithData(const QByteArray &data) const override { return data; }
    QByteArray dataWithValue(const QVariant &value) const override;
    QString sourceCodeRepresentation() const override;

    QString className() const override { return ClassName; }
    bool isOfValueClass(const QVariant &value) const override;
    QString valueClassName() const override { return QStringLiteral("QByteArray"); }
    // Built from a literal so that it is empty but not null, matching what dataWithValue returns
    // for empty bytes.
    QVariant emptyValue() const override { return QByteArray(""); }
};
