/*
 * Builds a two-triangle square centred on the origin, again on the next read after the extent
 * changes.
 */
#include "FloorGeometry.h"

namespace scenegraph {

FloorGeometry::FloorGeometry(float extent) : m_extent(extent)
{
    markMeshDirty();
}

void FloorGeometry::setExtent(float extent)
{
    m_extent = extent;
    markMeshDirty();
}

void FloorGeometry::buildMesh() const
{
    const float h = m_extent / 2.0f;
    // Texture coordinates repeat x and z, so an extent of 10 runs from −5 to 5.
    setMesh({GeometrySource::make(Semantic::Vertex, 3, {-h, 0, h, h, 0, h, h, 0, -h, -h, 0, -h}),
             GeometrySource::make(Semantic::Normal, 3, {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0}),
             GeometrySource::make(Semantic::TexCoord, 2, {-h, h, h, h, h, -h, -h, -h})},
            {GeometryElement::make({0, 1, 2, 0, 2, 3})});
}

} // namespace scenegraph
