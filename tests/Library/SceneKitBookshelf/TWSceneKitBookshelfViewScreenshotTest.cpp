#include "../DataModel/DataModelTestSupport.h"
#include "BookshelfWindow.h"
#include "DrawnCovers.h"
#include "LifetimeOwner.h"
#include "ReferenceImage.h"
#include "TWManagedAbstractMedium.h"
#include "TWSceneKitMediumNode.h"
#include "TWSceneKitWoodTexturePackage.h"
#include "UserDefaults.h"
#include "VirtualDisplay.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QGuiApplication>
#include <gtest/gtest.h>

namespace {

// Redraws until the frame has stayed the same for a second with no cover load waiting to start (items done
// sliding, full-quality covers on), or the time is up. A loaded machine may take a while over each cover.
QImage settledFrame(TWSceneKitBookshelfView &view, const TWSceneKitBookshelfScene &scene,
                    int timeoutMilliseconds = 20000)
{
    QElapsedTimer clock;
    clock.start();
    QImage previous;
    int unchanged = 0;
    while (clock.elapsed() < timeoutMilliseconds) {
        QTest::qWait(250);
        const QImage frame = view.grabFramebuffer();
        unchanged = !previous.isNull() && frame == previous && !scene.isPreloadScheduled() ? unchanged + 1 : 0;
        if (unchanged == 4)
            return frame;
        previous = frame;
    }
    return previous;
}

} // namespace

// The covers style of a fifty-item shelf as the user sees it, drawn by Mesa's software renderer:
// White Oak, items of every kind of case, most with covers and some with placeholder covers showing their titles.
TEST(TWSceneKitBookshelfViewScreenshot, FiftyItemShelfMatchesTheReference)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        BRAMBLY_SKIP_WITHOUT_DISPLAY("No X display (Xvfb missing): the bookshelf is not drawn");
    testing_support::useReferenceFonts();
    foundation::UserDefaults::standard().removeObjectForKey(TWSceneKitBookshelfView::LastNormalizedZoomDefaultsKey);

    TemporaryLibrary library;
    TWSceneKitBookshelfScene::MediumNodeList nodes;
    for (int index = 0; index < 50; ++index) {
        const CoverFormat &format = coverFormats[index % std::size(coverFormats)];
        const auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(
            library.insert(QStringLiteral("PhysicalMedium"), {{"type", format.type},
                                                              {"explicitPhysicalFormat", format.physicalFormat},
                                                              {"title", QStringLiteral("Volume %1").arg(index + 1)}}));
        if (index % 4 != 3)
            medium->setPlainCoverImageData(drawnCoverJpeg(format.coverSize, index));
        nodes.push_back(foundation::makeOwned<TWSceneKitMediumNode>(medium));
    }
    BookshelfWindow shelf(QSize(640, 420),
                          TWSceneKitWoodTexturePackage::woodTexturePackageWithPersistentName(
                              QStringLiteral("White Oak/wood-001_oak-white-1_d.jpg")),
                          nodes);
    if (!shelf.show())
        BRAMBLY_SKIP_WITHOUT_DISPLAY("No usable OpenGL context (is Mesa's software renderer installed?)");
    shelf.scene->selectMediaAtIndexes({3}, false);
    scenegraph::Transaction::flush();

    const QImage frame = settledFrame(*shelf.view, *shelf.scene);
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(testing_support::matchesReferenceImage(
        frame, QStringLiteral(TEST_DATA_DIR "/TWSceneKitBookshelfViewFiftyItems.png"), 12, 0.01));
}
