#pragma once

#include <memory>
#include <vector>

class TWSceneKitBookshelfScene;
class TWSceneKitMediumNode;
class TWSceneKitShelfNode;

// One shelf of a bookcase layout: where its plank lies, how tall it is, the items standing on it left to right and,
// while the shelf is in view, its shelf node. Every layout makes a new set of these; the scene holds them. Main
// thread only.
class TWSceneKitShelfFullOfBooksProxy {
public:
    using MediumNodeList = std::vector<std::shared_ptr<TWSceneKitMediumNode>>;

    TWSceneKitShelfFullOfBooksProxy() = default;
    ~TWSceneKitShelfFullOfBooksProxy();
    TWSceneKitShelfFullOfBooksProxy(const TWSceneKitShelfFullOfBooksProxy &) = delete;
    TWSceneKitShelfFullOfBooksProxy &operator=(const TWSceneKitShelfFullOfBooksProxy &) = delete;

    // The owning scene, held weakly.
    std::shared_ptr<TWSceneKitBookshelfScene> bookshelfScene() const { return m_bookshelfScene.lock(); }
    void setBookshelfScene(const std::shared_ptr<TWSceneKitBookshelfScene> &scene) { m_bookshelfScene = scene; }
    // 0 for the top shelf.
    unsigned shelfNumberFromTop() const { return m_shelfNumberFromTop; }
    void setShelfNumberFromTop(unsigned number) { m_shelfNumberFromTop = number; }
    // y of the plank's upper surface, the items' baseline.
    double yOffsetOfTopOfPlank() const { return m_yOffsetOfTopOfPlank; }
    void setYOffsetOfTopOfPlank(double y) { m_yOffsetOfTopOfPlank = y; }
    // Clear height above the plank.
    double heightWithoutPlank() const { return m_heightWithoutPlank; }
    void setHeightWithoutPlank(double height) { m_heightWithoutPlank = height; }
    double plankHeight() const { return m_plankHeight; }
    void setPlankHeight(double height) { m_plankHeight = height; }
    const MediumNodeList &mediumNodes() const { return m_mediumNodes; }
    void setMediumNodes(MediumNodeList mediumNodes) { m_mediumNodes = std::move(mediumNodes); }
    bool containsMediumNode(const TWSceneKitMediumNode *mediumNode) const;
    // Present only while the shelf is in the scene.
    const std::shared_ptr<TWSceneKitShelfNode> &shelfNode() const { return m_shelfNode; }
    void setShelfNode(std::shared_ptr<TWSceneKitShelfNode> shelfNode) { m_shelfNode = std::move(shelfNode); }

    double topOfEntireShelf() const { return m_yOffsetOfTopOfPlank + m_heightWithoutPlank; }
    double bottomOfEntireShelf() const { return m_yOffsetOfTopOfPlank - m_plankHeight; }

    // Gives the shelf a shelf node from the scene and puts its items on it; nothing when it has one.
    void addToScene();
    // Places the items on the shelf node (sliding them in after a relayout).
    void _addBooksToShelf();
    // Detaches the items and the shelf node and forgets the node; nothing without one.
    void removeFromScene();

private:
    std::weak_ptr<TWSceneKitBookshelfScene> m_bookshelfScene;
    unsigned m_shelfNumberFromTop = 0;
    double m_yOffsetOfTopOfPlank = 0.0;
    double m_heightWithoutPlank = 0.0;
    double m_plankHeight = 0.0;
    MediumNodeList m_mediumNodes;
    std::shared_ptr<TWSceneKitShelfNode> m_shelfNode;
};
