#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Sony PlayStation 4 game case. Main thread.
class TWSceneKitSonyPS4GeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
