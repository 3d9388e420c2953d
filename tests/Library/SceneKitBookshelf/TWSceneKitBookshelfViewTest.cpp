/*
 * Drives a live bookshelf view inside an 800 × 600 window and checks the numbers it reports, not
 * its pixels. The fixture builds the scroll view, the view, the appearance and the scene in that
 * order, and shelve() then fills the scene and finishes its layout before a test measures
 * anything. Scrolling, keys and pointer positions go in through the view or its clip view, and the
 * results are read back from the camera, the scene's selection, the nodes and the lights. Scene
 * heights run downwards from 0 at the top of the bookcase to minus its height. Zoom and trackpad
 * speed live in the shared user defaults, so they are cleared around each test.
 */
#include "BookshelfSceneTestSupport.h"

#include "ClipView.h"
#include "Light.h"
#include "TWOffsetInsteadOfBoundsScrollView.h"
#include "TWSceneKitBookshelfView.h"
#include "TWSceneKitBookshelfViewDelegate.h"
#include "TWSceneKitLightingAndAppearanceParameters.h"
#include "TWTrivialFlippedView.h"
#include "Transaction.h"
#include "UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QUrl>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>

using bookshelf_scene_test_support::SceneFixture;

namespace {

// Serves as a scroll request beyond either end, which the view has to turn into a finite camera
// height.
constexpr double infinity = std::numeric_limits<double>::infinity();

// Records what the view hands its shelf.
class RecordingDelegate : public TWSceneKitBookshelfViewDelegate {
public:
    // Returning true reports the key as handled. The list keeps the order of arrival, so a test
    // can tell both which keys got this far and which were consumed by the view.
    bool bookshelfViewKeyDown(TWSceneKitBookshelfView *, QKeyEvent *event) override
    {
        keys.append(event->key());
        return true;
    }
    QStringList namesOfPromisedFilesDroppedAtDestination(const QUrl &) override { return {}; }
    appkit::DragOperation mediaAreaDraggingEntered(QDragEnterEvent *) override { return appkit::DragOperation::None; }
    appkit::DragOperation mediaAreaDraggingUpdated(QDragMoveEvent *) override { return appkit::DragOperation::None; }
    void mediaAreaDraggingExited(QDragLeaveEvent *) override {}
    bool mediaAreaPerformDragOperation(QDropEvent *) override { return false; }
    appkit::DragOperations draggingSessionSourceOperationMask(bool) override { return appkit::DragOperation::Copy; }

    QList<int> keys;
};

// Stands above the view in the widget tree and takes what the view passes up.
class NextResponder : public QWidget {
    Q_OBJECT
public:
    // Counts requests instead of keeping a flag, so that a second, unwanted request would show as
    // 2.
    int quickLooks = 0;
public slots:
    // The type is private to this source, so the view can find this slot only through Qt's
    // meta-object data. Renaming it or dropping Q_OBJECT would break the hand-over without a
    // compile error in the view.
    void quickLookPreviewItems(QObject *) { ++quickLooks; }
};

} // namespace

