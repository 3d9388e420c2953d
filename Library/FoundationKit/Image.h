#pragma once

#include <QtCore/QMutex>
#include <QtCore/QRect>
#include <QtGui/QImage>

#include <array>
#include <map>
#include <memory>

namespace graphics {

class Image;
using ImageRef = std::shared_ptr<const Image>;

// An immutable bitmap with identity: the handle the image helpers hand around, so that "the same image" is the
// same object and crops can be remembered on the image they came from. Shared by whoever holds it; any thread.
class Image {
public:
    // nullptr for a null image.
    static ImageRef create(QImage image);

    const QImage &qImage() const { return m_image; }
    int width() const { return m_image.width(); }
    int height() const { return m_image.height(); }
    QSize size() const { return m_image.size(); }

    // The crop of `pixelRect` (which must lie inside the image and be neither empty nor the whole image). While
    // anyone still holds an earlier crop of the same rectangle, that crop is answered again.
    ImageRef croppedImage(const QRect &pixelRect) const;

private:
    explicit Image(QImage image) : m_image(std::move(image)) {}

    QImage m_image;
    mutable QMutex m_cropCacheLock;
    mutable std::map<std::array<int, 4>, std::weak_ptr<const Image>> m_cropCache;
};

} // namespace graphics
