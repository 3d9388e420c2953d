/*
 * Derives the stored values of a cover and converts colours and rectangles to and from their
 * stored forms. Processing starts from the empty values, scales the cover down and measures that
 * scaled cover, so pixel sizes and radii refer to it and not to the image passed in. Each corner
 * is mirrored into the lower-left position, so one radius measurement serves all four. Nothing is
 * shared between calls but constant tables built on first use.
 */
#include "TWCoverImageAttributeDictionary.h"

#include "BKImageColorRecognizer.h"
#include "TWImageHelpers.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QColor>

#include <algorithm>
#include <cmath>
#include <limits>

using graphics::ImageRef;

namespace TWCoverImageAttributes {

namespace {

// Share of the cover above which a colour is named.
constexpr double colorNameMinimumShare = 0.05;

QString numberText(double value)
{
    // Writes the fewest digits that read back as the same double, with a point as decimal sign in
    // every locale, which the parsing in rectFromData relies on.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

// The n × n pixels at the lower-left of the image after mirroring, as alpha bytes with row 0 at the top.
QByteArray lowerLeftAlphaSample(const QImage &image, int n, bool horizontal, bool vertical)
{
    // A horizontal flip brings the right corners to the left, a vertical one the upper corners to
    // the bottom. The rows are read as QRgb below, so the image must have 32-bit ARGB pixels.
    const QImage mirrored = image.mirrored(horizontal, vertical);
    QByteArray alpha(qsizetype(n) * n, '\0');
    const int firstRow = mirrored.height() - n;
    for (int i = 0; i < n; ++i) {
        const int row = firstRow + i;
        if (row < 0)
            continue;
        const QRgb *pixels = reinterpret_cast<const QRgb *>(mirrored.constScanLine(row));
        for (int j = 0; j < n && j < mirrored.width(); ++j)
            alpha[qsizetype(i) * n + j] = char(qAlpha(pixels[j]));
    }
    return alpha;
}

struct CornerRadii {
    double lowerLeft = 0;
    double lowerRight = 0;
    double upperLeft = 0;
    double upperRight = 0;
};

CornerRadii cornerRadiiOfCover(const ImageRef &content, int width, int height)
{
    CornerRadii radii;
    // Without content there is no outline to measure: the corners count as square.
    if (!content || width <= 0 || height <= 0)
        return radii;
    // The sample is a twelfth of the longer side, but at most half the shorter one, so that it
    // never reaches into the opposite corner. 600 × 800 gives min(66, 300) = 66; 10 × 800 gives
    // min(66, 5) = 5.
    const int n = std::min(std::max(width / 12, height / 12), std::min(width / 2, height / 2));
    if (n <= 0)
        return radii;
    QImage image = content->qImage().convertToFormat(QImage::Format_ARGB32);
    // The sample size was computed from the rounded content size, so the pixels must match that
    // size exactly.
    if (image.size() != QSize(width, height))
        image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    radii.lowerLeft = cornerRadiusFromAlphaSample(lowerLeftAlphaSample(image, n, false, false), n);
    radii.lowerRight = cornerRadiusFromAlphaSample(lowerLeftAlphaSample(image, n, true, false), n);
    radii.upperLeft = cornerRadiusFromAlphaSample(lowerLeftAlphaSample(image, n, false, true), n);
    radii.upperRight = cornerRadiusFromAlphaSample(lowerLeftAlphaSample(image, n, true, true), n);
    return radii;
}

} // namespace

const QStringList &keys()
{
    static const QStringList keys = {
        tinyImageDataKey,          normalizedAreaOfInterestDataKey, colorsCompositeStringKey,  cornerRadiusLowerLeftKey,
        cornerRadiusLowerRightKey, cornerRadiusUpperLeftKey,        cornerRadiusUpperRightKey, dominantColorRGBAKey,
        edgeDominantColorRGBAKey,  largestWidthInPixelsKey,         largestHeightInPixelsKey};
    return keys;
}

const TWCoverImageAttributeDictionary &emptyCoverImageAttributes()
{
    static const TWCoverImageAttributeDictionary empty = {
        {normalizedAreaOfInterestDataKey, QByteArray("")},
        {colorsCompositeStringKey, QStringLiteral("")},
        {cornerRadiusLowerLeftKey, 0.0},
        {cornerRadiusLowerRightKey, 0.0},
        {cornerRadiusUpperLeftKey, 0.0},
        {cornerRadiusUpperRightKey, 0.0},
        {dominantColorRGBAKey, 0},
        {edgeDominantColorRGBAKey, 0},
        {largestHeightInPixelsKey, 0},
        {largestWidthInPixelsKey, 0},
        {tinyImageDataKey, QByteArray("")},
    };
    return empty;
}

ImageRef processPlainCoverImage(const ImageRef &image, bool findDominantColors, TWCoverImageAttributeDictionary *result)
{
    TWCoverImageAttributeDictionary attributes = emptyCoverImageAttributes();
    ImageRef cover = image;
    // Returning here also keeps a zero side out of the division below.
    if (!image || image->width() == 0 || image->height() == 0) {
        if (result)
            *result = attributes;
        return cover;
    }

    // 1600 × 1200 gives 800 / 1600 = 0.5 and is halved; a longer side of 800 or less gives at
    // least 1 and the cover stays as it is.
    const double scale = double(fullCoverImageMaxDimensionInPixels) / std::max(image->width(), image->height());
    if (scale < 1)
        cover = TWCreateCGImageScaledByFactor(image, scale);
    if (!result)
        return cover;
    if (!cover) {
        // Too large to scale: nothing is stored, and the item reads as without a cover.
        *result = attributes;
        return cover;
    }
    const int width = cover->width();
    const int height = cover->height();

    // Small covers are enlarged too, so every tiny cover is 128 pixels on its longer side.
    const ImageRef tiny =
        TWCreateCGImageScaledByFactor(cover, double(tinyCoverImageMaxDimensionInPixels) / std::max(width, height));
    attributes.insert(tinyImageDataKey, TWJPEG2000DataFromCGImage(tiny, tinyCoverImageQuality));

    QRectF contentRect;
    const ImageRef isolated = TWCreateCGImageIsolatingAreaOfInterest(cover, &contentRect);
    // When no area is found the whole cover counts, since an empty rectangle would be stored as
    // null data and leave nothing to crop to.
    if (contentRect.isEmpty())
        contentRect = QRectF(0, 0, width, height);
    attributes.insert(normalizedAreaOfInterestDataKey, dataFromRect(TWUnitRectFromPixelRect(cover, contentRect)));
    attributes.insert(largestWidthInPixelsKey, width);
    attributes.insert(largestHeightInPixelsKey, height);

    if (findDominantColors) {
        QColor dominant;
        const auto namedColors = BKImageColorRecognizer::namedColorResultsForCGImage(isolated, &dominant);
        // The alpha byte of 255 sets the sign bit, so each valid colour is stored as a negative
        // number: pure red, 0xFF0000FF, becomes -16776961.
        attributes.insert(dominantColorRGBAKey, qint32(rgbaIntegerFromColor(dominant)));

        const ImageRef content = TWCreateCGImageCroppedToRect(isolated, contentRect);
        QColor edgeDominant;
        BKImageColorRecognizer::namedColorResultsForCGImage(content, &edgeDominant, true);
        attributes.insert(edgeDominantColorRGBAKey, qint32(rgbaIntegerFromColor(edgeDominant)));

        const double longestSide = std::max(width, height);
        const CornerRadii radii =
            cornerRadiiOfCover(content, int(std::round(contentRect.width())), int(std::round(contentRect.height())));
        // Dividing by the cover's longer side makes the radii independent of scale: 16 pixels on a
        // 600 × 800 cover is stored as 0.02.
        attributes.insert(cornerRadiusLowerLeftKey, radii.lowerLeft / longestSide);
        attributes.insert(cornerRadiusLowerRightKey, radii.lowerRight / longestSide);
        attributes.insert(cornerRadiusUpperLeftKey, radii.upperLeft / longestSide);
        attributes.insert(cornerRadiusUpperRightKey, radii.upperRight / longestSide);

        QStringList names;
        if (namedColors) {
            for (const BKImageColorRecognizerNamedColorResult &named : *namedColors) {
                // The count is tested first to avoid a division by zero. A share of exactly 0.05
                // is not named.
                if (named.totalCountForAllResults() > 0 &&
                    named.combinedCount() / named.totalCountForAllResults() > colorNameMinimumShare) {
                    const QString name = named.colorName();
                    if (!name.isEmpty())
                        names.append(name);
                }
            }
        }
        attributes.insert(colorsCompositeStringKey, names.join(u'\n'));
    }

    *result = attributes;
    return cover;
}

double cornerRadiusFromAlphaSample(const QByteArray &alpha, int n)
{
    if (n <= 0 || alpha.size() < qsizetype(n) * n)
        return 0;
    // The first row always replaces this, as n is at least 1 here.
    double radius = std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i) {
        // Height of the row's middle above the bottom edge: the last row has 0.5, the top row n -
        // 0.5.
        const double y = n - i - 0.5;
        // A row without an opaque pixel counts as starting just past the sample.
        double x = n;
        for (int j = 0; j < n; ++j) {
            // Plain char may be signed, and an alpha of 255 would then read as -1 and never pass
            // the threshold.
            const int value = quint8(alpha[qsizetype(i) * n + j]);
            if (value > 128) {
                // Partial coverage moves the edge into the pixel: alpha 204 at j = 3 gives 3 + 0.2
                // = 3.2.
                x = j + (1.0 - value / 255.0);
                break;
            }
        }
        // A circle touching both edges has its centre at (r, r); solving (x - r)² + (y - r)² = r²
        // for the larger root gives this sum. A fully opaque sample yields x = 0, y = 0.5 in the
        // last row, so a square corner measures 0.5, not 0. A fully transparent one with n = 4
        // yields 4 + 0.5 + 2 = 6.5.
        radius = std::min(radius, x + y + std::sqrt(2 * x * y));
    }
    return radius;
}

quint32 rgbaIntegerFromColor(const QColor &color)
{
    if (!color.isValid())
        return 0;
    const QColor rgb = color.toRgb();
    // The factors are 255 shifted to each channel's place, and the masks cut off the fraction that
    // spills into lower bits. The colour's own alpha is ignored, so black becomes 0xFF000000 and
    // stays distinct from 0, no colour.
    return (quint32(255) << 24) | (quint32(qint64(rgb.blueF() * 16711680.0)) & 0x00FF0000u) |
           (quint32(qint64(rgb.greenF() * 65280.0)) & 0x0000FF00u) | (quint32(qint64(rgb.redF() * 255.0)) & 0xFFu);
}

QColor colorFromRGBAInteger(quint32 rgba)
{
    if (rgba < 16777216u)
        return {};
    return QColor::fromRgbF(float((rgba & 0xFF) / 255.0), float(((rgba >> 8) & 0xFF) / 255.0),
                            float(((rgba >> 16) & 0xFF) / 255.0), 1.0f);
}

quint32 rgbaIntegerFromStoredValue(const QVariant &stored)
{
    bool ok = false;
    const qint64 value = stored.toLongLong(&ok);
    // The narrowing undoes the signed storage: -16776961 becomes 0xFF0000FF again. A missing value
    // fails the conversion and reads as no colour.
    return ok ? quint32(value) : 0;
}

QByteArray dataFromRect(const QRectF &rect)
{
    // Written as a negated test so that a NaN side is refused too.
    if (!(rect.width() > 0 && rect.height() > 0))
        return {};
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(numberText(rect.x()), numberText(rect.y()), numberText(rect.width()), numberText(rect.height()))
        .toUtf8();
}

QRectF rectFromData(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    // Picks out the numbers in order and ignores braces and commas. The exponent part is needed
    // because small values may be written like 1e-05.
    static const QRegularExpression number(QStringLiteral(R"([-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"));
    double values[4] = {0, 0, 0, 0};
    int count = 0;
    auto matches = number.globalMatch(QString::fromUtf8(data));
    while (count < 4 && matches.hasNext())
        values[count++] = matches.next().captured().toDouble();
    return QRectF(values[0], values[1], values[2], values[3]);
}

} // namespace TWCoverImageAttributes
