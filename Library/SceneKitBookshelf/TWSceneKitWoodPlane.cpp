/*
 * Wraps the plane's size setters so that the wood grain is recalculated from the new size, and
 * copies a plane together with its wood.
 */
#include "TWSceneKitWoodPlane.h"

void TWSceneKitWoodPlane::setWidth(float width)
{
    scenegraph::PlaneGeometry::setWidth(width);
    recalculateWoodTextureContentsTransforms();
}

void TWSceneKitWoodPlane::setHeight(float height)
{
    scenegraph::PlaneGeometry::setHeight(height);
    recalculateWoodTextureContentsTransforms();
}

std::shared_ptr<scenegraph::Geometry> TWSceneKitWoodPlane::copy() const
{
    auto result = std::make_shared<TWSceneKitWoodPlane>(width(), height(), cornerRadius());
    result->setCornerSegmentCount(cornerSegmentCount());
    result->setName(name());
    result->copyWoodFrom(*this);
    // Set last, so the copy shares the source's material objects.
    result->setMaterials(materials());
    return result;
}
