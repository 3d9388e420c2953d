#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Xbox 360 Kinect game case. Main thread.
class TWSceneKitXbox360KinectGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
