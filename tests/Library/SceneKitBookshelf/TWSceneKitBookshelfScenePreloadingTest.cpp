/*
 * Places a fake view's camera before laid-out books and checks which covers get prepared in full
 * size, in what order, and what happens when the scene ends midway. The tests set the camera, call
 * createGeometryVisibleInPointOfView and then pump the event loop through waitFor, since
 * preparation goes on after that call returns. The view keeps the prepared images in
 * preparedImages. With holdsPreparations set it also keeps their completions in heldPreparations,
 * so that a test decides when a load finishes.
 */
#include "BookshelfSceneTestSupport.h"
#include "Image.h"
#include "TWSceneKitMediumGeometryNode.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

using namespace bookshelf_scene_test_support;

namespace {

// Six books of 6 × 9 in with 600 × 900 pixel covers, two shelves' worth.
class TWSceneKitBookshelfScenePreloadingTest : public ::testing::Test, protected SceneFixture {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 6; ++i) {
            auto node = item(6, 9);
            QImage cover(600, 900, QImage::Format_RGB32);
            // Hues run from 0 to 250 in steps of 50, so no two covers have the same colour.
            cover.fill(QColor::fromHsv(i * 50, 200, 200));
            node->abstractMedium()->setPlainCoverCGImage(graphics::Image::create(cover));
            nodes.push_back(node);
        }
        layOut(nodes, 20.0);
    }

    // Runs the event loop until `done` or five seconds pass.
    static bool waitFor(const std::function<bool()> &done, int milliseconds = 5000)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is checked before the first wait, so one that already holds returns at
        // once. A condition that is constantly false turns this into a plain delay with events
        // still running, which the tests use to give unwanted loads time to appear.
        while (!done() && timer.elapsed() < milliseconds) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        // Asking once more counts a condition that became true during the last round, even if the
        // time ran out in it.
        return done();
    }
    std::size_t visibleItems() const
    {
        std::size_t count = 0;
        for (const auto &shelf : scene->visibleShelfFullOfBooksProxies())
            count += shelf->mediumNodes().size();
        return count;
    }

    TWSceneKitBookshelfScene::MediumNodeList nodes;
};

} // namespace

TEST_F(TWSceneKitBookshelfScenePreloadingTest, CoversShownLargerThanTheTinyOnesLoadInFull)
{
    view.setCamera(-12, 60);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    // With no items in view the wait below would compare 0 with 0 and pass without loading
    // anything.
    ASSERT_GT(visibleItems(), 0u);
    EXPECT_TRUE(scene->isPreloadScheduled());
    ASSERT_TRUE(waitFor([&] {
        return scene->mediumGeometryChildNodesWithFullQualityCovers().size() == visibleItems();
    })) << scene->mediumGeometryChildNodesWithFullQualityCovers().size()
        << " of " << visibleItems();
    // The schedule has to end by itself once the last visible cover is in place.
    EXPECT_FALSE(scene->isPreloadScheduled());
    for (const auto &shelf : scene->visibleShelfFullOfBooksProxies())
        for (const auto &node : shelf->mediumNodes())
            EXPECT_TRUE(scene->hasFullQualityCover(node->mediumGeometryChildNode().get()));
    // One preparation for each visible item: no cover is prepared twice and none for items out of
    // view.
    EXPECT_EQ(view.preparedImages.size(), qsizetype(visibleItems()));
}

