/*
 * Generates the mesh of a box with optionally rounded edges, as six separate face grids. Size and
 * radius setters store the model value, mark the mesh dirty and pass the old on-screen value on
 * for implicit animation. When the mesh is next read, the base class compares the values on screen
 * with those of the last build and calls the builder if they differ, so an animated box is rebuilt
 * as it changes.
 */
#include "BoxGeometry.h"

#include <QtCore/QtMath>

#include <algorithm>
#include <cmath>

namespace scenegraph {

namespace {
// Coordinates across one axis of a face from −half to +half: the flat middle plus, within `radius` of each end,
// steps whose normals turn evenly towards the edge (this face carries half of each rounded edge).
std::vector<float> faceCoordinates(float half, float radius, int halfSegments)
{
    std::vector<float> coordinates;
    const float inner = half - radius;
    if (radius <= 0.0f || halfSegments <= 0)
        return {-half, half};
    // Counting down keeps the coordinates ascending. An offset of radius·tan(angle) makes the
    // normal lean by that angle, up to 45° at the edge, where the neighbouring face takes over.
    // With half 1, radius 0.2 and two steps the result is −1, −0.883, −0.8, 0.8, 0.883, 1.
    for (int k = halfSegments; k >= 1; --k)
        coordinates.push_back(-inner - radius * std::tan(float(k) * float(M_PI_4) / float(halfSegments)));
    coordinates.push_back(-inner);
    // With nothing flat left, −inner and inner coincide, and a second copy would add a column of
    // zero width.
    if (inner > 0.0f)
        coordinates.push_back(inner);
    for (int k = 1; k <= halfSegments; ++k)
        coordinates.push_back(inner + radius * std::tan(float(k) * float(M_PI_4) / float(halfSegments)));
    return coordinates;
}

struct FaceFrame {
    QVector3D normal; // outward
    QVector3D right;  // u grows along it
    QVector3D down;   // v grows along it
};

// Seen from outside; top and bottom as seen with the front face towards the viewer.
const FaceFrame faceFrames[6] = {
    {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}},   // front
    {{1, 0, 0}, {0, 0, -1}, {0, -1, 0}},  // right
    {{0, 0, -1}, {-1, 0, 0}, {0, -1, 0}}, // back
    {{-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},  // left
    {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}},    // top
    {{0, -1, 0}, {1, 0, 0}, {0, 0, -1}},  // bottom
};

// Picks the half size that belongs to an axis-aligned unit vector. The absolute value is needed
// because some frame vectors point the negative way: (0, 0, −1) with halves (1, 2, 3) gives 3.
float along(const QVector3D &axis, const QVector3D &halves)
{
    return std::abs(QVector3D::dotProduct(axis, halves));
}
} // namespace

BoxGeometry::BoxGeometry(float width, float height, float length, float chamferRadius)
    : m_width(width), m_height(height), m_length(length), m_chamferRadius(chamferRadius)
{
    markMeshDirty();
}

void BoxGeometry::setParameter(const QString &key, float &field, float value)
{
    // Must be read before the assignment, because the field itself is passed in and would already
    // hold the new value.
    const QVariant old = presentationValue(key, field);
    field = value;
    markMeshDirty();
    animateImplicitly(key, old, value);
}

void BoxGeometry::setWidth(float width)
{
    setParameter(QStringLiteral("width"), m_width, width);
}

void BoxGeometry::setHeight(float height)
{
    setParameter(QStringLiteral("height"), m_height, height);
}

void BoxGeometry::setLength(float length)
{
    setParameter(QStringLiteral("length"), m_length, length);
}

void BoxGeometry::setChamferRadius(float radius)
{
    setParameter(QStringLiteral("chamferRadius"), m_chamferRadius, radius);
}

void BoxGeometry::setChamferSegmentCount(int count)
{
    // At least one segment, so that a positive radius gets at least one step per face. The count
    // is not animated; it takes effect at the next build.
    m_chamferSegments = std::max(count, 1);
    markMeshDirty();
}

BoundingBox BoxGeometry::boundingBox() const
{
    // Uses the model sizes and builds no mesh, so a running animation does not show in the box.
    const QVector3D half(m_width / 2.0f, m_height / 2.0f, m_length / 2.0f);
    return BoundingBox(-half, half);
}

std::shared_ptr<Geometry> BoxGeometry::copy() const
{
    // The copy takes the model values, not those on screen, and builds its own mesh when first
    // read. The material list is new but its material objects are shared.
    auto result = std::make_shared<BoxGeometry>(m_width, m_height, m_length, m_chamferRadius);
    result->setChamferSegmentCount(m_chamferSegments);
    result->setName(name());
    result->setMaterials(materials());
    return result;
}

