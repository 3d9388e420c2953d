/*
 * Converts points between object space and window coordinates, by way of clip space and the divide
 * by w. Both directions report failure through failed(), which accepts a null ok.
 */
#include "Projection.h"

#include <QtCore/QRect>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector4D>

#include <cmath>
#include <limits>

namespace scenegraph {

namespace {
QVector3D failed(bool *ok)
{
    if (ok)
        *ok = false;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return QVector3D(nan, nan, nan);
}
} // namespace

QVector3D project(const QVector3D &point, const QMatrix4x4 &modelView, const QMatrix4x4 &projection,
                  const QRect &viewport, bool *ok)
{
    const QVector4D clip = projection * modelView * QVector4D(point, 1.0f);
    // A w of 0 has no image in the window, and the divide below would give infinities.
    if (clip.w() == 0.0f || !std::isfinite(clip.w()))
        return failed(ok);
    const QVector3D ndc = clip.toVector3D() / clip.w();
    if (ok)
        *ok = true;
    // Maps -1..1 to the viewport: in one of 200 x 100 at the origin, (0, 0, 0) lands on (100, 50,
    // 0.5).
    return QVector3D(viewport.x() + (ndc.x() + 1.0f) * 0.5f * viewport.width(),
                     viewport.y() + (ndc.y() + 1.0f) * 0.5f * viewport.height(), (ndc.z() + 1.0f) * 0.5f);
}

QVector3D unproject(const QVector3D &window, const QMatrix4x4 &modelView, const QMatrix4x4 &projection,
                    const QRect &viewport, bool *ok)
{
    bool invertible = false;
    const QMatrix4x4 inverse = (projection * modelView).inverted(&invertible);
    if (!invertible || viewport.width() == 0 || viewport.height() == 0)
        return failed(ok);
    // Undoes that mapping: x = 100 in a width of 200 gives 2 * 100 / 200 - 1 = 0.
    const QVector4D ndc(2.0f * (window.x() - viewport.x()) / viewport.width() - 1.0f,
                        2.0f * (window.y() - viewport.y()) / viewport.height() - 1.0f, 2.0f * window.z() - 1.0f, 1.0f);
    const QVector4D object = inverse * ndc;
    if (object.w() == 0.0f || !std::isfinite(object.w()))
        return failed(ok);
    if (ok)
        *ok = true;
    return object.toVector3D() / object.w();
}

} // namespace scenegraph
