#pragma once

#include "TWSceneKitAbstractDAEGeometryNode.h"

// A moulded keep case for discs and game cards: the cover sits under the clear sleeve on the front, the spine and
// back show the cover's colour, and the cover's highlights are white over the sleeve's ripples. The concrete keep
// cases only name their model and parts. Main thread.
class TWSCeneKitAbstractKeepCaseGeometryNode : public TWSceneKitAbstractDAEGeometryNode {
public:
    using TWSceneKitAbstractDAEGeometryNode::TWSceneKitAbstractDAEGeometryNode;

    static const TWSceneKitAbstractDAEGeometryNodeClass &classObject();

    // The model case's behaviour, then white specular highlights and the plastic's normal map (bump enhancer 1).
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;
    // 0.254 in.
    double shadowInsetFromFace() const override;
    // 3.
    unsigned coverReflectiveContentsIntensity() const override;

    // What a keep case's model names: no darker-colour parts, every reflective part at the one intensity.
    static TWSceneKitAbstractDAEGeometryNodeClass::ModelParts
    keepCaseModelParts(const QString &daeBasename, const QString &coverNodeName, const QStringList &colorNodeNames,
                       const QStringList &reflectiveNodeNames, unsigned intensity);
};
