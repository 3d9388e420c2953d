/*
 * Follows the scene node of a single item through its life on a shelf: real size to display size,
 * choice of geometry child, placement, selection box, shadow planes, loan badge and drop
 * highlight. Most tests start from bookNode, which inserts a 6 x 9 x 1 in book, wraps it and
 * creates the geometry child in a separate step. They then set one property and look at the child
 * nodes, transforms and materials it leaves behind. Decorations exist only while their state is
 * on, so the tests keep a pointer to a removed node or material to see that it was really detached
 * or stopped.
 */
#include "TWSceneKitMediumNode.h"
#include "../DataModel/DataModelTestSupport.h"
#include "Geometry.h"
#include "KeyValueCoding.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "SceneGraph/Animation.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSceneKitMediumGeometryNode.h"

#include <QtCore/QtMath>
#include <gtest/gtest.h>

namespace {

::testing::AssertionResult vectorNear(const QVector3D &actual, const QVector3D &expected, float tolerance = 0.01f)
{
    // Each axis is compared on its own, with the tolerance itself still allowed. A component that
    // is not a number fails every such comparison, so it counts as a mismatch.
    if (std::abs(actual.x() - expected.x()) <= tolerance && std::abs(actual.y() - expected.y()) <= tolerance &&
        std::abs(actual.z() - expected.z()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x() << ", " << actual.y() << ", " << actual.z()
                                         << ") instead of (" << expected.x() << ", " << expected.y() << ", "
                                         << expected.z() << ")";
}

class TWSceneKitMediumNodeTest : public ::testing::Test {
protected:
    std::shared_ptr<TWManagedAbstractMedium> item(const QVariantMap &values,
                                                  const QString &entity = QStringLiteral("PhysicalMedium")) const
    {
        return std::dynamic_pointer_cast<TWManagedAbstractMedium>(library.insert(entity, values));
    }
    // An item node of a 6 x 9 x 1 in softcover book with its geometry child.
    std::shared_ptr<TWSceneKitMediumNode> bookNode(const QVariantMap &more = {},
                                                   const QString &entity = QStringLiteral("PhysicalMedium"))
    {
        QVariantMap values{{"type", "Book"},
                           {"explicitPhysicalFormat", "softcover book"},
                           {"boxWidthInInches", 6.0},
                           {"boxHeightInInches", 9.0},
                           {"boxLengthInInches", 1.0}};
        // Inserting a key that is there already replaces its value, so a test can override a
        // default size or format as well as add new values.
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            values.insert(it.key(), it.value());
        auto node = foundation::makeOwned<TWSceneKitMediumNode>(item(values, entity));
        // Creating the item node does not stand in for this call; the tests of opacity, cover
        // sizes and child replacement rely on the child being there.
        node->makeMediumGeometryChildNode();
        return node;
    }
    // Links a new loan to the item through the key \"loan\". Setting that key to an empty value
    // later takes the item back.
    void lend(const std::shared_ptr<TWManagedAbstractMedium> &medium) const
    {
        const auto loan = library.insert(QStringLiteral("Loan"), {{"dueDate", QDateTime::currentDateTime()}});
        medium->setValueForKey(foundation::objectValue(loan), QStringLiteral("loan"));
    }

    TemporaryLibrary library;
};

} // namespace

TEST(TWSceneKitMediumNodeDisplayScaleTest, RealSizeUpTo13InchesThenEverSlowerGrowth)
{
    struct Case {
        QVector3D realWorld;
        QVector3D displayed;
    };
    // The larger of width and height gives one factor for all axes, then the depth is capped at
    // 2.5. For 12 x 14 x 1 the factor is 0.945, giving 11.34 x 13.23 x 0.945. For 20 x 20 x 4 it
    // is about 0.693, which would leave a depth of 2.77, so the cap takes over.
    const Case cases[] = {
        {{10, 13, 1}, {10, 13, 1}},
        {{13, 5, 2.5f}, {13, 5, 2.5f}},
        {{12, 14, 1}, {11.34f, 13.23f, 0.945f}},
        {{20, 20, 4}, {13.87f, 13.87f, 2.5f}},
        {{6, 9, 3}, {6, 9, 2.5f}},
        {{113.6f, 50, 1}, {16, 7.04f, 0.1408f}},
        {{0, 0, 0}, {0, 0, 0}},
    };
    for (const Case &c : cases) {
        const QVector3D scale = TWSceneKitMediumNode::displayScaleFactorForRealWorldDimensions(c.realWorld);
        // The factors apply axis by axis. For the item of size zero this also shows that the
        // factor is a finite number, since zero times infinity would not compare as near zero.
        EXPECT_TRUE(vectorNear(c.realWorld * scale, c.displayed)) << c.realWorld.x() << " x " << c.realWorld.y();
    }
    // The capped depth has its own factor, 2.5 / 4 = 0.625, smaller than the 0.693 of the other
    // two axes.
    EXPECT_FLOAT_EQ(TWSceneKitMediumNode::displayScaleFactorForRealWorldDimensions({20, 20, 4}).z(), 0.625f);
}

TEST_F(TWSceneKitMediumNodeTest, SizesComeFromTheFormatAndLiftTheNode)
{
    // 14 in is above the limit of 13, so real and displayed dimensions differ and cannot be
    // mistaken for each other.
    const auto node = bookNode({{"boxWidthInInches", 12.0}, {"boxHeightInInches", 14.0}});
    EXPECT_EQ(node->cachedPhysicalFormat(), "softcover book");
    EXPECT_TRUE(vectorNear(node->realWorldDimensions(), {12, 14, 1}));
    EXPECT_TRUE(vectorNear(node->displayDimensions(), {11.34f, 13.23f, 0.945f}));
    // Row 1, column 3 is the vertical shift of the pivot. Half the displayed height downwards puts
    // it at the bottom edge, so the item's position is the point it stands on.
    EXPECT_NEAR(node->pivot()(1, 3), -0.5 * 13.23, 0.01);
    const auto child = node->mediumGeometryChildNode();
    ASSERT_TRUE(child);
    EXPECT_EQ(child->parent(), node.get());
    // The child carries the reduction as its scale, so its geometry can stay in real dimensions.
    EXPECT_EQ(child->scale(), node->scaleToReduceDimensionsForDisplay());

    // An unknown format gives zero dimensions, even though this item has box sizes of its own.
    EXPECT_EQ(TWSceneKitMediumNode::realWorldDimensionsForAbstractMedium(node->abstractMedium().get(), "nope"),
              QVector3D());
    EXPECT_EQ(node->shelfNumberFromTop(), TWSceneKitMediumNode::NotFound);
    node->setShelfNumberFromTop(2);
    // Setting a shelf remembers the one before it: after 2 and then 4, the previous shelf is 2.
    node->setShelfNumberFromTop(4);
    EXPECT_EQ(node->previousShelfNumberFromTop(), 2u);

    // The local pointer keeps the child alive after the purge, so its missing parent can be
    // checked.
    node->purgeMediumGeometryChildNode();
    EXPECT_FALSE(node->mediumGeometryChildNode());
    EXPECT_EQ(child->parent(), nullptr);
}

TEST_F(TWSceneKitMediumNodeTest, AnotherGeometryClassReplacesTheChildTheSameClassRefreshesIt)
{
    const auto node = bookNode();
    const auto softcover = node->mediumGeometryChildNode();
    ASSERT_TRUE(softcover);

    // Changes the format and then brings the node up to date by hand. Dimensions are recomputed
    // first, so that the child is refreshed or replaced with the new size in place.
    const auto changeFormat = [&](const char *format) {
        node->abstractMedium()->setValueForKey(QString::fromLatin1(format), QStringLiteral("explicitPhysicalFormat"));
        node->recomputeDimensions();
        node->handleChangeInMedium();
    };
    changeFormat("mass market paperback");
    // The next check only means something if both paperback formats share a geometry class, so
    // this is established first.
    ASSERT_EQ(TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat("mass market paperback"),
              &softcover->geometryClass());
    EXPECT_EQ(node->mediumGeometryChildNode(), softcover);

    // A hardcover needs another geometry class. The old child must leave the node, or two
    // geometries would stand in the same place.
    changeFormat("hardcover book");
    const auto hardcover = node->mediumGeometryChildNode();
    ASSERT_TRUE(hardcover);
    EXPECT_NE(hardcover, softcover);
    EXPECT_EQ(&hardcover->geometryClass(),
              TWSceneKitMediumGeometryNode::mediumGeometryNodeSubclassForPhysicalFormat("hardcover book"));
    EXPECT_EQ(softcover->parent(), nullptr);
    EXPECT_EQ(hardcover->parent(), node.get());
}

TEST_F(TWSceneKitMediumNodeTest, PlacementPushesTurnsScalesAndMoves)
{
    const auto node = bookNode({{"boxWidthInInches", 20.0}, {"boxHeightInInches", 20.0}, {"boxLengthInInches", 4.0}});
    node->setBaselineZ(2.0);
    node->setPositionX(3.0);
    // The baseline set above appears as y, the upright axis of the scene. The pivot is not part of
    // this transform; with it, y would not be 2.
    EXPECT_TRUE(vectorNear(node->transform().map(QVector3D()), {3, 2, 0}));

    // A quarter turn pushes the 13.87 in wide item out by 2.5 + 0.2 + (6.93 + 0.75) - 3.25.
    node->setHorizontalRotationForLookingAtCursor(M_PI / 2);
    // Comes to about 7.13. The push goes along the item's own front, which points along x after a
    // quarter turn, so x ends up near 10.13 while y and z stay.
    const double push = 2.5 + 0.2 + (0.5 * 13.866 + 0.75) - 3.25;
    EXPECT_TRUE(vectorNear(node->transform().map(QVector3D()), {3 + float(push), 2, 0}, 0.02f));

    node->setHorizontalRotationForLookingAtCursor(0);
    // Scale factors are held between 0 and 1: 1.5 becomes 1 and -1 becomes 0.
    node->setScaleFactor(1.5);
    EXPECT_EQ(node->scaleFactor(), 1.0);
    node->setScaleFactor(-1);
    EXPECT_EQ(node->scaleFactor(), 0.0);
    // The getter reports 0, but the matrix still scales by 0.01, which keeps it invertible.
    EXPECT_TRUE(vectorNear(node->transform().mapVector(QVector3D(1, 1, 1)), {0.01f, 0.01f, 0.01f}, 1e-5f));
    node->setScaleFactor(0.5);
    EXPECT_TRUE(vectorNear(node->transform().mapVector(QVector3D(0, 1, 0)), {0, 0.5f, 0}, 1e-5f));
}

TEST_F(TWSceneKitMediumNodeTest, SelectionBuildsTheIndicatorOnceAndPops)
{
    const auto node = bookNode();
    // Flashing an unselected item must do nothing, in particular not create the box.
    node->flashSelectionIndicator();
    EXPECT_FALSE(node->selectionIndicatorNode());

    node->setSelected(true);
    const auto indicator = node->selectionIndicatorNode();
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->renderingOrder(), 10000);
    // The box is larger than the 6 x 9 x 1 book by 1.5 in width, 1 in height and 0.2 in depth.
    EXPECT_TRUE(vectorNear(indicator->scale(), {7.5f, 10, 1.2f}));
    EXPECT_TRUE(indicator->pivot().isIdentity());
    node->setSelected(true);
    EXPECT_EQ(node->selectionIndicatorNode(), indicator);

    node->flashSelectionIndicator();
    // The animation sits on the indicator's parent, so popping does not overwrite the indicator's
    // own scale, which holds the size of the box.
    const auto pop = indicator->parent()->animation(QStringLiteral("popAnimation"));
    ASSERT_TRUE(pop);
    EXPECT_EQ(pop->keyPath, "scale");
    EXPECT_EQ(pop->values.size(), 3);
    EXPECT_DOUBLE_EQ(pop->duration, 0.15);

    // Standing on a visible plank: the box is lower and moves up and back.
    node->setSelected(false);
    EXPECT_FALSE(node->selectionIndicatorNode());
    // Any material other than the hidden one makes the plank count as visible. It is set while
    // unselected, so selecting again builds the box for the new situation.
    node->setLowerPlankShadowMaterial(std::make_shared<scenegraph::Material>());
    node->setSelected(true);
    const auto onPlank = node->selectionIndicatorNode();
    EXPECT_TRUE(vectorNear(onPlank->scale(), {7.5f, 9.5f, 1.2f}));
    // The pivot is applied before the scale, so the shifts are divided by it: 0.26 / 9.5 and 0.5 /
    // 1.2. A pivot moves content the opposite way, which turns these signs into up and back.
    EXPECT_TRUE(vectorNear(onPlank->pivot().map(QVector3D()), {0, -0.26f / 9.5f, 0.5f / 1.2f}, 1e-5f));
}

TEST_F(TWSceneKitMediumNodeTest, ShadowPlanesCarryTheShelfMaterials)
{
    const auto node = bookNode();
    // Planes without a shadow share one fully transparent material, so the getter does not return
    // null and the geometry has a material to use.
    EXPECT_EQ(node->shelfBackShadowMaterial(), TWSceneKitMediumNode::hiddenMaterial());
    EXPECT_EQ(TWSceneKitMediumNode::hiddenMaterial()->transparency(), 0.0f);
    ASSERT_TRUE(node->faceShadowParentNode());
    ASSERT_TRUE(node->shelfBackShadowPlaneNode());
    ASSERT_TRUE(node->lowerPlankShadowPlaneNode());
    ASSERT_TRUE(node->shelfBackAmbientShadowPlaneNode());
    ASSERT_TRUE(node->lowerPlankAmbientShadowPlaneNode());
    // The shadow on the shelf's back hangs under the face shadow parent, while the lower ambient
    // plane belongs directly to the item node.
    EXPECT_EQ(node->shelfBackShadowPlaneNode()->parent(), node->faceShadowParentNode().get());
    EXPECT_EQ(node->lowerPlankAmbientShadowPlaneNode()->parent(), node.get());

    const auto back = std::make_shared<scenegraph::Material>();
    node->setShelfBackShadowMaterial(back);
    EXPECT_EQ(node->shelfBackShadowPlaneNode()->geometry()->firstMaterial(), back);
    // Null stands for no shadow. Both the stored material and the one on the plane must fall back,
    // or the old shadow would stay visible.
    node->setShelfBackShadowMaterial(nullptr);
    EXPECT_EQ(node->shelfBackShadowMaterial(), TWSceneKitMediumNode::hiddenMaterial());
    EXPECT_EQ(node->shelfBackShadowPlaneNode()->geometry()->firstMaterial(), TWSceneKitMediumNode::hiddenMaterial());
    const auto ambient = std::make_shared<scenegraph::Material>();
    node->setLowerPlankAmbientShadowMaterial(ambient);
    EXPECT_EQ(node->lowerPlankAmbientShadowPlaneNode()->geometry()->firstMaterial(), ambient);

    // The lower ambient plane lies flat under the item, towards its back.
    const QVector3D centre = node->lowerPlankAmbientShadowPlaneNode()->transform().map(QVector3D());
    // -4.5 is half the book's height of 9 below the node's centre, level with its bottom edge.
    EXPECT_TRUE(vectorNear(centre, {0, -4.5f, -0.5f}));

    // Selected: only the two ambient planes, in the highlight colour.
    node->setSelected(true);
    EXPECT_FALSE(node->shelfBackShadowPlaneNode());
    EXPECT_FALSE(node->lowerPlankShadowPlaneNode());
    EXPECT_TRUE(node->shelfBackAmbientShadowPlaneNode());
    EXPECT_TRUE(node->lowerPlankAmbientShadowPlaneNode());
}

TEST_F(TWSceneKitMediumNodeTest, LentItemsAreDimmedAndBadged)
{
    const auto node = bookNode();
    // Lent before the status is switched on, so it is the setter that has to find the loan and add
    // the badge.
    lend(node->abstractMedium());
    const auto child = node->mediumGeometryChildNode();

    node->setShowsLoanStatus(true);
    EXPECT_FLOAT_EQ(child->opacity(), 0.5f);
    const auto badge = node->outBadgeNode();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->parent(), node.get());
    // One above the selection box's 10000, so the two decorations have a fixed order.
    EXPECT_EQ(badge->renderingOrder(), 10001);
    // 2 in at most, in the top right corner of the 6 x 9 in cover.
    EXPECT_TRUE(vectorNear(badge->scale(), {2, 2, 1}));
    // A badge of side 2 centred on (2, 3.5) reaches x = 3 and y = 4.5, exactly half the cover's
    // width and height. The 0.01 lifts it off the plane z = 0.
    EXPECT_TRUE(vectorNear(badge->position(), {2, 3.5f, 0.01f}));
    EXPECT_FALSE(badge->geometry()->firstMaterial()->diffuse().image().isNull());

