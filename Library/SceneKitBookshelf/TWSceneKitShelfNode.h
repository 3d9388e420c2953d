#pragma once

#include "Node.h"

#include <atomic>
#include <memory>

namespace scenegraph {
class Material;
}
class TWSceneKitAmbientOcclusionNode;
class TWSceneKitShadowProgram;
class TWSceneKitWoodBox;

// One shelf of the bookcase: the plank (the node's own geometry), the node that holds the items standing on it,
// its shadow programs and the materials of its items' shadows, and its edge-darkening nodes. The scene fills these
// when it makes a shelf node and reuses shelf nodes that scroll out of view. Each reference but the plank is read
// and written whole, so any thread may read it; the node itself is the scene layer's (main thread).
class TWSceneKitShelfNode : public scenegraph::Node {
public:
    TWSceneKitShelfNode();
    ~TWSceneKitShelfNode() override;

    // The node's geometry, when it is a wooden box.
    std::shared_ptr<TWSceneKitWoodBox> shelfPlank() const;
    void setShelfPlank(std::shared_ptr<TWSceneKitWoodBox> plank);

    // Parent of the item nodes standing on this shelf.
    std::shared_ptr<scenegraph::Node> mediumContainerNode() const { return m_mediumContainerNode.load(); }
    void setMediumContainerNode(std::shared_ptr<scenegraph::Node> value)
    {
        m_mediumContainerNode.store(std::move(value));
    }
    // Parent of the plank's shadow planes.
    std::shared_ptr<scenegraph::Node> plankShadowParentNode() const { return m_plankShadowParentNode.load(); }
    void setPlankShadowParentNode(std::shared_ptr<scenegraph::Node> value)
    {
        m_plankShadowParentNode.store(std::move(value));
    }
    // The plank's shadows on the back wall and on the two side walls.
    std::shared_ptr<TWSceneKitShadowProgram> plankOntoShelfBackShadowProgram() const
    {
        return m_plankOntoShelfBackShadowProgram.load();
    }
    void setPlankOntoShelfBackShadowProgram(std::shared_ptr<TWSceneKitShadowProgram> value)
    {
        m_plankOntoShelfBackShadowProgram.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitShadowProgram> plankOntoLeftShelfSideShadowProgram() const
    {
        return m_plankOntoLeftShelfSideShadowProgram.load();
    }
    void setPlankOntoLeftShelfSideShadowProgram(std::shared_ptr<TWSceneKitShadowProgram> value)
    {
        m_plankOntoLeftShelfSideShadowProgram.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitShadowProgram> plankOntoRightShelfSideShadowProgram() const
    {
        return m_plankOntoRightShelfSideShadowProgram.load();
    }
    void setPlankOntoRightShelfSideShadowProgram(std::shared_ptr<TWSceneKitShadowProgram> value)
    {
        m_plankOntoRightShelfSideShadowProgram.store(std::move(value));
    }
    // The items' shadows on the back wall and on the plank below, direct and ambient.
    std::shared_ptr<TWSceneKitShadowProgram> booksOntoBackShadowProgram() const
    {
        return m_booksOntoBackShadowProgram.load();
    }
    void setBooksOntoBackShadowProgram(std::shared_ptr<TWSceneKitShadowProgram> value)
    {
        m_booksOntoBackShadowProgram.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitShadowProgram> booksOntoBackAmbientShadowProgram() const
    {
        return m_booksOntoBackAmbientShadowProgram.load();
    }
    void setBooksOntoBackAmbientShadowProgram(std::shared_ptr<TWSceneKitShadowProgram> value)
    {
        m_booksOntoBackAmbientShadowProgram.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitShadowProgram> booksOntoPlankShadowProgram() const
    {
        return m_booksOntoPlankShadowProgram.load();
    }
    void setBooksOntoPlankShadowProgram(std::shared_ptr<TWSceneKitShadowProgram> value)
    {
        m_booksOntoPlankShadowProgram.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitShadowProgram> booksOntoPlankAmbientShadowProgram() const
    {
        return m_booksOntoPlankAmbientShadowProgram.load();
    }
    void setBooksOntoPlankAmbientShadowProgram(std::shared_ptr<TWSceneKitShadowProgram> value)
    {
        m_booksOntoPlankAmbientShadowProgram.store(std::move(value));
    }
    // One material per item-shadow program, handed to every item node on the shelf.
    std::shared_ptr<scenegraph::Material> booksOntoBackShadowMaterial() const
    {
        return m_booksOntoBackShadowMaterial.load();
    }
    void setBooksOntoBackShadowMaterial(std::shared_ptr<scenegraph::Material> value)
    {
        m_booksOntoBackShadowMaterial.store(std::move(value));
    }
    std::shared_ptr<scenegraph::Material> booksOntoBackAmbientShadowMaterial() const
    {
        return m_booksOntoBackAmbientShadowMaterial.load();
    }
    void setBooksOntoBackAmbientShadowMaterial(std::shared_ptr<scenegraph::Material> value)
    {
        m_booksOntoBackAmbientShadowMaterial.store(std::move(value));
    }
    std::shared_ptr<scenegraph::Material> booksOntoPlankShadowMaterial() const
    {
        return m_booksOntoPlankShadowMaterial.load();
    }
    void setBooksOntoPlankShadowMaterial(std::shared_ptr<scenegraph::Material> value)
    {
        m_booksOntoPlankShadowMaterial.store(std::move(value));
    }
    std::shared_ptr<scenegraph::Material> booksOntoPlankAmbientShadowMaterial() const
    {
        return m_booksOntoPlankAmbientShadowMaterial.load();
    }
    void setBooksOntoPlankAmbientShadowMaterial(std::shared_ptr<scenegraph::Material> value)
    {
        m_booksOntoPlankAmbientShadowMaterial.store(std::move(value));
    }
    // Darkening along the plank's top and bottom, the back wall and the two sides.
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> shelfPlankTopAmbientOcclusionNode() const
    {
        return m_shelfPlankTopAmbientOcclusionNode.load();
    }
    void setShelfPlankTopAmbientOcclusionNode(std::shared_ptr<TWSceneKitAmbientOcclusionNode> value)
    {
        m_shelfPlankTopAmbientOcclusionNode.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> shelfPlankBottomAmbientOcclusionNode() const
    {
        return m_shelfPlankBottomAmbientOcclusionNode.load();
    }
    void setShelfPlankBottomAmbientOcclusionNode(std::shared_ptr<TWSceneKitAmbientOcclusionNode> value)
    {
        m_shelfPlankBottomAmbientOcclusionNode.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> shelfBackAmbientOcclusionNode() const
    {
        return m_shelfBackAmbientOcclusionNode.load();
    }
    void setShelfBackAmbientOcclusionNode(std::shared_ptr<TWSceneKitAmbientOcclusionNode> value)
    {
        m_shelfBackAmbientOcclusionNode.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> leftShelfSideAmbientOcclusionNode() const
    {
        return m_leftShelfSideAmbientOcclusionNode.load();
    }
    void setLeftShelfSideAmbientOcclusionNode(std::shared_ptr<TWSceneKitAmbientOcclusionNode> value)
    {
        m_leftShelfSideAmbientOcclusionNode.store(std::move(value));
    }
    std::shared_ptr<TWSceneKitAmbientOcclusionNode> rightShelfSideAmbientOcclusionNode() const
    {
        return m_rightShelfSideAmbientOcclusionNode.load();
    }
    void setRightShelfSideAmbientOcclusionNode(std::shared_ptr<TWSceneKitAmbientOcclusionNode> value)
    {
        m_rightShelfSideAmbientOcclusionNode.store(std::move(value));
    }

protected:
    // Keeps the type; the references are the scene's to fill on the copy, as the children are copies.
    std::shared_ptr<Node> makeCopy() const override;

private:
    TWSceneKitShelfNode(const TWSceneKitShelfNode &other);

    std::atomic<std::shared_ptr<scenegraph::Node>> m_mediumContainerNode;
    std::atomic<std::shared_ptr<scenegraph::Node>> m_plankShadowParentNode;
    std::atomic<std::shared_ptr<TWSceneKitShadowProgram>> m_plankOntoShelfBackShadowProgram;
    std::atomic<std::shared_ptr<TWSceneKitShadowProgram>> m_plankOntoLeftShelfSideShadowProgram;
    std::atomic<std::shared_ptr<TWSceneKitShadowProgram>> m_plankOntoRightShelfSideShadowProgram;
    std::atomic<std::shared_ptr<TWSceneKitShadowProgram>> m_booksOntoBackShadowProgram;
    std::atomic<std::shared_ptr<TWSceneKitShadowProgram>> m_booksOntoBackAmbientShadowProgram;
    std::atomic<std::shared_ptr<TWSceneKitShadowProgram>> m_booksOntoPlankShadowProgram;
    std::atomic<std::shared_ptr<TWSceneKitShadowProgram>> m_booksOntoPlankAmbientShadowProgram;
    std::atomic<std::shared_ptr<scenegraph::Material>> m_booksOntoBackShadowMaterial;
    std::atomic<std::shared_ptr<scenegraph::Material>> m_booksOntoBackAmbientShadowMaterial;
    std::atomic<std::shared_ptr<scenegraph::Material>> m_booksOntoPlankShadowMaterial;
    std::atomic<std::shared_ptr<scenegraph::Material>> m_booksOntoPlankAmbientShadowMaterial;
    std::atomic<std::shared_ptr<TWSceneKitAmbientOcclusionNode>> m_shelfPlankTopAmbientOcclusionNode;
    std::atomic<std::shared_ptr<TWSceneKitAmbientOcclusionNode>> m_shelfPlankBottomAmbientOcclusionNode;
    std::atomic<std::shared_ptr<TWSceneKitAmbientOcclusionNode>> m_shelfBackAmbientOcclusionNode;
    std::atomic<std::shared_ptr<TWSceneKitAmbientOcclusionNode>> m_leftShelfSideAmbientOcclusionNode;
    std::atomic<std::shared_ptr<TWSceneKitAmbientOcclusionNode>> m_rightShelfSideAmbientOcclusionNode;
};
