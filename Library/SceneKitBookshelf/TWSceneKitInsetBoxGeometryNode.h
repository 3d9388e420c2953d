#pragma once

#include "TWSceneKitAbstractCoverAsFrontFaceGeometryNode.h"

namespace scenegraph {
class Geometry;
class PlaneGeometry;
} // namespace scenegraph

// An item drawn as a white paper box with its cover as a separate plane on the front, inset from the box's edges
// and in the cover's own proportions; without a cover image it is a plain white box. Every inset box shares one unit
// box and its material and is sized by its node's scale alone. Main thread.
class TWSceneKitInsetBoxGeometryNode : public TWSceneKitAbstractCoverAsFrontFaceGeometryNode {
public:
    using TWSceneKitAbstractCoverAsFrontFaceGeometryNode::TWSceneKitAbstractCoverAsFrontFaceGeometryNode;
    ~TWSceneKitInsetBoxGeometryNode() override;

    static const TWSceneKitAbstractCoverAsFrontFaceGeometryNodeClass &classObject();

    void handleChangeInMedium() override;
    // The base behaviour, then the cover plane sized to the shown part of the image, or hidden without one.
    void applyPlainCoverImage(const graphics::ImageRef &image, bool useBestInterpolation) override;
    // (0.9, 0.9).
    QSizeF coverImageProportionOfXYDimensions() const override;

    // The cover plane's size on a front of `frontSize` inches for a shown image part of `shownImageSize` pixels:
    // the image's proportions fitted into the front less half an inch on each side, or into 90 % of it when that is
    // larger. Empty for an empty image part.
    static QSizeF coverPlaneSizeForFront(const QSizeF &frontSize, const QSizeF &shownImageSize);

    // A 1 × 1 × 1 box with sharp edges in white paper on every face; one for the process.
    static const std::shared_ptr<scenegraph::Geometry> &unitBox();
    static const std::shared_ptr<scenegraph::Material> &whiteBoxMaterial();

    // For the scene and for tests; null before the first build.
    const std::shared_ptr<scenegraph::Node> &boxNode() const { return m_boxNode; }
    const std::shared_ptr<scenegraph::Node> &coverPlaneNode() const { return m_coverPlaneNode; }
    const std::shared_ptr<scenegraph::PlaneGeometry> &coverPlane() const { return m_coverPlane; }

private:
    std::shared_ptr<scenegraph::Node> m_boxNode;
    std::shared_ptr<scenegraph::Node> m_coverPlaneNode;
    std::shared_ptr<scenegraph::PlaneGeometry> m_coverPlane;
};
