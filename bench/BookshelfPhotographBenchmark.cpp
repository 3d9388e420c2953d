// Item photographs and a full bookshelf frame under the software renderer (Mesa's llvmpipe on a virtual display of
// our own when none is set, as the rendering tests start it).
//
// 1. Photographs: 1 000 items of mixed formats (soft and hard books, boxed games, CD jewel cases, DVD keep cases),
//    each with a drawn cover, photographed once each at 128 px by one photographer, as the document's photograph
//    cache does on a first scroll through a list. The baseline photographs the same covers as flat planes of the
//    items' front size with the same off-screen renderer, so the ratio is the cost of the item's own geometry.
// 2. Frame time: the same 1 000 item nodes standing in 20 rows of 50 in front of a wall, lit by a point light, each
//    casting its soft shadows on the wall and on the row below (the shelf's shadow program), drawn into a 1280 × 800
//    frame with 4 samples. The baseline draws the same frame with the shadow planes hidden.
//
// Run: build/bench/BookshelfPhotographBenchmark [--items=N] [--frames=F]   (1 000 items and 30 frames by default)
// Prints the median and the 99th percentile of each, and the ratios last. LP_NUM_THREADS pins llvmpipe's threads.

#include "../tests/Library/DataModel/DataModelTestSupport.h"
#include "BenchmarkOption.h"
#include "BenchmarkStatistics.h"
#include "Camera.h"
#include "DrawnCovers.h"
#include "LifetimeOwner.h"
#include "Light.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "OffscreenRenderer.h"
#include "PlaneGeometry.h"
#include "Scene.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitMediumPhotographer.h"
#include "TWSceneKitShadowProgram.h"
#include "TestEnvironment.h"
#include "Transaction.h"
#include "VirtualDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <numeric>

namespace {

constexpr int photographSide = 128;
constexpr int itemsPerRow = 50;
constexpr double itemSpacing = 12.0;
constexpr double rowHeight = 14.0;
const QSize frameSize(1280, 800);

double millisecondsOf(const std::function<void()> &work)
{
    QElapsedTimer clock;
    clock.start();
    work();
    return clock.nsecsElapsed() / 1e6;
}

void report(const char *name, const QList<double> &times)
{
    std::printf("%-40s %5lld × median %7.2f ms  99th percentile %7.2f ms  total %8.0f ms\n", name,
                static_cast<long long>(times.size()), bench::median(times), bench::percentile(times, 0.99),
                std::accumulate(times.begin(), times.end(), 0.0));
}

// The flat baseline: the cover on a plane of the item's front, unlit, framed as the photographer frames items.
QImage flatPhotograph(scenegraph::OffscreenRenderer &renderer, const QImage &cover, const QVector3D &d)
{
    auto scene = std::make_shared<scenegraph::Scene>();
    scene->setBackground(Qt::transparent);
    auto plane = std::make_shared<scenegraph::PlaneGeometry>(d.x(), d.y());
    auto material = std::make_shared<scenegraph::Material>();
    material->diffuse().setImage(cover);
    plane->setFirstMaterial(material);
    scene->rootNode()->addChildNode(std::make_shared<scenegraph::Node>(plane));
    const double distance =
        TWSceneKitMediumPhotographer::cameraDistanceForDisplayDimensions(d, QSizeF(photographSide, photographSide));
    auto camera = std::make_shared<scenegraph::Camera>();
    camera->setYFov(45);
    camera->setZNear(std::max(distance - 1, 0.01));
    camera->setZFar(distance + 1);
    auto pointOfView = std::make_shared<scenegraph::Node>();
    pointOfView->setCamera(camera);
    pointOfView->setPosition(QVector3D(0, 0, float(distance)));
    const QImage frame = renderer.render(scene, pointOfView);
    return frame.copy(TWSceneKitMediumPhotographer::cropRectForDisplayDimensions(d, frame.size()));
}

// A wall, a light and the item nodes in rows; each node's shadows fall on the wall and on the row below.
struct ShelfScene {
    std::shared_ptr<scenegraph::Scene> scene = std::make_shared<scenegraph::Scene>();
    std::shared_ptr<scenegraph::Node> pointOfView = std::make_shared<scenegraph::Node>();
    std::shared_ptr<TWSceneKitShadowProgram> ontoWall = TWSceneKitShadowProgram::init();
    std::shared_ptr<TWSceneKitShadowProgram> ontoPlank = TWSceneKitShadowProgram::init();
    std::vector<std::shared_ptr<TWSceneKitMediumNode>> nodes;

