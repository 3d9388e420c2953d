#pragma once

#include "Image.h"

#include <QtCore/QString>

#include <functional>
#include <memory>

// A named image of the application's resources, decoded once and shared: placeholder covers and the like. Holders
// are cached by name, misses too. Any thread.
class TWImageHolder {
public:
    // The holder of "<name>.png" among the resources (a name may have folders in front); null when there is none.
    static std::shared_ptr<TWImageHolder> imageHolderForImageName(const QString &name);

    QString imageName() const { return m_imageName; }
    graphics::ImageRef CGImage() const { return m_image; }

    // Replaces where images come from (null restores the resources) and empties the cache.
    using ImageProvider = std::function<graphics::ImageRef(const QString &name)>;
    static void setImageProviderForTesting(ImageProvider provider);

    TWImageHolder(QString imageName, graphics::ImageRef image)
        : m_imageName(std::move(imageName)), m_image(std::move(image))
    {}

private:
    QString m_imageName;
    graphics::ImageRef m_image;
};
