/*
 * Checks how soft and hard cover books are put together from boxes and page planes, which
 * materials and planes they share, and how a book's size is worked out from its stored values.
 * Most tests build a book of a given size through the fixture's items and compare its parts with
 * exact measures: the book's front lies at z = 0, its depth runs towards negative z and its spine
 * is on the left. The last test builds no book; it asks the class objects for the size of inserted
 * items. Page planes, paper and page materials are shared between books, while cover colours
 * belong to one book.
 */
#include "BookAndBoxTestSupport.h"
#include "BoxGeometry.h"
#include "GeometrySource.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "QtWarningGuard.h"
#include "TWSceneKitHardcoverBookGeometryNode.h"
#include "TWSceneKitSoftcoverBookGeometryNode.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using scenegraph::BoxGeometry;
using scenegraph::Material;

// The trace names the vector in a failure message, since the failing lines are the same for every
// caller.
void expectVectorNear(const QVector3D &actual, const QVector3D &expected, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x(), expected.x(), 1e-5);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-5);
    EXPECT_NEAR(actual.z(), expected.z(), 1e-5);
}

// Length is the box's depth along z, so size reads as width, height, depth.
void expectBox(const BoxGeometry &box, const QVector3D &size, float chamfer, int segments)
{
    expectVectorNear(QVector3D(box.width(), box.height(), box.length()), size, "box size");
    EXPECT_NEAR(box.chamferRadius(), chamfer, 1e-6);
    EXPECT_EQ(box.chamferSegmentCount(), segments);
}

// The direction of the plane's stored normal once the node's orientation turns it into the book.
QVector3D bookNormal(const scenegraph::Node &pagesNode)
{
    // Takes the first vertex's normal, which stands for the whole plane only while all its
    // vertices agree. The node's scale is left out on purpose: an uneven scale would bend a tilted
    // normal.
    const auto normals = pagesNode.geometry()->source(scenegraph::Semantic::Normal);
    const QVector3D planeNormal(normals->data[0], normals->data[1], normals->data[2]);
    return pagesNode.orientation().rotatedVector(planeNormal);
}

class BookGeometryTest : public ::testing::Test {
protected:
    // Made anew for each test, so items inserted by one test are not carried over by this fixture
    // into the next.
    BookAndBoxItems items;
};

TEST_F(BookGeometryTest, SoftCoverIsBuiltFromCoversSpineAndThreePagePlanes)
{
    auto book = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(6, 9, 1));
    ASSERT_TRUE(book);
    ASSERT_EQ(book->childNodes().size(), 6u);

    // A chamfer of 0.025 is half the 0.05 thickness, which rounds the edges fully. The front cover
    // gets 6 segments for that curve, the back cover and spine only 2.
    expectBox(*book->frontCover(), QVector3D(6, 9, 0.05f), 0.025f, 6);
    expectBox(*book->backCover(), QVector3D(6, 9, 0.05f), 0.025f, 2);
    expectBox(*book->spine(), QVector3D(0.05f, 9, 0.98f), 0.025f, 2);
    // Positions are centres. The front cover spans z from 0 to -0.05 and the back cover from -0.95
    // to -1, so together they stay within the depth of 1. The spine spans x from -3 to -2.95, and
    // its 0.98 depth ends 0.01 short of each outer face.
    expectVectorNear(book->frontCoverNode()->position(), QVector3D(0, 0, -0.025f), "front cover");
    expectVectorNear(book->backCoverNode()->position(), QVector3D(0, 0, -0.975f), "back cover");
    expectVectorNear(book->spineNode()->position(), QVector3D(-2.975f, 0, -0.5f), "spine");

    const auto &paper = TWSceneKitAbstractBookGeometryNode::paperEdgeMaterial();
    // The lists are compared place by place and by pointer, so materials swapped between two sides
    // fail, and so does a paper material that is equal but not the shared one.
    const std::vector<std::shared_ptr<Material>> front{
        book->coverMaterial(), paper, paper, book->constantCoverColorMaterial(), paper, paper};
    EXPECT_EQ(book->frontCover()->materials(), front);
    const std::vector<std::shared_ptr<Material>> back{paper, paper, paper, book->constantCoverDarkerColorMaterial(),
                                                      paper, paper};
    EXPECT_EQ(book->backCover()->materials(), back);
    EXPECT_EQ(book->spine()->materials(), std::vector<std::shared_ptr<Material>>{book->constantCoverColorMaterial()});

    // Pages flush at top and bottom, 0.007 in back from the fore-edge; the block fills the 0.9 in between covers.
    expectVectorNear(book->topPagesNode()->scale(), QVector3D(6 - 0.007f - 0.025f, 0.9f, 1), "top pages scale");
    // The plane's right end is -0.0035 + 5.968 / 2 = 2.9805, exactly where the fore-edge plane
    // stands at 3 - 0.007 - 0.0125. Its left end, -2.9875, lies inside the spine. Changing one of
    // these figures alone would open a gap at the corner.
    expectVectorNear(book->topPagesNode()->position(), QVector3D(-0.0035f, 4.5f, -0.5f), "top pages");
    expectVectorNear(book->bottomPagesNode()->position(), QVector3D(-0.0035f, -4.5f, -0.5f), "bottom pages");
    // This plane is turned so that its x runs up the book, which is why the height of 9 is its
    // first scale factor.
    expectVectorNear(book->rightPagesNode()->scale(), QVector3D(9, 0.9f, 1), "fore-edge scale");
    expectVectorNear(book->rightPagesNode()->position(), QVector3D(3 - 0.007f - 0.0125f, 0, -0.5f), "fore-edge");

    // The inset equals the front cover's chamfer radius, here and on hard covers.
    EXPECT_DOUBLE_EQ(book->shadowInsetFromFace(), 0.025);
    EXPECT_EQ(book->coverReflectiveContentsIntensity(), 1u);
}

