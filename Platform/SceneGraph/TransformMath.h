#pragma once

#include <QtGui/QMatrix4x4>

namespace scenegraph::transform3d {

// Layer-style transform helpers. Rotate, translate and scale apply their step before the given transform (the
// matrix is multiplied on the right), and concat(a, b) means "a, then b", which is b * a with column vectors.
// Angles are in radians.
QMatrix4x4 makeTranslation(float x, float y, float z);
QMatrix4x4 makeScale(float x, float y, float z);
QMatrix4x4 makeRotation(float angle, float x, float y, float z);
QMatrix4x4 translate(const QMatrix4x4 &t, float x, float y, float z);
QMatrix4x4 scale(const QMatrix4x4 &t, float x, float y, float z);
QMatrix4x4 rotate(const QMatrix4x4 &t, float angle, float x, float y, float z);
QMatrix4x4 concat(const QMatrix4x4 &a, const QMatrix4x4 &b);
// The inverse, or the transform unchanged when it cannot be inverted (as the layer functions do).
QMatrix4x4 invert(const QMatrix4x4 &t, bool *invertible = nullptr);

} // namespace scenegraph::transform3d
