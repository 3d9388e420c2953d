#pragma once

#include "TWSceneKitMediumGeometryNode.h"

namespace scenegraph {
class BoxGeometry;
class PlaneGeometry;
} // namespace scenegraph

// An item drawn as a taped cardboard box at its format's default size, with the cover as a translucent label with
// rounded corners stuck on the front, slightly askew. Every cardboard box shares the three board materials; each owns
// its box, its label plane and its base materials. Main thread.
class TWSceneKitPrimordialGeometryNode : public TWSceneKitMediumGeometryNode {
public:
    using TWSceneKitMediumGeometryNode::TWSceneKitMediumGeometryNode;
    ~TWSceneKitPrimordialGeometryNode() override;

    static const TWSceneKitMediumGeometryNodeClass &classObject();

    void handleChangeInMedium() override;
    // The base behaviour, then the label sized to 70 % of the front, or to the cover's proportions within it.
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;
    // The box's chamfer radius (0 before it is built).
    double shadowInsetFromFace() const override;
    unsigned coverReflectiveContentsIntensity() const override;
    // (0.7, 0.7).
    QSizeF coverImageProportionOfXYDimensions() const override;

    // The label's size on a front of `frontSize` inches: 70 % of it, or, for a shown image part of
    // `shownImageSize` pixels, the image's proportions fitted into that.
    static QSizeF labelSizeForFront(const QSizeF &frontSize, const QSizeF &shownImageSize = {});

    // A new board material showing the named image (diffuse and specular).
    static std::shared_ptr<scenegraph::Material> primordialBoxMaterialWithImageName(const QString &imageName);
    // Shared by every cardboard box: the front and back, the top and bottom with the tape, and the sides.
    static const std::shared_ptr<scenegraph::Material> &cardboardBoxMaterial();
    static const std::shared_ptr<scenegraph::Material> &cardboardBoxTapeEdgeMaterial();
    static const std::shared_ptr<scenegraph::Material> &cardboardBoxSideEdgeMaterial();

    // For the scene and for tests; null before the first build.
    const std::shared_ptr<scenegraph::BoxGeometry> &box() const { return m_box; }
    const std::shared_ptr<scenegraph::Node> &boxNode() const { return m_boxNode; }
    const std::shared_ptr<scenegraph::PlaneGeometry> &coverPlane() const { return m_coverPlane; }
    const std::shared_ptr<scenegraph::Node> &coverPlaneNode() const { return m_coverPlaneNode; }

private:
    std::shared_ptr<scenegraph::Node> m_boxNode;
    std::shared_ptr<scenegraph::BoxGeometry> m_box;
    std::shared_ptr<scenegraph::Node> m_coverPlaneNode;
    std::shared_ptr<scenegraph::PlaneGeometry> m_coverPlane;
};
