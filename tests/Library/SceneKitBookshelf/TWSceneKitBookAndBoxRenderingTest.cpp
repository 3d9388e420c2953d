/*
 * Renders a book and a cardboard box to a small offscreen image and samples single pixels to see
 * which material shows where. The fixture builds a fresh white scene with ambient light for each
 * test; a test adds its item, calls render() once and reads colours through pixelAt(), which must
 * use the same camera distance and angle as render().
 */
#include "BookAndBoxTestSupport.h"
#include "Camera.h"
#include "Light.h"
#include "OffscreenRenderer.h"
#include "Scene.h"
#include "TWSceneKitPrimordialGeometryNode.h"
#include "TWSceneKitSoftcoverBookGeometryNode.h"
#include "VirtualDisplay.h"

#include <QtCore/QtMath>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace scenegraph;

constexpr int side = 128;

// Items drawn as the shelf would draw them, from straight in front, under plain white light.
class BookAndBoxRenderingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The platform is checked before a renderer is created, and the renderer before the scene
        // is built, so a machine without a display never gets as far as drawing.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): OpenGL rendering is not tested");
        renderer = std::make_unique<OffscreenRenderer>(QSize(side, side));
        if (!renderer->isValid())
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No usable OpenGL context (is Mesa's software renderer installed?)");
        scene = std::make_shared<Scene>();
        scene->setBackground(Qt::white);
        // Ambient light has no direction, so a face's colour does not depend on how it is turned.
        auto light = std::make_shared<Light>(LightType::Ambient);
        light->setColor(Qt::white);
        auto lightNode = std::make_shared<Node>();
        lightNode->setLight(light);
        scene->rootNode()->addChildNode(lightNode);
    }

    // From 30 in away a 40° view shows about 21.8 in top to bottom.
    QImage render()
    {
        auto camera = std::make_shared<Camera>();
        camera->setYFov(40);
        auto cameraNode = std::make_shared<Node>();
        cameraNode->setCamera(camera);
        cameraNode->setPosition(QVector3D(0, 0, 30));
        // Each call adds another camera node to the scene and leaves it there.
        scene->rootNode()->addChildNode(cameraNode);
        return renderer->render(scene, cameraNode);
    }

    // The pixel showing the point (x, y) of the plane z = 0.
    static QColor pixelAt(const QImage &image, double x, double y)
    {
        // 2 × 30 × tan 20° is 21.8 in over 128 pixels, about 0.17 in each. The image is square, so
        // this serves both axes; rows count downwards, hence the minus for y. The point (5, 0)
        // falls on column 93, row 64.
        const double inchesPerPixel = 2.0 * 30.0 * std::tan(qDegreesToRadians(20.0)) / side;
        return image.pixelColor(int(side / 2 + x / inchesPerPixel), int(side / 2 - y / inchesPerPixel));
    }

    BookAndBoxItems items;
    std::unique_ptr<OffscreenRenderer> renderer;
    std::shared_ptr<Scene> scene;
};

TEST_F(BookAndBoxRenderingTest, BookShowsItsCoverImageOnTheFrontCover)
{
    auto book = items.geometry<TWSceneKitSoftcoverBookGeometryNode>(QVector3D(6, 9, 1));
    ASSERT_TRUE(book);
    // The crop rectangle is in fractions of the image, so this keeps the whole cover, whose 60 ×
    // 90 pixels match the 6 × 9 front.
    book->setAtomicNormalizedCoverImageCropRect(QRectF(0, 0, 1, 1));
    QImage cover(60, 90, QImage::Format_RGB32);
    cover.fill(QColor(200, 30, 30));
    book->applyPlainCoverImage(graphics::Image::create(cover), true);
    scene->rootNode()->addChildNode(book);

    const QImage image = render();
    ASSERT_FALSE(image.isNull());
    const QColor middle = pixelAt(image, 0, 0);
    // Wide limits around (200, 30, 30) leave room for shading, yet neither the white background
    // nor a grey cover would pass. The book ends at x = 3, so the sample at 5 must be pure
    // background.
    EXPECT_GT(middle.red(), 120) << middle.name().toStdString();
    EXPECT_LT(middle.green(), 90) << middle.name().toStdString();
    EXPECT_EQ(pixelAt(image, 5, 0), QColor(Qt::white)) << "beside the book";
}

TEST_F(BookAndBoxRenderingTest, CardboardBoxShowsBoardAroundItsLabel)
{
    auto box = items.geometry<TWSceneKitPrimordialGeometryNode>(QVector3D(10, 6, 4));
    ASSERT_TRUE(box);
    box->applyPlainCoverImage(nullptr, false);
    scene->rootNode()->addChildNode(box);

    const QImage image = render();
    ASSERT_FALSE(image.isNull());
    // Near a corner of the front, outside the label: brown board.
    const QColor board = pixelAt(image, 4.4, 2.6);
    // Brown shows as red well above blue. The sample lies 0.6 in from the side and 0.4 in from the
    // top of the 10 × 6 front; the label is then held to the opposite, nearly equal red and blue.
    EXPECT_GT(board.red(), board.blue() + 30) << board.name().toStdString();
    // In the middle, the placeholder cover on the label hides the board's colour.
    const QColor label = pixelAt(image, 0, 0);
    EXPECT_LT(std::abs(label.red() - label.blue()), 30) << label.name().toStdString();
}

} // namespace
