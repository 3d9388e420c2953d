#include "TWSceneKitAmbientOcclusionNode.h"
#include "TWSceneKitShadowProgram.h"
#include "TWSceneKitShelfNode.h"
#include "TWSceneKitWoodBox.h"

#include "Camera.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "OffscreenRenderer.h"
#include "PlaneGeometry.h"
#include "Scene.h"
#include "VirtualDisplay.h"

#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

namespace {
constexpr int side = 80;

std::shared_ptr<scenegraph::Material> flatMaterial(const QColor &color)
{
    auto material = std::make_shared<scenegraph::Material>();
    material->setLightingModel(scenegraph::LightingModel::Constant);
    material->diffuse().setColor(color);
    return material;
}

int grey(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y));
}
} // namespace

// Renders through the scene layer with Mesa's software renderer under the tests' virtual display.
class TWSceneKitShelfRenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): OpenGL rendering is not tested");
        renderer = std::make_unique<scenegraph::OffscreenRenderer>(QSize(side, side));
        if (!renderer->isValid())
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No usable OpenGL context (is Mesa's software renderer installed?)");
        scene = std::make_shared<scenegraph::Scene>();
        scene->setBackground(Qt::white);
    }

    // An orthographic camera 20 units in front of the origin that sees −halfHeight..halfHeight on both axes.
    QImage render(float halfHeight)
    {
        auto camera = std::make_shared<scenegraph::Camera>();
        camera->setUsesOrthographicProjection(true);
        camera->setOrthographicScale(halfHeight);
        auto node = std::make_shared<scenegraph::Node>();
        node->setCamera(camera);
        node->setPosition(QVector3D(0, 0, 20));
        scene->rootNode()->addChildNode(node);
        QImage image = renderer->render(scene, node);
        node->removeFromParentNode();
        return image;
    }

    std::unique_ptr<scenegraph::OffscreenRenderer> renderer;
    std::shared_ptr<scenegraph::Scene> scene;
};

TEST_F(TWSceneKitShelfRenderingTest, OcclusionBandsAreTheirDistanceWideAtAnyScale)
{
    // 40 × 10 in, seen at 2 pixels per inch: 2-in bands along the left and right edges only.
    auto node = std::make_shared<TWSceneKitAmbientOcclusionNode>();
    node->setScale(QVector3D(40, 10, 1));
    node->setShadingDistances(QMarginsF(2, 0, 2, 0));
    scene->rootNode()->addChildNode(node);
    const QImage image = render(20);
    ASSERT_EQ(image.size(), QSize(side, side));

    const int row = side / 2;
    int left = 0, right = 0;
    while (left < side / 2 && grey(image, left, row) < 252)
        ++left;
    while (right < side / 2 && grey(image, side - 1 - right, row) < 252)
        ++right;
    EXPECT_NEAR(left, 4, 1);
    EXPECT_NEAR(right, 4, 1);
    // Darkest at the edge, clear in the middle.
    EXPECT_LT(grey(image, 0, row), 180);
    EXPECT_LT(grey(image, 0, row), grey(image, 2, row));
    EXPECT_GE(grey(image, side / 2, row), 252);
    // No bands along the top and bottom edges (the node spans rows 30..50); the side bands run their full height.
    EXPECT_GE(grey(image, side / 2, 31), 252);
    EXPECT_GE(grey(image, side / 2, 49), 252);
    EXPECT_LT(grey(image, 0, 31), 200);
    // Nothing outside the node.
    EXPECT_GE(grey(image, 0, 20), 252);

    // A copy darkens the same way; a node scaled to nothing draws nothing.
    node->removeFromParentNode();
    auto copy = node->copy();
    copy->setScale(QVector3D(40, 10, 1));
    scene->rootNode()->addChildNode(copy);
    EXPECT_EQ(render(20), image);
    copy->setScale(QVector3D(0, 10, 1));
    EXPECT_GE(grey(render(20), 0, row), 252);
}

