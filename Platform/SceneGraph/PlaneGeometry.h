#pragma once

#include "Geometry.h"

namespace scenegraph {

// A rectangle in the xy plane facing +z, centred on the origin, optionally with rounded corners; texture
// coordinates run 0..1 across it (v = 0 at the top).
class PlaneGeometry : public Geometry {
public:
    PlaneGeometry(float width = 1.0f, float height = 1.0f, float cornerRadius = 0.0f);

    float width() const { return m_width; }
    void setWidth(float width);
    float height() const { return m_height; }
    void setHeight(float height);
    float cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(float radius);
    int cornerSegmentCount() const { return m_cornerSegments; }
    void setCornerSegmentCount(int count);

    BoundingBox boundingBox() const override;
    std::shared_ptr<Geometry> copy() const override;

protected:
    void buildMesh() const override;

private:
    float m_width, m_height, m_cornerRadius;
    int m_cornerSegments = 8;
};

} // namespace scenegraph
