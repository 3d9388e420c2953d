#pragma once

#include "Geometry.h"

namespace scenegraph {

// A floor: a large square in the xz plane facing +y, with texture coordinates in scene units (a contents
// transform scales them). Reflectivity and fall-off are kept for a renderer that draws reflections.
class FloorGeometry : public Geometry {
public:
    explicit FloorGeometry(float extent = 2000.0f);

    float extent() const { return m_extent; }
    void setExtent(float extent);
    float reflectivity() const { return m_reflectivity; }
    void setReflectivity(float reflectivity) { m_reflectivity = reflectivity; }
    float reflectionFalloffEnd() const { return m_falloffEnd; }
    void setReflectionFalloffEnd(float distance) { m_falloffEnd = distance; }

protected:
    void buildMesh() const override;

private:
    float m_extent;
    float m_reflectivity = 0.25f;
    float m_falloffEnd = 0.0f;
};

} // namespace scenegraph
