#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Nintendo 3DS game case. Main thread.
class TWSceneKitNintendo3DSGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
