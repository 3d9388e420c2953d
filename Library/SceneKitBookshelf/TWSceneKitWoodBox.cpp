/*
 * Wraps the box's size setters so that the wood grain is recalculated after each change, and
 * copies a box together with its wood.
 */
#include "TWSceneKitWoodBox.h"

void TWSceneKitWoodBox::setWidth(float width)
{
    // The base setter runs first, because the transforms are worked out from the new size.
    scenegraph::BoxGeometry::setWidth(width);
    recalculateWoodTextureContentsTransforms();
}

void TWSceneKitWoodBox::setHeight(float height)
{
    scenegraph::BoxGeometry::setHeight(height);
    recalculateWoodTextureContentsTransforms();
}

void TWSceneKitWoodBox::setLength(float length)
{
    scenegraph::BoxGeometry::setLength(length);
    recalculateWoodTextureContentsTransforms();
}

std::shared_ptr<scenegraph::Geometry> TWSceneKitWoodBox::copy() const
{
    auto result = std::make_shared<TWSceneKitWoodBox>(width(), height(), length(), chamferRadius());
    result->setChamferSegmentCount(chamferSegmentCount());
    result->setName(name());
    result->copyWoodFrom(*this);
    // Set last, so the copy ends up with the source's own material objects.
    result->setMaterials(materials());
    return result;
}