// A real bookshelf view over its scroll view, showing a scene of the test's items in a finish of known sizes.
class BookshelfView : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both settings go before the view exists, so a zoom or speed left by an earlier test
        // cannot shape its starting state.
        foundation::UserDefaults::standard().removeObjectForKey(TWSceneKitBookshelfView::LastNormalizedZoomDefaultsKey);
        foundation::UserDefaults::standard().removeObjectForKey(
            TWSceneKitBookshelfView::TrackpadScrollingSpeedDefaultsKey);
        parent.resize(800, 600);
        scrollView = new TWOffsetInsteadOfBoundsScrollView(&parent);
        scrollView->setDocumentView(new TWTrivialFlippedView);
        view = new TWSceneKitBookshelfView;
        scrollView->setOffsettingView(view);
        scrollView->setGeometry(0, 0, 800, 600);
        parent.show();
        // A fatal failure here ends the set-up, and GoogleTest then skips the test body, so no
        // test runs with a null scene.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        appearance = std::make_shared<TWSceneKitLightingAndAppearanceParameters>();
        appearance->readParametersFromResourceName();
        // The view gets the appearance before the scene is made, and the scene is given the same
        // shared object, so both work from one set of parameters.
        view->setSceneKitAppearance(appearance);
        appearance->applyToShelfView(view);
        scene = TWSceneKitBookshelfScene::initWithSceneView(view, fixture.woodPackage, appearance);
        // Fixed clipping distances keep the camera's range the same for the tests, whatever the
        // appearance has set.
        view->bookshelfPointOfView()->camera()->setZNear(3);
        view->bookshelfPointOfView()->camera()->setZFar(1200);
        // The empty old size stands for a view that had no frame before, so this first pass sets
        // up the camera and geometry from nothing.
        view->adjustCameraAndCreateOnscreenBookshelfGeometryWithOldFrameSize(QSizeF(0, 0));
    }

    // The zoom and scrolling tests write these keys. GoogleTest calls this even after a failed
    // assertion, so the values do not leak into later tests.
    void TearDown() override
    {
        foundation::UserDefaults::standard().removeObjectForKey(TWSceneKitBookshelfView::LastNormalizedZoomDefaultsKey);
        foundation::UserDefaults::standard().removeObjectForKey(
            TWSceneKitBookshelfView::TrackpadScrollingSpeedDefaultsKey);
    }

    // Puts `count` items of `width` inches on the shelves and lays them out as the view's layout pass does.
    void shelve(int count, double width = 1.0)
    {
        TWSceneKitBookshelfScene::MediumNodeList nodes;
        for (int index = 0; index < count; ++index)
            nodes.push_back(fixture.item(width, 8.0));
        // Replaces the whole list, so calling shelve() again within a test starts from new nodes
        // and earlier node references no longer belong to the shelf.
        scene->setMediumNodes(nodes);
        // Delivers a layout request already queued for the view at once, without running the event
        // loop and without touching other kinds of event.
        QCoreApplication::sendPostedEvents(view, QEvent::LayoutRequest);
        // Covers the case where no queued request did the layout. Without it the heights and
        // layout rectangles read next could still be those of the old items.
        if (scene->needsRedoHorizontalGeometryAndLayoutBooks())
            scene->redoHorizontalGeometryAndLayoutBooks();
    }

    // In scene inches, and asked afresh on each call because it depends on the camera and not just
    // on the window.
    double visible() const { return scene->visibleHeightOfBookshelfInSceneView(); }
    appkit::ClipView *clip() const { return scrollView->contentView(); }

    // The event goes straight to the view and is handled before this returns, so the window needs
    // no keyboard focus and the result can be checked on the next line.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
    {
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QCoreApplication::sendEvent(view, &event);
    }

    // Members are destroyed in reverse order: the scene and the appearance release their
    // references first, then the window goes, and the fixture goes last.
    SceneFixture fixture;
    NextResponder parent;
    TWOffsetInsteadOfBoundsScrollView *scrollView = nullptr;
    TWSceneKitBookshelfView *view = nullptr;
    std::shared_ptr<TWSceneKitLightingAndAppearanceParameters> appearance;
    std::shared_ptr<TWSceneKitBookshelfScene> scene;
};

// The camera's height is the middle of what is seen, so it stops half a view short of each end.
// With a bookcase of 100 inches and 20 visible, it ranges from -10 at the top to -90 at the
// bottom.
TEST_F(BookshelfView, EitherEndOfATallBookcaseMeetsThatEdgeOfTheView)
{
    shelve(400);
    const double total = scene->height();
    ASSERT_GT(total, visible()) << "the bookcase must be taller than the view for this test";

    view->scrollToBeginningOfDocument(nullptr);
    EXPECT_NEAR(view->pointOfViewY() + visible() / 2, 0.0, 1e-6) << "top of the bookcase at the top edge";
    EXPECT_NEAR(clip()->boundsOrigin().y(), 0.0, 1e-6);

    view->scrollToEndOfDocument(nullptr);
    EXPECT_NEAR(view->pointOfViewY() - visible() / 2, -total, 1e-6) << "bottom of the bookcase at the bottom edge";
    // One inch of camera travel is (view height ÷ visible inches) points of scrolling.
    EXPECT_NEAR(clip()->boundsOrigin().y(), view->height() / visible() * (total - visible()), 1.0);
    EXPECT_NEAR(view->dummyDocumentHeight(), view->height() / visible() * total, 1.0);
}

