#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The Sony PlayStation Vita game case. Main thread.
class TWSceneKitSonyPSVitaGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
