/*
 * Checks the plain geometry node of an item: fitting label text, flattening covers with alpha,
 * deriving colour materials, cropping covers and drawing a placeholder until a cover is there.
 * Static helpers are called directly; for the rest an item goes into a temporary library, an item
 * node wraps it, and the base class object makes the geometry node from that. Covers are then
 * handed over with applyPlainCoverImage and the result is read back from the cover material's
 * properties. The binder for reflective contents is shared beyond a single node, so the test that
 * installs one also has to take it out again.
 */
#include "TWSceneKitMediumGeometryNode.h"
#include "../DataModel/DataModelTestSupport.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSceneKitMediumNode.h"
#include "TWSharedReflectiveContentsBinding.h"

#include <QtGui/QFontDatabase>
#include <gtest/gtest.h>

namespace {

using Attributes = TWSceneKitMediumGeometryNode::TextAttributes;

Attributes labelAttributes()
{
    // The starting size of 36 differs from all the limits used below, so a result of 36 can only
    // mean that the attributes came back unchanged.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(36);
    return {font, Qt::white};
}

// Reduces the fitted attributes to their point size. No value means the fit was refused, which
// differs from a returned 36, where the fit was accepted but nothing was changed.
std::optional<double> fittedSize(const QString &text, double minSize, double maxSize, const QSizeF &size)
{
    const auto fitted = TWSceneKitMediumGeometryNode::modifiedAttributesToFitString(
        text, labelAttributes(),
        TWSceneKitMediumGeometryNode::UsesLineFragmentOrigin | TWSceneKitMediumGeometryNode::TruncatesLastVisibleLine,
        minSize, maxSize, size);
    if (!fitted)
        return std::nullopt;
    return fitted->font.pointSizeF();
}

// Items in a temporary library, each on its own item node with a plain base geometry child.
class TWSceneKitMediumGeometryNodeTest : public ::testing::Test {
protected:
    std::shared_ptr<TWManagedAbstractMedium> item(const QVariantMap &values) const
    {
        return std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(TWManagedPhysicalMedium::classObject().entityName(), values));
    }
    // Asks the base class object itself, not the class belonging to the item's format, so a book
    // or a record gets the same plain node here. The factory takes the item node by reference, so
    // the fixture keeps the owning pointer in itemNodes until the test ends.
    std::shared_ptr<TWSceneKitMediumGeometryNode>
    baseGeometryFor(const std::shared_ptr<TWManagedAbstractMedium> &medium)
    {
        auto itemNode = foundation::makeOwned<TWSceneKitMediumNode>(medium);
        // The placeholder's pixel size is worked out from these inches, so changing them changes
        // the 384 x 576 expected below.
        itemNode->setRealWorldDimensions(QVector3D(6, 9, 1));
        itemNodes.push_back(itemNode);
        return TWSceneKitMediumGeometryNode::classObject().mediumGeometryNodeWithMediumNode(*itemNode);
    }
    // The default RGB32 format has no alpha channel, so such an image counts as opaque already.
    static graphics::ImageRef solidImage(int width, int height, const QColor &color,
                                         QImage::Format format = QImage::Format_RGB32)
    {
        QImage image(width, height, format);
        image.fill(color);
        return graphics::Image::create(image);
    }

    TemporaryLibrary library;
    // Declared after the library and therefore destroyed before it: the item nodes go while the
    // items they refer to still have their library.
    std::vector<std::shared_ptr<TWSceneKitMediumNode>> itemNodes;
};

} // namespace

TEST(TWSceneKitTextFittingTest, SearchesTheLargestFontThatFits)
{
    // Empty text, a zero width and a negative height each refuse the fit instead of returning the
    // smallest size.
    EXPECT_FALSE(fittedSize({}, 24, 64, {400, 400}));
    EXPECT_FALSE(fittedSize("Dune", 24, 64, {0, 400}));
    EXPECT_FALSE(fittedSize("Dune", 24, 64, {400, -1}));
    // Sizes two points or less apart leave the attributes alone.
    EXPECT_EQ(fittedSize("Dune", 24, 25, {10, 10}), 36.0);
    // Plenty of room: the largest size.
    EXPECT_EQ(fittedSize("Dune", 24, 64, {2000, 2000}), 64.0);
    // A word wider than the room shrinks the font towards the smallest size.
    const auto narrow = fittedSize("Incomprehensibilities", 24, 64, {40, 2000});
    ASSERT_TRUE(narrow);
    // The search need not land exactly on the minimum, so any size from 24 up to just under 27 is
    // accepted.
    EXPECT_LT(*narrow, 27.0);
    EXPECT_GE(*narrow, 24.0);
    // A long title in a short box lands in between.
    const auto between =
        fittedSize("The Left Hand of Darkness and Other Stories of the Hainish Cycle", 24, 64, {400, 180});
    ASSERT_TRUE(between);
    // Both bounds are strict: neither limit fits the bill here, so the search must have stopped at
    // a size of its own.
    EXPECT_GT(*between, 24.0);
    EXPECT_LT(*between, 64.0);
}