BoxGeometry::Parameters BoxGeometry::presentationParameters() const
{
    const auto value = [this](const char *key, float model) {
        return hasAnimations() ? presentationValue(QString::fromLatin1(key), model).toFloat() : model;
    };
    return Parameters{value("width", m_width), value("height", m_height), value("length", m_length),
                      value("chamferRadius", m_chamferRadius), m_chamferSegments};
}

bool BoxGeometry::meshIsStale() const
{
    return !(presentationParameters() == m_built);
}

void BoxGeometry::buildMesh() const
{
    const Parameters p = presentationParameters();
    // Recorded before any clamping, so that meshIsStale() compares like with like. Storing clamped
    // values would make a box with a negative size or too large a radius look stale at every
    // access.
    m_built = p;
    const QVector3D half(std::max(p.width, 0.0f) / 2.0f, std::max(p.height, 0.0f) / 2.0f,
                         std::max(p.length, 0.0f) / 2.0f);
    // The radius stops at the smallest half size, where opposite roundings meet: a 2 × 1 × 1 box
    // with radius 0.8 gets 0.5. Negative sizes were raised to 0 above, so the upper limit is never
    // below the lower one.
    const float radius = std::clamp(p.chamferRadius, 0.0f, std::min({half.x(), half.y(), half.z()}));
    // Each of the two faces at an edge carries half of it, rounded up: 5 segments become 3 per
    // face, 6 along the edge.
    const int halfSegments = radius > 0.0f ? (p.segments + 1) / 2 : 0;
    const QVector3D inner = half - QVector3D(radius, radius, radius);

    std::vector<float> positions, normals, uvs;
    std::vector<std::shared_ptr<const GeometryElement>> elements;
    for (const FaceFrame &face : faceFrames) {
        const float halfU = along(face.right, half);
        const float halfV = along(face.down, half);
        const std::vector<float> us = faceCoordinates(halfU, radius, halfSegments);
        const std::vector<float> vs = faceCoordinates(halfV, radius, halfSegments);
        // All faces share the same sources, so this face's indices start after the vertices
        // already written. Faces repeat the vertices along their common edges because texture
        // coordinates differ there.
        const quint32 first = quint32(positions.size() / 3);
        const float depth = along(face.normal, half);
        for (float v : vs) {
            for (float u : us) {
                const QVector3D onFace = face.normal * depth + face.right * u + face.down * v;
                // Round the point onto the box shrunk by the radius, then push it out by the radius.
                const QVector3D clamped(std::clamp(onFace.x(), -inner.x(), inner.x()),
                                        std::clamp(onFace.y(), -inner.y(), inner.y()),
                                        std::clamp(onFace.z(), -inner.z(), inner.z()));
                QVector3D normal = onFace - clamped;
                // Without a radius the inner box is the full box and the difference is zero, which
                // has no direction, so the face's own normal is used.
                normal = normal.isNull() ? face.normal : normal.normalized();
                const QVector3D position = radius > 0.0f ? clamped + normal * radius : onFace;
                positions.insert(positions.end(), {position.x(), position.y(), position.z()});
                normals.insert(normals.end(), {normal.x(), normal.y(), normal.z()});
                // A face without extent would divide by zero, so it gets the middle of the
                // texture.
                uvs.push_back(halfU > 0.0f ? (u + halfU) / (2.0f * halfU) : 0.5f);
                uvs.push_back(halfV > 0.0f ? (v + halfV) / (2.0f * halfV) : 0.5f);
            }
        }
        std::vector<quint32> indices;
        const quint32 columns = quint32(us.size());
        for (quint32 row = 0; row + 1 < vs.size(); ++row) {
            for (quint32 column = 0; column + 1 < columns; ++column) {
                // Rows follow v and columns follow u. In a plain face of four vertices starting at
                // 0, a to d are 0 to 3, giving the triangles 0, 2, 1 and 1, 2, 3.
                const quint32 a = first + row * columns + column; // upper left as seen from outside
                const quint32 b = a + 1, c = a + columns, d = c + 1;
                // right × down points inwards, so counter-clockwise from outside is a, c, b.
                indices.insert(indices.end(), {a, c, b, b, c, d});
            }
        }
        // One element per face in the order of `faceFrames`, which must match the Face enum
        // because materials are chosen by element index.
        elements.push_back(GeometryElement::make(std::move(indices)));
    }
    setMesh({GeometrySource::make(Semantic::Vertex, 3, std::move(positions)),
             GeometrySource::make(Semantic::Normal, 3, std::move(normals)),
             GeometrySource::make(Semantic::TexCoord, 2, std::move(uvs))},
            std::move(elements));
}

} // namespace scenegraph
