/*
 * Works out the real size of an item whose front face is its cover. The stored box width, height
 * and length may be in the wrong order, so the six ways of turning the box are compared with the
 * cover's aspect ratio and the closest is taken. The medium is first reduced to plain numbers, and
 * a second static method applies the rule to them without needing a medium. An incomplete box or a
 * poor match falls back on the format's default size, in part or as a whole.
 */
#include "TWSceneKitAbstractCoverAsFrontFaceGeometryNode.h"

#include "TWManagedAbstractMedium.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// Turned boxes whose front-face ratio misses the cover's by more than this are not taken.
constexpr double maximumAspectRatioError = 0.25;
// Nor are front faces narrower or lower than this, in inches.
constexpr double minimumFrontFaceSide = 0.25;
// Orders whose front face has a side below this are not tried at all.
constexpr double negligibleSide = 0.01;

} // namespace

const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass &TWSceneKitAbstractCoverAsFrontFaceGeometryNode::classObject()
{
    static const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass coverAsFrontFaceClass(
        QStringLiteral("TWSceneKitAbstractCoverAsFrontFaceGeometryNode"), &TWSceneKitMediumGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitAbstractCoverAsFrontFaceGeometryNode>());
    return coverAsFrontFaceClass;
}

QVector3D TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass::realWorldDimensionsForAbstractMedium(
    const TWManagedAbstractMedium *medium, const QString &physicalFormat) const
{
    return realWorldDimensionsBestMatchingCoverImageOfMedium(medium, physicalFormat);
}

QVector3D TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass::realWorldDimensionsBestMatchingCoverImageOfMedium(
    const TWManagedAbstractMedium *medium, const QString &physicalFormat, bool *usedDimensionsFromMedium)
{
    const QVector3D defaultDimensions =
        TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat(physicalFormat);
    if (!medium) {
        if (usedDimensionsFromMedium)
            *usedDimensionsFromMedium = false;
        return defaultDimensions;
    }
    double coverWidth = medium->valueForKey(QStringLiteral("coverImageLargestWidthInPixels")).toDouble();
    double coverHeight = medium->valueForKey(QStringLiteral("coverImageLargestHeightInPixels")).toDouble();
    if (TWSceneKitMediumGeometryNode::shouldCropWhiteAroundCoverImageForPhysicalFormat(physicalFormat)) {
        // The ratio must be that of the artwork without its white margin: a 1000 × 1000 image
        // whose area of interest is 0.7 wide and 1 high counts as 700 × 1000.
        const QRectF areaOfInterest = medium->coverImageNormalizedAreaOfInterest();
        coverWidth *= areaOfInterest.width();
        coverHeight *= areaOfInterest.height();
    }
    return realWorldDimensionsBestMatchingCoverSize(medium->boxWidthInInches(), medium->boxHeightInInches(),
                                                    medium->boxLengthInInches(), coverWidth, coverHeight,
                                                    defaultDimensions, usedDimensionsFromMedium);
}

QVector3D TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass::realWorldDimensionsBestMatchingCoverSize(
    double boxWidth, double boxHeight, double boxLength, double coverWidth, double coverHeight,
    const QVector3D &defaultDimensions, bool *usedDimensionsFromMedium)
{
    if (usedDimensionsFromMedium)
        *usedDimensionsFromMedium = false;

    // Written as negated comparisons so that NaN counts as unknown too. Known sides replace the
    // defaults one by one, without turning: a box of (5, 0, 1) keeps the default height.
    if (!(boxWidth > 0) || !(boxHeight > 0) || !(boxLength > 0)) {
        QVector3D dimensions = defaultDimensions;
        if (boxWidth > 0)
            dimensions.setX(float(boxWidth));
        if (boxHeight > 0)
            dimensions.setY(float(boxHeight));
        if (boxLength > 0)
            dimensions.setZ(float(boxLength));
        return dimensions;
    }
    const QVector3D box{float(boxWidth), float(boxHeight), float(boxLength)};
    // A complete box with no cover to compare is returned unturned, and the flag stays false
    // because no order was chosen.
    if (!(coverWidth > 0) || !(coverHeight > 0))
        return box;

    const double aspectRatio = coverWidth / coverHeight;
    struct Order {
        double x, y, z;
    };
    // The unturned box comes first, and the strict comparison below lets the earlier order win a
    // tie.
    const std::array<Order, 6> orders{{
        {boxWidth, boxHeight, boxLength},
        {boxWidth, boxLength, boxHeight},
        {boxHeight, boxLength, boxWidth},
        {boxHeight, boxWidth, boxLength},
        {boxLength, boxWidth, boxHeight},
        {boxLength, boxHeight, boxWidth},
    }};
    const Order *best = nullptr;
    double bestError = std::numeric_limits<double>::infinity();
    for (const Order &order : orders) {
        if (order.x < negligibleSide || order.y < negligibleSide)
            continue;
        // The error is relative to the cover's ratio. For a box of 8 × 5 × 1 and a 500 × 800 cover
        // (0.625), the unturned order gives 1.6 and an error of 1.56, while (5, 8, 1) gives 0.625
        // and an error of 0.
        const double error = std::abs(order.x / order.y - aspectRatio) / aspectRatio;
        if (error < bestError) {
            best = &order;
            bestError = error;
        }
    }
    // The limits are tested on the closest order alone; if it fails, the next closest is not
    // tried.
    if (!best || best->x < minimumFrontFaceSide || best->y < minimumFrontFaceSide ||
        bestError > maximumAspectRatioError)
        return defaultDimensions;
    if (usedDimensionsFromMedium)
        *usedDimensionsFromMedium = true;
    return QVector3D(float(best->x), float(best->y), float(best->z));
}
