#pragma once

#include "Node.h"

#include <QtCore/QMarginsF>
#include <QtGui/QGradient>

#include <memory>
#include <mutex>
#include <vector>

class TWSceneKitLightweightGLGradient;

// Soft darkening where two surfaces of the bookcase meet, in place of real ambient occlusion: a node that draws,
// instead of geometry, up to four gradient bands inward from the edges of its unit square (x and y from −0.5 to
// 0.5 in its xy plane). The scene scales and places it over a surface and says per edge how far, in scene units,
// the darkening reaches; the reach stays the same whatever the node's scale. Distances may be set from any thread;
// the rest is the scene layer's (main thread).
class TWSceneKitAmbientOcclusionNode : public scenegraph::Node {
public:
    // With the default gradient.
    TWSceneKitAmbientOcclusionNode();
    // Null for a gradient without stops.
    static std::shared_ptr<TWSceneKitAmbientOcclusionNode> initWithGradient(const QGradientStops &gradient);

    // Black with alpha 0.5 at the edge, 0.3 at a fifth of the way, 0.1 halfway and 0 at the end.
    static QGradientStops defaultGradient();

    // How far each edge's band reaches into the square (top, left, bottom, right); all 0 at first (no bands).
    QMarginsF shadingDistances() const;
    void setShadingDistances(const QMarginsF &distances);

    // One band of a frame: a gradient strip and where it goes in the node's coordinates.
    struct Band {
        std::shared_ptr<const TWSceneKitLightweightGLGradient> gradient;
        QMatrix4x4 transform;
    };
    // The bands a node drawn with this model transform shows, in drawing order (left, bottom, right, top); none
    // when the node is flat along x or y.
    std::vector<Band> bandsForModelTransform(const QMatrix4x4 &model) const;

    // The node's draw hook: draws the bands with the frame's matrices.
    void renderNode(const scenegraph::DrawContext &context) const;

protected:
    // Shares the gradients and copies the distances; the transform is left at identity, for the copy's owner to set.
    TWSceneKitAmbientOcclusionNode(const TWSceneKitAmbientOcclusionNode &other);
    std::shared_ptr<Node> makeCopy() const override;

private:
    TWSceneKitAmbientOcclusionNode(std::shared_ptr<const TWSceneKitLightweightGLGradient> xGradient,
                                   std::shared_ptr<const TWSceneKitLightweightGLGradient> yGradient);

    mutable std::mutex m_renderMutex; // the distances and gradients against the drawing thread
    std::shared_ptr<const TWSceneKitLightweightGLGradient> m_xGLGradient;
    std::shared_ptr<const TWSceneKitLightweightGLGradient> m_yGLGradient;
    QMarginsF m_shadingDistances;
};
