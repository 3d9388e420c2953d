/*
 * Loads images by name into a process-wide cache and derives size, resolution and a tiling brush
 * from each. A lookup gets the image from the installed provider or, without one, from the
 * resource file, whose bytes are also scanned for a PNG resolution. The cache lock guards the map
 * and the provider; each holder's own lock guards its scale and brush, which can change after
 * construction.
 */
#include "TWImageHolder.h"

#include "TWImageHelpers.h"
#include "TWImageResourcePath.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QtEndian>
#include <QtGui/QBrush>

#include <cmath>

namespace {

struct Cache {
    QMutex lock;
    QHash<QString, std::shared_ptr<TWImageHolder>> holders; // null: known to be missing
    TWImageHolder::ImageProvider provider;
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

constexpr double DefaultDPI = 72.0;
constexpr double MetresPerInch = 0.0254;

// The resolution a PNG states in its pHYs chunk (pixels per metre), which Qt's reader does not tell apart from its
// own default. Zero for none, or for a chunk that states only the aspect ratio.
void readPNGResolution(const QByteArray &data, QVariantMap &properties)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!data.startsWith(signature))
        return;
    qsizetype offset = signature.size();
    // A chunk is a 4-byte big-endian length, a 4-byte type, the body and a 4-byte CRC; length and
    // type must be present to go on.
    while (offset + 8 <= data.size()) {
        const quint32 length = qFromBigEndian<quint32>(data.constData() + offset);
        const QByteArray type = data.mid(offset + 4, 4);
        // The loop condition keeps this subtraction from going negative, so the body is known to
        // lie inside the data before it is read. PNG puts pHYs before IDAT, so the search can end
        // there.
        if (type == "IDAT" || type == "IEND" || length > quint32(data.size() - offset - 8))
            return;
        if (type == "pHYs" && length == 9) {
            const char *body = data.constData() + offset + 8;
            const quint32 x = qFromBigEndian<quint32>(body);
            const quint32 y = qFromBigEndian<quint32>(body + 4);
            // Unit 1 means per metre: 11811 pixels per metre times 0.0254 gives about 300 dpi.
            if (body[8] == 1) {
                properties.insert(TWImageHolder::DPIWidthKey, double(x) * MetresPerInch);
                properties.insert(TWImageHolder::DPIHeightKey, double(y) * MetresPerInch);
            }
            return;
        }
        // An IHDR with a 13-byte body at offset 8 puts the next chunk at 8 + 12 + 13 = 33.
        offset += 12 + qsizetype(length);
    }
}

std::shared_ptr<TWImageHolder> holderFromResources(const QString &name)
{
    const QString path = TWImageResourcePath(name);
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray data = file.readAll();
    graphics::ImageRef image = TWCreateCGImageFromData(data);
    if (!image)
        return nullptr;
    QVariantMap properties{{TWImageHolder::PixelWidthKey, image->width()},
                           {TWImageHolder::PixelHeightKey, image->height()}};
    readPNGResolution(data, properties);
    return std::make_shared<TWImageHolder>(name, std::move(image), properties);
}

double resolutionOrDefault(const QVariant &value)
{
    // Missing, zero, negative and NaN values all fail the comparison and become 72, so
    // imageSizeInInches never divides by zero.
    const double dpi = value.toDouble();
    return dpi > 0 ? dpi : DefaultDPI;
}

} // namespace

TWImageHolder::TWImageHolder(QString imageName, graphics::ImageRef image, QVariantMap properties)
    : m_imageName(std::move(imageName)), m_image(std::move(image)), m_imageProperties(std::move(properties))
{
    if (m_image) {
        // A size passed in wins over the image's own, so imageSize can differ from the bitmap's
        // pixels.
        m_imageProperties.insert(PixelWidthKey, m_imageProperties.value(PixelWidthKey, m_image->width()));
        m_imageProperties.insert(PixelHeightKey, m_imageProperties.value(PixelHeightKey, m_image->height()));
    }
    m_imageSize =
        QSizeF(m_imageProperties.value(PixelWidthKey).toDouble(), m_imageProperties.value(PixelHeightKey).toDouble());
    m_imageDPI = QSizeF(resolutionOrDefault(m_imageProperties.value(DPIWidthKey)),
                        resolutionOrDefault(m_imageProperties.value(DPIHeightKey)));
}

TWImageHolder::~TWImageHolder() = default;

std::shared_ptr<TWImageHolder> TWImageHolder::imageHolderForImageName(const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    Cache &shared = cache();
    // One lock over lookup and decoding, so a name asked for on several threads is decoded once.
    QMutexLocker locker(&shared.lock);
    const auto found = shared.holders.constFind(name);
    if (found != shared.holders.cend())
        return *found;
    std::shared_ptr<TWImageHolder> holder;
    if (shared.provider) {
        // The provider runs with the cache locked and must not look up a holder itself: QMutex is
        // not recursive by default.
        if (graphics::ImageRef image = shared.provider(name))
            holder = std::make_shared<TWImageHolder>(name, std::move(image));
    } else {
        holder = holderFromResources(name);
    }
    shared.holders.insert(name, holder);
    return holder;
}

QSizeF TWImageHolder::imageSizeInInches() const
{
    return QSizeF(m_imageSize.width() / m_imageDPI.width(), m_imageSize.height() / m_imageDPI.height());
}

QBrush TWImageHolder::CGColorFromPatternedImage() const
{
    std::lock_guard locker(m_patternLock);
    if (m_pattern)
        return *m_pattern;
    // nearbyint rounds halves to even, as the tile size must.
    const int width = int(std::nearbyint(m_imageSize.width() * m_patternedImageScale));
    // At scale 0.5, 5 pixels give 2.5 and round to 2, while 7 give 3.5 and round to 4.
    const int height = int(std::nearbyint(m_imageSize.height() * m_patternedImageScale));
    QImage tile;
    if (m_image && width > 0 && height > 0)
        tile = m_image->qImage().scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // An empty brush is kept too, so a missing image or zero-sized tile is not tried again until
    // the scale changes.
    m_pattern = std::make_unique<QBrush>(tile.isNull() ? QBrush() : QBrush(tile));
    return *m_pattern;
}

double TWImageHolder::patternedImageScale() const
{
    std::lock_guard locker(m_patternLock);
    return m_patternedImageScale;
}

void TWImageHolder::setPatternedImageScale(double scale)
{
    std::lock_guard locker(m_patternLock);
    if (scale == m_patternedImageScale)
        return;
    m_patternedImageScale = scale;
    // Brushes already returned are copies and keep the old scale.
    m_pattern.reset();
}

void TWImageHolder::setImageProviderForTesting(ImageProvider provider)
{
    Cache &shared = cache();
    QMutexLocker locker(&shared.lock);
    shared.provider = std::move(provider);
    // Holders still in use elsewhere survive through their shared pointers; later lookups make new
    // ones.
    shared.holders.clear();
}
