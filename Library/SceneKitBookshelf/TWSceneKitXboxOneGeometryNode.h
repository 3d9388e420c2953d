#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Xbox One game case; its cover crop has a rule of its own. Main thread.
class TWSceneKitXboxOneGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
