/*
 * Builds and combines 4x4 transforms; the step functions multiply a fresh matrix on the right, so
 * their step acts first.
 */
#include "TransformMath.h"

#include <QtCore/QtMath>

namespace scenegraph::transform3d {

QMatrix4x4 makeTranslation(float x, float y, float z)
{
    QMatrix4x4 m;
    m.translate(x, y, z);
    return m;
}

QMatrix4x4 makeScale(float x, float y, float z)
{
    QMatrix4x4 m;
    m.scale(x, y, z);
    return m;
}

QMatrix4x4 makeRotation(float angle, float x, float y, float z)
{
    QMatrix4x4 m;
    // An axis of length zero names no direction and leaves the identity.
    if (QVector3D(x, y, z).lengthSquared() > 0.0f)
        m.rotate(qRadiansToDegrees(angle), x, y, z);
    return m;
}

QMatrix4x4 translate(const QMatrix4x4 &t, float x, float y, float z)
{
    // On a scale by 2, a step of 1 along x moves the origin to 2.
    return t * makeTranslation(x, y, z);
}

QMatrix4x4 scale(const QMatrix4x4 &t, float x, float y, float z)
{
    return t * makeScale(x, y, z);
}

QMatrix4x4 rotate(const QMatrix4x4 &t, float angle, float x, float y, float z)
{
    return t * makeRotation(angle, x, y, z);
}

QMatrix4x4 concat(const QMatrix4x4 &a, const QMatrix4x4 &b)
{
    return b * a;
}

QMatrix4x4 invert(const QMatrix4x4 &t, bool *invertible)
{
    bool ok = false;
    const QMatrix4x4 inverse = t.inverted(&ok);
    if (invertible)
        *invertible = ok;
    // Qt returns the identity for a singular matrix, such as a scale by 0, so the input is
    // returned instead.
    return ok ? inverse : t;
}

} // namespace scenegraph::transform3d
