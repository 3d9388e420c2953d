#pragma once

#include <QtGui/QVector3D>

class QMatrix4x4;
class QRect;

namespace scenegraph {

// Maps a point to window coordinates (x, y from the viewport's lower left corner, z in 0..1 for depth), in single
// precision. `ok` is false, and the result NaN, when the point lies in the eye's plane (w = 0).
QVector3D project(const QVector3D &point, const QMatrix4x4 &modelView, const QMatrix4x4 &projection,
                  const QRect &viewport, bool *ok = nullptr);
// The inverse of project(); fails (NaN, ok false) when the matrices cannot be inverted or w comes out 0.
QVector3D unproject(const QVector3D &window, const QMatrix4x4 &modelView, const QMatrix4x4 &projection,
                    const QRect &viewport, bool *ok = nullptr);

} // namespace scenegraph
