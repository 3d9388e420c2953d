#pragma once

#include "TWSceneKitFixedSizeFullFaceBoxGeometryNode.h"

// The class side of record sleeves: a chamfer so large that the thin sleeve's edges are almost fully rounded.
class TWSceneKitVinylRecordGeometryNodeClass : public TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass {
public:
    using TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass::TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass;

    // The depth divided by 2.2.
    double boxChamferRadiusForRealWorldDimensions(const QVector3D &dimensions) const override;
};

// A record sleeve: a fixed-size full-face box with strongly rounded edges. Main thread.
class TWSceneKitVinylRecordGeometryNode : public TWSceneKitFixedSizeFullFaceBoxGeometryNode {
public:
    using TWSceneKitFixedSizeFullFaceBoxGeometryNode::TWSceneKitFixedSizeFullFaceBoxGeometryNode;

    static const TWSceneKitVinylRecordGeometryNodeClass &classObject();
    const TWSceneKitFullFaceBoxGeometryNodeClass &boxClass() const override;
};
