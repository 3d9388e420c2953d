#pragma once

#include "TWSceneKitAbstractBookGeometryNode.h"

// A paperback: thin covers with a slight chamfer, plain paper edges, and the page block flush with the covers at top
// and bottom. Main thread.
class TWSceneKitSoftcoverBookGeometryNode : public TWSceneKitAbstractBookGeometryNode {
public:
    using TWSceneKitAbstractBookGeometryNode::TWSceneKitAbstractBookGeometryNode;

    static const TWSceneKitAbstractBookGeometryNodeClass &classObject();
    const TWSceneKitAbstractBookGeometryNodeClass &bookClass() const override;

    std::pair<double, double> pagesInsetFromCover() const override;
    std::shared_ptr<scenegraph::Material> frontCoverEdgeMaterialExcludingSpine() const override;
    std::shared_ptr<scenegraph::Material> backCoverEdgeMaterialExcludingSpine() const override;
    std::shared_ptr<scenegraph::Material> backCoverInsideMaterial() const override;
};
