#pragma once

#include <QtGui/QImage>

// Normal maps made from the grey levels of an image, for wood finishes and item geometry. Any thread; they keep no
// shared state.
namespace TW {

// A new 8-bit grey bitmap (QImage::Format_Grayscale8) of the image's pixel size with the image copied into it at
// full opacity (transparent parts read as black). A null image for a null image.
QImage createGrayscaleBitmapGraphicsContextFromImage(const QImage &image);

// A new 32-bit RGBA bitmap (QImage::Format_RGBA8888, alpha 255) holding the normal map of the image's grey levels:
// each pixel's slopes towards its left and upper neighbours (wrapping at the edges), multiplied by `bumpEnhancer`,
// tilt a normal that points out of the surface; red and green carry x and y around 128, blue carries z. A null
// image for a null image.
QImage normalMapImageRepFromImage(const QImage &image, double bumpEnhancer);

} // namespace TW
