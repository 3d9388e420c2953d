/*
 * Declares a keep-case node that inherits its constructors and adds only its own class object.
 */
#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Xbox 360 game case. Main thread.
class TWSceneKitXbox360GeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    // Static, so callers need no node to reach it.
    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
