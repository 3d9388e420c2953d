/*
 * Exercises Node both as a tree and as a coordinate system: adding, moving and cloning nodes,
 * composing position, rotation, scale and pivot, and passing transforms, opacity and hiding down
 * to descendants. The later tests build on that by merging bounding boxes and casting rays through
 * a Scene. Children are handed over as shared pointers, while parent() gives back a plain pointer
 * that the tests compare with get(). Expected coordinates are worked out by hand and mostly
 * compared with a small tolerance.
 */
#include "Node.h"
#include "BoxGeometry.h"
#include "HitTestResult.h"
#include "Material.h"
#include "Scene.h"

#include <QtCore/QtMath>
#include <gtest/gtest.h>

using namespace scenegraph;

namespace {
void expectNear(const QVector3D &actual, const QVector3D &expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

std::shared_ptr<Node> namedNode(const QString &name)
{
    auto node = std::make_shared<Node>();
    node->setName(name);
    return node;
}
} // namespace

TEST(NodeTest, TreeKeepsOrderParentsAndNames)
{
    Scene scene;
    auto a = namedNode("a"), b = namedNode("b"), c = namedNode("c"), deep = namedNode("deep");
    scene.rootNode()->addChildNode(a);
    scene.rootNode()->addChildNode(c);
    // Index 1 falls between a and c, so the children end up as a, b, c although b came last.
    scene.rootNode()->insertChildNode(b, 1);
    c->addChildNode(deep);
    ASSERT_EQ(scene.rootNode()->childNodes().size(), 3u);
    EXPECT_EQ(scene.rootNode()->childNodes()[1], b);
    EXPECT_EQ(deep->scene(), &scene);
    EXPECT_EQ(scene.rootNode()->childNodeWithName("deep"), nullptr); // direct children only
    EXPECT_EQ(scene.rootNode()->childNodeWithName("deep", true), deep);

    // Moving a node takes it from its old parent.
    a->addChildNode(deep);
    EXPECT_TRUE(c->childNodes().empty());
    EXPECT_EQ(deep->parent(), a.get());

    // A node cannot become its own descendant.
    deep->addChildNode(a);
    // The refused call must leave the tree as it was: a still hangs under the root, and deep is
    // still its child.
    EXPECT_EQ(a->parent(), scene.rootNode().get());
    a->addChildNode(a);
    EXPECT_EQ(a->childNodes().size(), 1u);

    auto replacement = namedNode("r");
    scene.rootNode()->replaceChildNode(b, replacement);
    // The replacement takes over the slot of b, index 1, and is not appended at the end.
    EXPECT_EQ(scene.rootNode()->childNodes()[1], replacement);
    EXPECT_EQ(b->parent(), nullptr);

    a->removeFromParentNode();
    EXPECT_EQ(a->scene(), nullptr);
    // deep was not removed itself; it loses its scene because it hangs below a.
    EXPECT_EQ(deep->scene(), nullptr);
}

TEST(NodeTest, LocalTransformAppliesTheInversePivotLast)
{
    Node node;
    // A pivot at the top front edge of a 2 × 4 × 6 box puts that edge on the node's origin.
    QMatrix4x4 pivot;
    pivot.translate(0, 2, 3);
    node.setPivot(pivot);
    node.setPosition(QVector3D(10, 0, 0));
    // The inverse pivot takes (0, 2, 3) to the origin, and the position then moves it to (10, 0,
    // 0).
    expectNear(node.localTransform().map(QVector3D(0, 2, 3)), QVector3D(10, 0, 0));
    // Scale and rotation act around the pivot, after it: T·R·S·pivot⁻¹.
    node.setScale(QVector3D(2, 2, 2));
    node.setRotation(QVector3D(0, 0, 1), float(M_PI_2));
    // Minus the pivot the point is (1, 0, 0), scaled it is (2, 0, 0), a quarter turn about z makes
    // it (0, 2, 0), and the position adds 10 to x.
    expectNear(node.localTransform().map(QVector3D(1, 2, 3)), QVector3D(10, 2, 0));
    // transform() leaves the pivot out.
    expectNear(node.transform().map(QVector3D()), QVector3D(10, 0, 0));
}

TEST(NodeTest, SettingTheTransformReplacesItsParts)
{
    Node node;
    node.setPosition(QVector3D(9, 9, 9));
    QMatrix4x4 transform;
    transform.translate(1, 2, 3);
    transform.rotate(30, 0, 1, 0);
    transform.scale(2, 3, 4);
    node.setTransform(transform);
    expectNear(node.position(), QVector3D(1, 2, 3));
    expectNear(node.scale(), QVector3D(2, 3, 4));
    // The rotation is an axis in x, y, z and an angle in radians in w, so the 30° above come back
    // as about 0.524.
    const QVector4D rotation = node.rotation();
    EXPECT_NEAR(rotation.w(), qDegreesToRadians(30.0f), 1e-4f);
    expectNear(rotation.toVector3D(), QVector3D(0, 1, 0));
    // Correct parts are not enough, since they could be put together in the wrong order; mapping
    // points compares the recomposed matrix as a whole.
    for (const QVector3D &point : {QVector3D(1, 0, 0), QVector3D(0, 1, 1), QVector3D(-2, 5, 1)})
        expectNear(node.transform().map(point), transform.map(point));
}

TEST(NodeTest, WorldTransformFollowsEveryAncestorChange)
{
    auto root = std::make_shared<Node>(), middle = std::make_shared<Node>(), leaf = std::make_shared<Node>();
    root->addChildNode(middle);
    middle->addChildNode(leaf);
    leaf->setPosition(QVector3D(1, 0, 0));
    // This first read also gives a cached matrix the chance to be filled, so that the reads after
    // each change below would expose a stale one.
    expectNear(leaf->worldTransform().map(QVector3D()), QVector3D(1, 0, 0));
    // The cache must notice changes above the node.
    root->setPosition(QVector3D(0, 5, 0));
    expectNear(leaf->worldTransform().map(QVector3D()), QVector3D(1, 5, 0));
    middle->setScale(QVector3D(3, 3, 3));
    // The middle node's scale stretches the leaf's offset from 1 to 3, while the root's offset of
    // 5 lies above it and stays unscaled.
    expectNear(leaf->worldTransform().map(QVector3D()), QVector3D(3, 5, 0));
    // ...and re-parenting.
    auto other = std::make_shared<Node>();
    other->setPosition(QVector3D(0, 0, -7));
    other->addChildNode(leaf);
    expectNear(leaf->worldTransform().map(QVector3D()), QVector3D(1, 0, -7));
    // leaf and root are now in separate trees, so they are related only through world space: (1,
    // 0, -7) minus the root's (0, 5, 0) gives (1, -5, -7).
    expectNear(leaf->convertPositionToNode(QVector3D(), root.get()), QVector3D(1, -5, -7));
    expectNear(root->convertPositionFromNode(QVector3D(), leaf.get()), QVector3D(1, -5, -7));
}

TEST(NodeTest, OpacityAndHiddenAreInherited)
{
    auto parent = std::make_shared<Node>(), child = std::make_shared<Node>();
    parent->addChildNode(child);
    parent->setOpacity(0.5f);
    child->setOpacity(0.5f);
    EXPECT_FLOAT_EQ(child->effectiveOpacity(), 0.25f);
    parent->setHidden(true);
    // isHidden() reports the node's own flag, and isHiddenInTree() takes the ancestors into
    // account as well.
    EXPECT_FALSE(child->isHidden());
    EXPECT_TRUE(child->isHiddenInTree());
}

TEST(NodeTest, CloneCopiesTheTreeAndSharesGeometryAndMaterials)
{
    auto box = std::make_shared<BoxGeometry>(1, 2, 3);
    box->setFirstMaterial(std::make_shared<Material>());
    auto original = namedNode("case");
    original->setGeometry(box);
    original->setRenderingOrder(500);
    original->setPosition(QVector3D(1, 2, 3));
    auto part = namedNode("part");
    original->addChildNode(part);

    const auto clone = original->clone();
    EXPECT_NE(clone, original);
    EXPECT_EQ(clone->name(), "case");
    // Same pointer, not an equal copy: changing the box through one node shows in the other.
    EXPECT_EQ(clone->geometry(), box);
    EXPECT_EQ(clone->renderingOrder(), 500);
    EXPECT_EQ(clone->position(), QVector3D(1, 2, 3));
    EXPECT_EQ(clone->parent(), nullptr);
    ASSERT_EQ(clone->childNodes().size(), 1u);
    EXPECT_NE(clone->childNodes()[0], part);
    EXPECT_EQ(clone->childNodes()[0]->parent(), clone.get());
    // copy() leaves the children out, whereas clone() duplicates the whole subtree.
    EXPECT_TRUE(original->copy()->childNodes().empty());

    // A geometry copy has its own list of the same materials.
    const auto geometryCopy = box->copy();
    EXPECT_EQ(geometryCopy->firstMaterial(), box->firstMaterial());
    geometryCopy->setFirstMaterial(std::make_shared<Material>());
    EXPECT_NE(geometryCopy->firstMaterial(), box->firstMaterial());
}

TEST(NodeTest, BoundingBoxIncludesChildrenInParentCoordinates)
{
    auto node = std::make_shared<Node>(std::make_shared<BoxGeometry>(2, 2, 2));
    auto child = std::make_shared<Node>(std::make_shared<BoxGeometry>(2, 2, 2));
    child->setPosition(QVector3D(10, 0, 0));
    child->setScale(QVector3D(2, 1, 1));
    node->addChildNode(child);
    // The child's box spans −1 to 1, becomes −2 to 2 in x by its scale and 8 to 12 by its
    // position. Joined with the node's own −1 to 1, x runs from −1 to 12.
    const BoundingBox box = node->boundingBox();
    expectNear(box.min, QVector3D(-1, -1, -1));
    expectNear(box.max, QVector3D(12, 1, 1));
    node->setPosition(QVector3D(0, 0, 5));
    // The node's own position counts only in the parent's coordinates, where the lowest z is −1 +
    // 5 = 4.
    expectNear(node->boundingBoxInParent().min, QVector3D(-1, -1, 4));
    EXPECT_TRUE(Node().boundingBox().isEmpty());
}

TEST(NodeTest, HitTestReturnsVisibleNodesNearestFirst)
{
    Scene scene;
    const auto add = [&](const QString &name, float z) {
        auto node = std::make_shared<Node>(std::make_shared<BoxGeometry>(1, 1, 1));
        node->setName(name);
        node->setPosition(QVector3D(0, 0, z));
        scene.rootNode()->addChildNode(node);
        return node;
    };
    add("far", -10);
    add("near", -2);
    auto hidden = add("hidden", -5);
    hidden->setHidden(true);
    auto aside = add("aside", -3);
    // Now spans x from 4.5 to 5.5, well off the ray along x = 0.
    aside->setPosition(QVector3D(5, 0, -3));

    const auto hits = scene.rootNode()->hitTest(QVector3D(0, 0, 0), QVector3D(0, 0, -1));
    // The ray enters and leaves both boxes, yet there is one hit per node. The hidden box at −5
    // lies on the ray and must still be missing.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].node->name(), "near");
    // The near box is centred on z = −2 with half extent 0.5, so the ray meets its front face at
    // −1.5.
    EXPECT_NEAR(hits[0].distance, 1.5f, 1e-5f);
    expectNear(hits[0].worldCoordinates, QVector3D(0, 0, -1.5f));
    EXPECT_EQ(hits[1].node->name(), "far");
    EXPECT_TRUE(scene.rootNode()->hitTest(QVector3D(0, 0, 0), QVector3D(0, 0, 1)).empty()); // behind
    // A ray of zero length has no direction and yields no hits.
    EXPECT_TRUE(scene.rootNode()->hitTest(QVector3D(0, 0, 0), QVector3D()).empty());
}
