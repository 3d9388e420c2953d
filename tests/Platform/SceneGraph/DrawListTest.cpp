/*
 * Checks which nodes DrawList::build turns into draw items, in what order, and with what opacity
 * and blending. One helper hangs named boxes under a scene's root, build walks down from that root
 * with a view matrix, and a second helper reduces the resulting items to node names for
 * comparison. The view is the identity throughout, so the eye sits at the origin and a box's z
 * gives its depth directly.
 */
#include "DrawList.h"
#include "BoxGeometry.h"
#include "Light.h"
#include "Material.h"
#include "Node.h"
#include "Program.h"
#include "Scene.h"

#include <gtest/gtest.h>

using namespace scenegraph;

namespace {
std::shared_ptr<Node> add(Scene &scene, const QString &name, int order, float z, bool transparent)
{
    auto material = std::make_shared<Material>();
    if (transparent)
        material->setTransparency(0.5f);
    auto geometry = std::make_shared<BoxGeometry>(1, 1, 1);
    geometry->setMaterials({material});
    auto node = std::make_shared<Node>(geometry);
    node->setName(name);
    node->setRenderingOrder(order);
    node->setPosition(QVector3D(0, 0, z));
    scene.rootNode()->addChildNode(node);
    return node;
}

QStringList order(const DrawList &list)
{
    // A box yields six items, so a run of items from the same node collapses into one name. A node
    // whose items were split by another node's would show up twice.
    QStringList names;
    for (const DrawItem &item : list.items)
        if (names.isEmpty() || names.last() != item.node->name())
            names.append(item.node->name());
    return names;
}
} // namespace

TEST(DrawListTest, OrderThenOpaqueThenTransparentBackToFront)
{
    Scene scene;
    add(scene, "glassNear", 0, -2, true);
    add(scene, "glassFar", 0, -8, true);
    add(scene, "opaqueSecond", 0, -1, false);
    add(scene, "wall", -1000, -20, false);
    add(scene, "badge", 10001, -1, false);
    add(scene, "opaqueThird", 0, -30, false);
    QMatrix4x4 view; // the eye at the origin looking along −z
    const DrawList list = DrawList::build(*scene.rootNode(), view);
    // Rendering order decides first: -1000, then the four nodes at 0, then 10001. Among those at 0
    // the opaque boxes precede the glass, and the glass at depth 8 precedes the one at depth 2.
    EXPECT_EQ(order(list), QStringList({"wall", "opaqueSecond", "opaqueThird", "glassFar", "glassNear", "badge"}));
    // Six faces each, one draw per face.
    EXPECT_EQ(list.items.size(), 36u);
}

TEST(DrawListTest, HiddenAndInvisibleSubtreesAreLeftOutAndOpacityMultiplies)
{
    Scene scene;
    auto parent = add(scene, "parent", 0, 0, false);
    auto child = std::make_shared<Node>(std::make_shared<BoxGeometry>());
    child->setName("child");
    parent->addChildNode(child);
    parent->setOpacity(0.5f);
    child->setOpacity(0.5f);
    auto hidden = add(scene, "hidden", 0, 0, false);
    hidden->setHidden(true);
    // This box has no name, so if it were drawn, its empty name would show up as an extra entry.
    hidden->addChildNode(std::make_shared<Node>(std::make_shared<BoxGeometry>()));
    add(scene, "clear", 0, 0, false)->setOpacity(0.0f);
    auto lightNode = std::make_shared<Node>();
    lightNode->setLight(std::make_shared<Light>(LightType::Omni));
    lightNode->setPosition(QVector3D(1, 2, 3));
    parent->addChildNode(lightNode);

    const DrawList list = DrawList::build(*scene.rootNode(), QMatrix4x4());
    EXPECT_EQ(order(list), QStringList({"parent", "child"}));
    EXPECT_FLOAT_EQ(list.items.back().opacity, 0.25f);
    // Partly see-through nodes blend even with opaque materials.
    EXPECT_TRUE(list.items.back().blended);
    ASSERT_EQ(list.lights.size(), 1u);
    EXPECT_EQ(list.lights[0].position, QVector3D(1, 2, 3));

    // A non-opaque custom program blends.
    auto program = std::make_shared<Program>();
    program->setOpaque(false);
    // Back at full opacity, the parent can blend only because of its program; hiding the child
    // leaves just the parent's items.
    parent->setOpacity(1.0f);
    child->setHidden(true);
    parent->geometry()->firstMaterial()->setProgram(program);
    EXPECT_TRUE(DrawList::build(*scene.rootNode(), QMatrix4x4()).items.front().blended);
}
