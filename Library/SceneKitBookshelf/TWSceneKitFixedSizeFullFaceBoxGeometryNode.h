#pragma once

#include "TWSceneKitFullFaceBoxGeometryNode.h"

// The class side of fixed-size boxes: always the format's default size, whatever the item's box dimensions say.
class TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass : public TWSceneKitFullFaceBoxGeometryNodeClass {
public:
    using TWSceneKitFullFaceBoxGeometryNodeClass::TWSceneKitFullFaceBoxGeometryNodeClass;

    QVector3D realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                   const QString &physicalFormat) const override;
};

// A full-face box of a format whose items all have one size (a standard sleeve or case). Main thread.
class TWSceneKitFixedSizeFullFaceBoxGeometryNode : public TWSceneKitFullFaceBoxGeometryNode {
public:
    using TWSceneKitFullFaceBoxGeometryNode::TWSceneKitFullFaceBoxGeometryNode;

    static const TWSceneKitFixedSizeFullFaceBoxGeometryNodeClass &classObject();
    const TWSceneKitFullFaceBoxGeometryNodeClass &boxClass() const override;
};
