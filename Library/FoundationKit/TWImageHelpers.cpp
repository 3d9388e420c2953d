/*
 * Decodes, scales, crops and encodes images, and cuts a cover out of the light page around it.
 * Results are new images, or the given one where nothing would change; a null image or empty data
 * marks input that cannot be served. Decoding and scaling share one pixel limit. The isolation
 * fills a mask inwards from the four corners, blurs it, and uses the blurred values both to set
 * transparency and to measure the content.
 */
#include "TWImageHelpers.h"

#include "JPEG2000Codec.h"
#include "UniformType.h"

#include <QtCore/QBuffer>
#include <QtGui/QImageReader>
#include <QtGui/QImageWriter>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>
#include <vector>

using graphics::Image;
using graphics::ImageRef;

namespace {

// NaN or infinite coordinates have to be caught before a rectangle is turned into whole pixels, as
// converting them to int is undefined.
bool isFinite(const QRectF &rect)
{
    return std::isfinite(rect.x()) && std::isfinite(rect.y()) && std::isfinite(rect.width()) &&
           std::isfinite(rect.height());
}

// Brighter than this sum of red, green and blue counts as the page around a cover.
constexpr int lightComponentSum = 724;
// Blurred mask values from here up belong to the content.
constexpr int contentMaskValue = 51;

// A grey of 242 sums to 726 and is light; 241 sums to 723 and is not. Alpha is ignored, but fully
// transparent premultiplied pixels are 0 and so stop the fill.
bool isLight(QRgb pixel)
{
    return qRed(pixel) + qGreen(pixel) + qBlue(pixel) > lightComponentSum;
}

// Closes (mask 0) the light pixels connected to the seed, a row span at a time. Each span also closes the pixel
// that stops it on either side, which the blur afterwards softens into the edge.
void TWClearLightRegionFromSeed(const QRgb *pixels, quint8 *mask, int seedColumn, int seedRow, int width, int rows)
{
    const auto openAndLight = [&](int column, int row) {
        const qint64 index = qint64(row) * width + column;
        return mask[index] != 0 && isLight(pixels[index]);
    };
    if (!openAndLight(seedColumn, seedRow))
        return;
    std::vector<std::pair<int, int>> stack;
    stack.reserve(16);
    stack.emplace_back(seedColumn, seedRow);
    while (!stack.empty()) {
        const auto [column, row] = stack.back();
        stack.pop_back();
        // Neighbouring columns push seeds for the same span, so a seed may be closed by the time
        // it is popped. Each span that is processed closes at least its own seed and nothing
        // reopens a pixel, so the loop ends.
        if (!openAndLight(column, row))
            continue;
        int left = column;
        // The test looks at the current pixel before stepping, so left comes to rest on the first
        // pixel that is not light, or on column 0. The loop to the right works the same way.
        while (left > 0 && openAndLight(left, row))
            --left;
        int right = column;
        while (right + 1 < width && openAndLight(right, row))
            ++right;
        for (int spanColumn = left; spanColumn <= right; ++spanColumn) {
            mask[qint64(row) * width + spanColumn] = 0;
            // Rows above and below are entered only through light pixels, so a dark pixel there is
            // not closed from this span.
            if (row > 0 && openAndLight(spanColumn, row - 1))
                stack.emplace_back(spanColumn, row - 1);
            if (row + 1 < rows && openAndLight(spanColumn, row + 1))
                stack.emplace_back(spanColumn, row + 1);
        }
    }
}

// A Gaussian blur of standard deviation 0.5 pixel; outside the mask counts as closed (0), so the blur softens the
// image's own border like any other edge.
std::vector<quint8> blurredMask(const std::vector<quint8> &mask, int width, int height)
{
    constexpr int reach = 2;
    constexpr double sigma = 0.5;
    std::array<double, 2 * reach + 1> weights{};
    double total = 0;
    // The raw weights are 1, about 0.135 and 0.0003 for distances 0, 1 and 2. Divided by their
    // total they become about 0.787, 0.106 and 0.0003, so a fully open area keeps its 255.
    for (int offset = -reach; offset <= reach; ++offset)
        total += weights[offset + reach] = std::exp(-(offset * offset) / (2 * sigma * sigma));
    for (double &weight : weights)
        weight /= total;

    // A Gaussian can be split into a horizontal and a vertical pass, which takes 5 + 5 products
    // per pixel instead of 25. The values between the passes stay unrounded, so rounding happens
    // once.
    std::vector<double> horizontal(mask.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int offset = -reach; offset <= reach; ++offset) {
                const int column = x + offset;
                if (column >= 0 && column < width)
                    sum += weights[offset + reach] * mask[qint64(y) * width + column];
            }
            horizontal[qint64(y) * width + x] = sum;
        }
    }
    std::vector<quint8> blurred(mask.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (int offset = -reach; offset <= reach; ++offset) {
                const int row = y + offset;
                if (row >= 0 && row < height)
                    sum += weights[offset + reach] * horizontal[qint64(row) * width + x];
            }
            blurred[qint64(y) * width + x] = quint8(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    return blurred;
}

// Replaces the alpha and leaves the colour bits alone. White gets 0, black 255, and (250, 240,
// 200) gets 255 - 200 = 55.
QRgb withAlphaFromDarkestComponent(QRgb pixel)
{
    const int alpha = 255 - std::min({qRed(pixel), qGreen(pixel), qBlue(pixel)});
    return (QRgb(alpha) << 24) | (pixel & 0x00FFFFFFu);
}

} // namespace