TEST_F(BookGeometryTest, PagePlanesFaceOutOfTheBlockWithTheTopLeaningBack)
{
    auto book = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(5, 8, 1));
    ASSERT_TRUE(book);
    // The length of (0, 4, -1), so the expected normal is a unit vector of about (0, 0.970,
    // -0.243).
    const float root17 = std::sqrt(17.0f);
    // Only the normal leans: the node turns the plane's z to the book's up and its y to the back,
    // which carries the stored (0, 0.243, 0.970) to (0, 0.970, -0.243). The sheet itself stays
    // level, so the tilt changes the lighting and not the shape.
    expectVectorNear(bookNormal(*book->topPagesNode()), QVector3D(0, 4, -1) / root17, "top");
    expectVectorNear(bookNormal(*book->bottomPagesNode()), QVector3D(0, -1, 0), "bottom");
    expectVectorNear(bookNormal(*book->rightPagesNode()), QVector3D(1, 0, 0), "fore-edge");

    // The planes' x runs along the sheets: across the book on top, up the fore-edge; their y runs front to back.
    const QQuaternion top = book->topPagesNode()->orientation();
    expectVectorNear(top.rotatedVector(QVector3D(1, 0, 0)), QVector3D(1, 0, 0), "top x");
    EXPECT_NEAR(std::abs(top.rotatedVector(QVector3D(0, 1, 0)).z()), 1.0, 1e-5);
    const QQuaternion foreEdge = book->rightPagesNode()->orientation();
    expectVectorNear(foreEdge.rotatedVector(QVector3D(1, 0, 0)), QVector3D(0, 1, 0), "fore-edge x");
    // The absolute value allows either sense along the depth, and the two planes do differ: y
    // points to the back on top and to the front on the fore-edge.
    EXPECT_NEAR(std::abs(foreEdge.rotatedVector(QVector3D(0, 1, 0)).z()), 1.0, 1e-5);

    // Every vertex of the tilted plane carries the tilted normal.
    const auto &tilted = *TWSceneKitAbstractBookGeometryNode::tiltedPagesPlane();
    const auto normals = tilted.source(scenegraph::Semantic::Normal);
    // One normal for each vertex; with fewer, the remaining vertices would have none to be lit by.
    ASSERT_EQ(normals->vertexCount(), tilted.source(scenegraph::Semantic::Vertex)->vertexCount());
    for (int i = 0; i < normals->vertexCount(); ++i) {
        // Three floats belong to each normal. These are 1/√17 and 4/√17, in the plane's own axes,
        // before a node turns it.
        EXPECT_NEAR(normals->data[size_t(i) * 3 + 1], 0.24253562503633297, 1e-6);
        EXPECT_NEAR(normals->data[size_t(i) * 3 + 2], 0.9701425001453319, 1e-6);
    }
}

