/*
 * Checks the bookshelf scene apart from how items fill its shelves. The plain tests call static
 * helpers that need no scene: visible width, small capitals and the reflection images shared by
 * bound materials. The fixture tests take a scene already built with a wood finish and look at its
 * frame, depth planes, crown lettering and wall. The tests that read the lettering or the wall
 * first call layOut, place the camera and let the scene create its visible geometry, in that
 * order. After a change of finish the frame parts follow at once, but the plank changes only with
 * the next redo of the layout.
 */
#include "BookshelfSceneTestSupport.h"
#include "FloorGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodText.h"
#include "TWSharedReflectiveContentsBinding.h"

#include <QtCore/QLocale>
#include <QtGui/QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace bookshelf_scene_test_support;

TEST(TWSceneKitBookshelfSceneFieldOfViewTest, VisibleInchesAndHorizontalAngle)
{
    // Expected widths for one distance, chamfer and angle each; NAN in inches means that no width
    // is answered.
    struct Visible {
        double distance, chamfer, fov, inches;
    };
    // At 90 degrees the tangent of half the angle is 1, so half the width equals the distance: 2 ×
    // 10 = 20. The chamfer adds to the distance, so 0.005 gives 2 × 10.005 = 20.01. With a chamfer
    // of 1 each half is 11 + (1 − √2), about 10.59, which makes about 21.17 in all.
    const Visible visible[] = {
        {10, 0, 90, 20.0},
        {10, 0.005, 90, 20.01},                          // a chamfer under 0.01 in is left out
        {10, 1, 90, 2 * (11 + (1 - std::sqrt(2.0)))},    // the rounded edge takes a little away
        {30, 0, 1, 2 * 30 * std::tan(0.5 * M_PI / 180)}, // 1 degree is the smallest angle answered
        {10, 0, 0.5, NAN},
        {10, 0, 0, NAN},
        {10, 0, NAN, NAN},
    };
    for (const Visible &v : visible) {
        const double inches = TWSceneKitBookshelfScene::inchesVisibleAtDistance(v.distance, v.chamfer, v.fov);
        // NaN compares unequal even to itself, so EXPECT_NEAR could not confirm it and these cases
        // need a branch of their own.
        if (std::isnan(v.inches))
            EXPECT_TRUE(std::isnan(inches)) << v.fov;
        else
            EXPECT_NEAR(inches, v.inches, 1e-9) << v.distance << " " << v.chamfer << " " << v.fov;
    }

    // The tangent of half the angle scales with the aspect ratio, not the angle itself: a view
    // twice as wide as high turns 90 degrees into 2 × atan(2), about 126.9, not 180. A square view
    // gives the angle back unchanged.
    EXPECT_NEAR(TWSceneKitBookshelfScene::xFovForYFov(90, QSizeF(200, 100)), 2 * std::atan2(100, 50) * 180 / M_PI,
                1e-9);
    EXPECT_NEAR(TWSceneKitBookshelfScene::xFovForYFov(40, QSizeF(300, 300)), 40.0, 1e-9);
    // A side that is zero, negative, infinite or NaN has no usable aspect ratio, and the answer is
    // NaN, not a wrong angle.
    const QSizeF badSizes[] = {{0, 100}, {100, 0}, {-10, 100}, {INFINITY, 100}, {100, NAN}};
    for (const QSizeF &size : badSizes)
        EXPECT_TRUE(std::isnan(TWSceneKitBookshelfScene::xFovForYFov(30, size))) << size.width() << size.height();
}

