#pragma once

#include "Image.h"

#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class QBrush;

// One decoded image of the application's resources, shared by everyone who draws it: placeholder covers, icon
// frames. Holders are cached by name for the life of the process, and so are names that failed to load, so each
// image is decoded once and a missing one is looked for once. Names follow TWImageResourcePath.h (folders allowed,
// nothing outside the resources). Any thread.
class TWImageHolder {
public:
    // Property keys of imageProperties().
    static inline const QString PixelWidthKey = QStringLiteral("PixelWidth");
    static inline const QString PixelHeightKey = QStringLiteral("PixelHeight");
    static inline const QString DPIWidthKey = QStringLiteral("DPIWidth");
    static inline const QString DPIHeightKey = QStringLiteral("DPIHeight");

    // The holder of the named image, or null when there is none (remembered: a resource added later is not seen).
    static std::shared_ptr<TWImageHolder> imageHolderForImageName(const QString &name);

    // `properties` as imageProperties() reports them; size and resolution are read from them.
    TWImageHolder(QString imageName, graphics::ImageRef image, QVariantMap properties = {});
    ~TWImageHolder();

    QString imageName() const { return m_imageName; }
    graphics::ImageRef CGImage() const { return m_image; }
    // The file's own properties of its first image: pixel size, and resolution when the file states one.
    QVariantMap imageProperties() const { return m_imageProperties; }
    // Pixels.
    QSizeF imageSize() const { return m_imageSize; }
    // Dots per inch on each axis; 72 where the file states none.
    QSizeF imageDPI() const { return m_imageDPI; }
    QSizeF imageSizeInInches() const;

    // A brush that tiles the image at patternedImageScale(), made on first use.
    QBrush CGColorFromPatternedImage() const;
    double patternedImageScale() const;
    // A different scale drops the brush, so the next one is made at the new scale.
    void setPatternedImageScale(double scale);

    // Replaces where images come from (null restores the resources) and empties the cache.
    using ImageProvider = std::function<graphics::ImageRef(const QString &name)>;
    static void setImageProviderForTesting(ImageProvider provider);

private:
    QString m_imageName;
    graphics::ImageRef m_image;
    QVariantMap m_imageProperties;
    QSizeF m_imageSize;
    QSizeF m_imageDPI;

    mutable std::mutex m_patternLock;
    double m_patternedImageScale = 1.0;
    mutable std::unique_ptr<QBrush> m_pattern;
};
