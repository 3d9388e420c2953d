#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Nintendo DS game case. Main thread.
class TWSceneKitNintendoDSGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