TEST_F(TWSceneKitShelfRenderingTest, ShelfCastsASoftShadowOnTheBackWall)
{
    // A white back wall 5 in behind a grey 12 × 1 × 6 in plank, lit from above and in front.
    auto wall = std::make_shared<scenegraph::Node>(std::make_shared<scenegraph::PlaneGeometry>(20, 20));
    wall->geometry()->setFirstMaterial(flatMaterial(Qt::white));
    wall->setPosition(QVector3D(0, 0, -5));
    scene->rootNode()->addChildNode(wall);

    auto shelf = std::make_shared<TWSceneKitShelfNode>();
    auto plank = std::make_shared<TWSceneKitWoodBox>(12, 1, 6);
    plank->setMaterials({flatMaterial(Qt::gray)});
    shelf->setShelfPlank(plank);
    scene->rootNode()->addChildNode(shelf);

    const auto program = TWSceneKitShadowProgram::init();
    ASSERT_TRUE(program);
    // z = −5, facing the viewer; normalising keeps d as given, so the normal is already of unit length.
    program->setProjectionPlane(QVector4D(0, 0, 1, 5));
    program->setProjectionPlaneOffset(0.01);
    program->setLightPosition(QVector3D(0, 10, 20));
    program->setLightRadius(2);
    program->setShadowMaxAlpha(0.5);
    shelf->setPlankOntoShelfBackShadowProgram(program);

    // The caster is the plank's underside: a 12 × 6 plane turned to lie flat at its bottom.
    auto shadowParent = std::make_shared<scenegraph::Node>();
    shelf->setPlankShadowParentNode(shadowParent);
    shelf->addChildNode(shadowParent);
    QMatrix4x4 size;
    auto caster =
        std::make_shared<scenegraph::Node>(TWSceneKitShadowProgram::shadowCastingPlaneWithWidth(12, 6, &size));
    caster->geometry()->setFirstMaterial(program->createMaterialDoubleSided(true));
    QMatrix4x4 placement;
    placement.translate(0, -0.5f, 0);
    placement.rotate(-90, 1, 0, 0);
    caster->setTransform(placement * size);
    shadowParent->addChildNode(caster);

    // Edge darkening on the back wall, 2 in from each side.
    auto occlusion = std::make_shared<TWSceneKitAmbientOcclusionNode>();
    occlusion->setPosition(QVector3D(0, 0, -4.98f));
    occlusion->setScale(QVector3D(20, 20, 1));
    occlusion->setShadingDistances(QMarginsF(2, 0, 2, 0));
    shelf->setShelfBackAmbientOcclusionNode(occlusion);
    shelf->addChildNode(occlusion);

    // 4 pixels per inch: x = (x + 10)·4, y = (10 − y)·4.
    const QImage image = render(10);
    const int litWall = grey(image, 40, 20);      // (0, 5): above the plank
    const int shadowedWall = grey(image, 40, 52); // (0, −3): under it, in the shadow
    const int plankFront = grey(image, 40, 40);   // (0, 0)
    const int beyondShadow = grey(image, 40, 70); // (0, −7.5): below the shadow's reach
    EXPECT_GE(litWall, 245);
    EXPECT_NEAR(plankFront, qGray(QColor(Qt::gray).rgb()), 6) << "the shadow does not cover the plank";
    EXPECT_LT(shadowedWall, 170);
    EXPECT_GT(shadowedWall, 100) << "at most half dark";
    EXPECT_GE(beyondShadow, 245);
    // The shadow's edge is soft: between the full shadow and the lit wall there are greys.
    int greys = 0;
    for (int y = 52; y < 70; ++y)
        greys += grey(image, 40, y) > shadowedWall + 10 && grey(image, 40, y) < litWall - 10;
    EXPECT_GE(greys, 2);
    // The wall's edges are darkened, its middle is not.
    EXPECT_LT(grey(image, 1, 20), litWall - 40);
    // Drawing leaves no GL state behind: the same picture again.
    EXPECT_EQ(render(10), image);
}
