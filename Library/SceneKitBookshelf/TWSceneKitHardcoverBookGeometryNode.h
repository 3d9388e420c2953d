#pragma once

#include "TWSceneKitAbstractBookGeometryNode.h"

// A clothbound book: thick boards in the cover's colour, the page block set back from the boards' edges, and the
// inside of the back board bumped like pasted-down paper. Main thread.
class TWSceneKitHardcoverBookGeometryNode : public TWSceneKitAbstractBookGeometryNode {
public:
    using TWSceneKitAbstractBookGeometryNode::TWSceneKitAbstractBookGeometryNode;

    static const TWSceneKitAbstractBookGeometryNodeClass &classObject();
    const TWSceneKitAbstractBookGeometryNodeClass &bookClass() const override;

    // A sixtieth of the width at top and bottom and a forty-fifth at the fore-edge, at most 0.1 in each.
    std::pair<double, double> pagesInsetFromCover() const override;
    std::shared_ptr<scenegraph::Material> frontCoverEdgeMaterialExcludingSpine() const override;
    std::shared_ptr<scenegraph::Material> backCoverEdgeMaterialExcludingSpine() const override;
    // A new copy of the darker cover colour, bumped with the shared inside-board map.
    std::shared_ptr<scenegraph::Material> backCoverInsideMaterial() const override;
};
