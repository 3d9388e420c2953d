#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Nintendo Wii U game case. Main thread.
class TWSceneKitNintendoWiiUGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
