#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The 4K Blu-ray keep case. Main thread.
class TWSceneKitBluRay4KGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