TEST_F(TWSceneKitBookshelfScenePreloadingTest, CoversShownNoLargerThanTheTinyOnesStayTiny)
{
    // From far away a 6 × 9 in cover takes fewer pixels than 0.8 times the tiny cover's.
    view.setCamera(-12, 400);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    ASSERT_EQ(visibleItems(), nodes.size());
    const auto &node = nodes.front();
    const QSizeF tiny = node->displayedCoverImageSizeForImageWithMaxDimension(
        unsigned(TWManagedAbstractMedium::tinyCoverImageMaxDimensionInPixels()));
    // The layout rectangle is converted to view units first, so the size depends on how far away
    // the camera stands.
    const QSizeF shown = node->sizeOfCoverImageAtMediumNodeDisplaySize(
        view.convertSceneRectFromMediumPlane(scene->layoutRectOfMediumNode(node.get())).size());
    // Guards the test's own premise: the axis with the larger ratio decides, and it must stay
    // within 0.8 or the covers would rightly load.
    ASSERT_LE(std::max(shown.width() / tiny.width(), shown.height() / tiny.height()), 0.8);

    ASSERT_TRUE(waitFor([&] { return !scene->isPreloadScheduled(); }));
    // An idle schedule alone could still be followed by a late load, so events run for another 300
    // ms before the lists are checked.
    waitFor([] { return false; }, 300);
    EXPECT_TRUE(scene->mediumGeometryChildNodesWithFullQualityCovers().empty());
    EXPECT_TRUE(view.preparedImages.empty());

    // The same covers seen from close by are loaded.
    view.setCamera(-12, 60);
    // Only the camera distance changed, from 400 to 60, so the choice made for the far view must
    // be made anew on this call.
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    EXPECT_TRUE(waitFor([&] { return !scene->mediumGeometryChildNodesWithFullQualityCovers().empty(); }));
}

TEST_F(TWSceneKitBookshelfScenePreloadingTest, TheLargestCoverOnScreenLoadsFirst)
{
    // A middling, a small and a large book side by side, each cover of its own colour.
    const double heights[] = {9, 6, 12};
    const QColor colours[] = {Qt::blue, Qt::red, Qt::green};
    TWSceneKitBookshelfScene::MediumNodeList books;
    for (int i = 0; i < 3; ++i) {
        // Widths follow as 6, 4 and 8 in, so the books share the 2:3 shape of the 600 × 900 covers
        // and differ only in size. The 18 in they take together fit the width of 30.
        auto node = item(heights[i] * 2 / 3, heights[i]);
        QImage cover(600, 900, QImage::Format_RGB32);
        cover.fill(colours[i]);
        node->abstractMedium()->setPlainCoverCGImage(graphics::Image::create(cover));
        books.push_back(node);
    }
    layOut(books, 30.0);
    view.holdsPreparations = true;
    view.setCamera(-8, 60);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());

    // One cover is prepared at a time: each waits until the one before it has been applied.
    const QColor largestFirst[] = {Qt::green, Qt::blue, Qt::red};
    for (const QColor &expected : largestFirst) {
        // The count is taken before waiting, so only a preparation that starts after the previous
        // completion ends the wait.
        const qsizetype before = view.preparedImages.size();
        ASSERT_TRUE(waitFor([&] { return view.preparedImages.size() > before; })) << "no cover after " << before;
        const QImage &prepared = view.preparedImages.back();
        EXPECT_EQ(prepared.pixelColor(prepared.rect().center()), expected) << "cover " << before;
        auto completion = std::move(view.heldPreparations.back());
        // The list is emptied before the completion runs, because the completion may lead to the
        // next preparation, whose entry would be lost if the list were cleared afterwards.
        view.heldPreparations.clear();
        completion(true);
    }
}

TEST_F(TWSceneKitBookshelfScenePreloadingTest, ASceneWithLoadsInFlightEndsWithoutWaiting)
{
    view.holdsPreparations = true;
    view.setCamera(-12, 60);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    // A load must really be under way before the scene is dropped, or the test would prove
    // nothing.
    ASSERT_TRUE(waitFor([&] { return !view.heldPreparations.empty(); }));
    // The next cover waits for the held one; the scene goes regardless.
    waitFor([] { return false; }, 100);
    QElapsedTimer timer;
    timer.start();
    scene.reset();
    // The held completion has not been called yet, so a destructor that waited for it would hang
    // or overrun this limit.
    EXPECT_LT(timer.elapsed(), 2000);
    // A completion that comes after the scene is gone does nothing.
    for (auto &completion : view.heldPreparations)
        completion(true);
}
