#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The keep case of Blu-ray audio discs. Main thread.
class TWSceneKitBluRayAudioGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
