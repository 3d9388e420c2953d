/*
 * Turns image file bytes into a QImage and writes a QImage as a file of the type named by a
 * uniform type identifier. That identifier steers encoding only, and it is also the one setting
 * that is persisted. Failed decoding gives an invalid QVariant and failed encoding gives null
 * bytes, with a log entry when the image or the writer is at fault.
 */
#include "KPXProtocolBufferImageTransformer.h"

#include "PropertyList.h"
#include "SystemLog.h"
#include "UniformType.h"

#include <QtCore/QBuffer>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

namespace {

const QString ImageUTIKey = QStringLiteral("imageUTI");

} // namespace

std::shared_ptr<KPXProtocolBufferImageTransformer>
KPXProtocolBufferImageTransformer::valueTransformerForImageType(const QString &imageUTI)
{
    if (!foundation::UniformType::fromIdentifier(imageUTI).conformsTo(foundation::kUTTypeImage))
        return nullptr;
    return cachedTransformer<KPXProtocolBufferImageTransformer>({{ImageUTIKey, imageUTI}});
}

QVariant KPXProtocolBufferImageTransformer::valueWithData(const QByteArray &data) const
{
    // No format is passed, so Qt works it out from the bytes, and a file of another type than
    // m_imageUTI still decodes.
    const QImage image = QImage::fromData(data);
    return image.isNull() ? QVariant() : QVariant(image);
}

QByteArray KPXProtocolBufferImageTransformer::dataWithValue(const QVariant &value) const
{
    if (!isOfValueClass(value))
        return {};
    const QImage image = value.value<QImage>();
    if (image.isNull()) {
        foundation::logToSystem(QStringLiteral("Sorry, I couldn't get a bitmap from the image %1").arg(m_imageUTI));
        return {};
    }
    const QByteArray format = foundation::UniformType::fromIdentifier(m_imageUTI).imageFormat();
    // The buffer writes into this array, so the array is declared first and outlives it.
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // The checks run from left to right: nothing is written unless the type maps to a format name
    // that Qt can write. A failed write drops whatever already reached the array.
    if (format.isEmpty() || !writer.canWrite() || !writer.write(image)) {
        foundation::logToSystem(QStringLiteral("Unable to create an image writer for type %1").arg(m_imageUTI));
        return {};
    }
    return data;
}

QString KPXProtocolBufferImageTransformer::sourceCodeRepresentation() const
{
    return QStringLiteral("[%1 valueTransformerForImageType:@\"%2\"]").arg(ClassName, m_imageUTI);
}

bool KPXProtocolBufferImageTransformer::isOfValueClass(const QVariant &value) const
{
    return value.metaType() == QMetaType::fromType<QImage>();
}

QStringList KPXProtocolBufferImageTransformer::persistedKeys() const
{
    return {ImageUTIKey};
}

QVariant KPXProtocolBufferImageTransformer::valueForPersistedKey(const QString &key) const
{
    return key == ImageUTIKey ? QVariant(m_imageUTI) : QVariant();
}

void KPXProtocolBufferImageTransformer::setValueForPersistedKey(const QVariant &value, const QString &key)
{
    // A value that is not a string clears the type. The image-type check in
    // valueTransformerForImageType is not repeated here.
    if (key == ImageUTIKey)
        m_imageUTI = foundation::propertyListValue<QString>(value).value_or(QString());
}
