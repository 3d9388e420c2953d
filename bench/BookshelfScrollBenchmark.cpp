// Scrolling the covers style of a 1 000-item shelf from top to bottom, as the bookshelf view draws it: each step moves
// the scroller, the camera follows, the scene builds the shelves now in view, and one frame is drawn and finished.
// Covers are stored JPEG data, so the full-quality covers are really decoded (off the main thread) while scrolling.
//
// Run: build/bench/BookshelfScrollBenchmark [--items=N] [--steps=S]   (1 000 items and 200 steps by default)
// Under Mesa's software renderer on an Xvfb of its own when no display is set; with a display and a graphics
// processor, on that processor. LP_NUM_THREADS pins llvmpipe's threads.
//
// Prints the renderer, the median and the 99th percentile of the frame times and of the scene's share of them, the
// frames in which full-quality covers were put on items against the others (a frame that waited for a cover load
// would stand out by the time one cover takes to decode), and how many full-quality covers arrived during the scroll.

#include "../tests/Library/DataModel/DataModelTestSupport.h"
#include "BenchmarkOption.h"
#include "BenchmarkStatistics.h"
#include "BookshelfWindow.h"
#include "ClipView.h"
#include "DrawnCovers.h"
#include "LifetimeOwner.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "TestEnvironment.h"
#include "VirtualDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QOpenGLFunctions>
#include <QtWidgets/QApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    const int itemCount = std::max(1, bench::intOption(argc, argv, "--items", 1000));
    const int stepCount = std::max(2, bench::intOption(argc, argv, "--steps", 200));
    const testing_support::VirtualDisplay display(argc, argv);
    testing_support::prepareTestEnvironment();
    QApplication application(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("No X display and no Xvfb: nothing to measure.\n");
        return 1;
    }

    // Inputs before any clock: the library, its items with stored covers, the view and its scene.
    TemporaryLibrary library;
    std::vector<QByteArray> covers;
    for (int i = 0; i < 16; ++i)
        covers.push_back(drawnCoverJpeg(QSize(600, 900), i));
    std::vector<std::shared_ptr<TWManagedAbstractMedium>> items;
    for (int i = 0; i < itemCount; ++i) {
        auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(TWManagedPhysicalMedium::classObject().entityName(),
                           {{"type", "Book"}, {"title", QStringLiteral("Item %1").arg(i)}}));
        medium->setPlainCoverImageData(covers[size_t(i) % covers.size()]);
        items.push_back(medium);
    }
    library.save();
    QList<double> decodes;
    for (const QByteArray &cover : covers) {
        QElapsedTimer clock;
        clock.start();
        QImage decoded;
        decoded.loadFromData(cover);
        decodes.append(clock.nsecsElapsed() / 1e6);
    }
    const double decodeMilliseconds = bench::median(decodes);

    TWSceneKitBookshelfScene::MediumNodeList nodes;
    for (const auto &item : items)
        nodes.push_back(foundation::makeOwned<TWSceneKitMediumNode>(item));
    BookshelfWindow shelf(QSize(1280, 800),
                          TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(QString()), nodes);
    if (!shelf.show()) {
        std::printf("No OpenGL context: nothing to measure.\n");
        return 1;
    }
    TWSceneKitBookshelfView *view = shelf.view;
    const auto &scene = shelf.scene;
    QTest::qWait(500);

    appkit::ClipView *clip = shelf.scrollView->contentView();
    const double travel = clip->documentViewFrame().height() - clip->height();
    // A frame as the window shows one: asked for, drawn and composed by the event loop (which also puts the covers
    // that arrived on their items), and finished by the renderer.
    int framesShown = 0;
    QObject::connect(view, &QOpenGLWidget::frameSwapped, [&framesShown] { ++framesShown; });
    const auto finishedFrame = [view, &framesShown] {
        const int shownBefore = framesShown;
        view->update();
        while (framesShown == shownBefore)
            QCoreApplication::processEvents();
        view->makeCurrent();
        view->context()->functions()->glFinish();
        view->doneCurrent();
    };
    finishedFrame(); // programs compiled and the first textures uploaded untimed
    std::printf("%d items, %d shelves, %.0f points to scroll; renderer: %s; renderer threads: %s\n", itemCount,
                int(scene->shelfFullOfBooksProxies().size()), travel, qPrintable(view->currentRendererDescription()),
                qEnvironmentVariableIsSet("LP_NUM_THREADS") ? qPrintable(qEnvironmentVariable("LP_NUM_THREADS"))
                                                            : "llvmpipe's default");

    QList<double> frames, moves, framesWithCovers, framesWithoutCovers;
    const size_t fullQualityBefore = scene->mediumGeometryChildNodesWithFullQualityCovers().size();
    for (int step = 0; step <= stepCount; ++step) {
        const size_t coversBefore = scene->mediumGeometryChildNodesWithFullQualityCovers().size();
        QElapsedTimer clock;
        clock.start();
        clip->setBoundsOrigin(QPointF(0, travel * step / stepCount));
        shelf.scrollView->reflectScrolledClipView(clip);
        moves.append(clock.nsecsElapsed() / 1e6);
        finishedFrame();
        frames.append(clock.nsecsElapsed() / 1e6);
        const bool coversArrived = scene->mediumGeometryChildNodesWithFullQualityCovers().size() != coversBefore;
        (coversArrived ? framesWithCovers : framesWithoutCovers).append(frames.back());
    }
    QTest::qWait(500);
    const size_t fullQualityAfter = scene->mediumGeometryChildNodesWithFullQualityCovers().size();

    const auto medianOrZero = [](const QList<double> &times) { return times.isEmpty() ? 0.0 : bench::median(times); };
    std::printf("frame time: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms over %lld frames\n",
                bench::median(frames), bench::percentile(frames, 0.99),
                *std::max_element(frames.cbegin(), frames.cend()), static_cast<long long>(frames.size()));
    std::printf(
        "of which moving the camera and building the shelves in view: median %.2f ms, 99th percentile %.2f ms\n",
        bench::median(moves), bench::percentile(moves, 0.99));
    std::printf("frames that put full-quality covers on items: %lld, median %.2f ms; the others: median %.2f ms; one "
                "cover decodes in %.2f ms off the main thread\n",
                static_cast<long long>(framesWithCovers.size()), medianOrZero(framesWithCovers),
                medianOrZero(framesWithoutCovers), decodeMilliseconds);
    std::printf("full-quality covers shown: %zu before the scroll, %zu after\n", fullQualityBefore, fullQualityAfter);
    return 0;
}
