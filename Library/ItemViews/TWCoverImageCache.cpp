/*
 * Answers paint-time requests for a medium's cover from a cost-limited QCache, and on a miss hands
 * the tiny image data to a worker that decodes and scales it. The result comes back to the main
 * thread through deliver, which stores it and emits coverImageReady so that the asker can ask
 * again. m_pending holds the keys under way: it stops a second decode of the same key and, once
 * cleared, makes late results fall away.
 */
#include "TWCoverImageCache.h"

#include "TWImageHelpers.h"
#include "TWManagedAbstractMedium.h"

#include "Dispatch.h"

#include <QtCore/QPointer>

namespace {

// About two screens of list rows at every size, a few thousand pixels each.
constexpr qsizetype cacheCostLimitInPixels = 4000 * 4000;

// Shrinks but never enlarges: a 400 by 800 image asked for at 100 by 100 becomes 50 by 100, while
// one that already fits, or an empty size, gives the decoded image as it is.
QImage decodeAndScale(const QByteArray &data, const QSize &pixelSize)
{
    const graphics::ImageRef decoded = TWCreateCGImageFromData(data);
    if (!decoded)
        return {};
    const QImage &image = decoded->qImage();
    if (pixelSize.isEmpty() || (image.width() <= pixelSize.width() && image.height() <= pixelSize.height()))
        return image;
    return image.scaled(pixelSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

} // namespace

TWCoverImageCache &TWCoverImageCache::shared()
{
    static TWCoverImageCache *cache = new TWCoverImageCache;
    return *cache;
}

TWCoverImageCache::TWCoverImageCache(QObject *parent) : QObject(parent)
{
    m_images.setMaxCost(cacheCostLimitInPixels);
}

TWCoverImageCache::~TWCoverImageCache() = default;

const QImage &TWCoverImageCache::placeholderImage()
{
    static const QImage placeholder = [] {
        const graphics::ImageRef image = TWManagedAbstractMedium::sharedPlaceholderImage();
        return image ? image->qImage() : QImage();
    }();
    return placeholder;
}

std::optional<QImage> TWCoverImageCache::imageForMedium(const TWManagedAbstractMedium &medium, const QSize &pixelSize)
{
    const QByteArray data = medium.coverImageTinyImageData();
    if (data.isEmpty())
        return std::nullopt;
    // The hash of the data is part of the key, so a replaced cover misses the old entry and is
    // decoded anew.
    const Key key{medium.uuidString(), qHash(data), pixelSize};
    if (const QImage *image = m_images.object(key))
        return image->isNull() ? std::nullopt : std::optional<QImage>(*image);
    if (m_pending.contains(key))
        return std::nullopt;
    m_pending.insert(key, true);
    const QPointer<TWCoverImageCache> guarded = this;
    // The worker only passes the guarded pointer along; it is tested and used on the main thread.
    foundation::dispatchAsyncGlobal(
        [guarded, key, data, pixelSize] {
            QImage image = decodeAndScale(data, pixelSize);
            foundation::dispatchAsyncMain([guarded, key, image = std::move(image)] {
                if (guarded)
                    guarded->deliver(key, image);
            });
        },
        foundation::DispatchPriority::UserInitiated);
    return std::nullopt;
}

void TWCoverImageCache::deliver(const Key &key, const QImage &image)
{
    if (!m_pending.remove(key))
        return; // cleared meanwhile
    // The cost is the pixel count, 60000 for a 200 by 300 cover; a null image would cost 0, so it
    // counts as 1.
    m_images.insert(key, new QImage(image), qMax<qsizetype>(1, qsizetype(image.width()) * image.height()));
    emit coverImageReady(key.uuidString);
}

void TWCoverImageCache::clear()
{
    m_images.clear();
    m_pending.clear();
}
