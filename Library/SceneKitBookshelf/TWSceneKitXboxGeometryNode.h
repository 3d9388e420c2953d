/*
 * Declares a keep case node that inherits its base's constructors and adds only its own class
 * object.
 */
#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Xbox game case. Main thread.
class TWSceneKitXboxGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
