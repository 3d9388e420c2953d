#pragma once

#include <QtGui/QColor>
#include <QtGui/QMatrix4x4>
#include <QtGui/QVector3D>

#include <memory>
#include <vector>

namespace scenegraph {

class Geometry;
class Light;
class Material;
class Node;

// One draw: an element of a node's geometry with its material, or a node's draw hook (element −1).
struct DrawItem {
    const Node *node = nullptr;
    std::shared_ptr<Geometry> geometry;
    int element = -1;
    std::shared_ptr<Material> material;
    QMatrix4x4 world;
    float opacity = 1.0f; // presentation opacity down the tree
    bool blended = false;
    float viewDepth = 0.0f; // distance in front of the eye
    int renderingOrder = 0;
};

// A light with its placement in world space.
struct PlacedLight {
    std::shared_ptr<Light> light;
    QVector3D position;
    QVector3D direction; // where the light shines
};

// What a frame draws, in order: by rendering order; within one order, opaque draws first in tree order, then
// blended ones back to front. Hidden subtrees and nodes of zero opacity are left out. Built from presentation
// values; needs no GL.
struct DrawList {
    std::vector<DrawItem> items;
    std::vector<PlacedLight> lights;

    static DrawList build(const Node &root, const QMatrix4x4 &view);
};

} // namespace scenegraph
