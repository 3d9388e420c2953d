/*
 * Checks how box-shaped items are built: their sizes, node positions, materials and covers. The
 * tests create a geometry node of a given kind and size through the shared item helper, then
 * resize it or apply a cover and look at the same node again. The cover lies in the plane z = 0
 * and the body extends behind it, so a body's position follows from its depth. Full-face boxes
 * carry the cover on the box itself, while inset and cardboard boxes hold it on a separate plane.
 * Resizing is expected to adjust existing nodes, not to add new ones.
 */
#include "BookAndBoxTestSupport.h"
#include "BoxGeometry.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "PlaneGeometry.h"
#include "QtWarningGuard.h"
#include "TWSceneKitFixedSizeFullFaceBoxGeometryNode.h"
#include "TWSceneKitFullFaceBoxGeometryNode.h"
#include "TWSceneKitInsetBoxGeometryNode.h"
#include "TWSceneKitPrimordialGeometryNode.h"
#include "TWSceneKitVinylRecordGeometryNode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using scenegraph::BoxGeometry;
using scenegraph::Material;

// The trace names the checked quantity, since a failure inside this helper would otherwise point
// here and not at the caller. The tolerance suits the float components of the vectors.
void expectVectorNear(const QVector3D &actual, const QVector3D &expected, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x(), expected.x(), 1e-5);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-5);
    EXPECT_NEAR(actual.z(), expected.z(), 1e-5);
}

class BoxGeometryTest : public ::testing::Test {
protected:
    // Made anew for each test, so items inserted by one test are not seen by the next.
    BookAndBoxItems items;
};

// ---- Full-face boxes -------------------------------------------------------------------------------------------

TEST_F(BoxGeometryTest, FullFaceBoxShowsTheCoverOnItsWholeFrontFace)
{
    auto box = items.geometry<TWSceneKitFullFaceBoxGeometryNode>(QVector3D(5, 7, 0.5f));
    ASSERT_TRUE(box);
    ASSERT_TRUE(box->box());
    EXPECT_FLOAT_EQ(box->box()->width(), 5.0f);
    EXPECT_FLOAT_EQ(box->box()->height(), 7.0f);
    EXPECT_FLOAT_EQ(box->box()->length(), 0.5f);
    EXPECT_FLOAT_EQ(box->box()->chamferRadius(), 0.04f);
    EXPECT_EQ(box->box()->chamferSegmentCount(), 1);
    // The cover face in the plane z = 0.
    expectVectorNear(box->boxNode()->position(), QVector3D(0, 0, -0.25f), "box");
    // A single child: with the cover on the box's own front there is no separate cover plane.
    EXPECT_EQ(box->childNodes().size(), 1u);

    const auto &edge = box->constantCoverColorMaterial();
    // The cover material takes the first slot, the front face, and one shared edge material fills
    // the other five, so a change of the edge colour reaches all of them.
    const std::vector<std::shared_ptr<Material>> faces{box->coverMaterial(), edge, edge, edge, edge, edge};
    EXPECT_EQ(box->box()->materials(), faces);
    EXPECT_DOUBLE_EQ(box->shadowInsetFromFace(), 0.04f);
    EXPECT_EQ(box->coverReflectiveContentsIntensity(), 2u);
    EXPECT_EQ(box->coverImageProportionOfXYDimensions(), QSizeF(1, 1));
}

TEST_F(BoxGeometryTest, FullFaceBoxResizesWithAnimation)
{
    auto box = items.geometry<TWSceneKitFullFaceBoxGeometryNode>(QVector3D(5, 7, 0.5f));
    ASSERT_TRUE(box);
    const auto geometry = box->box();
    // The first sizing must not animate, or a new box would be seen growing into place. This also
    // makes the later check meaningful.
    EXPECT_FALSE(geometry->hasAnimations());
    BookAndBoxItems::resize(*box, QVector3D(6, 8, 1));
    // The box object has to survive the resize, because a replacement would have no old size to
    // animate from.
    EXPECT_EQ(box->box(), geometry);
    EXPECT_FLOAT_EQ(geometry->length(), 1.0f);
    EXPECT_TRUE(geometry->hasAnimations());
    // The position follows the new depth: half of 1 inch back keeps the front face at z = 0.
    expectVectorNear(box->boxNode()->position(), QVector3D(0, 0, -0.5f), "box");
    EXPECT_EQ(box->childNodes().size(), 1u);
}

