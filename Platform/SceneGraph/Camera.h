#pragma once

#include <QtGui/QMatrix4x4>

#include <optional>

namespace scenegraph {

// A perspective (or orthographic) camera attached to a node; it looks along the node's −z axis with +y up.
// Field-of-view angles are in degrees. Main thread only.
class Camera {
public:
    double yFov() const { return m_yFov; }
    void setYFov(double degrees) { m_yFov = degrees; }
    // 0 derives the horizontal angle from yFov and the aspect ratio; otherwise it rules and yFov follows.
    double xFov() const { return m_xFov; }
    void setXFov(double degrees) { m_xFov = degrees; }
    double zNear() const { return m_zNear; }
    void setZNear(double distance) { m_zNear = distance; }
    double zFar() const { return m_zFar; }
    void setZFar(double distance) { m_zFar = distance; }
    bool usesOrthographicProjection() const { return m_orthographic; }
    void setUsesOrthographicProjection(bool orthographic) { m_orthographic = orthographic; }
    double orthographicScale() const { return m_orthographicScale; }
    void setOrthographicScale(double scale) { m_orthographicScale = scale; }

    // The projection for a viewport of width/height `aspect`; an explicit projection set before wins.
    QMatrix4x4 projectionTransform(double aspect) const;
    void setProjectionTransform(const QMatrix4x4 &projection) { m_explicitProjection = projection; }
    void clearProjectionTransform() { m_explicitProjection.reset(); }

private:
    double m_yFov = 60.0;
    double m_xFov = 0.0;
    double m_zNear = 1.0;
    double m_zFar = 100.0;
    bool m_orthographic = false;
    double m_orthographicScale = 1.0;
    std::optional<QMatrix4x4> m_explicitProjection;
};

} // namespace scenegraph