ImageRef TWCreateCGImageScaledByFactor(const ImageRef &image, double factor)
{
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!image || !(factor > 0))
        return nullptr;
    if (factor == 1)
        return image;
    const double width = std::round(image->width() * factor);
    const double height = std::round(image->height() * factor);
    // The product is taken in double, where large sizes cannot overflow. A side that rounds to 0
    // is refused: 3 pixels at 0.1 give 0.3, hence 0.
    if (!(width >= 1 && height >= 1) || width * height > double(TWMaximumImagePixels))
        return nullptr;
    // Both sides are already rounded, so the aspect ratio must be ignored or Qt could change one
    // again. 301 x 200 at 0.5 becomes 151 x 100.
    return Image::create(image->qImage()
                             .scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

ImageRef TWCreateCGImageScaledToFitPixelSize(const ImageRef &image, unsigned width, unsigned height)
{
    if (!image || width == 0 || height == 0)
        return nullptr;
    // The smaller ratio makes both sides fit: 400 x 300 into 200 x 200 takes 0.5, not 0.67, and
    // gives 200 x 150. A box larger than the image enlarges it.
    return TWCreateCGImageScaledByFactor(image,
                                         std::min(double(width) / image->width(), double(height) / image->height()));
}

ImageRef TWCreateCGImageFromData(const QByteArray &data)
{
    if (data.isEmpty())
        return nullptr;
    if (JPEG2000Codec::canRead(data))
        return Image::create(JPEG2000Codec::read(data, TWMaximumImagePixels));

    // Qt's own limit guards formats whose header does not tell the size; it is process-wide, so it is set once,
    // to the same bound.
    static std::once_flag allocationLimitSet;
    // The limit is in mebibytes, hence four bytes per pixel divided by 1024 * 1024.
    std::call_once(allocationLimitSet,
                   [] { QImageReader::setAllocationLimit(int(TWMaximumImagePixels * 4 / (1024 * 1024))); });
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return nullptr;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize size = reader.size();
    // The size comes from the header, so an oversized image is refused before its pixels are
    // decoded. An invalid size means that the format did not tell it, and reading goes on.
    if (size.isValid() && qint64(size.width()) * size.height() > TWMaximumImagePixels)
        return nullptr;
    QImage decoded;
    if (!reader.read(&decoded))
        return nullptr;
    return Image::create(std::move(decoded));
}

ImageRef TWCreateCGImageCroppedToRect(const ImageRef &image, const QRectF &pixelRect)
{
    if (!image || !isFinite(pixelRect))
        return nullptr;
    const QRectF rect = pixelRect.normalized();
    if (rect.isEmpty())
        return nullptr;
    // Rounds outwards so that partly covered pixels are kept, then clamps to the image. From x =
    // 10.4 with width 5.2, the crop runs from 10 to 16 and is 6 pixels wide.
    const double left = std::max(std::floor(rect.left()), 0.0);
    const double top = std::max(std::floor(rect.top()), 0.0);
    const double right = std::min(std::ceil(rect.right()), double(image->width()));
    const double bottom = std::min(std::ceil(rect.bottom()), double(image->height()));
    // Clamping a rectangle that lies wholly outside the image leaves its edges crossed or equal.
    if (!(left < right && top < bottom))
        return nullptr;
    const QRect crop(int(left), int(top), int(right - left), int(bottom - top));
    if (crop == QRect(QPoint(0, 0), image->size()))
        return image;
    return image->croppedImage(crop);
}

ImageRef TWCreateCGImageCroppedToUnitRect(const ImageRef &image, const QRectF &unitRect)
{
    return TWCreateCGImageCroppedToRect(image, TWPixelRectFromUnitRect(image, unitRect));
}

QRectF TWPixelRectFromUnitRect(const ImageRef &image, const QRectF &unitRect)
{
    if (!image)
        return {};
    const double width = image->width();
    const double height = image->height();
    // Edges are rounded, not sizes, so adjoining rectangles share an edge. In a width of 101, the
    // halves meet at 51 and are 51 and 50 wide; rounding their sizes would give 51 twice.
    const double left = std::round(unitRect.x() * width);
    const double top = std::round(unitRect.y() * height);
    const double right = std::round((unitRect.x() + unitRect.width()) * width);
    const double bottom = std::round((unitRect.y() + unitRect.height()) * height);
    return QRectF(left, top, right - left, bottom - top);
}

QRectF TWUnitRectFromPixelRect(const ImageRef &image, const QRectF &pixelRect)
{
    if (!image)
        return {};
    const double width = image->width();
    const double height = image->height();
    // The fractions are not rounded, so a whole-pixel rectangle comes back unchanged from
    // TWPixelRectFromUnitRect().
    return QRectF(pixelRect.x() / width, pixelRect.y() / height, pixelRect.width() / width,
                  pixelRect.height() / height);
}

QByteArray TWImageDataFromCGImage(const ImageRef &image, const QString &typeIdentifier, double quality)
{
    if (!image)
        return {};
    const foundation::UniformType type = foundation::UniformType::fromIdentifier(typeIdentifier);
    // JPEG 2000 has its own codec and has to be handled before the check for a Qt image format.
    // Its quality is passed on without the clamping used below.
    if (type.conformsTo(foundation::kUTTypeJPEG2000))
        return JPEG2000Codec::write(image->qImage(), quality);
    if (!type.conformsTo(foundation::kUTTypeImage) || type.imageFormat().isEmpty())
        return {};
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, type.imageFormat());
    // Qt reads the quality of lossless formats as a compression effort; only the lossy ones get it.
    if (type.conformsTo(foundation::kUTTypeJPEG) || type.conformsTo(foundation::kUTTypeWebP))
        writer.setQuality(int(std::lround(std::clamp(quality, 0.0, 1.0) * 100)));
    if (!writer.write(image->qImage()))
        return {};
    return buffer.data();
}