    node->setShowsLoanStatus(false);
    EXPECT_FLOAT_EQ(child->opacity(), 1.0f);
    EXPECT_FALSE(node->outBadgeNode());
    EXPECT_EQ(badge->parent(), nullptr);

    // Returning the item while its status shows removes the badge through the observer.
    node->setShowsLoanStatus(true);
    ASSERT_TRUE(node->outBadgeNode());
    // An invalid QVariant clears the loan. No method of the node is called, yet the badge must go
    // and the opacity return to 1.
    node->abstractMedium()->setValueForKey(QVariant(), QStringLiteral("loan"));
    EXPECT_FALSE(node->outBadgeNode());
    EXPECT_FLOAT_EQ(child->opacity(), 1.0f);
}

TEST_F(TWSceneKitMediumNodeTest, BadgeShrinksOnSmallCoversAndNeverShowsOnWishes)
{
    const auto small = bookNode({{"boxWidthInInches", 1.5}, {"boxHeightInInches", 3.0}});
    lend(small->abstractMedium());
    small->setShowsLoanStatus(true);
    ASSERT_TRUE(small->outBadgeNode());
    // The side is limited by the width of 1.5. To touch the top right corner its centre lies at
    // 0.75 - 0.75 = 0 across and 1.5 - 0.75 = 0.75 up.
    EXPECT_TRUE(vectorNear(small->outBadgeNode()->scale(), {1.5f, 1.5f, 1}));
    EXPECT_TRUE(vectorNear(small->outBadgeNode()->position(), {0, 0.75f, 0.01f}));

    const auto wish = bookNode({}, QStringLiteral("WishlistMedium"));
    // For a wish, switching the loan status on must neither add a badge nor dim the cover.
    wish->setShowsLoanStatus(true);
    EXPECT_FALSE(wish->outBadgeNode());
    EXPECT_FLOAT_EQ(wish->mediumGeometryChildNode()->opacity(), 1.0f);
}

