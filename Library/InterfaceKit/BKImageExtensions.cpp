/*
 * Encodes images as PNG in memory, with or without a stated resolution, and writes them to files.
 * The shorter overloads and writePNGToFile() all end in the three-argument pngDataWithDPI(), which
 * removes the resolution chunk after encoding when none was asked for.
 */
#include "BKImageExtensions.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QtEndian>
#include <QtGui/QColorSpace>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>

#include <cmath>

namespace BK {

namespace {

constexpr double MetresPerInch = 0.0254;

// Qt's writer states a resolution for every image (its own default when none was set), so a file meant to state
// none loses its pHYs chunk afterwards.
QByteArray withoutResolutionChunk(const QByteArray &png)
{
    constexpr qsizetype signatureLength = 8;
    QByteArray result = png.left(signatureLength);
    qsizetype offset = signatureLength;
    while (offset + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte checksum: pHYs with 9
        // data bytes takes 21.
        const qsizetype chunkSize = 12 + qsizetype(length);
        // A length running past the end means the chunks cannot be followed, so the input is
        // returned unchanged.
        if (chunkSize > png.size() - offset)
            return png;
        if (png.mid(offset + 4, 4) != "pHYs")
            result.append(png.constData() + offset, chunkSize);
        offset += chunkSize;
    }
    return result;
}

} // namespace

QByteArray pngDataWithDPI(const QImage &image, double dotsPerInch, bool excludingColorSyncProfile)
{
    if (image.isNull() || image.size().isEmpty())
        return {};
    // The copy shares pixels until a setter detaches it, so the caller's image keeps its own
    // settings.
    QImage bitmap = image;
    if (excludingColorSyncProfile)
        bitmap.setColorSpace(QColorSpace());
    if (dotsPerInch > 0) {
        // PNG counts dots per metre: 300 / 0.0254 rounds to 11811.
        const int dotsPerMetre = int(std::lround(dotsPerInch / MetresPerInch));
        bitmap.setDotsPerMeterX(dotsPerMetre);
        bitmap.setDotsPerMeterY(dotsPerMetre);
    }
    QByteArray data("");
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(bitmap))
        return QByteArray("");
    buffer.close();
    return dotsPerInch > 0 ? data : withoutResolutionChunk(data);
}

QByteArray pngDataWithDPI(const QImage &image, double dotsPerInch)
{
    return pngDataWithDPI(image, dotsPerInch, false);
}

QByteArray pngData(const QImage &image)
{
    return pngDataWithDPI(image, 0);
}

bool writePNGToFile(const QImage &image, const QString &path)
{
    const QByteArray data = pngData(image);
    if (data.isNull())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write or a failed flush counts as failure.
    return file.write(data) == data.size() && file.flush();
}

} // namespace BK