TEST_F(BoxGeometryTest, FullFaceBoxSidesLeaveRoomForTwoChamfers)
{
    // The unknown format is reported (once per process) before its geometry falls back.
    const testing_support::ExpectQtWarning unknownFormat(QStringLiteral("Unable to parse three non-zero dimensions"));
    // The cover matches the box's front; the box is too thin for two chamfers.
    const auto item = items.insertItem({{"boxWidthInInches", 5.0},
                                        {"boxHeightInInches", 7.0},
                                        {"boxLengthInInches", 0.02},
                                        {"coverImageLargestWidthInPixels", 500},
                                        {"coverImageLargestHeightInPixels", 700}});
    ASSERT_TRUE(item);
    // Asked of the class object, so the size is worked out without building a node.
    const QVector3D size = TWSceneKitFullFaceBoxGeometryNode::classObject().realWorldDimensionsForAbstractMedium(
        item.get(), QStringLiteral("no such format"));
    // The depth of 0.02 is raised to 0.09, just over the 0.08 that two chamfers of 0.04 take up.
    // Width and height stay as stored.
    expectVectorNear(size, QVector3D(5, 7, 0.09f), "size");
}

TEST_F(BoxGeometryTest, VinylRecordEdgesAreAlmostFullyRounded)
{
    const auto &vinyl = TWSceneKitVinylRecordGeometryNode::classObject();
    // The radius is the depth divided by 2.2: 0.2 / 2.2 is about 0.0909. Two of them use 0.182 of
    // the 0.2-inch edge, so a narrow flat strip remains and the chamfers do not meet.
    EXPECT_NEAR(vinyl.boxChamferRadiusForRealWorldDimensions(QVector3D(12.4f, 12.4f, 0.2f)), 0.2 / 2.2, 1e-6);
    // The same dimensions give the plain 0.04 here, which shows that the rounding belongs to the
    // record class and not to the size.
    EXPECT_DOUBLE_EQ(TWSceneKitFixedSizeFullFaceBoxGeometryNode::classObject().boxChamferRadiusForRealWorldDimensions(
                         QVector3D(12.4f, 12.4f, 0.2f)),
                     0.04);

    auto record = items.geometry<TWSceneKitVinylRecordGeometryNode>(QVector3D(12.4f, 12.4f, 0.2f));
    ASSERT_TRUE(record);
    EXPECT_NEAR(record->box()->chamferRadius(), 0.2 / 2.2, 1e-6);
    // The shadow is drawn in by the same radius, so it has to change along with the rounding.
    EXPECT_NEAR(record->shadowInsetFromFace(), 0.2 / 2.2, 1e-6);
}

TEST_F(BoxGeometryTest, FixedSizeBoxesTakeTheFormatsDefaultSizeWhateverTheItemSays)
{
    // The stored 3 × 4 × 0.01 inches differ from a usual format's size, so a class that read them
    // would be caught.
    const auto item = items.insertItem({{"boxWidthInInches", 3.0},
                                        {"boxHeightInInches", 4.0},
                                        {"boxLengthInInches", 0.01},
                                        {"coverImageLargestWidthInPixels", 300},
                                        {"coverImageLargestHeightInPixels", 400}});
    ASSERT_TRUE(item);
    const TWSceneKitMediumGeometryNodeClass *classes[] = {&TWSceneKitFixedSizeFullFaceBoxGeometryNode::classObject(),
                                                          &TWSceneKitVinylRecordGeometryNode::classObject()};
    // Runs through each available format with both classes, as the size must come from the format
    // alone.
    for (const QString &format : TWSceneKitMediumGeometryNode::availablePhysicalFormats()) {
        for (const auto *cls : classes) {
            SCOPED_TRACE(format.toStdString());
            expectVectorNear(cls->realWorldDimensionsForAbstractMedium(item.get(), format),
                             TWSceneKitMediumGeometryNode::defaultRealWorldDimensionsInInchesForPhysicalFormat(format),
                             cls->className().toUtf8().constData());
        }
    }
}

