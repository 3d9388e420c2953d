#pragma once

namespace scenegraph {
class Node;
}

// A node's size and extent read from its box or plane geometry: the extent in the parent is the node's position
// less its pivot's translation, ± half the size (meant for unrotated, unscaled nodes whose geometry is centred).
// Main thread only.
namespace TW {

// The geometry's width or height when it is a box or a plane, else 0.
double simpleWidth(const scenegraph::Node &node);
double simpleHeight(const scenegraph::Node &node);
// The geometry's length when it is a box, else 0.
double simpleLength(const scenegraph::Node &node);

double simpleMinX(const scenegraph::Node &node);
double simpleMaxX(const scenegraph::Node &node);
double simpleMinY(const scenegraph::Node &node);
double simpleMaxY(const scenegraph::Node &node);
double simpleMinZ(const scenegraph::Node &node);
double simpleMaxZ(const scenegraph::Node &node);

} // namespace TW
