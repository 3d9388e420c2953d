// Scrolling the covers style of a 1 000-item shelf from top to bottom, as the bookshelf view draws it: each step moves
// the scroller, the camera follows, the scene builds the shelves now in view, and one frame is drawn and finished.
// Covers are stored JPEG data, so the full-quality covers are really decoded (off the main thread) while scrolling.
//
// Run: build/bench/BookshelfScrollBenchmark [--items=N] [--steps=S]   (1 000 items and 200 steps by default)
// Under Mesa's software renderer on an Xvfb of its own when no display is set; with a display and a graphics
// processor, on that processor. LP_NUM_THREADS pins llvmpipe's threads.
//
// Prints the renderer, the median and the 99th percentile of the frame times, the time one cover takes to decode,
// and how many frames took longer than the median by more than one cover's decoding (frames that waited for a cover
// load), and how many full-quality covers arrived during the scroll.

#include "../tests/Library/DataModel/DataModelTestSupport.h"
#include "BenchmarkStatistics.h"
#include "Camera.h"
#include "ClipView.h"
#include "LifetimeOwner.h"
#include "Node.h"
#include "TWManagedAbstractMedium.h"
#include "TWManagedPhysicalMedium.h"
#include "TWOffsetInsteadOfBoundsScrollView.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfView.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "TWTrivialFlippedView.h"
#include "TestEnvironment.h"
#include "Transaction.h"
#include "VirtualDisplay.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <cstdio>
#include <cstring>

namespace {

int optionValue(int argc, char **argv, const char *option, int fallback)
{
    const size_t length = std::strlen(option);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], option, length) == 0 && argv[i][length] == '=')
            return std::atoi(argv[i] + length + 1);
    return fallback;
}

QByteArray coverJpeg(int index)
{
    QImage cover(600, 900, QImage::Format_RGB32);
    cover.fill(QColor::fromHsv((index * 37) % 360, 160, 140));
    QPainter painter(&cover);
    painter.fillRect(QRectF(0, 90, 600, 140), QColor::fromHsv((index * 91) % 360, 200, 230));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(120, 450, 200, 200));
    painter.end();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    cover.save(&buffer, "JPEG", 90);
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    const int itemCount = optionValue(argc, argv, "--items", 1000);
    const int stepCount = std::max(2, optionValue(argc, argv, "--steps", 200));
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
        covers.push_back(coverJpeg(i));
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

    QWidget window;
    window.setFixedSize(1280, 800);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scrollView = new TWOffsetInsteadOfBoundsScrollView;
    scrollView->setDocumentView(new TWTrivialFlippedView);
    auto *view = new TWSceneKitBookshelfView;
    scrollView->setOffsettingView(view);
    layout->addWidget(scrollView);
    auto appearance = std::make_shared<TWSceneKitLightingAndAppearanceParameters>();
    appearance->readParametersFromResourceName();
    view->setSceneKitAppearance(appearance);
    appearance->applyToShelfView(view);
    const auto scene = TWSceneKitBookshelfScene::initWithSceneView(
        view, TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(QString()), appearance);
    view->bookshelfPointOfView()->camera()->setZNear(3);
    view->bookshelfPointOfView()->camera()->setZFar(1200);
    TWSceneKitBookshelfScene::MediumNodeList nodes;
    for (const auto &item : items)
        nodes.push_back(foundation::makeOwned<TWSceneKitMediumNode>(item));
    scene->setMediumNodes(nodes);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !view->context()) {
        std::printf("No OpenGL context: nothing to measure.\n");
        return 1;
    }
    view->adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(QSizeF(0, 0));
    QTest::qWait(200);
    view->scrollToBeginningOfDocument(nullptr);
    scenegraph::Transaction::flush();
    QTest::qWait(500);

    appkit::ClipView *clip = scrollView->contentView();
    const double travel = clip->documentViewFrame().height() - clip->height();
    const auto finishedFrame = [view] {
        view->repaint();
        view->makeCurrent();
        view->context()->functions()->glFinish();
        view->doneCurrent();
    };
    finishedFrame(); // programs compiled and the first textures uploaded untimed
    std::printf("%d items, %d shelves, %.0f points to scroll; renderer: %s; renderer threads: %s\n", itemCount,
                int(scene->shelfFullOfBooksProxies().size()), travel, qPrintable(view->currentRendererDescription()),
                qEnvironmentVariableIsSet("LP_NUM_THREADS") ? qPrintable(qEnvironmentVariable("LP_NUM_THREADS"))
                                                            : "llvmpipe's default");

    QList<double> frames;
    const size_t fullQualityBefore = scene->mediumGeometryChildNodesWithFullQualityCovers().size();
    for (int step = 0; step <= stepCount; ++step) {
        QElapsedTimer clock;
        clock.start();
        clip->setBoundsOrigin(QPointF(0, travel * step / stepCount));
        scrollView->reflectScrolledClipView(clip);
        finishedFrame();
        frames.append(clock.nsecsElapsed() / 1e6);
        // What the event loop does between frames: covers that arrived are put on their items.
        QCoreApplication::processEvents();
    }
    QTest::qWait(500);
    const size_t fullQualityAfter = scene->mediumGeometryChildNodesWithFullQualityCovers().size();

    const double median = bench::median(frames);
    int waited = 0;
    for (double frame : frames)
        waited += frame > median + decodeMilliseconds;
    std::printf("frame time: median %.2f ms, 99th percentile %.2f ms, longest %.2f ms over %lld frames\n", median,
                bench::percentile(frames, 0.99), *std::max_element(frames.cbegin(), frames.cend()),
                static_cast<long long>(frames.size()));
    std::printf("one cover decodes in %.2f ms; frames longer than the median by more than that: %d (%s)\n",
                decodeMilliseconds, waited, waited ? "some frames may have waited for a cover" : "no frame waited");
    std::printf("full-quality covers shown: %zu before the scroll, %zu after\n", fullQualityBefore, fullQualityAfter);
    return 0;
}