// When everything fits there is nothing to scroll, so the camera rests at half the height: a
// 12-inch bookcase gives -6. NaN is among the requests because comparisons with it are false, so a
// plain clamp could let it through to the camera.
TEST_F(BookshelfView, ALowBookcaseStaysCentredForAnyRequest)
{
    shelve(3);
    const double total = scene->height();
    ASSERT_LT(total, visible());
    for (const double request : {infinity, -infinity, 0.0, -total, std::nan("")}) {
        view->setConstrainedPointOfViewY(request);
        EXPECT_DOUBLE_EQ(view->pointOfViewY(), -total / 2) << request;
    }
}

TEST_F(BookshelfView, ScrollingMovesTheCameraAndOverscrollFollowsTheTrackpadSpeed)
{
    shelve(400);
    const double total = scene->height();
    const double shown = visible();
    // The document counts as at least as tall as the clip view, which keeps the divisions below
    // from using a height smaller than the visible area.
    const double document = std::max(clip()->documentViewFrame().height(), double(clip()->height()));

    // Halfway through the document: halfway between the top and the bottom positions.
    clip()->setBoundsOrigin(QPointF(0, (document - clip()->height()) / 2));
    // Moving the bounds origin alone is not what the test relies on; this call reports the new
    // position to the scroll view, which passes it to the view and its camera.
    scrollView->reflectScrolledClipView(clip());
    // With 100 inches in total and 20 shown this is -10 - 40 = -50, the middle of the bookcase.
    EXPECT_NEAR(view->pointOfViewY(), -shown / 2 - (total - shown) / 2, 1e-3);

    // 60 points of rubber band above the top with the speed at 0.85 (factor 2): the camera rises above the top.
    foundation::UserDefaults::standard().setObjectForKey(0.85,
                                                         TWSceneKitBookshelfView::TrackpadScrollingSpeedDefaultsKey);
    clip()->setBoundsOrigin(QPointF(0, -60));
    scrollView->reflectScrolledClipView(clip());
    // The negative proportion is kept, not clamped to 0. In a document of 3000 points, 60 points
    // at factor 2 give -120 / 3000 = -0.04.
    EXPECT_NEAR(view->proportionScrolledThroughDocument(), -60 * 2.0 / document, 1e-9);
    // Overscroll is scaled by the full height, not by the height less the visible part. At -0.04 a
    // 100-inch bookcase lifts the camera 4 inches above its top position.
    EXPECT_NEAR(view->pointOfViewY(), -shown / 2 - total * (-60 * 2.0 / document), 1e-3);
    EXPECT_GT(view->pointOfViewY(), -shown / 2);

    // A change under a hundredth of a point is no scroll at all.
    const double before = view->pointOfViewY();
    // The offset differs from the last one by 0.005 points, under the threshold, so the camera
    // height must stay exactly equal and not merely near.
    view->setScrollOffset(QPointF(0, -60.005));
    EXPECT_DOUBLE_EQ(view->pointOfViewY(), before);
}