TEST_F(TWSceneKitMediumGeometryNodeTest, TransparentCoversAreShownOnWhite)
{
    QImage transparent(4, 2, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    // One opaque red pixel among transparent ones shows both halves of the rule: (1, 1) must turn
    // white and (0, 0) must keep its colour.
    transparent.setPixelColor(0, 0, QColor(255, 0, 0));
    const auto image = graphics::Image::create(transparent);

    const auto opaque = TWSceneKitMediumGeometryNode::opaqueCoverImage(image);
    ASSERT_TRUE(opaque);
    EXPECT_FALSE(opaque->qImage().hasAlphaChannel());
    EXPECT_EQ(opaque->qImage().pixelColor(1, 1), QColor(Qt::white));
    EXPECT_EQ(opaque->qImage().pixelColor(0, 0), QColor(255, 0, 0));
    // Flattened once while in use.
    EXPECT_EQ(TWSceneKitMediumGeometryNode::opaqueCoverImage(image), opaque);
    // With no alpha channel there is nothing to flatten, so the image that went in comes back. A
    // null image gives null.
    const auto plain = solidImage(2, 2, Qt::blue);
    EXPECT_EQ(TWSceneKitMediumGeometryNode::opaqueCoverImage(plain), plain);
    EXPECT_FALSE(TWSceneKitMediumGeometryNode::opaqueCoverImage(nullptr));
}

TEST_F(TWSceneKitMediumGeometryNodeTest, ColourMaterialsFollowTheCover)
{
    const auto plain = item({{"type", "Book"}});
    const auto node = baseGeometryFor(plain);
    const QColor placeholder = TWSceneKitMediumGeometryNode::placeholderCoverConstantColor();
    EXPECT_EQ(placeholder, QColor::fromRgbF(0.2f, 0.2f, 0.2f));
    // Without a cover both materials take the placeholder grey. Its brightness of 0.2 lies below
    // the 0.3 at which darkening starts, so the darker material is the same grey.
    EXPECT_EQ(node->constantCoverColorMaterial()->diffuse().presentationColor(), placeholder);
    // Dark colours are not darkened further.
    EXPECT_EQ(node->constantCoverDarkerColorMaterial()->diffuse().presentationColor(), placeholder);

    const auto covered = item({{"type", "Book"}});
    covered->setPlainCoverCGImage(solidImage(60, 90, QColor(200, 100, 50)));
    const auto coveredNode = baseGeometryFor(covered);
    const QColor edge = covered->coverImageEdgeDominantColor();
    // Compared as 8-bit RGB, so rounding inside QColor does not matter.
    EXPECT_EQ(coveredNode->constantCoverColorMaterial()->diffuse().presentationColor().rgb(), edge.rgb());
    // Darkening grows with brightness and stops at one half. For an edge colour of (200, 100, 50)
    // the brightness is 0.784, the level 0.484, and red falls from 0.784 to about 0.40.
    const double level = std::clamp(edge.valueF() - 0.3, 0.0, 0.5);
    const QColor darker = coveredNode->constantCoverDarkerColorMaterial()->diffuse().presentationColor();
    EXPECT_NEAR(darker.redF(), edge.redF() * (1 - level), 0.01);
    EXPECT_NEAR(darker.blueF(), edge.blueF() * (1 - level), 0.01);
}

TEST_F(TWSceneKitMediumGeometryNodeTest, CropRectangleIsTheAreaOfInterestOnlyForFormatsThatCropWhite)
{
    const QRectF area(0.1, 0.2, 0.5, 0.6);
    for (const char *format : {"softcover book", "vinyl record"}) {
        const auto medium = item({{"type", "Book"}, {"explicitPhysicalFormat", format}});
        medium->setCoverImageNormalizedAreaOfInterest(area);
        const auto node = baseGeometryFor(medium);
        // The expected crop depends on the predicate under test, so the loop alone would pass if
        // both formats answered alike. The two checks after it pin down one format that crops and
        // one that does not.
        const bool crops = TWSceneKitMediumGeometryNode::shouldCropWhiteAroundCoverImageForPhysicalFormat(format);
        EXPECT_EQ(node->atomicNormalizedCoverImageCropRect(), crops ? area : QRectF(0, 0, 1, 1)) << format;
    }
    EXPECT_TRUE(TWSceneKitMediumGeometryNode::shouldCropWhiteAroundCoverImageForPhysicalFormat("softcover book"));
    EXPECT_FALSE(TWSceneKitMediumGeometryNode::shouldCropWhiteAroundCoverImageForPhysicalFormat("vinyl record"));
}

TEST_F(TWSceneKitMediumGeometryNodeTest, CoverImagesAreCroppedAndFiltered)
{
    const auto medium = item({{"type", "Book"}, {"explicitPhysicalFormat", "softcover book"}});
    // The middle half of the width: a 200 x 100 cover is cut to 100 x 100.
    medium->setCoverImageNormalizedAreaOfInterest(QRectF(0.25, 0, 0.5, 1));
    const auto node = baseGeometryFor(medium);
    std::vector<std::pair<std::shared_ptr<scenegraph::Material>, unsigned>> bound;
    // Records each material and intensity passed on when a cover is applied, in order, for the
    // checks after the loop.
    TW::setSharedReflectiveContentsBinder([&bound](const std::shared_ptr<scenegraph::Material> &material,
                                                   unsigned intensity) { bound.emplace_back(material, intensity); });

    for (const bool best : {true, false}) {
        node->applyPlainCoverImage(solidImage(200, 100, Qt::red), best);
        // The cropped image must reach both the diffuse and the specular property. The quality
        // flag changes only the mip filter, not the size.
        for (const scenegraph::MaterialProperty *property :
             {&node->coverMaterial()->diffuse(), &node->coverMaterial()->specular()}) {
            EXPECT_EQ(property->image().size(), QSize(100, 100));
            EXPECT_EQ(property->mipFilter(), best ? scenegraph::FilterMode::Linear : scenegraph::FilterMode::None);
        }
    }
    EXPECT_FALSE(node->isFollowingPlaceholderTexts());
    // One binding for each of the two covers applied. The intensity of 0 is the base node's own
    // coverReflectiveContentsIntensity.
    ASSERT_EQ(bound.size(), 2u);
    EXPECT_EQ(bound[0].first, node->coverMaterial());
    EXPECT_EQ(bound[0].second, 0u);
    // The installed function holds a reference to the local vector, so it must be gone before the
    // vector is; a later binding would otherwise write to a dead object.
    TW::setSharedReflectiveContentsBinder({});

    // An empty crop leaves nothing to show: the placeholder stands in.
    node->setAtomicNormalizedCoverImageCropRect(QRectF());
    node->applyPlainCoverImage(solidImage(200, 100, Qt::red), true);
    EXPECT_TRUE(node->isFollowingPlaceholderTexts());
}

TEST_F(TWSceneKitMediumGeometryNodeTest, PlaceholderFollowsTitleAndCreatorsUntilACoverArrives)
{
    const auto medium = item({{"type", "Book"}, {"title", "Dune"}, {"creatorsCompositeString", "Frank Herbert"}});
    const auto node = baseGeometryFor(medium);
    node->applyPlainCoverImage(nullptr, true);
    EXPECT_TRUE(node->isFollowingPlaceholderTexts());
    // Holding the image by value keeps the old pixels for comparison after the material has been
    // given a new image.
    const QImage first = node->coverMaterial()->diffuse().image();
    // 6 x 9 in at 64 points per inch.
    EXPECT_EQ(first.size(), QSize(384, 576));
    EXPECT_EQ(node->coverMaterial()->diffuse().mipFilter(), scenegraph::FilterMode::Linear);

    // Nothing is applied again here: setting the title alone must redraw the placeholder.
    medium->setTitle(QStringLiteral("Children of Dune"));
    const QImage retitled = node->coverMaterial()->diffuse().image();
    EXPECT_NE(retitled, first);
    medium->setCreatorsCompositeString(QStringLiteral("Brian Herbert"));
    // Compared with the retitled image, not the first one, so the difference can only come from
    // the creators.
    EXPECT_NE(node->coverMaterial()->diffuse().image(), retitled);

    node->applyPlainCoverImage(solidImage(60, 90, Qt::blue), true);
    EXPECT_FALSE(node->isFollowingPlaceholderTexts());
    const QImage cover = node->coverMaterial()->diffuse().image();
    // With a real cover in place the texts are no longer followed, so a late title change must not
    // paint the placeholder over it.
    medium->setTitle(QStringLiteral("Dune Messiah"));
    EXPECT_EQ(node->coverMaterial()->diffuse().image(), cover);
}

TEST_F(TWSceneKitMediumGeometryNodeTest, PlaceholderShowsTheTitleOverTheTypeArtwork)
{
    const auto titled = item({{"type", "Book"}, {"title", "WWWW"}});
    const auto untitled = item({{"type", "Book"}});
    const auto noArtwork = item({{"type", "NoSuchType"}});
    const QSizeF size(384, 576);
    const QImage withTitle = TWSceneKitMediumGeometryNode::placeholderCoverImage(titled.get(), size);
    const QImage without = TWSceneKitMediumGeometryNode::placeholderCoverImage(untitled.get(), size);
    ASSERT_EQ(withTitle.size(), QSize(384, 576));
    // The type's artwork covers the plain colour, which shows for a type without artwork.
    const QColor plain = TWSceneKitMediumGeometryNode::placeholderCoverConstantColor();
    // (192, 288) is the centre of the 384 x 576 image, well below the third where the title is
    // looked for.
    EXPECT_NE(without.pixelColor(192, 288), plain);
    EXPECT_EQ(TWSceneKitMediumGeometryNode::placeholderCoverImage(noArtwork.get(), size).pixelColor(192, 288), plain);

    // The title is drawn in white near the top of the cover; nothing white is there without it.
    const auto whitePixelsInTopThird = [](const QImage &image) {
        // Counts nearly white pixels in rows 0 to 191 of 576. The limit of 240 leaves out the
        // greyer pixels at the edges of the letters.
        int count = 0;
        for (int y = 0; y < image.height() / 3; ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixelColor(x, y).lightness() > 240;
        return count;
    };
    // More than 200 of the 73,728 pixels examined must be white, so a few stray bright ones do not
    // pass for a title.
    EXPECT_GT(whitePixelsInTopThird(withTitle), 200);
    EXPECT_EQ(whitePixelsInTopThird(without), 0);
    EXPECT_TRUE(TWSceneKitMediumGeometryNode::placeholderCoverImage(titled.get(), QSizeF(0, 10)).isNull());
}

TEST_F(TWSceneKitMediumGeometryNodeTest, BaseInstanceOperations)
{
    const auto node = baseGeometryFor(item({{"type", "Book"}}));
    // Compared by address: a class is represented by one shared object, not by equal copies.
    EXPECT_EQ(&node->geometryClass(), &TWSceneKitMediumGeometryNode::classObject());
    EXPECT_EQ(node->mediumNode(), itemNodes.back());
    // The base values are neutral: the cover takes up the full width and height, decorations may
    // use all of it, and there is neither inset nor reflection.
    EXPECT_EQ(node->coverImageProportionOfXYDimensions(), QSizeF(1, 1));
    EXPECT_EQ(node->normalizedRectForCoverDecorations(), QRectF(0, 0, 1, 1));
    EXPECT_EQ(node->shadowInsetFromFace(), 0.0);
    EXPECT_EQ(node->coverReflectiveContentsIntensity(), 0u);
    EXPECT_EQ(TWSceneKitMediumGeometryNode::baseRenderOrderForOpaqueMaterials(), 0);
    EXPECT_EQ(TWSceneKitMediumGeometryNode::baseRenderOrderForPartiallyTransparentMaterials(), 500);
    // Every node has its own materials, copied from one template.
    const auto other = baseGeometryFor(item({{"type", "Book"}}));
    // Separate materials let one node change its cover without touching another's, while the
    // settings checked next are the same from the start.
    EXPECT_NE(node->coverMaterial(), other->coverMaterial());
    EXPECT_EQ(node->coverMaterial()->shininess(), 1.0f);
    EXPECT_TRUE(node->coverMaterial()->locksAmbientWithDiffuse());
    EXPECT_EQ(node->coverMaterial()->normal().mipFilter(), scenegraph::FilterMode::Linear);
}
