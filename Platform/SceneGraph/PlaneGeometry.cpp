/*
 * Builds a flat rectangle, optionally with rounded corners, as a triangle fan. The setters store
 * their values and mark the mesh dirty; size and radius are limited only in buildMesh(), so their
 * getters return what was set. boundingBox() works from the stored size and needs no mesh.
 */
#include "PlaneGeometry.h"

#include <QtCore/QtMath>

#include <algorithm>
#include <cmath>

namespace scenegraph {

PlaneGeometry::PlaneGeometry(float width, float height, float cornerRadius)
    : m_width(width), m_height(height), m_cornerRadius(cornerRadius)
{
    markMeshDirty();
}

void PlaneGeometry::setWidth(float width)
{
    m_width = width;
    markMeshDirty();
}

void PlaneGeometry::setHeight(float height)
{
    m_height = height;
    markMeshDirty();
}

void PlaneGeometry::setCornerRadius(float radius)
{
    m_cornerRadius = radius;
    markMeshDirty();
}

void PlaneGeometry::setCornerSegmentCount(int count)
{
    // buildMesh() divides by this count, so it must not be 0.
    m_cornerSegments = std::max(count, 1);
    markMeshDirty();
}

BoundingBox PlaneGeometry::boundingBox() const
{
    return BoundingBox(QVector3D(-m_width / 2.0f, -m_height / 2.0f, 0.0f),
                       QVector3D(m_width / 2.0f, m_height / 2.0f, 0.0f));
}

std::shared_ptr<Geometry> PlaneGeometry::copy() const
{
    auto result = std::make_shared<PlaneGeometry>(m_width, m_height, m_cornerRadius);
    // Not a constructor argument, so it is carried over separately.
    result->setCornerSegmentCount(m_cornerSegments);
    result->setName(name());
    result->setMaterials(materials());
    return result;
}

void PlaneGeometry::buildMesh() const
{
    const float halfW = std::max(m_width, 0.0f) / 2.0f;
    const float halfH = std::max(m_height, 0.0f) / 2.0f;
    // At most half the shorter side, so that arcs cannot overlap: 4 x 2 with radius 3 gives 1.
    const float radius = std::clamp(m_cornerRadius, 0.0f, std::min(halfW, halfH));
    // The outline counter-clockwise from the lower right corner; each corner is one point or an arc.
    std::vector<QVector2D> outline;
    const QVector2D corners[4] = {{halfW, -halfH}, {halfW, halfH}, {-halfW, halfH}, {-halfW, -halfH}};
    const QVector2D inward[4] = {{-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    for (int corner = 0; corner < 4; ++corner) {
        if (radius <= 0.0f) {
            outline.push_back(corners[corner]);
            continue;
        }
        // Moves diagonally in from the corner: (2, -1) with radius 0.5 gives (1.5, -0.5).
        const QVector2D centre = corners[corner] + inward[corner] * radius;
        // Quarter turns follow the corner order: corner 0 sweeps from -90 to 0 degrees, corner 1
        // from 0 to 90.
        const float start = float(corner) * float(M_PI_2) - float(M_PI_2);
        // Both ends of the arc count: 8 segments give 9 points per corner, 36 for the outline.
        for (int step = 0; step <= m_cornerSegments; ++step) {
            const float angle = start + float(M_PI_2) * float(step) / float(m_cornerSegments);
            outline.push_back(centre + QVector2D(std::cos(angle), std::sin(angle)) * radius);
        }
    }
    std::vector<float> positions{0.0f, 0.0f, 0.0f}, normals{0.0f, 0.0f, 1.0f}, uvs{0.5f, 0.5f};
    for (const QVector2D &point : outline) {
        positions.insert(positions.end(), {point.x(), point.y(), 0.0f});
        normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
        // A zero extent would divide by 0, so it takes the middle, 0.5.
        uvs.push_back(halfW > 0.0f ? (point.x() + halfW) / (2.0f * halfW) : 0.5f);
        uvs.push_back(halfH > 0.0f ? (halfH - point.y()) / (2.0f * halfH) : 0.5f);
    }
    // A fan around the centre; the outline is convex.
    std::vector<quint32> indices;
    const quint32 count = quint32(outline.size());
    // The modulo closes the fan: with 4 points the last triangle is 0, 4, 1.
    for (quint32 i = 0; i < count; ++i)
        indices.insert(indices.end(), {0u, 1u + i, 1u + (i + 1) % count});
    setMesh({GeometrySource::make(Semantic::Vertex, 3, std::move(positions)),
             GeometrySource::make(Semantic::Normal, 3, std::move(normals)),
             GeometrySource::make(Semantic::TexCoord, 2, std::move(uvs))},
            {GeometryElement::make(std::move(indices))});
}

} // namespace scenegraph
