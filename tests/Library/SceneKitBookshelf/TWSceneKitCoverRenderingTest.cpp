/*
 * Renders a geometry node's cover material off screen and judges the picture by its pixels. The
 * fixture inserts a medium into a temporary library, wraps it in a medium node and asks for the
 * geometry node. A test then applies a cover image, or none, and passes the resulting material to
 * photograph, which builds a new scene for each picture. SetUp has to find a valid renderer first,
 * since photograph draws through it.
 */
#include "../DataModel/DataModelTestSupport.h"
#include "Camera.h"
#include "Material.h"
#include "OffscreenRenderer.h"
#include "PlaneGeometry.h"
#include "Scene.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitMediumNode.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

namespace {

constexpr int side = 128;

// A 6 x 9 in cover plane showing a geometry node's cover material, filling an orthographic view.
class TWSceneKitCoverRenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer = std::make_unique<scenegraph::OffscreenRenderer>(QSize(side, side));
        if (!renderer->isValid())
            BRAMBLY_SKIP_WITHOUT_DISPLAY("no OpenGL context");
    }

    std::shared_ptr<TWSceneKitMediumGeometryNode> geometryFor(const QVariantMap &values)
    {
        auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(library.insert("PhysicalMedium", values));
        auto itemNode = foundation::makeOwned<TWSceneKitMediumNode>(medium);
        itemNode->setRealWorldDimensions(QVector3D(6, 9, 1));
        itemNodes.push_back(itemNode);
        return TWSceneKitMediumGeometryNode::classObject().mediumGeometryNodeWithMediumNode(*itemNode);
    }

    // Works on a copy of the material, so switching the lighting model does not alter the one the
    // geometry node holds. The scene has no lights; Constant shading shows the cover's colours
    // without them.
    QImage photograph(const std::shared_ptr<scenegraph::Material> &cover)
    {
        auto scene = std::make_shared<scenegraph::Scene>();
        auto plane = std::make_shared<scenegraph::PlaneGeometry>(6.0f, 9.0f);
        auto material = cover->copy();
        material->setLightingModel(scenegraph::LightingModel::Constant);
        plane->setFirstMaterial(material);
        scene->rootNode()->addChildNode(std::make_shared<scenegraph::Node>(plane));
        auto camera = std::make_shared<scenegraph::Camera>();
        camera->setUsesOrthographicProjection(true);
        // The scale is half the visible height, so 4.5 shows 9 units: the plane fills all 128 rows
        // and 6/9 of the columns, about 85 pixels in the middle.
        camera->setOrthographicScale(4.5);
        auto cameraNode = std::make_shared<scenegraph::Node>();
        cameraNode->setCamera(camera);
        cameraNode->setPosition(QVector3D(0, 0, 10));
        scene->rootNode()->addChildNode(cameraNode);
        return renderer->render(scene, cameraNode);
    }

    std::unique_ptr<scenegraph::OffscreenRenderer> renderer;
    TemporaryLibrary library;
    // Shares ownership of each medium node for the whole test, because geometryFor hands it on by
    // reference and its own pointer ends on return.
    std::vector<std::shared_ptr<TWSceneKitMediumNode>> itemNodes;
};

// Both ends of the area are included, as QRect's bottom and right are the last row and column
// inside it. Each true result adds 1.
int countPixels(const QImage &image, const QRect &area, const std::function<bool(const QColor &)> &test)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += test(image.pixelColor(x, y));
    return count;
}

} // namespace

TEST_F(TWSceneKitCoverRenderingTest, ItemWithoutCoverShowsThePlaceholderWithItsTitle)
{
    // A type without artwork: white lettering on the plain dark grey.
    const auto node = geometryFor({{"type", "NoSuchType"}, {"title", "WWWW WWWW"}});
    node->applyPlainCoverImage(nullptr, true);
    const QImage image = photograph(node->coverMaterial());
    ASSERT_FALSE(image.isNull());

    // The cover spans the middle two thirds of the view's width; its title is white on dark grey near the top.
    const QRect cover(side / 6 + 4, 4, side * 2 / 3 - 8, side - 8);
    // With side 128 the cover area is 77 x 120 pixels from (25, 4), and this band is its top 40
    // rows.
    const QRect titleBand(cover.left(), cover.top(), cover.width(), cover.height() / 3);
    EXPECT_GT(countPixels(image, titleBand, [](const QColor &c) { return c.lightness() > 200; }), 20);
    EXPECT_GT(countPixels(image, cover, [](const QColor &c) { return c.lightness() < 90; }), cover.width() * 20);
}

TEST_F(TWSceneKitCoverRenderingTest, TransparentCoverShowsOnWhite)
{
    const auto node = geometryFor({{"type", "Book"}, {"explicitPhysicalFormat", "vinyl record"}});
    // Qt::transparent is black with zero alpha, so a picture that ignored alpha would come out
    // dark at the centre.
    QImage transparent(60, 90, QImage::Format_ARGB32);
    transparent.fill(Qt::transparent);
    node->applyPlainCoverImage(graphics::Image::create(transparent), true);
    const QImage image = photograph(node->coverMaterial());
    ASSERT_FALSE(image.isNull());
    const QColor centre = image.pixelColor(side / 2, side / 2);
    EXPECT_GT(centre.lightness(), 240) << centre.name().toStdString();
}
