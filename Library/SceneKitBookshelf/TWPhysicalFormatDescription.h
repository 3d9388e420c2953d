#pragma once

#include <QtGui/QVector3D>

#include <optional>

class TWSceneKitMediumGeometryNodeClass;

// One entry of the physical-format table: the geometry class that draws the format, its crop flags and, when the
// table states one, its default size in inches (width, height, depth).
struct TWPhysicalFormatDescription {
    const TWSceneKitMediumGeometryNodeClass *mediumGeometryNodeClass = nullptr;
    bool cropWhiteAroundCoverImage = true;
    bool cropCoverImageBasedOnCorners = true;
    std::optional<QVector3D> dimensions;
};
