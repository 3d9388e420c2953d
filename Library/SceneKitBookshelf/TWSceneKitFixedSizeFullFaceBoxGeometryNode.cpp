/*
 * Gives full-face boxes one size per physical format: the class side ignores the medium and
 * returns the format's default dimensions, and boxClass hands inherited code this class object, so
 * that questions about the box, such as its chamfer, go to the fixed-size class.
 */
#include "TWSceneKitFixedSizeFullFaceBoxGeometryNode.h"

QVector3D TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass::realWorldDimensionsForAbstractMedium(
    const TWManagedAbstractMedium *, const QString &physicalFormat) const
{
    return TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat(physicalFormat);
}

const TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass &TWSceneKitFixedSizeFullFaceBoxGeometryNode::classObject()
{
    static const TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass fixedSizeClass(
        QStringLiteral("TWSceneKitFixedSizeFullFaceBoxGeometryNode"), &TWSceneKitFullFaceBoxGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitFixedSizeFullFaceBoxGeometryNode>());
    return fixedSizeClass;
}

const TWSceneKitFullFaceBoxGeometryNodeClass &TWSceneKitFixedSizeFullFaceBoxGeometryNode::boxClass() const
{
    return classObject();
}
