#pragma once

#include "TWSCeneKitAbstractKeepCaseGeometryNode.h"

// The DVD keep case. Main thread.
class TWSceneKitDVDGeometryNode : public TWSCeneKitAbstractKeepCaseGeometryNode {
public:
    using TWSCeneKitAbstractKeepCaseGeometryNode::TWSCeneKitAbstractKeepCaseGeometryNode;

    // The abstract model class serves as it is, since only the part names differ for this case.
    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();
};
