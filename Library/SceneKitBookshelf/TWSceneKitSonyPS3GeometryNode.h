#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Sony PlayStation 3 game case. Main thread.
class TWSceneKitSonyPS3GeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
