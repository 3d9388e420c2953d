/*
 * Turns the camera's settings into a projection matrix, where an explicit matrix wins over
 * everything else.
 */
#include "Camera.h"

#include <QtCore/QtMath>

#include <cmath>

namespace scenegraph {

QMatrix4x4 Camera::projectionTransform(double aspect) const
{
    if (m_explicitProjection)
        return *m_explicitProjection;
    // Written as a negation so that NaN is caught as well as zero and negative ratios.
    if (!(aspect > 0.0) || !std::isfinite(aspect))
        aspect = 1.0;
    QMatrix4x4 projection;
    if (m_orthographic) {
        const float halfHeight = float(m_orthographicScale);
        const float halfWidth = float(m_orthographicScale * aspect);
        projection.ortho(-halfWidth, halfWidth, -halfHeight, halfHeight, float(m_zNear), float(m_zFar));
        return projection;
    }
    double yFov = m_yFov;
    if (m_xFov > 0.0) {
        const double halfX = qDegreesToRadians(m_xFov) / 2.0;
        // perspective() takes the vertical angle, so it is derived from the horizontal one: 90° at
        // aspect 2 gives about 53.1°.
        yFov = qRadiansToDegrees(2.0 * std::atan(std::tan(halfX) / aspect));
    }
    projection.perspective(float(yFov), float(aspect), float(m_zNear), float(m_zFar));
    return projection;
}

} // namespace scenegraph