TEST(TWSceneKitBookshelfSceneLetteringTest, LowercaseLettersBecomeSmallCapitals)
{
    QFont font;
    font.setPointSizeF(64);
    QFont small = font;
    // Lowercase letters are shown at 0.8 of the size, here 51.2 points instead of 64.
    small.setPointSizeF(64 * 0.8);
    using Runs = QList<TWSceneKitBookshelfScene::TextRun>;
    // Neighbouring characters of one size form one run. Only lowercase letters shrink, so the
    // space stays at full size and joins the capital after it, giving " F", and in the next case
    // the digit in " 2".
    EXPECT_EQ(
        TWSceneKitBookshelfScene::attributedStringByFakingSmallCapsWithString(QStringLiteral("Science Fiction"), font),
        (Runs{{"S", font}, {"CIENCE", small}, {" F", font}, {"ICTION", small}}));
    EXPECT_EQ(TWSceneKitBookshelfScene::attributedStringByFakingSmallCapsWithString(QStringLiteral("DVDs 2"), font),
              (Runs{{"DVD", font}, {"S", small}, {" 2", font}}));
    // The capital form may be longer than the letter.
    EXPECT_EQ(TWSceneKitBookshelfScene::attributedStringByFakingSmallCapsWithString(QStringLiteral("Maß"), font),
              (Runs{{"M", font}, {QLocale().toUpper(QStringLiteral("aß")), small}}));
    EXPECT_TRUE(TWSceneKitBookshelfScene::attributedStringByFakingSmallCapsWithString(QString(), font).isEmpty());
}

namespace {

// SceneFixture supplies the scene, the view and the wood package. The two checks below are not
// opposites: when only some of the frame parts are attached, both answer false, so a half-finished
// change of finish fails either way.
class TWSceneKitBookshelfSceneConstructionTest : public ::testing::Test, protected SceneFixture {
protected:
    // The frame parts a flat finish takes away.
    std::vector<std::shared_ptr<scenegraph::Node>> frameNodes() const
    {
        return {scene->crownBoxNode(),         scene->ceilingPlaneNode(),      scene->roofPlaneNode(),
                scene->leftSideFrameBoxNode(), scene->rightSideFrameBoxNode(), scene->kickplatePlaneNode(),
                scene->leftSidePlaneNode(),    scene->rightSidePlaneNode()};
    }
    bool allAttached() const
    {
        for (const auto &node : frameNodes())
            if (node->parent() != scene->rootNode().get())
                return false;
        return true;
    }
    bool noneAttached() const
    {
        // A parent of whatever kind counts here, while allAttached accepts only the root node.
        for (const auto &node : frameNodes())
            if (node->parent())
                return false;
        return true;
    }
};

} // namespace

TEST_F(TWSceneKitBookshelfSceneConstructionTest, BuildsTheFrameForTheFinishAndMakesItselfTheViewsScene)
{
    EXPECT_TRUE(allAttached());
    EXPECT_EQ(scene->shelfBackNode()->parent(), scene->rootNode().get());
    // One change of finish has reached the view from building the scene; the flat finish test goes
    // on from this count and expects 2.
    EXPECT_EQ(view.woodChanges, 1);
    EXPECT_EQ(scene->woodTexturePackage(), woodPackage);
    EXPECT_TRUE(scene->selectionIndexes().isEmpty());
    // Frame parts are drawn back to front by their order.
    EXPECT_EQ(scene->shelfBackNode()->renderingOrder(), -100);
    EXPECT_EQ(scene->kickplatePlaneNode()->renderingOrder(), -90);
    EXPECT_EQ(scene->ceilingPlaneNode()->renderingOrder(), -75);
    EXPECT_EQ(scene->leftSidePlaneNode()->renderingOrder(), -50);
    // The crown's origin is its top front edge: the box hangs below and behind it.
    const auto crown = std::dynamic_pointer_cast<TWSceneKitWoodBox>(scene->crownBoxNode()->geometry());
    EXPECT_FLOAT_EQ(crown->height(), 2.5f);
    // The crown hangs directly on the root, so these are scene coordinates: the top of the
    // bookcase is y = 0 and its front z = 0, with y falling towards the floor.
    const scenegraph::BoundingBox crownBox = scene->crownBoxNode()->boundingBoxInParent();
    EXPECT_NEAR(crownBox.max.y(), 0.0f, 1e-4);
    EXPECT_NEAR(crownBox.max.z(), 0.0f, 1e-4);
    EXPECT_NEAR(crownBox.min.y(), -2.5f, 1e-4);
    // A shaded kickplate for a finish whose bottom is set back.
    ASSERT_TRUE(scene->kickplateAmbientOcclusionNode());
    EXPECT_EQ(scene->kickplateAmbientOcclusionNode()->parent(), scene->kickplatePlaneNode().get());
}