TEST_F(TWSceneKitMediumNodeTest, DropHighlightThrobsOverTheCover)
{
    const auto node = bookNode();
    node->setShowDropToReplaceCoverDecoration(true);
    const auto highlight = node->dropToReplaceCoverDecorationNode();
    ASSERT_TRUE(highlight);
    EXPECT_TRUE(vectorNear(highlight->scale(), {6, 9, 1}));
    EXPECT_TRUE(vectorNear(highlight->position(), {0, 0, 0.01f}));
    // Kept beyond the highlight's removal, so the test can still see whether the animation was
    // taken off the material.
    const auto material = highlight->geometry()->firstMaterial();
    const auto throb = material->emission().animation(QStringLiteral("throb"));
    ASSERT_TRUE(throb);
    EXPECT_TRUE(throb->autoreverses);
    EXPECT_EQ(throb->repeatCount, scenegraph::Animation::repeatForever);
    EXPECT_EQ(material->transparency(), 0.5f);

    node->setShowDropToReplaceCoverDecoration(false);
    EXPECT_FALSE(node->dropToReplaceCoverDecorationNode());
    // A throb that repeats forever does not end by itself, so removing the node is not enough: the
    // animation has to be removed as well.
    EXPECT_FALSE(material->emission().animation(QStringLiteral("throb")));
    EXPECT_EQ(highlight->parent(), nullptr);
}

