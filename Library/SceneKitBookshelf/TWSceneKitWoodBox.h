#pragma once

#include "TWGeometryWood.h"

#include "BoxGeometry.h"

// A wooden box (frame sides, crown, planks): changing its size keeps the grain at its real-world size. Faces in the
// box's material order front, right, back, left, top, bottom. Main thread only.
class TWSceneKitWoodBox : public scenegraph::BoxGeometry, public TWGeometryWood {
public:
    using scenegraph::BoxGeometry::BoxGeometry;

    // Set the size, then recalculate the wood transforms.
    void setWidth(float width);
    void setHeight(float height);
    void setLength(float length);

    // A wooden box of the same size and wood, sharing the materials (as geometry copies do).
    std::shared_ptr<scenegraph::Geometry> copy() const override;

protected:
    scenegraph::Geometry &woodGeometry() override { return *this; }
};
