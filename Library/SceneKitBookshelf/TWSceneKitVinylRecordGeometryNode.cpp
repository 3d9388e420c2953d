/*
 * Gives record sleeves their own class record, whose one difference is a chamfer that follows the
 * sleeve's depth.
 */
#include "TWSceneKitVinylRecordGeometryNode.h"

double TWSceneKitVinylRecordGeometryNodeClass::boxChamferRadiusForRealWorldDimensions(const QVector3D &dimensions) const
{
    // Stays below half the depth, so opposite rounded edges cannot meet: a depth of 0.22 gives 0.1
    // and leaves a flat strip of 0.02.
    return dimensions.z() / 2.2;
}

const TWSceneKitVinylRecordGeometryNodeClass &TWSceneKitVinylRecordGeometryNode::classObject()
{
    static const TWSceneKitVinylRecordGeometryNodeClass vinylRecordClass(
        QStringLiteral("TWSceneKitVinylRecordGeometryNode"), &TWSceneKitFixedSizeFullFaceBoxGeometryNode::classObject(),
        TWSceneKitMediumGeometryNodeClass::nodeMaker<TWSceneKitVinylRecordGeometryNode>());
    return vinylRecordClass;
}

const TWSceneKitFullFaceBoxGeometryNodeClass &TWSceneKitVinylRecordGeometryNode::boxClass() const
{
    return classObject();
}
