#include "BookshelfSceneTestSupport.h"

#include "ReferenceImage.h"
#include "TWOffsetInsteadOfBoundsScrollView.h"
#include "TWSceneKitBookshelfView.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWTrivialFlippedView.h"
#include "Transaction.h"
#include "UserDefaults.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QOpenGLContext>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <gtest/gtest.h>

using bookshelf_scene_test_support::SceneFixture;

namespace {

// Redraws until two frames in a row are the same (items done sliding, covers loaded), or the time is up.
QImage settledFrame(TWSceneKitBookshelfView &view, int timeoutMilliseconds = 8000)
{
    QElapsedTimer clock;
    clock.start();
    QImage previous;
    while (clock.elapsed() < timeoutMilliseconds) {
        QTest::qWait(150);
        const QImage frame = view.grabFramebuffer();
        if (!previous.isNull() && frame == previous)
            return frame;
        previous = frame;
    }
    return previous;
}

} // namespace

// The covers style of a fifty-item shelf as the user sees it, drawn by Mesa's software renderer.
TEST(TWSceneKitBookshelfViewScreenshot, FiftyItemShelfMatchesTheReference)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "No X display (Xvfb missing): the bookshelf is not drawn";
    testing_support::useReferenceFonts();
    foundation::UserDefaults::standard().removeObjectForKey(TWSceneKitBookshelfView::LastNormalizedZoomDefaultsKey);

    SceneFixture fixture;
    QWidget window;
    window.setFixedSize(640, 420);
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
    const auto scene = TWSceneKitBookshelfScene::initWithSceneView(view, fixture.woodPackage, appearance);
    view->bookshelfPointOfView()->camera()->setZNear(3);
    view->bookshelfPointOfView()->camera()->setZFar(1200);

    // Fifty items of a few sizes, in a repeating pattern so the shelves fill unevenly.
    TWSceneKitBookshelfScene::MediumNodeList nodes;
    for (int index = 0; index < 50; ++index)
        nodes.push_back(fixture.item(0.8 + (index % 5) * 0.3, 7.0 + (index % 4), 1.0));
    scene->setMediumNodes(nodes);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    if (!view->context() || !view->context()->isValid())
        GTEST_SKIP() << "No usable OpenGL context (is Mesa's software renderer installed?)";
    view->adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(QSizeF(0, 0));
    QTest::qWait(50);
    view->scrollToBeginningOfDocument(nullptr);
    scene->selectMediaAtIndexes({3}, false);
    scenegraph::Transaction::flush();

    const QImage frame = settledFrame(*view);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(testing_support::matchesReferenceImage(
        frame, QStringLiteral(TEST_DATA_DIR "/TWSceneKitBookshelfViewFiftyItems.png"), 12, 0.01));
}
