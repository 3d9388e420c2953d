#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The HD DVD keep case. Main thread.
class TWSceneKitHDDVDGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
