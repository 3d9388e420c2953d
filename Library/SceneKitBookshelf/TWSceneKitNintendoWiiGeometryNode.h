#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Nintendo Wii game case. Main thread.
class TWSceneKitNintendoWiiGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
