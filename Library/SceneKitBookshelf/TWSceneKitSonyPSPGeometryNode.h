#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Sony PSP game case. Main thread.
class TWSceneKitSonyPSPGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
