#include "Image.h"

#include <QtCore/QMutexLocker>

#include <iterator>

namespace graphics {

ImageRef Image::create(QImage image)
{
    if (image.isNull())
        return nullptr;
    return ImageRef(new Image(std::move(image)));
}

ImageRef Image::croppedImage(const QRect &pixelRect) const
{
    const std::array<int, 4> key{pixelRect.x(), pixelRect.y(), pixelRect.width(), pixelRect.height()};
    QMutexLocker locker(&m_cropCacheLock);
    if (const auto found = m_cropCache.find(key); found != m_cropCache.end()) {
        if (ImageRef crop = found->second.lock())
            return crop;
    }
    ImageRef crop = create(m_image.copy(pixelRect));
    if (!crop)
        return nullptr;
    // Crops nobody holds any more leave their slots behind; sweep them so the table stays as small as the crops
    // still in use.
    for (auto entry = m_cropCache.begin(); entry != m_cropCache.end();)
        entry = entry->second.expired() ? m_cropCache.erase(entry) : std::next(entry);
    m_cropCache[key] = crop;
    return crop;
}

} // namespace graphics