    explicit ShelfScene(const std::vector<std::shared_ptr<TWManagedAbstractMedium>> &items)
    {
        const int rows = int((items.size() + itemsPerRow - 1) / itemsPerRow);
        const double width = itemsPerRow * itemSpacing;
        const double height = rows * rowHeight;
        scene->setBackground(Qt::white);
        auto wall = std::make_shared<scenegraph::Node>(
            std::make_shared<scenegraph::PlaneGeometry>(float(width + 20), float(height + 20)));
        auto wallMaterial = std::make_shared<scenegraph::Material>();
        wallMaterial->diffuse().setColor(QColor(235, 225, 205));
        wall->geometry()->setFirstMaterial(wallMaterial);
        wall->setPosition(QVector3D(0, float(height / 2), -3));
        scene->rootNode()->addChildNode(wall);

        auto light = std::make_shared<scenegraph::Light>(scenegraph::LightType::Omni);
        light->setColor(Qt::white);
        auto lightNode = std::make_shared<scenegraph::Node>();
        lightNode->setLight(light);
        lightNode->setPosition(QVector3D(0, float(height * 0.8), 400));
        scene->rootNode()->addChildNode(lightNode);
        auto ambient = std::make_shared<scenegraph::Light>(scenegraph::LightType::Ambient);
        ambient->setColor(QColor(90, 90, 90));
        auto ambientNode = std::make_shared<scenegraph::Node>();
        ambientNode->setLight(ambient);
        scene->rootNode()->addChildNode(ambientNode);

        for (const auto &program : {ontoWall, ontoPlank}) {
            program->setLightPosition(lightNode->position());
            program->setLightRadius(20);
            program->setShadowMaxAlpha(0.5);
            program->setProjectionPlaneOffset(0.01);
        }
        ontoWall->setProjectionPlane(QVector4D(0, 0, 1, 3));
        ontoPlank->setProjectionPlane(QVector4D(0, 1, 0, 0));
        const auto wallShadow = ontoWall->createMaterialDoubleSided(true);
        const auto plankShadow = ontoPlank->createMaterialDoubleSided(true);

        for (std::size_t i = 0; i < items.size(); ++i) {
            auto node = foundation::makeOwned<TWSceneKitMediumNode>(items[i]);
            node->setShelfBackShadowMaterial(wallShadow);
            node->setLowerPlankShadowMaterial(plankShadow);
            node->makeMediumGeometryChildNode();
            node->applyPlainCoverImage(items[i]->plainTinyCoverCGImage(), false);
            node->setBaselineZ(double(i / itemsPerRow) * rowHeight);
            node->setPositionX((double(i % itemsPerRow) - itemsPerRow / 2.0 + 0.5) * itemSpacing);
            scene->rootNode()->addChildNode(node);
            nodes.push_back(node);
        }

        auto camera = std::make_shared<scenegraph::Camera>();
        camera->setYFov(45);
        camera->setXFov(0);
        const double distance = 0.5 * height / 0.4142135623730951 + 10;
        camera->setZNear(10);
        camera->setZFar(distance + 50);
        pointOfView->setCamera(camera);
        pointOfView->setPosition(QVector3D(0, float(height / 2), float(distance)));
    }

    void setShadowsShown(bool shown)
    {
        for (const auto &node : nodes)
            for (const auto &plane : {node->shelfBackShadowPlaneNode(), node->lowerPlankShadowPlaneNode()})
                if (plane)
                    plane->setHidden(!shown);
    }
};

} // namespace

