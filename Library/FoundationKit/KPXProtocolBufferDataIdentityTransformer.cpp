/*
 * Checks that a value really is a QByteArray before handing its bytes back, and keeps a null
 * result for refused values only.
 */
#include "KPXProtocolBufferDataIdentityTransformer.h"

std::shared_ptr<KPXProtocolBufferDataIdentityTransformer>
KPXProtocolBufferDataIdentityTransformer::dataIdentityTransformer()
{
    return cachedTransformer<KPXProtocolBufferDataIdentityTransformer>({});
}

QByteArray KPXProtocolBufferDataIdentityTransformer::dataWithValue(const QVariant &value) const
{
    // The stored type must match exactly; a QString is refused even though toByteArray would
    // convert it.
    if (!isOfValueClass(value))
        return {};
    const QByteArray data = value.toByteArray();
    return data.isNull() ? QByteArray("") : data; // empty bytes are a value, not nil
}

QString KPXProtocolBufferDataIdentityTransformer::sourceCodeRepresentation() const
{
    return QStringLiteral("[%1 dataIdentityTransformer]").arg(ClassName);
}

bool KPXProtocolBufferDataIdentityTransformer::isOfValueClass(const QVariant &value) const
{
    return value.metaType() == QMetaType::fromType<QByteArray>();
}