TEST_F(TWSceneKitBookshelfSceneConstructionTest, DepthPlanesComeFromTheFinish)
{
    EXPECT_EQ(scene->frontOfBookshelfZ(), 0.0);
    const auto &wood = *woodPackage;
    // The back lies behind the front by the plank's inset and its depth of 11 inches, less one
    // chamfer. Z grows towards the viewer, so the back is negative and the items' front plane, an
    // offset added to it, is greater.
    EXPECT_DOUBLE_EQ(scene->backOfBookshelfZ(),
                     -wood.plankFrontInsetFromFrameInInches() - 11.0 + wood.plankChamferInInches());
    EXPECT_DOUBLE_EQ(scene->mediumFrontPlaneZ(), scene->backOfBookshelfZ() + wood.booksFrontOffsetFromBackInInches());
    EXPECT_GT(scene->mediumFrontPlaneZ(), scene->backOfBookshelfZ());
}

TEST_F(TWSceneKitBookshelfSceneConstructionTest, AFlatFinishHidesTheFrameAndBringingWoodBackRestoresIt)
{
    layOut({}, 20.0);
    view.setCamera(-5, 60);
    // The painted wall is made only with the visible geometry, so without this step there would be
    // no wall for the flat finish to hide.
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    ASSERT_TRUE(scene->paintedWallNode() && scene->paintedWallNode()->parent());

    const auto flat = package(QStringLiteral("Flat"), finishSettings(false));
    scene->setWoodTexturePackage(flat);
    EXPECT_TRUE(noneAttached());
    // The shading may be gone or merely detached; both count as hidden.
    EXPECT_FALSE(scene->kickplateAmbientOcclusionNode() && scene->kickplateAmbientOcclusionNode()->parent());
    EXPECT_FALSE(scene->paintedWallNode()->parent());
    EXPECT_EQ(scene->shelfBackNode()->parent(), scene->rootNode().get()) << "the back stays";
    EXPECT_TRUE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
    EXPECT_EQ(view.woodChanges, 2);
    // The plank is a hairline of one plain colour.
    scene->redoHorizontalGeometryAndLayoutBooks();
    ASSERT_EQ(scene->shelfPlank()->materials().size(), 1u);
    EXPECT_FALSE(scene->shelfPlank()->materials().front()->diffuse().hasImage());
    EXPECT_FLOAT_EQ(scene->shelfPlank()->length(), 0.001f);
    // The hairline scales with the bookcase: a width of 22.5 inches gives 22.5 / 825, about 0.027
    // inches.
    EXPECT_FLOAT_EQ(scene->shelfPlank()->height(), float(scene->width() / 825.0));

    scene->setWoodTexturePackage(woodPackage);
    EXPECT_TRUE(allAttached());
    ASSERT_TRUE(scene->kickplateAmbientOcclusionNode());
    EXPECT_EQ(scene->kickplateAmbientOcclusionNode()->parent(), scene->kickplatePlaneNode().get());
    scene->redoHorizontalGeometryAndLayoutBooks();
    EXPECT_FLOAT_EQ(scene->shelfPlank()->length(), 11.0f);
}

TEST_F(TWSceneKitBookshelfSceneConstructionTest, CrownLetteringIsAtMostSixInchesHighAndNeverWiderThanTheBookcase)
{
    // A wide bookcase leaves room for the short word at full height, so that the height limit and
    // not the width decides its size.
    layOut({}, 100.0);
    view.setCamera(-5, 60);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    ASSERT_TRUE(scene->crownText());

    scene->setCrownString(QStringLiteral("Books"));
    EXPECT_EQ(scene->crownText()->string(), QStringLiteral("BOOKS"));
    // The text's bounding box is in its own unscaled units; only multiplied by the node's scale
    // does it give inches on the crown.
    const auto shown = [&] {
        const QVector3D size = scene->crownText()->boundingBox().size();
        const QVector3D scale = scene->crownTextNode()->scale();
        return QSizeF(size.x() * scale.x(), size.y() * scale.y());
    };
    EXPECT_NEAR(shown().height(), 6.0, 1e-3);
    EXPECT_LE(shown().width(), scene->width() + 1e-3);

    // Now the width is the tighter limit: the lettering spans the bookcase exactly and its height
    // may only stay at or under 6.
    scene->setCrownString(QStringLiteral("A Very Long Crown Lettering Indeed"));
    EXPECT_NEAR(shown().width(), scene->width(), 1e-3);
    EXPECT_LE(shown().height(), 6.0);

    // A null string empties the lettering but keeps the text object, and crownString() gives back
    // null.
    scene->setCrownString(QString());
    EXPECT_TRUE(scene->crownText()->string().isEmpty());
    EXPECT_TRUE(scene->crownString().isNull());
}