TEST_F(BookGeometryTest, BooksSharePagePlanesAndTheirMaterial)
{
    // Different sizes and bindings are chosen on purpose. One plane can serve both because a
    // node's scale, not the geometry, gives the pages their size.
    auto first = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(5, 8, 1));
    auto second = items.geometry<TWSceneKitHardcoverBookGeometryNode>(QVector3D(7, 10, 2));
    ASSERT_TRUE(first && second);
    // Two planes cover the three page sides: the tilted one is for the top, the plain one for both
    // bottom and fore-edge. A change to either plane, or to the material on them, therefore shows
    // on every book using it.
    EXPECT_EQ(first->topPagesNode()->geometry(), second->topPagesNode()->geometry());
    EXPECT_EQ(first->bottomPagesNode()->geometry(), second->rightPagesNode()->geometry());
    EXPECT_EQ(first->topPagesNode()->geometry(), TWSceneKitAbstractBookGeometryNode::tiltedPagesPlane());
    EXPECT_EQ(first->bottomPagesNode()->geometry(), TWSceneKitAbstractBookGeometryNode::pagesPlane());

    const auto &pages = TWSceneKitAbstractBookGeometryNode::pagesMaterial();
    EXPECT_EQ(TWSceneKitAbstractBookGeometryNode::pagesPlane()->firstMaterial(), pages);
    EXPECT_EQ(TWSceneKitAbstractBookGeometryNode::tiltedPagesPlane()->firstMaterial(), pages);
    // The shared plane keeps its own vertices and elements; only the normals differ.
    EXPECT_EQ(TWSceneKitAbstractBookGeometryNode::tiltedPagesPlane()->source(scenegraph::Semantic::Vertex),
              TWSceneKitAbstractBookGeometryNode::pagesPlane()->source(scenegraph::Semantic::Vertex));
    // Tilting must replace the normals in a source of its own; writing into the plain plane's
    // source would tilt the bottom and fore-edge as well.
    EXPECT_NE(TWSceneKitAbstractBookGeometryNode::tiltedPagesPlane()->source(scenegraph::Semantic::Normal),
              TWSceneKitAbstractBookGeometryNode::pagesPlane()->source(scenegraph::Semantic::Normal));

    EXPECT_TRUE(pages->diffuse().hasImage());
    EXPECT_TRUE(pages->normal().hasImage());
    EXPECT_EQ(pages->diffuse().wrapS(), scenegraph::WrapMode::Clamp);
    EXPECT_EQ(pages->diffuse().wrapT(), scenegraph::WrapMode::Clamp);
    // Linear filtering between mip levels blends the fine page lines when a book is drawn small.
    EXPECT_EQ(pages->diffuse().mipFilter(), scenegraph::FilterMode::Linear);
    // The multiply colour tints the page image, so the paper's tone is set apart from the picture
    // of the sheets.
    EXPECT_EQ(pages->multiply().presentationColor(), TWSceneKitAbstractBookGeometryNodeClass::agedPaperColor());
}

TEST_F(BookGeometryTest, HardCoverUsesCoverColoursAndBumpedInsideBoard)
{
    auto book = items.geometry<TWSceneKitHardcoverBookGeometryNode>(QVector3D(6, 9, 1));
    ASSERT_TRUE(book);
    // The boards are 0.15 thick. Here the front chamfer is 0.375 of that, leaving a flat edge,
    // while the spine's 0.075 is half of it and so fully round.
    expectBox(*book->frontCover(), QVector3D(6, 9, 0.15f), 0.05625f, 6);
    expectBox(*book->spine(), QVector3D(0.15f, 9, 0.98f), 0.075f, 2);
    EXPECT_DOUBLE_EQ(book->shadowInsetFromFace(), 0.05625);

    const auto &colour = book->constantCoverColorMaterial();
    const auto &darker = book->constantCoverDarkerColorMaterial();
    // Unlike on a soft cover, where paper shows at these edges, the sides of a board take the
    // cover's colour, and the darker one on the back.
    EXPECT_EQ(book->frontCover()->materialForElement(BoxGeometry::Right), colour);
    EXPECT_EQ(book->frontCover()->materialForElement(BoxGeometry::Top), colour);
    EXPECT_EQ(book->backCover()->materialForElement(BoxGeometry::Right), darker);
    EXPECT_EQ(book->backCover()->materialForElement(BoxGeometry::Left), darker);

    const auto inside = book->backCover()->materialForElement(BoxGeometry::Front);
    ASSERT_TRUE(inside);
    // The inside must be a separate material with the same colour. Bumps set on the darker
    // material itself would also appear on the back cover's edges, which use it directly.
    EXPECT_NE(inside, darker);
    EXPECT_EQ(inside->diffuse().presentationColor(), darker->diffuse().presentationColor());
    EXPECT_TRUE(inside->normal().hasImage());
    EXPECT_EQ(inside->normal().mipFilter(), scenegraph::FilterMode::Linear);
    // The copy is the book's own: the darker colour itself stays without bumps.
    EXPECT_FALSE(darker->normal().hasImage());
}

