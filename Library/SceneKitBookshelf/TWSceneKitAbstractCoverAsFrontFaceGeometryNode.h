#pragma once

#include "TWSceneKitMediumGeometryNode.h"

// The class side of geometries whose front face is the cover: the item's size is its box dimensions turned so that
// the front face has the cover's aspect ratio. Books, full-face boxes and the inset box derive their class objects
// from it.
class TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass : public TWSceneKitMediumGeometryNodeClass {
public:
    using TWSceneKitMediumGeometryNodeClass::TWSceneKitMediumGeometryNodeClass;

    // realWorldDimensionsBestMatchingCoverImageOfMedium without the flag.
    QVector3D realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                   const QString &physicalFormat) const override;

    // The order of the item's box width, height and length as (x, y, z) whose x / y ratio comes closest to the
    // cover's (within 25 %, and at least 0.25 in on x and y); the format's default size when none qualifies or the
    // cover size is unknown, with any positive box value put in place when the box is incomplete.
    // `usedDimensionsFromMedium` (optional) tells whether a box order was chosen.
    static QVector3D realWorldDimensionsBestMatchingCoverImageOfMedium(const TWManagedAbstractMedium *medium,
                                                                       const QString &physicalFormat,
                                                                       bool *usedDimensionsFromMedium = nullptr);
    // The same rule on plain values: the box (width, height, length), the cover size in pixels (already cropped)
    // and the default size.
    static QVector3D realWorldDimensionsBestMatchingCoverSize(double boxWidth, double boxHeight, double boxLength,
                                                              double coverWidth, double coverHeight,
                                                              const QVector3D &defaultDimensions,
                                                              bool *usedDimensionsFromMedium = nullptr);
};

// A geometry whose front face shows the cover; it adds only the class-level sizing rule above. Main thread.
class TWSceneKitAbstractCoverAsFrontFaceGeometryNode : public TWSceneKitMediumGeometryNode {
public:
    using TWSceneKitMediumGeometryNode::TWSceneKitMediumGeometryNode;

    static const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass &classObject();
};
