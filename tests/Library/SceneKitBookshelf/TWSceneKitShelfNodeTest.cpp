/*
 * Covers a shelf node that keeps its plank as its own geometry and stores references to other
 * nodes, materials and shadow programs that a scene gives it. Setting the plank or the geometry
 * changes the same thing, and the plank getter gives nothing when the geometry is of another kind.
 * Cloning carries the plank and the child nodes over, while the stored container reference comes
 * out empty.
 */
#include "TWSceneKitShelfNode.h"
#include "TWSceneKitAmbientOcclusionNode.h"
#include "TWSceneKitShadowProgram.h"
#include "TWSceneKitWoodBox.h"

#include "Material.h"
#include "PlaneGeometry.h"

#include <gtest/gtest.h>

TEST(TWSceneKitShelfNodeTest, PlankIsTheNodesOwnGeometry)
{
    TWSceneKitShelfNode shelf;
    EXPECT_FALSE(shelf.shelfPlank());
    const auto plank = std::make_shared<TWSceneKitWoodBox>(30, 0.75f, 10);
    shelf.setShelfPlank(plank);
    EXPECT_EQ(shelf.shelfPlank(), plank);
    EXPECT_EQ(shelf.geometry(), plank);
    // Any other geometry is no plank.
    shelf.setGeometry(std::make_shared<scenegraph::PlaneGeometry>());
    EXPECT_FALSE(shelf.shelfPlank());
    shelf.setShelfPlank(nullptr);
    EXPECT_FALSE(shelf.geometry());
}

TEST(TWSceneKitShelfNodeTest, KeepsWhatTheSceneHandsIt)
{
    TWSceneKitShelfNode shelf;
    const auto container = std::make_shared<scenegraph::Node>();
    const auto program = TWSceneKitShadowProgram::init();
    ASSERT_TRUE(program);
    const auto material = program->createMaterialDoubleSided(false);
    const auto occlusion = std::make_shared<TWSceneKitAmbientOcclusionNode>();
    shelf.setMediumContainerNode(container);
    shelf.setBooksOntoPlankAmbientShadowProgram(program);
    shelf.setBooksOntoBackShadowMaterial(material);
    shelf.setRightShelfSideAmbientOcclusionNode(occlusion);
    EXPECT_EQ(shelf.mediumContainerNode(), container);
    EXPECT_EQ(shelf.booksOntoPlankAmbientShadowProgram(), program);
    EXPECT_EQ(shelf.booksOntoBackShadowMaterial(), material);
    EXPECT_EQ(shelf.rightShelfSideAmbientOcclusionNode(), occlusion);
    // References not handed over stay empty: setting the back shadow's material does not fill in
    // its program, nor does the right side's node stand in for the left.
    EXPECT_FALSE(shelf.plankShadowParentNode());
    EXPECT_FALSE(shelf.booksOntoBackShadowProgram());
    EXPECT_FALSE(shelf.leftShelfSideAmbientOcclusionNode());
}

TEST(TWSceneKitShelfNodeTest, CloneKeepsTheTypeButLeavesTheReferencesToTheScene)
{
    auto shelf = std::make_shared<TWSceneKitShelfNode>();
    shelf->setShelfPlank(std::make_shared<TWSceneKitWoodBox>(30, 0.75f, 10));
    const auto container = std::make_shared<scenegraph::Node>();
    shelf->addChildNode(container);
    shelf->setMediumContainerNode(container);
    const auto clone = std::dynamic_pointer_cast<TWSceneKitShelfNode>(shelf->clone());
    ASSERT_TRUE(clone);
    // The same box object, not an equal one: the clone shares the geometry, so an edit to the
    // plank shows on both shelves.
    EXPECT_EQ(clone->shelfPlank(), shelf->shelfPlank());
    EXPECT_EQ(clone->childNodes().size(), 1u);
    // The clone has a child of its own, yet its container reference does not point to it and must
    // be set anew.
    EXPECT_FALSE(clone->mediumContainerNode());
}
