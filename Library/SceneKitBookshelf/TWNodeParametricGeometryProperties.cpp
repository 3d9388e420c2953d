/*
 * Measures a node from its box or plane geometry and places those measures in the parent's space.
 * Each edge is the centre plus or minus half a size; rotation and scale do not enter the sums.
 */
#include "TWNodeParametricGeometryProperties.h"

#include "BoxGeometry.h"
#include "Node.h"
#include "PlaneGeometry.h"

namespace TW {

namespace {
// The node's centre in its parent: its position less the pivot's translation.
QVector3D centreInParent(const scenegraph::Node &node)
{
    // Column 3 of the pivot matrix holds its translation. Position x 5 with a pivot shifted by 2
    // gives a centre at 3.
    return node.position() - node.pivot().column(3).toVector3D();
}
} // namespace

double simpleWidth(const scenegraph::Node &node)
{
    // May be null for a node without geometry; both casts then give null and the width is 0.
    const scenegraph::Geometry *geometry = node.geometry().get();
    if (const auto *box = dynamic_cast<const scenegraph::BoxGeometry *>(geometry))
        return box->width();
    if (const auto *plane = dynamic_cast<const scenegraph::PlaneGeometry *>(geometry))
        return plane->width();
    return 0.0;
}

double simpleHeight(const scenegraph::Node &node)
{
    const scenegraph::Geometry *geometry = node.geometry().get();
    if (const auto *box = dynamic_cast<const scenegraph::BoxGeometry *>(geometry))
        return box->height();
    if (const auto *plane = dynamic_cast<const scenegraph::PlaneGeometry *>(geometry))
        return plane->height();
    return 0.0;
}

double simpleLength(const scenegraph::Node &node)
{
    if (const auto *box = dynamic_cast<const scenegraph::BoxGeometry *>(node.geometry().get()))
        return box->length();
    // A plane has no depth, so its simpleMinZ and simpleMaxZ are both the centre's z.
    return 0.0;
}

double simpleMinX(const scenegraph::Node &node)
{
    // With a centre at 3 and a width of 4 the edges are 1 and 5.
    return centreInParent(node).x() - simpleWidth(node) / 2.0;
}

double simpleMaxX(const scenegraph::Node &node)
{
    return centreInParent(node).x() + simpleWidth(node) / 2.0;
}

double simpleMinY(const scenegraph::Node &node)
{
    return centreInParent(node).y() - simpleHeight(node) / 2.0;
}

double simpleMaxY(const scenegraph::Node &node)
{
    return centreInParent(node).y() + simpleHeight(node) / 2.0;
}

double simpleMinZ(const scenegraph::Node &node)
{
    return centreInParent(node).z() - simpleLength(node) / 2.0;
}

double simpleMaxZ(const scenegraph::Node &node)
{
    return centreInParent(node).z() + simpleLength(node) / 2.0;
}

} // namespace TW
