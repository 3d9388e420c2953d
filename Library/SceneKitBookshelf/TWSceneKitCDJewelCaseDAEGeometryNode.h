#pragma once

#include "TWSceneKitAbstractDAEGeometryNode.h"

// The class side of the CD jewel case: its model's lid is clearer than the file says.
class TWSceneKitCDJewelCaseDAEGeometryNodeClass : public TWSceneKitAbstractDAEGeometryNodeClass {
public:
    using TWSceneKitAbstractDAEGeometryNodeClass::TWSceneKitAbstractDAEGeometryNodeClass;

    // The model's template, with the lid ("cd_front") given its own material at transparency 0.08.
    std::shared_ptr<scenegraph::Node> loadTemplateNode() const override;
};

// A CD jewel case: the booklet under a clear lid, the inlay in the cover's colours on the spine, back and opening
// side. The booklet shows the cover with a faint ripple of the plastic over it. Main thread.
class TWSceneKitCDJewelCaseDAEGeometryNode : public TWSceneKitAbstractDAEGeometryNode {
public:
    using TWSceneKitAbstractDAEGeometryNode::TWSceneKitAbstractDAEGeometryNode;

    static const TWSceneKitCDJewelCaseDAEGeometryNodeClass &classObject();

    // The model case's behaviour, then the specular property follows the diffuse one and the plastic's normal map
    // (bump enhancer 0.05) lies over the cover at 0.3 of its size.
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;
    // 0.02 in.
    double shadowInsetFromFace() const override;
    // 2.
    unsigned coverReflectiveContentsIntensity() const override;
};
