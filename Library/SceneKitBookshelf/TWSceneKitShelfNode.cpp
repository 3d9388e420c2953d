/*
 * Keeps the plank as the node's own geometry, so setting another geometry replaces it.
 */
#include "TWSceneKitShelfNode.h"

#include "TWSceneKitAmbientOcclusionNode.h"
#include "TWSceneKitShadowProgram.h"
#include "TWSceneKitWoodBox.h"

#include "Material.h"

TWSceneKitShelfNode::TWSceneKitShelfNode() = default;

TWSceneKitShelfNode::~TWSceneKitShelfNode() = default;

// Copies only the Node part; the atomic references cannot be copied and start out null.
TWSceneKitShelfNode::TWSceneKitShelfNode(const TWSceneKitShelfNode &other) : Node(other) {}

std::shared_ptr<scenegraph::Node> TWSceneKitShelfNode::makeCopy() const
{
    return std::shared_ptr<Node>(new TWSceneKitShelfNode(*this));
}

std::shared_ptr<TWSceneKitWoodBox> TWSceneKitShelfNode::shelfPlank() const
{
    // Null without a geometry or with one of another type.
    return std::dynamic_pointer_cast<TWSceneKitWoodBox>(geometry());
}

void TWSceneKitShelfNode::setShelfPlank(std::shared_ptr<TWSceneKitWoodBox> plank)
{
    setGeometry(std::move(plank));
}