TEST_F(BookshelfView, ZoomIsClampedRememberedAndSetsTheCameraDistance)
{
    struct Case {
        std::optional<double> stored;
        double expected;
    };
    // With nothing stored the zoom is 0.8; stored values are pulled into 0 to 1, so 1.5 reads as 1
    // and -2 as 0. The -99 below only labels the case without a value in a failure message.
    for (const Case &c : {Case{std::nullopt, 0.8}, Case{1.5, 1.0}, Case{-2.0, 0.0}, Case{0.25, 0.25}}) {
        if (c.stored)
            foundation::UserDefaults::standard().setObjectForKey(
                *c.stored, TWSceneKitBookshelfView::LastNormalizedZoomDefaultsKey);
        else
            foundation::UserDefaults::standard().removeObjectForKey(
                TWSceneKitBookshelfView::LastNormalizedZoomDefaultsKey);
        EXPECT_DOUBLE_EQ(TWSceneKitBookshelfView::defaultNormalizedZoom(), c.expected) << c.stored.value_or(-99);
    }

    // Distance is multiplier × (1 - zoom) + minimum. Full zoom leaves just the minimum of 30, and
    // 0.25 gives 50 × 0.75 + 30 = 67.5.
    view->setZDistanceMinimum(30);
    view->setZDistanceMultiplier(50);
    view->setNormalizedZoom(7);
    EXPECT_DOUBLE_EQ(view->normalizedZoom(), 1.0);
    EXPECT_DOUBLE_EQ(view->pointOfViewZ(), 30.0);
    view->setNormalizedZoom(0.25);
    EXPECT_DOUBLE_EQ(view->pointOfViewZ(), 50 * 0.75 + 30);
    // Setting the zoom also stored it, so the next view would open with 0.25.
    EXPECT_DOUBLE_EQ(TWSceneKitBookshelfView::defaultNormalizedZoom(), 0.25);
}

TEST_F(BookshelfView, ProjectionAndUnprojectionInTheItemPlaneAgree)
{
    shelve(40);
    view->scrollToBeginningOfDocument(nullptr);
    // A point on the screen matches a whole line of sight in the scene. Fixing the depth at the
    // items' front plane makes the way back unique, so both directions must use this same plane.
    const double z = scene->mediumFrontPlaneZ();
    const auto *root = scene->rootNode().get();

    // The view's centre looks straight at the camera's height on the centre line.
    const QPointF centre = view->convertViewPointToScenePointInMediumPlane(QPointF(view->width(), view->height()) / 2);
    EXPECT_NEAR(centre.x(), 0.0, 1e-3);
    EXPECT_NEAR(centre.y(), view->pointOfViewY(), 1e-3);

    // Points on both sides of the centre line catch a swapped sign. The tolerance allows for scene
    // points being held as floats.
    for (const QPointF &point : {QPointF(-10, -3), QPointF(12.5, -20), QPointF(0, -1)}) {
        const QPointF onScreen = view->convertScenePoint(QVector3D(float(point.x()), float(point.y()), float(z)), root);
        const QPointF back = view->convertViewPointToScenePointInMediumPlane(onScreen);
        EXPECT_NEAR(back.x(), point.x(), 1e-3);
        EXPECT_NEAR(back.y(), point.y(), 1e-3);
    }
    // Higher in the scene is higher in the view (smaller y).
    const QPointF upper = view->convertScenePoint(QVector3D(0, -1, float(z)), root);
    const QPointF lower = view->convertScenePoint(QVector3D(0, -5, float(z)), root);
    EXPECT_LT(upper.y(), lower.y());

    const QRectF rect = view->convertSceneRectFromMediumPlane(QRectF(-2, -6, 4, 3));
    EXPECT_GT(rect.width(), 0);
    // The y axis flips between scene and view, so the corners have to be reordered. A positive
    // width together with a ratio of +4/3 shows that the height came out positive too.
    EXPECT_NEAR(rect.width() / rect.height(), 4.0 / 3.0, 1e-3);
}