QByteArray TWJPEG2000DataFromCGImage(const ImageRef &image, double quality)
{
    return TWImageDataFromCGImage(image, foundation::kUTTypeJPEG2000, quality);
}

QRectF TWAspectFitRect(double width, double height, const QRectF &rect)
{
    const double aspect = width / height;
    const double rectAspect = rect.width() / rect.height();
    // A relatively wider image takes the full width and is centred vertically: 400 x 300 in a 100
    // x 100 rectangle becomes 100 x 75 with 12.5 above and below.
    if (aspect > rectAspect) {
        const double fittedHeight = rect.width() / aspect;
        return QRectF(rect.x(), rect.y() + (rect.height() - fittedHeight) / 2, rect.width(), fittedHeight);
    }
    if (aspect < rectAspect) {
        const double fittedWidth = rect.height() * aspect;
        return QRectF(rect.x() + (rect.width() - fittedWidth) / 2, rect.y(), fittedWidth, rect.height());
    }
    return rect;
}

ImageRef TWCreateCGImageIsolatingAreaOfInterest(const ImageRef &image, QRectF *contentRect)
{
    // Cleared first, so each return without an image leaves an empty rectangle.
    if (contentRect)
        *contentRect = QRectF();
    if (!image)
        return nullptr;
    const int width = image->width();
    const int height = image->height();
    QImage drawn = image->qImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (drawn.isNull())
        return nullptr;
    // Words, not bytes: the byte order of these formats is the machine's.
    auto *pixels = reinterpret_cast<QRgb *>(drawn.bits());
    // Pixels and mask share the index row * width + column, which is right only if rows have no
    // padding.
    Q_ASSERT(drawn.bytesPerLine() == width * 4);

    std::vector<quint8> mask(std::size_t(width) * height, 255);
    const std::array<std::pair<int, int>, 4> corners{
        {{0, 0}, {width - 1, 0}, {0, height - 1}, {width - 1, height - 1}}};
    // The corners share one mask, so a corner already reached from an earlier one returns at once.
    for (const auto &[column, row] : corners)
        TWClearLightRegionFromSeed(pixels, mask.data(), column, row, width, height);
    const std::vector<quint8> blurred = blurredMask(mask, width, height);

    int firstColumn = width, lastColumn = -1, firstRow = height, lastRow = -1;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const qint64 index = qint64(row) * width + column;
            const int value = blurred[index];
            // Along a straight side edge, the light page next to the content blurs to 0, the
            // closed pixel that stopped the fill to 27, the next one inwards to 228 and the one
            // after that to 255. The 27 lies below 51, so that pixel gets a new alpha but stays
            // outside the content rectangle, which starts at the 228.
            if (value == 0) {
                pixels[index] = 0;
            } else if (value < contentMaskValue) {
                pixels[index] = withAlphaFromDarkestComponent(pixels[index]);
            } else {
                firstColumn = std::min(firstColumn, column);
                lastColumn = std::max(lastColumn, column);
                firstRow = std::min(firstRow, row);
                lastRow = std::max(lastRow, row);
                // At 255 no closed pixel is near enough to matter, so the pixel stays as drawn.
                if (value < 255)
                    pixels[index] = withAlphaFromDarkestComponent(pixels[index]);
            }
        }
    }
    // No pixel reached the content threshold, as with an image that is light all over.
    if (lastColumn < 0)
        return nullptr;
    // The last column and row are inclusive, hence the + 1: columns 10 to 19 are 10 wide.
    if (contentRect)
        *contentRect = QRectF(firstColumn, firstRow, lastColumn - firstColumn + 1, lastRow - firstRow + 1);
    // The colours stay as drawn while the alpha now says how much of the page showed through: straight alpha.
    drawn.reinterpretAsFormat(QImage::Format_ARGB32);
    return Image::create(std::move(drawn));
}