// ---- Inset box -------------------------------------------------------------------------------------------------

TEST_F(BoxGeometryTest, InsetBoxCoverPlaneFitsTheFrontLessItsMargin)
{
    // The expected size for a missing image part is a default QSizeF, whose sides are -1, so that
    // case asks for an invalid size and not for 0 × 0.
    struct Case {
        const char *name;
        QSizeF front, image, expected;
    };
    // Each side keeps the larger of its length less 1 inch and 90 percent of it; the two meet at
    // 10 inches. The 20 × 30 front therefore leaves 19 × 29, and a 2:3 cover fills the width of 19
    // at a height of 28.5.
    const Case cases[] = {
        // Available: max(10 − 1, 9) × max(8 − 1, 7.2) = 9 × 7.2.
        {"SquareCoverOnWideFront", {10, 8}, {500, 500}, {7.2, 7.2}},
        {"WideCoverOnWideFront", {10, 8}, {900, 300}, {9, 3}},
        // Large fronts keep half an inch on each side.
        {"LargeFront", {20, 30}, {380, 570}, {19, 28.5}},
        {"NoImagePart", {10, 8}, {0, 500}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSizeF size = TWSceneKitInsetBoxGeometryNode::coverPlaneSizeForFront(c.front, c.image);
        EXPECT_NEAR(size.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(size.height(), c.expected.height(), 1e-9);
    }
}

TEST_F(BoxGeometryTest, InsetBoxIsAScaledWhiteBoxBehindTheCoverPlane)
{
    auto box = items.geometry<TWSceneKitInsetBoxGeometryNode>(QVector3D(10, 8, 2));
    ASSERT_TRUE(box);
    ASSERT_EQ(box->childNodes().size(), 2u);
    // The box is shared, so its size is set by scaling the node. Resizing the geometry itself
    // would change the other inset boxes too.
    EXPECT_EQ(box->boxNode()->geometry(), TWSceneKitInsetBoxGeometryNode::unitBox());
    expectVectorNear(box->boxNode()->scale(), QVector3D(10, 8, 2), "box scale");
    // Half the depth of 2 plus a gap of 0.01. Without the gap the cover plane and the box front
    // would lie in one plane and compete for the same pixels.
    expectVectorNear(box->boxNode()->position(), QVector3D(0, 0, -1.01f), "box");
    expectVectorNear(box->coverPlaneNode()->position(), QVector3D(0, 0, 0), "cover plane");
    EXPECT_EQ(box->coverPlane()->firstMaterial(), box->coverMaterial());
    EXPECT_EQ(box->coverImageProportionOfXYDimensions(), QSizeF(0.9, 0.9));
    EXPECT_DOUBLE_EQ(box->shadowInsetFromFace(), 0.0);
    EXPECT_EQ(box->coverReflectiveContentsIntensity(), 0u);

    // Tiny and flat items still get a box to see.
    BookAndBoxItems::resize(*box, QVector3D(0.1f, 3, 0.02f));
    // Width is raised from 0.1 to 0.25 and depth from 0.02 to 0.1, while the height of 3 is kept.
    // The position uses the raised depth: 0.1 / 2 + 0.01 = 0.06.
    expectVectorNear(box->boxNode()->scale(), QVector3D(0.25f, 3, 0.1f), "small box scale");
    expectVectorNear(box->boxNode()->position(), QVector3D(0, 0, -0.06f), "small box");
    EXPECT_EQ(box->childNodes().size(), 2u);

    // Every inset box shares the unit box and its white paper.
    auto other = items.geometry<TWSceneKitInsetBoxGeometryNode>(QVector3D(4, 4, 4));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->boxNode()->geometry(), box->boxNode()->geometry());
    const auto &unit = static_cast<const BoxGeometry &>(*TWSceneKitInsetBoxGeometryNode::unitBox());
    // A shared box is stretched differently along each axis, which would distort a chamfer, so it
    // has to have sharp edges.
    EXPECT_FLOAT_EQ(unit.chamferRadius(), 0.0f);
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(unit.materialForElement(face), TWSceneKitInsetBoxGeometryNode::whiteBoxMaterial());
    EXPECT_TRUE(TWSceneKitInsetBoxGeometryNode::whiteBoxMaterial()->diffuse().hasImage());
    EXPECT_TRUE(TWSceneKitInsetBoxGeometryNode::whiteBoxMaterial()->specular().hasImage());
}

TEST_F(BoxGeometryTest, InsetBoxShowsItsCoverPlaneOnlyWithACoverImage)
{
    auto box = items.geometry<TWSceneKitInsetBoxGeometryNode>(QVector3D(10, 8, 2));
    ASSERT_TRUE(box);
    // A null image means no cover. The plane is hidden and the white box remains.
    box->applyPlainCoverImage(nullptr, false);
    EXPECT_TRUE(box->coverPlaneNode()->isHidden());

    // Only the left half of a 1000 × 500 image is shown: a square cover.
    box->setAtomicNormalizedCoverImageCropRect(QRectF(0, 0, 0.5, 1));
    box->applyPlainCoverImage(BookAndBoxItems::coverImage(1000, 500), true);
    EXPECT_FALSE(box->coverPlaneNode()->isHidden());
    // Half of 1000 × 500 is 500 × 500, and a square in the available 9 × 7.2 is limited by the
    // height to 7.2. The plane is sized by its scale, with z left at 1.
    expectVectorNear(box->coverPlaneNode()->scale(), QVector3D(7.2f, 7.2f, 1), "cover plane scale");

    // Taking the image away after one was shown must hide the plane again, or the old cover would
    // stay visible.
    box->applyPlainCoverImage(nullptr, false);
    EXPECT_TRUE(box->coverPlaneNode()->isHidden());
}

// ---- Cardboard box ---------------------------------------------------------------------------------------------

TEST_F(BoxGeometryTest, CardboardBoxIsTapedWithATiltedTranslucentLabel)
{
    auto box = items.geometry<TWSceneKitPrimordialGeometryNode>(QVector3D(10, 6, 4));
    ASSERT_TRUE(box);
    ASSERT_EQ(box->childNodes().size(), 2u);
    EXPECT_FLOAT_EQ(box->box()->chamferRadius(), 0.1f);
    expectVectorNear(QVector3D(box->box()->width(), box->box()->height(), box->box()->length()), QVector3D(10, 6, 4),
                     "box size");
    // Half of the 4-inch depth plus the 0.01 gap that keeps the label clear of the cardboard.
    expectVectorNear(box->boxNode()->position(), QVector3D(0, 0, -2.01f), "box");

    const auto &board = TWSceneKitPrimordialGeometryNode::cardboardBoxMaterial();
    const auto &side = TWSceneKitPrimordialGeometryNode::cardboardBoxSideEdgeMaterial();
    const auto &tape = TWSceneKitPrimordialGeometryNode::cardboardBoxTapeEdgeMaterial();
    // Slots 0 and 2 take the board, 1 and 3 the side edges, and 4 and 5 the taped edges. The order
    // matters, because a material is matched to its face by its place in the list.
    const std::vector<std::shared_ptr<Material>> faces{board, side, board, side, tape, tape};
    EXPECT_EQ(box->box()->materials(), faces);
    for (const auto &material : faces) {
        EXPECT_TRUE(material->diffuse().hasImage());
        // Linear filtering between mip levels avoids visible jumps in the board's texture as the
        // camera distance changes.
        EXPECT_EQ(material->specular().mipFilter(), scenegraph::FilterMode::Linear);
    }

    EXPECT_EQ(box->coverPlane()->firstMaterial(), box->coverMaterial());
    EXPECT_FLOAT_EQ(box->coverPlane()->cornerRadius(), 0.5f);
    EXPECT_FLOAT_EQ(box->coverMaterial()->transparency(), 0.85f);
    const QVector4D rotation = box->coverPlaneNode()->rotation();
    // The rotation is an axis with its angle in w. Multiplying the angle by the axis's z accepts
    // either form, -0.05 about +z or 0.05 about -z, a tilt of just under 3 degrees.
    EXPECT_NEAR(rotation.w() * rotation.z(), -0.05, 1e-5);
    expectVectorNear(box->coverPlaneNode()->position(), QVector3D(0, 0, 0), "label");

    EXPECT_DOUBLE_EQ(box->shadowInsetFromFace(), 0.1f);
    EXPECT_EQ(box->coverReflectiveContentsIntensity(), 1u);
    EXPECT_EQ(box->coverImageProportionOfXYDimensions(), QSizeF(0.7, 0.7));

    // Every cardboard box shares the three board materials.
    auto other = items.geometry<TWSceneKitPrimordialGeometryNode>(QVector3D(3, 3, 3));
    ASSERT_TRUE(other);
    EXPECT_EQ(other->box()->materials(), faces);
    // Unlike the inset box, each cardboard box has its own geometry, since its dimensions are set
    // on the geometry and not by scaling the node.
    EXPECT_NE(other->box(), box->box());
}

TEST_F(BoxGeometryTest, CardboardLabelCoversSeventyPercentOfTheFront)
{
    auto box = items.geometry<TWSceneKitPrimordialGeometryNode>(QVector3D(10, 6, 4));
    ASSERT_TRUE(box);
    // Without an image the label fills its whole area, 0.7 × 10 by 0.7 × 6. It is not hidden as on
    // the inset box, because it carries the placeholder.
    box->applyPlainCoverImage(nullptr, false);
    EXPECT_FLOAT_EQ(box->coverPlane()->width(), 7.0f);
    EXPECT_FLOAT_EQ(box->coverPlane()->height(), 4.2f);
    // The placeholder cover is drawn on the label.
    EXPECT_TRUE(box->coverMaterial()->diffuse().hasImage());

    box->setAtomicNormalizedCoverImageCropRect(QRectF(0, 0, 1, 1));
    // A square image has to fit in 7 × 4.2, so the height decides and both sides become 4.2.
    box->applyPlainCoverImage(BookAndBoxItems::coverImage(300, 300), false);
    EXPECT_FLOAT_EQ(box->coverPlane()->width(), 4.2f);
    EXPECT_FLOAT_EQ(box->coverPlane()->height(), 4.2f);
}

TEST_F(BoxGeometryTest, CardboardBoxResizesBehindItsLabel)
{
    auto box = items.geometry<TWSceneKitPrimordialGeometryNode>(QVector3D(10, 6, 4));
    ASSERT_TRUE(box);
    const auto geometry = box->box();
    const auto label = box->coverPlaneNode();
    // The height of 0.1 is below the 0.25 minimum and is raised to it; the other two sides are
    // taken as given.
    BookAndBoxItems::resize(*box, QVector3D(8, 0.1f, 2));
    EXPECT_EQ(box->box(), geometry);
    // Box and label are kept and adjusted, so references held from before the resize stay valid.
    EXPECT_EQ(box->coverPlaneNode(), label);
    expectVectorNear(QVector3D(geometry->width(), geometry->height(), geometry->length()), QVector3D(8, 0.25f, 2),
                     "box size");
    // The gap is kept at the new depth: 2 / 2 + 0.01 = 1.01 behind the label.
    expectVectorNear(box->boxNode()->position(), QVector3D(0, 0, -1.01f), "box");
    EXPECT_EQ(box->childNodes().size(), 2u);
    // Cardboard boxes change at once.
    EXPECT_FALSE(geometry->hasAnimations());
}

} // namespace
