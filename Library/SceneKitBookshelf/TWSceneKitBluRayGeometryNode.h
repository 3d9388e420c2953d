/*
 * Declares a keep case node that differs from its base in nothing but its class object.
 */
#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Blu-ray keep case. Main thread.
class TWSceneKitBluRayGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
