#pragma once

#include <QtGui/QVector3D>

class QMatrix4x4;

namespace scenegraph {

// An axis-aligned box; a default-constructed box is empty and unites as nothing.
struct BoundingBox {
    QVector3D min;
    QVector3D max;
    bool valid = false;

    BoundingBox() = default;
    BoundingBox(const QVector3D &minimum, const QVector3D &maximum) : min(minimum), max(maximum), valid(true) {}

    bool isEmpty() const { return !valid; }
    QVector3D size() const { return valid ? max - min : QVector3D(); }
    QVector3D center() const { return valid ? (min + max) * 0.5f : QVector3D(); }
    void unite(const QVector3D &point);
    void unite(const BoundingBox &other);
    // The box around the eight corners after `matrix`.
    BoundingBox transformed(const QMatrix4x4 &matrix) const;
    // Entry distance along the ray (origin + t·direction, t >= 0), or a negative value when the ray misses.
    float intersectRay(const QVector3D &origin, const QVector3D &direction) const;
};

} // namespace scenegraph