int main(int argc, char **argv)
{
    const int itemCount = std::max(1, bench::intOption(argc, argv, "--items", 1000));
    const int frameCount = std::max(1, bench::intOption(argc, argv, "--frames", 30));
    const testing_support::VirtualDisplay display(argc, argv);
    testing_support::prepareTestEnvironment();
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("No X display and no Xvfb: nothing to measure.\n");
        return 1;
    }

    // Inputs before any clock: the library, the items and their covers.
    TemporaryLibrary library;
    std::vector<std::shared_ptr<TWManagedAbstractMedium>> items;
    std::vector<QImage> covers;
    for (int i = 0; i < itemCount; ++i) {
        const CoverFormat &format = coverFormats[i % std::size(coverFormats)];
        auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(TWManagedPhysicalMedium::classObject().entityName(),
                           {{"type", format.type}, {"explicitPhysicalFormat", format.physicalFormat}}));
        covers.push_back(drawnCover(format.coverSize, i));
        medium->setPlainCoverCGImage(graphics::Image::create(covers.back()));
        items.push_back(medium);
    }
    library.context->processPendingChanges();
    std::printf("%d items; renderer threads: %s\n", itemCount,
                qEnvironmentVariableIsSet("LP_NUM_THREADS") ? qPrintable(qEnvironmentVariable("LP_NUM_THREADS"))
                                                            : "llvmpipe's default");

    auto photographer = TWSceneKitMediumPhotographer::initWithFramebufferSize(QSizeF(photographSide, photographSide));
    scenegraph::OffscreenRenderer flatRenderer(QSize(photographSide, photographSide));
    if (!photographer || !flatRenderer.isValid()) {
        std::printf("No OpenGL context: nothing to measure.\n");
        return 1;
    }
    // One untimed photograph of each kind first: programs compiled and case models read once per process.
    for (std::size_t i = 0; i < std::size(coverFormats) && i < items.size(); ++i)
        photographer->CGImageForMedium(items[i], false);

    QList<double> photographs;
    QList<double> flats;
    int failures = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        photographs.append(millisecondsOf([&] { failures += !photographer->CGImageForMedium(items[i], false); }));
        const QVector3D d = foundation::makeOwned<TWSceneKitMediumNode>(items[i])->displayDimensions();
        flats.append(millisecondsOf([&] { flatPhotograph(flatRenderer, covers[i], d); }));
    }
    if (failures)
        std::printf("%d photographs failed\n", failures);

    if (!TWSceneKitShadowProgram::init()) {
        std::printf("The shadow program did not compile: nothing to measure.\n");
        return 1;
    }
    ShelfScene shelf(items);
    scenegraph::OffscreenRenderer frameRenderer(frameSize);
    scenegraph::Transaction::flush();
    const auto frameTimes = [&](bool shadows) {
        shelf.setShadowsShown(shadows);
        frameRenderer.render(shelf.scene, shelf.pointOfView); // textures uploaded untimed
        QList<double> frames;
        for (int i = 0; i < frameCount; ++i)
            frames.append(millisecondsOf([&] { frameRenderer.render(shelf.scene, shelf.pointOfView); }));
        return frames;
    };
    const QList<double> withShadows = frameTimes(true);
    const QList<double> withoutShadows = frameTimes(false);

    report("photograph at 128 px", photographs);
    report("baseline: flat cover at 128 px", flats);
    const QByteArray frameName = QStringLiteral("frame 1280 x 800, %1 items, shadows").arg(itemCount).toUtf8();
    report(frameName.constData(), withShadows);
    report("baseline: the same frame without shadows", withoutShadows);
    std::printf("ratio of medians, photograph / flat cover: %.2f\n", bench::median(photographs) / bench::median(flats));
    std::printf("ratio of medians, frame with / without shadows: %.2f\n",
                bench::median(withShadows) / bench::median(withoutShadows));
    return 0;
}
