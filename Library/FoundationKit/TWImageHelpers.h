#pragma once

#include "Image.h"

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QString>

// Plain functions on images for covers: scaling, decoding, encoding, cached cropping, pixel and unit rectangles,
// aspect-fit layout, and cutting a cover out of the light page around it. Any thread. They keep no state beyond the
// crops remembered on each image and Qt's process-wide image allocation limit, which decoding sets once.
// Pixel rectangles have their origin at the top left of the image; unit rectangles span 0 to 1 on both axes.
// The TWCreate functions answer a new handle, or the argument itself where they say so, or nullptr.

// nullptr for a factor that is not positive or a size that rounds to nothing or exceeds TWMaximumImagePixels;
// the image itself for a factor of 1.
graphics::ImageRef TWCreateCGImageScaledByFactor(const graphics::ImageRef &image, double factor);
graphics::ImageRef TWCreateCGImageScaledToFitPixelSize(const graphics::ImageRef &image, unsigned width,
                                                       unsigned height);

// The largest image (in pixels) that decoding or scaling makes: 256 MiB of 32-bit pixels.
inline constexpr qint64 TWMaximumImagePixels = 64 * 1024 * 1024;

// The first image in the data; nullptr for empty, undecodable or oversized data (more than TWMaximumImagePixels),
// which is refused from the image's header, before its pixels are allocated.
graphics::ImageRef TWCreateCGImageFromData(const QByteArray &data);

graphics::ImageRef TWCreateCGImageCroppedToRect(const graphics::ImageRef &image, const QRectF &pixelRect);
graphics::ImageRef TWCreateCGImageCroppedToUnitRect(const graphics::ImageRef &image, const QRectF &unitRect);
QRectF TWPixelRectFromUnitRect(const graphics::ImageRef &image, const QRectF &unitRect);
QRectF TWUnitRectFromPixelRect(const graphics::ImageRef &image, const QRectF &pixelRect);

// The image encoded as the given image type (public.png, public.jpeg, public.jpeg-2000, ...); `quality` (0 to 1)
// applies to the lossy ones. Empty data for a null image, a type without a writer, or a failure.
QByteArray TWImageDataFromCGImage(const graphics::ImageRef &image, const QString &typeIdentifier, double quality);
QByteArray TWJPEG2000DataFromCGImage(const graphics::ImageRef &image, double quality);

QRectF TWAspectFitRect(double width, double height, const QRectF &rect);

// The image with the light background that touches its corners made transparent, or nullptr when the image is
// all background. `contentRect` (optional) receives the pixel bounding box of what is left, or the zero rectangle.
graphics::ImageRef TWCreateCGImageIsolatingAreaOfInterest(const graphics::ImageRef &image,
                                                          QRectF *contentRect = nullptr);
