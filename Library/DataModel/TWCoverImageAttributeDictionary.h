#pragma once

#include "Image.h"

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class QColor;

// The values an item derives from its cover once, when the cover is stored: tiny cover, area of interest, pixel
// size, dominant and edge colours, corner radii and colour names, under the eleven attribute names of the item.
// Processing keeps no state, so it runs on any thread; the medium applies the result on the main thread.
using TWCoverImageAttributeDictionary = QVariantMap;

namespace TWCoverImageAttributes {

inline const QString tinyImageDataKey = QStringLiteral("coverImageTinyImageData");
inline const QString normalizedAreaOfInterestDataKey = QStringLiteral("coverImageNormalizedAreaOfInterestData");
inline const QString colorsCompositeStringKey = QStringLiteral("coverImageColorsCompositeString");
inline const QString cornerRadiusLowerLeftKey = QStringLiteral("coverImageNormalizedCornerRadiusLowerLeft");
inline const QString cornerRadiusLowerRightKey = QStringLiteral("coverImageNormalizedCornerRadiusLowerRight");
inline const QString cornerRadiusUpperLeftKey = QStringLiteral("coverImageNormalizedCornerRadiusUpperLeft");
inline const QString cornerRadiusUpperRightKey = QStringLiteral("coverImageNormalizedCornerRadiusUpperRight");
inline const QString dominantColorRGBAKey = QStringLiteral("coverImageDominantColorRGBA");
inline const QString edgeDominantColorRGBAKey = QStringLiteral("coverImageEdgeDominantColorRGBA");
inline const QString largestWidthInPixelsKey = QStringLiteral("coverImageLargestWidthInPixels");
inline const QString largestHeightInPixelsKey = QStringLiteral("coverImageLargestHeightInPixels");

inline constexpr int fullCoverImageMaxDimensionInPixels = 800;
inline constexpr int tinyCoverImageMaxDimensionInPixels = 128;
inline constexpr double tinyCoverImageQuality = 0.6;
inline constexpr double fullCoverImageQuality = 0.8;

// The eleven keys, in a fixed order.
const QStringList &keys();
// Every key with its empty value; built once.
const TWCoverImageAttributeDictionary &emptyCoverImageAttributes();

// The cover scaled down to the full-cover limit (or `image` itself when it fits); nullptr for nullptr. `result`,
// when given, receives the derived values; colours, corner radii and colour names only with `findDominantColors`.
graphics::ImageRef processPlainCoverImage(const graphics::ImageRef &image, bool findDominantColors,
                                          TWCoverImageAttributeDictionary *result);

// Colours packed red in bits 0-7, green 8-15, blue 16-23 and 255 in 24-31; 0 is no colour. The model keeps them in
// signed 32-bit attributes, so convert a stored value with quint32(value) before reading it back.
quint32 rgbaIntegerFromColor(const QColor &color);
QColor colorFromRGBAInteger(quint32 rgba); // invalid below 16777216 (no alpha byte)
// Reads a stored attribute value (signed, unsigned or missing) as the packed colour.
quint32 rgbaIntegerFromStoredValue(const QVariant &stored);

// The rectangle as the text "{{x, y}, {w, h}}" in UTF-8; null data for an empty rectangle.
QByteArray dataFromRect(const QRectF &rect);
// The rectangle read back from that text (missing numbers read as 0); the zero rectangle for empty data.
QRectF rectFromData(const QByteArray &data);

// The radius of a corner whose lower-left n × n pixels are `alpha` (one byte a pixel, row 0 at the top): the
// smallest, over the rows, of the radius of a circle touching both edges that passes the row's edge.
double cornerRadiusFromAlphaSample(const QByteArray &alpha, int n);

} // namespace TWCoverImageAttributes
