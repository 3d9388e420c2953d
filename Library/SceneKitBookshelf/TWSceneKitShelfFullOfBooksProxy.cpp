/*
 * Moves one shelf in and out of the scene graph. Holding a shelf node marks the shelf as shown, so
 * repeated adds or removes do nothing. The scene supplies the node and places the items.
 */
#include "TWSceneKitShelfFullOfBooksProxy.h"

#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitShelfNode.h"

#include <algorithm>

TWSceneKitShelfFullOfBooksProxy::~TWSceneKitShelfFullOfBooksProxy() = default;

bool TWSceneKitShelfFullOfBooksProxy::containsMediumNode(const TWSceneKitMediumNode *mediumNode) const
{
    return std::any_of(m_mediumNodes.begin(), m_mediumNodes.end(),
                       [mediumNode](const auto &node) { return node.get() == mediumNode; });
}

void TWSceneKitShelfFullOfBooksProxy::addToScene()
{
    const auto scene = bookshelfScene();
    if (m_shelfNode || !scene)
        return;
    // Passes the full height: 30 clear plus a 2 plank gives 32.
    m_shelfNode = scene->shelfNodeForYOffsetOfTopOfPlank(m_yOffsetOfTopOfPlank, m_heightWithoutPlank + m_plankHeight);
    // The node may already hang under the root; it is moved only if not.
    if (m_shelfNode->parent() != scene->rootNode().get()) {
        m_shelfNode->removeFromParentNode();
        scene->rootNode()->addChildNode(m_shelfNode);
    }
    _addBooksToShelf();
}

void TWSceneKitShelfFullOfBooksProxy::_addBooksToShelf()
{
    if (const auto scene = bookshelfScene())
        scene->addBooksToShelf(*this);
}

void TWSceneKitShelfFullOfBooksProxy::removeFromScene()
{
    if (!m_shelfNode)
        return;
    // Items are detached but stay listed, ready for another addToScene.
    for (const auto &mediumNode : m_mediumNodes)
        mediumNode->removeFromParentNode();
    m_shelfNode->removeFromParentNode();
    m_shelfNode.reset();
}
