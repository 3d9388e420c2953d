/*
 * Walks the node tree and flattens it into the lights and sorted draws of one frame. Each node
 * passes its world matrix and accumulated opacity down to its children. Sorting happens once,
 * after the whole tree has been collected.
 */
#include "DrawList.h"

#include "Geometry.h"
#include "Light.h"
#include "Material.h"
#include "Node.h"

#include <algorithm>

namespace scenegraph {

namespace {
void collect(const Node &node, const QMatrix4x4 &parentWorld, float parentOpacity, const QMatrix4x4 &view,
             DrawList &list)
{
    if (node.isHidden())
        return;
    // Opacities multiply down the tree, so 0.5 under 0.5 gives 0.25. At zero the whole subtree is
    // dropped, its lights included.
    const float opacity = parentOpacity * node.presentationOpacity();
    if (opacity <= 0.0f)
        return;
    const QMatrix4x4 world = parentWorld * node.presentationLocalTransform();
    // A light shines along its node's −z axis. mapVector() leaves out the translation, and
    // normalizing removes any scale.
    if (const auto light = node.light())
        list.lights.push_back(
            PlacedLight{light, world.map(QVector3D()), world.mapVector(QVector3D(0, 0, -1)).normalized()});
    // The eye looks along −z in view space, so the sign is flipped: z = −5 is 5 in front.
    const auto depthOf = [&](const QVector3D &local) { return -(view * world).map(local).z(); };
    // A draw hook replaces the node's geometry; the two are not both drawn.
    if (node.hasDrawHook()) {
        DrawItem item;
        item.node = &node;
        item.world = world;
        item.opacity = opacity;
        item.blended = opacity < 1.0f;
        item.viewDepth = depthOf(QVector3D());
        item.renderingOrder = node.renderingOrder();
        list.items.push_back(std::move(item));
    } else if (const auto geometry = node.geometry()) {
        const auto &elements = geometry->elements();
        // All elements share the depth of the box centre, so blended elements of one geometry tie
        // and stay in element order.
        const float depth = depthOf(geometry->boundingBox().center());
        for (int index = 0; index < int(elements.size()); ++index) {
            DrawItem item;
            item.node = &node;
            item.geometry = geometry;
            item.element = index;
            item.material = geometry->materialForElement(index);
            item.world = world;
            item.opacity = opacity;
            item.blended = opacity < 1.0f || (item.material && item.material->needsBlending());
            item.viewDepth = depth;
            item.renderingOrder = node.renderingOrder();
            list.items.push_back(std::move(item));
        }
    }
    for (const auto &child : node.childNodes())
        collect(*child, world, opacity, view, list);
}
} // namespace

DrawList DrawList::build(const Node &root, const QMatrix4x4 &view)
{
    DrawList list;
    collect(root, QMatrix4x4(), 1.0f, view, list);
    // The sort must be stable: opaque draws of one rendering order compare equal and rely on it to
    // keep tree order.
    std::stable_sort(list.items.begin(), list.items.end(), [](const DrawItem &a, const DrawItem &b) {
        if (a.renderingOrder != b.renderingOrder)
            return a.renderingOrder < b.renderingOrder;
        if (a.blended != b.blended)
            return !a.blended;
        if (a.blended)
            return a.viewDepth > b.viewDepth;
        return false;
    });
    return list;
}

} // namespace scenegraph
