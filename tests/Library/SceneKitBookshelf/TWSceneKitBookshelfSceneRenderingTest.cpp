/*
 * Renders a laid-out bookcase into an offscreen image and reads single pixels to tell covers,
 * plank and back from the background. The fixture gives the scene a blue background and a white
 * ambient light, and its project method repeats the camera's perspective to find the pixel for a
 * scene point. The view size, the renderer size and that projection must agree, so all three use
 * the same square side.
 */
#include "BookshelfSceneTestSupport.h"
#include "Image.h"
#include "Light.h"
#include "OffscreenRenderer.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"
#include "VirtualDisplay.h"

#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

#include <cmath>

using namespace bookshelf_scene_test_support;

namespace {

constexpr int side = 240;

// Renders the bookcase through the scene layer with Mesa's software renderer under the tests' virtual display.
class TWSceneKitBookshelfSceneRenderingTest : public ::testing::Test, protected SceneFixture {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): OpenGL rendering is not tested");
        // Made only after the platform check, since the renderer needs an OpenGL context from the
        // display.
        renderer = std::make_unique<scenegraph::OffscreenRenderer>(QSize(side, side));
        if (!renderer->isValid())
            BRAMBLY_SKIP_WITHOUT_DISPLAY("No usable OpenGL context (is Mesa's software renderer installed?)");
        view.size = QSizeF(side, side);
        // Blue has neither red nor green in it, so a pixel where nothing was drawn stands out from
        // covers and wood.
        scene->setBackground(Qt::blue);
        auto light = std::make_shared<scenegraph::Node>();
        light->setLight(std::make_shared<scenegraph::Light>(scenegraph::LightType::Ambient));
        light->light()->setColor(Qt::white);
        scene->rootNode()->addChildNode(light);
    }

    // The pixel where a point of the scene appears, for the fake view's camera (square view).
    QPoint project(const QVector3D &point) const
    {
        const QVector3D camera = view.bookshelfPointOfView()->position();
        // Half the height the camera sees at the point's own depth. The field of view is in
        // degrees, hence the conversion, and the point must lie in front of the camera or the
        // division below fails.
        const double halfHeight =
            std::tan(view.bookshelfPointOfView()->camera()->yFov() / 2 * M_PI / 180) * (camera.z() - point.z());
        const double x = (point.x() - camera.x()) / halfHeight, y = (point.y() - camera.y()) / halfHeight;
        // Maps -1 to 1 onto the image, with y turned over because rows count downwards. A point on
        // the camera's axis lands on pixel 120, and one halfway to the upper edge has y 0.5 and
        // lands on row 60.
        return QPoint(int((x + 1) / 2 * side), int((1 - y) / 2 * side));
    }

    std::unique_ptr<scenegraph::OffscreenRenderer> renderer;
};

} // namespace

TEST_F(TWSceneKitBookshelfSceneRenderingTest, ItemsStandOnWoodenPlanksInFrontOfTheBack)
{
    TWSceneKitBookshelfScene::MediumNodeList nodes;
    for (int i = 0; i < 4; ++i) {
        auto node = item(5, 8);
        QImage cover(100, 160, QImage::Format_RGB32);
        cover.fill(Qt::red);
        node->abstractMedium()->setPlainCoverCGImage(graphics::Image::create(cover));
        nodes.push_back(node);
    }
    layOut(nodes, 30.0);
    view.setCamera(-12, 50);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    const QImage image = renderer->render(scene, view.bookshelfPointOfView());
    ASSERT_FALSE(image.isNull());

    const auto &shelf = scene->shelfFullOfBooksProxies().front();
    const QRectF item = scene->layoutRectOfMediumNode(nodes[1].get());
    const float front = float(scene->mediumFrontPlaneZ());
    const QPoint cover = project(QVector3D(float(item.center().x()), float(item.center().y()), front + 0.2f));
    const QColor coverColour = image.pixelColor(cover);
    // Compares channels instead of the exact colour, since lighting and filtering may shift the
    // shade.
    EXPECT_GT(coverColour.red(), 2 * coverColour.green()) << "the red cover at " << cover.x() << "," << cover.y();

    // The plank's front edge, just below the items, is wood: neither the background nor the cover.
    const QPoint plank = project(QVector3D(0, float(shelf->yOffsetOfTopOfPlank() - shelf->plankHeight() / 2), 0));
    const QColor plankColour = image.pixelColor(plank);
    EXPECT_NE(plankColour, QColor(Qt::blue));
    // A pure red cover would differ by 255 and fail here. Blue would pass with a difference of 0,
    // which is why the background is ruled out separately above.
    EXPECT_LT(std::abs(plankColour.red() - plankColour.green()), 80) << "grey test wood at " << plank.y();

    // The back of the bookcase fills the space between the items.
    const QRectF next = scene->layoutRectOfMediumNode(nodes[2].get());
    // The depth passed is that of the back, because the same x and y at the items' front plane
    // would fall on another pixel.
    const QPoint gap = project(
        QVector3D(float((item.right() + next.left()) / 2), float(item.center().y()), float(scene->backOfBookshelfZ())));
    EXPECT_NE(image.pixelColor(gap), QColor(Qt::blue));
}
