#pragma once

#include "TWSceneKitAbstractCoverAsFrontFaceGeometryNode.h"

namespace scenegraph {
class BoxGeometry;
}

// The class side of full-face boxes: the chamfer of the box's edges for a size, and the size rule that keeps every
// side thick enough for two chamfers. Any thread.
class TWSceneKitFullFaceBoxGeometryNodeClass : public TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass {
public:
    using TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass::TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass;

    // The cover-matching size, each side at least two chamfers and a hundredth of an inch.
    QVector3D realWorldDimensionsForAbstractMedium(const TWManagedAbstractMedium *medium,
                                                   const QString &physicalFormat) const override;
    // 0.04 in, whatever the size.
    virtual double boxChamferRadiusForRealWorldDimensions(const QVector3D &dimensions) const;
};

// An item drawn as a chamfered box whose whole front face is the cover, the other faces in the cover's edge colour;
// the cover reflects the scene's surroundings strongly. The box is made once and then resized, animating a change
// of size. Main thread.
class TWSceneKitFullFaceBoxGeometryNode : public TWSceneKitAbstractCoverAsFrontFaceGeometryNode {
public:
    using TWSceneKitAbstractCoverAsFrontFaceGeometryNode::TWSceneKitAbstractCoverAsFrontFaceGeometryNode;
    ~TWSceneKitFullFaceBoxGeometryNode() override;

    static const TWSceneKitFullFaceBoxGeometryNodeClass &classObject();
    // The class object of the node's own kind of box.
    virtual const TWSceneKitFullFaceBoxGeometryNodeClass &boxClass() const;

    void handleChangeInMedium() override;
    // The box's chamfer radius (0 before it is built).
    double shadowInsetFromFace() const override;
    unsigned coverReflectiveContentsIntensity() const override;

    // For the scene and for tests; null before the first build.
    const std::shared_ptr<scenegraph::BoxGeometry> &box() const { return m_box; }
    const std::shared_ptr<scenegraph::Node> &boxNode() const { return m_boxNode; }

private:
    std::shared_ptr<scenegraph::Node> m_boxNode;
    std::shared_ptr<scenegraph::BoxGeometry> m_box;
};
