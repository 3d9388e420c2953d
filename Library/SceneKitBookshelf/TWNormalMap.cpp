/*
 * Turns a picture's grey levels into a normal map in two steps: the image is first reduced to an
 * 8-bit grey bitmap, then each pixel is compared with its left and upper neighbours to tilt a
 * normal. A null image passes through both steps as a null result, so callers need only test the
 * end.
 */
#include "TWNormalMap.h"

#include <algorithm>
#include <cmath>

namespace TW {

namespace {
// The cast drops the fraction: 217.8 becomes 217.
int clampedChannel(double value)
{
    return int(std::clamp(value, 0.0, 255.0));
}
} // namespace

QImage createGrayscaleBitmapGraphicsContextFromImage(const QImage &image)
{
    if (image.isNull())
        return {};
    // Already grey, so the levels are kept as they are; the copy keeps the promise of a new
    // bitmap.
    if (image.format() == QImage::Format_Grayscale8)
        return image.copy();
    // Premultiplied colours are the image composited over black, as drawing into a bitmap without alpha leaves them.
    const QImage colour = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage grey(colour.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < colour.height(); ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes, so the
        // grey rows need not follow one another directly.
        const auto *in = reinterpret_cast<const QRgb *>(colour.constScanLine(y));
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < colour.width(); ++x)
            out[x] = uchar(qGray(in[x]));
    }
    return grey;
}

QImage normalMapImageRepFromImage(const QImage &image, double bumpEnhancer)
{
    const QImage grey = createGrayscaleBitmapGraphicsContextFromImage(image);
    if (grey.isNull())
        return {};
    const int width = grey.width();
    const int height = grey.height();
    QImage normals(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        const uchar *row = grey.constScanLine(y);
        // The first row takes the last as its upper neighbour, so a tiled map shows no seam; in an
        // image one pixel high the row is its own neighbour and the slope is 0.
        const uchar *above = grey.constScanLine(y == 0 ? height - 1 : y - 1);
        uchar *out = normals.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const double c = row[x] / 255.0;
            const double l = row[x == 0 ? width - 1 : x - 1] / 255.0;
            const double u = above[x] / 255.0;
            const double a = std::atan((l - c) * bumpEnhancer);
            const double b = std::atan((u - c) * bumpEnhancer);
            // The surface normal tilted by a about y, then by b about x.
            const double nx = std::sin(a) * std::cos(b);
            const double ny = -std::sin(b);
            const double nz = std::cos(a) * std::cos(b);
            uchar *pixel = out + 4 * x;
            // Flat grey gives the normal (0, 0, 1), stored as 128, 128, 255. With an enhancer of
            // 1, a white left neighbour of a black pixel gives a = 45° and nx = 0.707, so red is
            // 217 and, with no slope upwards, blue is 180.
            pixel[0] = uchar(clampedChannel(127.0 * nx + 128.0));
            pixel[1] = uchar(clampedChannel(127.0 * ny + 128.0));
            pixel[2] = uchar(clampedChannel(255.0 * nz));
            pixel[3] = 255;
        }
    }
    return normals;
}

} // namespace TW
