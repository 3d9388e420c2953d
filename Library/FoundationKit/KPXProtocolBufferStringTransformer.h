#pragma once

#include "KPXProtocolBufferAbstractTransformer.h"

// Platform string-encoding codes the string transformer knows.
inline constexpr quint64 KPXASCIIStringEncoding = 1;
inline constexpr quint64 KPXUTF8StringEncoding = 4;
inline constexpr quint64 KPXISOLatin1StringEncoding = 5;

// Text in one string encoding. Bytes not valid in the encoding, and text it cannot carry, give nil; so does an
// encoding code it does not know. Main thread only.
class KPXProtocolBufferStringTransformer : public KPXProtocolBufferAbstractTransformer {
public:
    static inline const QString ClassName = QStringLiteral("KPXProtocolBufferStringTransformer");

    static std::shared_ptr<KPXProtocolBufferStringTransformer>
    valueTransformerForStringEncoding(quint64 stringEncoding);

    quint64 stringEncoding() const { return m_stringEncoding; }
    void setStringEncoding(quint64 stringEncoding) { m_stringEncoding = stringEncoding; }

    QVariant valueWithData(const QByteArray &data) const override;
    QByteArray dataWithValue(const QVariant &value) const override;
    QString sourceCodeRepresentation() const override;

    QString className() const override { return ClassName; }
    bool isOfValueClass(const QVariant &value) const override;
    QString valueClassName() const override { return QStringLiteral("QString"); }
    QVariant emptyValue() const override { return QString(""); }
    QStringList persistedKeys() const override;
    QVariant valueForPersistedKey(const QString &key) const override;
    void setValueForPersistedKey(const QVariant &value, const QString &key) override;

private:
    quint64 m_stringEncoding = KPXUTF8StringEncoding;
};