TEST_F(BookGeometryTest, HardCoverPagesInsetGrowsWithWidthUpToATenth)
{
    struct Case {
        float width;
        double vertical, horizontal;
    };
    // The insets are width / 60 and width / 45, each capped at 0.1. Width 3 gives 0.05 and 0.0667;
    // width 4.5 gives 0.075 and just reaches the cap with 4.5 / 45 = 0.1; width 12 would give 0.2
    // and 0.267 and is capped twice.
    for (const Case &c : {Case{12, 0.1, 0.1}, Case{3, 0.05, 3.0 / 45.0}, Case{4.5, 0.075, 0.1}}) {
        SCOPED_TRACE(c.width);
        auto book = items.geometry<TWSceneKitHardcoverBookGeometryNode>(QVector3D(c.width, 9, 1));
        ASSERT_TRUE(book);
        const auto [vertical, horizontal] = book->pagesInsetFromCover();
        EXPECT_NEAR(vertical, c.vertical, 1e-9);
        EXPECT_NEAR(horizontal, c.horizontal, 1e-9);
        // Half the height of 9 less the vertical inset, so the pages sit below the board's edge
        // instead of flush as in a soft cover.
        EXPECT_NEAR(book->topPagesNode()->position().y(), 4.5 - c.vertical, 1e-5);
    }
}

TEST_F(BookGeometryTest, FirstBuildIsImmediateAndLaterResizesAnimate)
{
    auto book = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(6, 9, 1));
    ASSERT_TRUE(book);
    // Kept to compare identity after the resize: rebuilt parts would have the right measures but
    // could not animate from the old size.
    const auto frontCover = book->frontCover();
    const auto topPagesNode = book->topPagesNode();
    EXPECT_FALSE(frontCover->hasAnimations());
    EXPECT_FALSE(book->backCoverNode()->hasAnimations());

    BookAndBoxItems::resize(*book, QVector3D(7, 10, 2));
    // The same solids and nodes, resized, and moving there over a second.
    EXPECT_EQ(book->frontCover(), frontCover);
    EXPECT_EQ(book->topPagesNode(), topPagesNode);
    EXPECT_EQ(book->childNodes().size(), 6u);
    // The new value reads back at once, although the animation towards it has only been added.
    EXPECT_FLOAT_EQ(frontCover->width(), 7.0f);
    EXPECT_TRUE(frontCover->hasAnimations());
    EXPECT_TRUE(book->backCoverNode()->hasAnimations());
    // The new depth of 2 less half the 0.05 cover.
    expectVectorNear(book->backCoverNode()->position(), QVector3D(0, 0, -1.975f), "back cover");
}

TEST_F(BookGeometryTest, CoverGetsTheBindingsBumpMap)
{
    auto soft = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(6, 9, 1));
    auto otherSoft = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(5, 8, 1));
    auto hard = items.geometry<TWSceneKitHardcoverBookGeometryNode>(QVector3D(6, 9, 1));
    ASSERT_TRUE(soft && otherSoft && hard);
    // Two soft covers of different size show that the map depends on the binding and not on the
    // book; the hard cover shows the contrast.
    const std::shared_ptr<TWSceneKitAbstractBookGeometryNode> books[] = {soft, otherSoft, hard};
    for (const auto &book : books) {
        // Each book gets its crop rectangle before its image, here the whole picture.
        book->setAtomicNormalizedCoverImageCropRect(QRectF(0, 0, 1, 1));
        book->applyPlainCoverImage(BookAndBoxItems::coverImage(60, 90), false);
        ASSERT_TRUE(book->coverMaterial()->normal().hasImage());
    }
    // Made once per binding: the same map on every soft cover, another one on hard covers.
    EXPECT_EQ(soft->coverMaterial()->normal().image().cacheKey(),
              TWSceneKitSoftcoverBookGeometryNode::classObject().coverNormalContents().cacheKey());
    // Copies of a QImage keep one cache key while they share pixels, so equal keys mean the same
    // image and not merely equal contents.
    EXPECT_EQ(soft->coverMaterial()->normal().image().cacheKey(),
              otherSoft->coverMaterial()->normal().image().cacheKey());
    EXPECT_NE(soft->coverMaterial()->normal().image().cacheKey(), hard->coverMaterial()->normal().image().cacheKey());

    // A book without a cover image shows the placeholder, bumped all the same.
    soft->applyPlainCoverImage(nullptr, false);
    EXPECT_TRUE(soft->coverMaterial()->diffuse().hasImage());
    EXPECT_TRUE(soft->coverMaterial()->normal().hasImage());
}

