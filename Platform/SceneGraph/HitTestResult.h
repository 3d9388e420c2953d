#pragma once

#include <QtGui/QVector3D>

namespace scenegraph {

class Node;

// A node whose geometry's box a ray meets, with the distance along the ray and the point in world space.
struct HitTestResult {
    Node *node = nullptr;
    float distance = 0.0f;
    QVector3D worldCoordinates;
};

} // namespace scenegraph
