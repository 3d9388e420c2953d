/*
 * Grows axis-aligned boxes by points or other boxes, carries them through a matrix and tests rays
 * against them. The corners mean nothing while `valid` is false, so the flag is tested before they
 * are read. The first point united becomes both corners, and an invalid box adds nothing.
 */
#include "BoundingBox.h"

#include <QtGui/QMatrix4x4>

#include <algorithm>
#include <limits>

namespace scenegraph {

void BoundingBox::unite(const QVector3D &point)
{
    if (!valid) {
        min = max = point;
        valid = true;
        return;
    }
    min = QVector3D(std::min(min.x(), point.x()), std::min(min.y(), point.y()), std::min(min.z(), point.z()));
    max = QVector3D(std::max(max.x(), point.x()), std::max(max.y(), point.y()), std::max(max.z(), point.z()));
}

void BoundingBox::unite(const BoundingBox &other)
{
    if (!other.valid)
        return;
    unite(other.min);
    unite(other.max);
}

BoundingBox BoundingBox::transformed(const QMatrix4x4 &matrix) const
{
    BoundingBox result;
    if (!valid)
        return result;
    // The three bits of `corner` pick min or max per axis: 5 (binary 101) is max x, min y, max z.
    for (int corner = 0; corner < 8; ++corner) {
        const QVector3D point((corner & 1) ? max.x() : min.x(), (corner & 2) ? max.y() : min.y(),
                              (corner & 4) ? max.z() : min.z());
        result.unite(matrix.map(point));
    }
    return result;
}

float BoundingBox::intersectRay(const QVector3D &origin, const QVector3D &direction) const
{
    if (!valid)
        return -1.0f;
    float near = -std::numeric_limits<float>::infinity();
    float far = std::numeric_limits<float>::infinity();
    for (int axis = 0; axis < 3; ++axis) {
        const float o = origin[axis];
        const float d = direction[axis];
        // A ray parallel to this pair of planes would divide by zero; it can only hit if it starts
        // between them.
        if (qFuzzyIsNull(d)) {
            if (o < min[axis] || o > max[axis])
                return -1.0f;
            continue;
        }
        float t1 = (min[axis] - o) / d;
        float t2 = (max[axis] - o) / d;
        if (t1 > t2)
            std::swap(t1, t2);
        // The ray is inside the box where all three intervals overlap. For a box from −1 to 1, a
        // ray from z = 5 along −z gets 6 and 4, swapped to enter at 4 and leave at 6.
        near = std::max(near, t1);
        far = std::min(far, t2);
        if (near > far)
            return -1.0f;
    }
    // The whole overlap lies behind the origin. An origin inside the box has a negative `near`,
    // which becomes 0 below.
    if (far < 0.0f)
        return -1.0f;
    return std::max(near, 0.0f);
}

} // namespace scenegraph