TEST_F(TWSceneKitMediumNodeTest, CoverSizesFollowTheGeometryChild)
{
    const auto node = bookNode({{"coverImageLargestWidthInPixels", 800}, {"coverImageLargestHeightInPixels", 400}});
    const auto child = node->mediumGeometryChildNode();
    child->setAtomicNormalizedCoverImageCropRect(QRectF(0, 0, 0.5, 1));
    // The 800 x 400 image limited to 128 becomes 128 x 64, and the crop keeps half the width,
    // leaving 64 x 64.
    EXPECT_EQ(node->displayedCoverImageSizeForImageWithMaxDimension(128), QSizeF(64, 64));
    const QSizeF proportion = child->coverImageProportionOfXYDimensions();
    EXPECT_EQ(node->sizeOfCoverImageAtMediumNodeDisplaySize(QSizeF(100, 200)),
              QSizeF(100 * proportion.width(), 200 * proportion.height()));

    const auto unknown = bookNode();
    // No pixel size was recorded for this item, so there is nothing to scale and the size is
    // empty.
    EXPECT_EQ(unknown->displayedCoverImageSizeForImageWithMaxDimension(128), QSizeF());
    // Without a geometry child the proportion of the cover is unknown, and the result is empty
    // instead of the full size passed in.
    unknown->purgeMediumGeometryChildNode();
    EXPECT_EQ(unknown->sizeOfCoverImageAtMediumNodeDisplaySize(QSizeF(100, 200)), QSizeF());
    EXPECT_FALSE(unknown->concurrentCopyPlainCoverCGImage());
}