TEST_F(BookGeometryTest, SizeFollowsPageCountOnlyForBoxDimensions)
{
    // The unknown format is reported (once per process) before its geometry falls back.
    const testing_support::ExpectQtWarning unknownFormat(QStringLiteral("Unable to parse three non-zero dimensions"));
    // bookClass points to a class object, as the size is computed from an item before a book
    // exists.
    struct Case {
        const char *name;
        QVariantMap values;
        const TWSceneKitAbstractBookGeometryNodeClass *bookClass;
        QVector3D expected;
    };
    const auto &soft = TWSceneKitSoftcoverBookGeometryNode::classObject();
    const auto &hard = TWSceneKitHardcoverBookGeometryNode::classObject();
    // The cover's 600 × 900 pixels have the 2:3 shape of the 6 × 9 face, so the box counts as
    // standing the right way round.
    const QVariantMap box{{"boxWidthInInches", 6.0},
                          {"boxHeightInInches", 9.0},
                          {"boxLengthInInches", 1.0},
                          {"coverImageLargestWidthInPixels", 600},
                          {"coverImageLargestHeightInPixels", 900}};
    // Takes the map by value and returns the changed copy, so box stays as it is for the other
    // cases and calls can be nested to change several keys.
    const auto with = [](QVariantMap values, const char *key, const QVariant &value) {
        values.insert(QString::fromLatin1(key), value);
        return values;
    };
    // A format missing from the table: no default size and no white cropping, so only the box can give a size.
    const QString format = QStringLiteral("no such format");
    // The page estimate is two covers plus 0.002 in a page, and replaces the box's depth only when
    // far enough off. For a soft cover 300 pages give 0.1 + 0.6 = 0.7, which is used, while 400
    // give 0.9 and the box's 1 stays. Too thin a box ends at two covers plus 0.01, hence 0.31 for
    // hard covers and 0.11 in the default size. A 100 × 2000 cover is 1:20, and even the box's
    // narrowest face is 1:9.
    const Case cases[] = {
        {"ThreeHundredPages", with(box, "pages", 300), &soft, QVector3D(6, 9, 0.7f)},
        {"FourHundredFiftyPages", with(box, "pages", 450), &soft, QVector3D(6, 9, 1)},
        {"FourHundredPages", with(box, "pages", 400), &soft, QVector3D(6, 9, 1)},
        {"NoPageCount", box, &soft, QVector3D(6, 9, 1)},
        // 2 × 0.15 + 200 × 0.002 = 0.7: 30 % off 1 inch.
        {"HardCoverTwoHundredPages", with(box, "pages", 200), &hard, QVector3D(6, 9, 0.7f)},
        // A cover far wider than any turn of the box: the default size, whose depth the pages never change.
        {"CoverMatchesNoTurn",
         with(with(with(box, "pages", 300), "coverImageLargestWidthInPixels", 100), "coverImageLargestHeightInPixels",
              2000),
         &soft, QVector3D(0, 0, 0.11f)},
        {"ThinHardCover", with(with(box, "boxLengthInInches", 0.05), "pages", 0), &hard, QVector3D(6, 9, 0.31f)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The values go through a stored item, and a failed insert ends the test before the item
        // is used.
        const auto item = items.insertItem(c.values);
        ASSERT_TRUE(item);
        expectVectorNear(c.bookClass->realWorldDimensionsForAbstractMedium(item.get(), format), c.expected, c.name);
    }
}

} // namespace