TEST_F(BookshelfView, ArrowsMoveThroughTheSceneAndOtherKeysReachTheShelf)
{
    RecordingDelegate delegate;
    view->setBookshelfViewDelegate(&delegate);
    shelve(10);
    // Gives the arrows a known start: right moves from 2 to 3, and Shift then extends the
    // selection to 4 while keeping 3.
    scene->selectMediaAtIndexes({2}, false);

    press(Qt::Key_Right);
    EXPECT_EQ(scene->selectionIndexes(), QList<int>{3});
    press(Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(scene->selectionIndexes(), (QList<int>{3, 4}));
    EXPECT_TRUE(delegate.keys.isEmpty()) << "arrows never reach the shelf";

    press(Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    press(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_EQ(delegate.keys, (QList<int>{Qt::Key_A, Qt::Key_Return}));

    // The Control modifier decides the route here: plain A was handed to the delegate above, while
    // Control+A selects all ten items.
    press(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(scene->selectionIndexes().size(), 10) << "select all";
}

TEST_F(BookshelfView, KeysStandForTheirCommands)
{
    struct Case {
        int key;
        Qt::KeyboardModifiers modifiers;
        QByteArray selector;
    };
    // Shift adds "AndModifySelection" to a move, and Control turns a sideways step into a jump to
    // the end of the line. The empty selector in the last row marks a key without a command.
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, "moveLeft:"},
        {Qt::Key_Left, Qt::ShiftModifier, "moveLeftAndModifySelection:"},
        {Qt::Key_Right, Qt::ControlModifier, "moveToRightEndOfLine:"},
        {Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier, "moveToLeftEndOfLineAndModifySelection:"},
        {Qt::Key_Up, Qt::NoModifier, "moveUp:"},
        {Qt::Key_Down, Qt::ShiftModifier, "moveDownAndModifySelection:"},
        {Qt::Key_Home, Qt::NoModifier, "scrollToBeginningOfDocument:"},
        {Qt::Key_End, Qt::NoModifier, "scrollToEndOfDocument:"},
        {Qt::Key_PageUp, Qt::NoModifier, "scrollPageUp:"},
        {Qt::Key_PageDown, Qt::NoModifier, "scrollPageDown:"},
        {Qt::Key_Return, Qt::NoModifier, "insertNewline:"},
        {Qt::Key_Escape, Qt::NoModifier, "cancelOperation:"},
        {Qt::Key_Z, Qt::NoModifier, ""},
    };
    for (const Case &c : cases) {
        // The lookup is static and depends on the event alone, so the event is never sent and no
        // selection or scroll position plays a part.
        const QKeyEvent event(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(TWSceneKitBookshelfView::commandSelectorForKeyEvent(&event), c.selector) << c.key;
    }
}

TEST_F(BookshelfView, HomeAndEndScrollTheBookcase)
{
    shelve(400);
    // End comes first so that Home has a distance to travel; from the top, a Home key that did
    // nothing would pass.
    press(Qt::Key_End);
    EXPECT_NEAR(view->pointOfViewY() - visible() / 2, -scene->height(), 1e-6);
    press(Qt::Key_Home);
    EXPECT_NEAR(view->pointOfViewY() + visible() / 2, 0.0, 1e-6);
}

TEST_F(BookshelfView, SpaceShowsTheDetailsOfTheSelectionOrPassesTheRequestOn)
{
    shelve(5);
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(parent.quickLooks, 1) << "with nothing selected the next responder is asked";
    scene->selectMediaAtIndexes({1}, false);
    // The count staying at 1 shows that the window was not asked again once an item was selected.
    press(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    EXPECT_EQ(parent.quickLooks, 1) << "a selection is shown by the view's own request";
    EXPECT_EQ(view->clickedMediumNode(), nullptr) << "the item is clicked only while the request is sent";
}

TEST_F(BookshelfView, TheAccessibleDescriptionNamesTheSelection)
{
    shelve(5);
    scene->mediumNodes()[0]->abstractMedium()->setValueForKey(QStringLiteral("Dune"), QStringLiteral("title"));
    scene->selectMediaAtIndexes({0}, false);
    EXPECT_TRUE(view->accessibleDescription().startsWith(QLatin1String("Dune")))
        << view->accessibleDescription().toStdString();
    // Several items are described by their number and not by one title, so only the digit is
    // looked for and the wording around it may change.
    scene->selectMediaAtIndexes({0, 1, 2}, false);
    EXPECT_TRUE(view->accessibleDescription().contains(QLatin1String("3")))
        << view->accessibleDescription().toStdString();
}

TEST_F(BookshelfView, ItemsLeanTowardsThePointerWithinTheirLimits)
{
    struct Case {
        bool planks;
        double itemWidth;
        double limit;
    };
    // The sideways limit depends on the finish: a quarter turn of π/4 with planks, 0.025 radians
    // without, for narrow and wide items alike. The up-and-down limit is 0.1 with planks and 0.025
    // without.
    for (const Case &c : {Case{true, 1.5, std::numbers::pi / 4}, Case{false, 1.5, 0.025}, Case{false, 6.0, 0.025}}) {
        SceneFixture finish(bookshelf_scene_test_support::finishSettings(c.planks));
        // The finish is changed before the items are shelved, so the layout used to place the
        // pointer already belongs to it.
        scene->setWoodTexturePackage(finish.woodPackage);
        shelve(20, c.itemWidth);
        view->scrollToBeginningOfDocument(nullptr);
        const auto &node = scene->mediumNodes()[0];
        const QRectF layout = scene->layoutRectOfMediumNode(node.get());
        // bottom() is the larger y, which in the scene's upward axis is the item's top edge. The
        // 0.01-inch inset keeps the point inside the item despite rounding, so the hit test finds
        // this node.
        ASSERT_FALSE(layout.isEmpty());
        // At the item's right and top edges.
        const QPointF corner = view->convertScenePoint(
            QVector3D(float(layout.right() - 0.01), float(layout.bottom() - 0.01), float(scene->mediumFrontPlaneZ())),
            scene->rootNode().get());
        view->updateMouseoverMediumNodeWithLocationInView(corner);
        ASSERT_EQ(view->mouseoverMediumNode(), node) << c.planks << " " << c.itemWidth;
        EXPECT_GT(node->horizontalRotationForLookingAtCursor(), 0.0);
        EXPECT_LE(node->horizontalRotationForLookingAtCursor(), c.limit + 1e-9);
        EXPECT_LE(std::abs(node->verticalRotationForLookingAtCursor()), c.planks ? 0.1 + 1e-9 : c.limit + 1e-9);

        // Leaving the view must clear the hovered item and its rotation, which also leaves nothing
        // hovered when the next case replaces the items.
        view->updateMouseoverMediumNodeWithLocationInView(QPointF(-10, -10));
        EXPECT_EQ(view->mouseoverMediumNode(), nullptr) << "outside the view the item straightens";
        EXPECT_DOUBLE_EQ(node->horizontalRotationForLookingAtCursor(), 0.0);
    }
}

TEST_F(BookshelfView, ASecondSceneTakesTheSameLights)
{
    const std::shared_ptr<scenegraph::Node> lights = view->lightsNode();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->parent(), scene->rootNode().get());
    EXPECT_NE(lights->childNodeWithName(QStringLiteral("omniLightNode")), nullptr);
    EXPECT_NE(lights->childNodeWithName(QStringLiteral("ambientLightNode")), nullptr);

    SceneFixture other;
    // Making a scene with a view also installs it there. The light node is moved and not copied:
    // the view keeps the same node, its parent becomes the new root, and the old scene loses it.
    const auto second = TWSceneKitBookshelfScene::initWithSceneView(view, other.woodPackage, appearance);
    EXPECT_EQ(view->bookshelfScene(), second);
    EXPECT_EQ(view->lightsNode(), lights);
    EXPECT_EQ(lights->parent(), second->rootNode().get());
    EXPECT_TRUE(scene->rootNode()->childNodeWithName(QStringLiteral("lightsNode")) == nullptr);
}

TEST_F(BookshelfView, TheLightGoesToTheSelection)
{
    shelve(40);
    view->scrollToBeginningOfDocument(nullptr);
    // Ends pending scene changes so that the light's resting place is read and not a value still
    // waiting to be applied.
    scenegraph::Transaction::flush();
    // The fourth column of a world transform holds the translation, so this is the light's
    // position in the scene.
    const QVector3D unselected = view->omniLightNode()->worldTransform().column(3).toVector3D();
    scene->selectMediaAtIndexes({5}, false);
    scenegraph::Transaction::flush();
    const QRectF layout = scene->layoutRectOfMediumNode(scene->mediumNodes()[5].get());
    const QVector3D selected = view->omniLightNode()->worldTransform().column(3).toVector3D();
    EXPECT_NEAR(selected.x(), layout.center().x(), 1e-3);
    // Guards against a false pass: had the light already stood over item 5, the check on its x
    // position would prove nothing.
    EXPECT_NE(selected.x(), unselected.x());
    EXPECT_NEAR(selected.z(), unselected.z(), 1e-3) << "only across the item plane";
}

#include "TWSceneKitBookshelfViewTest.moc"
