#pragma once

#include "TWGeometryWood.h"

#include "PlaneGeometry.h"

// A wooden rectangle (back, ceiling, roof, inner sides, kickplate): changing its size keeps the grain at its
// real-world size. One face. Main thread only.
class TWSceneKitWoodPlane : public scenegraph::PlaneGeometry, public TWGeometryWood {
public:
    using scenegraph::PlaneGeometry::PlaneGeometry;

    // Set the size, then recalculate the wood transforms.
    void setWidth(float width);
    void setHeight(float height);

    // A wooden plane of the same size and wood, sharing the materials (as geometry copies do).
    std::shared_ptr<scenegraph::Geometry> copy() const override;

protected:
    scenegraph::Geometry &woodGeometry() override { return *this; }
};
