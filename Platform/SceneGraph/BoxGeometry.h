#pragma once

#include "Geometry.h"

namespace scenegraph {

// A box centred on the origin, width along x, height along y, length along z, with rounded (chamfered) edges.
// Six elements in the face order front (+z), right (+x), back (−z), left (−x), top (+y), bottom (−y), each with
// texture coordinates 0..1 across the face as seen from outside (v = 0 at the top; top and bottom as seen with
// the front face towards the viewer). The sizes and chamfer radius are animatable; the mesh follows the values on
// screen.
class BoxGeometry : public Geometry {
public:
    BoxGeometry(float width = 1.0f, float height = 1.0f, float length = 1.0f, float chamferRadius = 0.0f);

    float width() const { return m_width; }
    void setWidth(float width);
    float height() const { return m_height; }
    void setHeight(float height);
    float length() const { return m_length; }
    void setLength(float length);
    float chamferRadius() const { return m_chamferRadius; }
    void setChamferRadius(float radius);
    // Segments along a whole rounded edge (a quarter circle).
    int chamferSegmentCount() const { return m_chamferSegments; }
    void setChamferSegmentCount(int count);

    BoundingBox boundingBox() const override;
    std::shared_ptr<Geometry> copy() const override;

    enum Face { Front, Right, Back, Left, Top, Bottom };

protected:
    void buildMesh() const override;
    bool meshIsStale() const override;

private:
    struct Parameters {
        float width, height, length, chamferRadius;
        int segments;
        bool operator==(const Parameters &) const = default;
    };
    Parameters presentationParameters() const;
    void setParameter(const QString &key, float &field, float value);

    float m_width, m_height, m_length, m_chamferRadius;
    int m_chamferSegments = 5;
    mutable Parameters m_built{-1.0f, -1.0f, -1.0f, -1.0f, -1};
};

} // namespace scenegraph