TEST_F(TWSceneKitBookshelfSceneConstructionTest, WallTakesTheWallColour)
{
    layOut({}, 20.0);
    view.setCamera(-5, 60);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    scene->setWallColor(QColor(200, 40, 30));
    // The colour is held as an image in the wall's diffuse property, so the test reads a pixel of
    // it.
    const QImage wall = scene->paintedWallNode()->geometry()->materials().front()->diffuse().image();
    ASSERT_FALSE(wall.isNull());
    EXPECT_EQ(QColor(wall.pixel(0, 0)), QColor(200, 40, 30));
}

TEST(TWSceneKitBookshelfSceneReflectiveImagesTest, FiveIntensitiesSharedByBoundMaterials)
{
    QImage base(4, 4, QImage::Format_ARGB32_Premultiplied);
    base.fill(Qt::white);
    // The images are static and belong to no single scene, which is why this test needs no
    // fixture.
    TWSceneKitBookshelfScene::setSharedReflectiveContents(base);
    EXPECT_TRUE(TWSceneKitBookshelfScene::sharedReflectiveContentsWithIntensity(0).isNull());
    // White over black at 0.03, 0.07, 0.12 and 0.9; the painter keeps opacity in 256 steps.
    const int expectedLevels[] = {0, 8, 18, 31, 230};
    // Intensity 0 stands for no reflection and 5 is past the end; both give a null image. In
    // between the level is 255 times the opacity, such as 255 × 0.12 = 30.6, or 31, with 3 levels
    // of tolerance for the painter's rounding.
    for (unsigned i = 1; i <= 4; ++i) {
        const QImage image = TWSceneKitBookshelfScene::sharedReflectiveContentsWithIntensity(i);
        ASSERT_FALSE(image.isNull());
        EXPECT_NEAR(qRed(image.pixel(1, 1)), expectedLevels[i], 3) << i;
    }
    EXPECT_TRUE(TWSceneKitBookshelfScene::sharedReflectiveContentsWithIntensity(5).isNull());

    // Setting the same image again rebuilds nothing.
    const qint64 before = TWSceneKitBookshelfScene::sharedReflectiveContentsWithIntensity(2).cacheKey();
    TWSceneKitBookshelfScene::setSharedReflectiveContents(base);
    EXPECT_EQ(TWSceneKitBookshelfScene::sharedReflectiveContentsWithIntensity(2).cacheKey(), before);

    auto bound = std::make_shared<scenegraph::Material>();
    auto unbound = std::make_shared<scenegraph::Material>();
    TW::bindMaterialToSharedReflectiveContents(bound, 2);
    TWSceneKitBookshelfScene::bindMaterial(unbound, 3);
    // Binding at 0 clears the reflection set by the line before and ends the material's tie to the
    // shared images.
    TWSceneKitBookshelfScene::bindMaterial(unbound, 0);
    EXPECT_FALSE(unbound->reflective().hasContents());
    EXPECT_EQ(bound->reflective().image().cacheKey(), before);

    QImage other(4, 4, QImage::Format_ARGB32_Premultiplied);
    other.fill(Qt::black);
    // A new base image must reach bound materials without a second bind call.
    TWSceneKitBookshelfScene::setSharedReflectiveContents(other);
    EXPECT_EQ(bound->reflective().image().cacheKey(),
              TWSceneKitBookshelfScene::sharedReflectiveContentsWithIntensity(2).cacheKey());
    EXPECT_FALSE(unbound->reflective().hasContents()) << "a material bound at 0 is no longer re-pointed";
    TWSceneKitBookshelfScene::bindMaterial(nullptr, 2); // nothing happens
}
