#pragma once

#include "KPXProtocolBufferAbstractTransformer.h"

// An image file of one type (a uniform type identifier conforming to public.image). Any format Qt reads decodes;
// values encode as a one-image file of the transformer's type. Values are QImages. Main thread only.
class KPXProtocolBufferImageTransformer : public KPXProtocolBufferAbstractTransformer {
public:
    static inline const QString ClassName = QStringLiteral("KPXProtocolBufferImageTransformer");

    // Nothing unless the type is an image type.
    static std::shared_ptr<KPXProtocolBufferImageTransformer> valueTransformerForImageType(const QString &imageUTI);

    QString imageUTI() const { return m_imageUTI; }
    void setImageUTI(const QString &imageUTI) { m_imageUTI = imageUTI; }

    QVariant valueWithData(const QByteArray &data) const override;
    QByteArray dataWithValue(const QVariant &value) const override;
    QString sourceCodeRepresentation() const override;

    QString className() const override { return ClassName; }
    bool isOfValueClass(const QVariant &value) const override;
    QString valueClassName() const override { return QStringLiteral("QImage"); }
    QStringList persistedKeys() const override;
    QVariant valueForPersistedKey(const QString &key) const override;
    void setValueForPersistedKey(const QVariant &value, const QString &key) override;

private:
    QString m_imageUTI;
};
