/*
 * Moves the camera along a bookcase of fourteen shelves and checks what the scene attaches,
 * detaches and reuses for the part in view. Most tests go through lookAt, which sets the camera
 * and then has the scene bring its geometry up to date, and afterwards read the visible shelf
 * proxies and node parents. Update notifications are counted to tell a real update from one that
 * was skipped. The last test replaces the animation clock and the import query, which are shared
 * beyond the fixture, and resets both.
 */
#include "AnimationClock.h"
#include "BookshelfSceneTestSupport.h"
#include "FloorGeometry.h"
#include "NotificationCenter.h"
#include "TWAnimatedVisibleRowRangeTableView.h"
#include "TWSceneKitShadowProgram.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"
#include "TWSceneKitShelfNode.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

using namespace bookshelf_scene_test_support;

namespace {

// 42 items of 5 in, three to a shelf of inner width 20: fourteen shelves of 9 in plus a 0.75 in plank.
class TWSceneKitBookshelfSceneVisibleShelvesTest : public ::testing::Test, protected SceneFixture {
protected:
    void SetUp() override
    {
        nodes = items(std::vector<double>(42, 5.0));
        layOut(nodes, 20.0);
        ASSERT_EQ(scene->shelfFullOfBooksProxies().size(), 14u);
        // Registered for this scene only, so updates of other scenes are not counted. The block
        // captures the fixture, so TearDown has to remove it.
        notificationToken = foundation::NotificationCenter::defaultCenter().addObserver(
            TWSceneKitBookshelfScene::DidUpdateNotification, scene.get(),
            [this](const foundation::Notification &) { ++updates; });
    }
    void TearDown() override { foundation::NotificationCenter::defaultCenter().removeObserver(notificationToken); }

    void lookAt(double y)
    {
        view.setCamera(y, 60);
        scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    }
    std::vector<unsigned> visibleShelfNumbers() const
    {
        std::vector<unsigned> numbers;
        for (const auto &shelf : scene->visibleShelfFullOfBooksProxies())
            numbers.push_back(shelf->shelfNumberFromTop());
        return numbers;
    }
    // A node can exist without being shown, so having a parent is what counts as being in the
    // scene.
    bool attached(const std::shared_ptr<scenegraph::Node> &node) const { return node && node->parent(); }

    TWSceneKitBookshelfScene::MediumNodeList nodes;
    foundation::NotificationCenter::Token notificationToken = 0;
    int updates = 0;
};

} // namespace

TEST_F(TWSceneKitBookshelfSceneVisibleShelvesTest, OnlyShelvesInViewHoldShelfNodesAndItems)
{
    lookAt(-40);
    const std::vector<unsigned> visible = visibleShelfNumbers();
    ASSERT_FALSE(visible.empty());
    // Shelves must be out of view both above and below, or the loop would not cover either side.
    EXPECT_GT(visible.front(), 0u);
    EXPECT_LT(visible.back(), 13u);
    EXPECT_EQ(updates, 1);
    for (const auto &shelf : scene->shelfFullOfBooksProxies()) {
        const bool inView = std::find(visible.begin(), visible.end(), shelf->shelfNumberFromTop()) != visible.end();
        // A shelf out of view gives up its shelf node, which is what makes the node available to
        // another shelf.
        EXPECT_EQ(bool(shelf->shelfNode()), inView) << shelf->shelfNumberFromTop();
        for (const auto &node : shelf->mediumNodes()) {
            EXPECT_EQ(attached(node), inView);
            if (inView) {
                // Items hang below the shelf node's container, so their x is relative to the shelf
                // and not to the scene.
                EXPECT_EQ(node->parent(), shelf->shelfNode()->mediumContainerNode().get());
                EXPECT_DOUBLE_EQ(node->positionX(), node->layoutPositionX());
                EXPECT_TRUE(node->mediumGeometryChildNode());
            }
        }
    }
    // The shelf node's position is the plank's top front edge.
    const auto &first = scene->visibleShelfFullOfBooksProxies().front();
    EXPECT_FLOAT_EQ(first->shelfNode()->position().y(), float(first->yOffsetOfTopOfPlank()));
    EXPECT_EQ(first->shelfNode()->shelfPlank(), scene->shelfPlank());
    EXPECT_EQ(first->shelfNode()->renderingOrder(), -20);
}

TEST_F(TWSceneKitBookshelfSceneVisibleShelvesTest, ShelfNodesArePooledSoScrollingBackBuildsNone)
{
    lookAt(0);
    // Steps of 5 in are shorter than a shelf's 9.75, so no shelf is jumped over on the way down.
    for (double y = 0; y >= -scene->height(); y -= 5)
        lookAt(y);
    const unsigned built = scene->numberOfShelfNodesCreated();
    EXPECT_GT(built, 0u);
    EXPECT_LT(built, 14u) << "nodes of shelves that left the view were reused";
    for (double y = -scene->height(); y <= 0; y += 5)
        lookAt(y);
    // The way back passes the same shelves, so the pool already holds as many nodes as are ever
    // needed at once.
    EXPECT_EQ(scene->numberOfShelfNodesCreated(), built);
    // Each node built is either in use or in the pool; a smaller sum would mean that nodes get
    // lost.
    EXPECT_EQ(scene->unusedShelfNodes().size() + scene->visibleShelfFullOfBooksProxies().size(), std::size_t(built));
}

TEST_F(TWSceneKitBookshelfSceneVisibleShelvesTest, ANarrowFieldOfViewChangesNothing)
{
    lookAt(-40);
    const std::vector<unsigned> before = visibleShelfNumbers();
    // The camera also moves to the top below, so a normal update would list other shelves. With
    // this narrow angle the scene leaves the old ones in place and sends no notification.
    view.bookshelfPointOfView()->camera()->setYFov(0.5);
    view.setCamera(0, 60);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    EXPECT_EQ(visibleShelfNumbers(), before);
    EXPECT_EQ(updates, 1);
}

TEST_F(TWSceneKitBookshelfSceneVisibleShelvesTest, SurroundingsComeAndGoWithTheView)
{
    lookAt(0);
    ASSERT_TRUE(scene->paintedWallNode());
    EXPECT_TRUE(attached(scene->paintedWallNode()));
    EXPECT_TRUE(attached(scene->crownTextNode()));
    EXPECT_FALSE(attached(scene->floorNode()));
    EXPECT_EQ(visibleShelfNumbers().front(), 0u);

    lookAt(-60);
    EXPECT_FALSE(attached(scene->paintedWallNode()));
    EXPECT_FALSE(attached(scene->crownTextNode()));

    lookAt(-scene->height());
    // Checked for existence first, since its geometry is read below and the floor was not in view
    // until now.
    ASSERT_TRUE(scene->floorNode());
    EXPECT_TRUE(attached(scene->floorNode()));
    EXPECT_TRUE(attached(scene->dirtNode()));
    EXPECT_EQ(visibleShelfNumbers().back(), 13u);
    const auto floor = std::dynamic_pointer_cast<scenegraph::FloorGeometry>(scene->floorNode()->geometry());
    EXPECT_FLOAT_EQ(floor->reflectivity(), 0.25f);
    EXPECT_TRUE(scene->duplicateFloorAmbientOcclusionNode()->isHidden());

    foundation::UserDefaults::standard().setBoolForKey(true,
                                                       TWSceneKitBookshelfScene::DisableReflectiveFloorDefaultsKey);
    // The setting is read during an update, so the same view has to be brought up to date again
    // before the floor changes.
    lookAt(-scene->height());
    EXPECT_FLOAT_EQ(floor->reflectivity(), 0.0f);
    // The defaults are shared by the process, and a value left behind would change the floor in
    // other tests.
    foundation::UserDefaults::standard().removeObjectForKey(
        TWSceneKitBookshelfScene::DisableReflectiveFloorDefaultsKey);

    lookAt(0);
    EXPECT_TRUE(attached(scene->paintedWallNode()));
    EXPECT_TRUE(attached(scene->crownTextNode()));
    EXPECT_FALSE(attached(scene->floorNode()));
    EXPECT_FALSE(attached(scene->dirtNode()));
}

TEST_F(TWSceneKitBookshelfSceneVisibleShelvesTest, ShelfNodesAreSetUpForTheirShelf)
{
    lookAt(-30);
    const auto &shelf = scene->visibleShelfFullOfBooksProxies().front();
    const auto shelfNode = shelf->shelfNode();
    const double back = scene->backOfBookshelfZ();
    const double y = shelf->yOffsetOfTopOfPlank();
    // The plane is stored as a normal and an offset: z - back is zero for points on the back. The
    // plank's plane below works the same way with y.
    EXPECT_EQ(shelfNode->booksOntoBackShadowProgram()->projectionPlane(), QVector4D(0, 0, 1, float(-back)));
    EXPECT_EQ(shelfNode->booksOntoPlankShadowProgram()->projectionPlane(), QVector4D(0, 1, 0, float(-y)));
    EXPECT_FLOAT_EQ(shelfNode->booksOntoBackShadowProgram()->projectedShadowDrawMin().y(), float(y));
    // The shadow may reach from the plank's top up by one whole shelf, 9 in of space plus 0.75 in
    // of plank.
    EXPECT_FLOAT_EQ(shelfNode->booksOntoBackShadowProgram()->projectedShadowDrawMax().y(), float(y + 9.75));
    // The plank is 1 in longer than the inner width on each side: (20 + 2) / 2 gives 11.
    const float halfLength = float((scene->shelfInnerLayoutWidth() + 2.0) / 2.0);
    EXPECT_FLOAT_EQ(shelfNode->plankOntoLeftShelfSideShadowProgram()->projectionPlane().w(), halfLength);
    EXPECT_FLOAT_EQ(shelfNode->booksOntoPlankShadowProgram()->projectedShadowDrawMax().x(), halfLength);
    for (const auto &shading :
         {shelfNode->shelfPlankTopAmbientOcclusionNode(), shelfNode->shelfBackAmbientOcclusionNode()})
        EXPECT_EQ(shading->parent(), shelfNode.get());
    // The items stand in the item front plane at the left end of the inner width.
    const QVector3D origin = shelfNode->mediumContainerNode()->convertPositionToNode(QVector3D(), nullptr);
    // Converting to a null node gives scene coordinates. The shelf is centred on x 0, so an inner
    // width of 20 begins at -10.
    EXPECT_NEAR(origin.x(), -scene->shelfInnerLayoutWidth() / 2.0, 1e-4);
    EXPECT_NEAR(origin.y(), y, 1e-4);
    EXPECT_NEAR(origin.z(), scene->mediumFrontPlaneZ(), 1e-4);
    // The shading under the crown comes from the first shelf in view.
    ASSERT_TRUE(scene->shelfCeilingAmbientOcclusionNode());
    EXPECT_EQ(scene->shelfCeilingAmbientOcclusionNode()->parent(), scene->ceilingPlaneNode().get());
}

TEST_F(TWSceneKitBookshelfSceneVisibleShelvesTest, ItemsSlideOnlyWhenNothingHoldsAnimationBack)
{
    lookAt(-20);
    double now = 0.0;
    // Time stands still until the test moves it on, so a slide stays at its start and can be told
    // from a finished one.
    scenegraph::AnimationClock::shared().setTimeSource([&now] { return now; });
    const auto movedFromShown = [&] {
        // A narrower bookcase moves items to later shelves; the camera follows the item of interest.
        scene->setWidth(scene->width() == 22.5 ? 16.5 : 22.5);
        view.layout();
        for (const auto &shelf : scene->visibleShelfFullOfBooksProxies())
            for (const auto &node : shelf->mediumNodes())
                if (std::abs(node->presentationPositionX() - node->layoutPositionX()) > 1e-3)
                    return true;
        return false;
    };

    view.inhibitsAnimation = true;
    EXPECT_FALSE(movedFromShown()) << "animation inhibited by the view";
    view.inhibitsAnimation = false;

    scene->lockShelfInnerLayoutWidth();
    EXPECT_FALSE(movedFromShown()) << "width locked";
    scene->unlockShelfInnerLayoutWidth();
    // The width change held back by the lock is laid out here, so that it does not leak into the
    // next case.
    view.layout();

    TWAnimatedVisibleRowRangeTableView::setImportRunningQuery([] { return true; });
    EXPECT_FALSE(movedFromShown()) << "import running";
    TWAnimatedVisibleRowRangeTableView::setImportRunningQuery({});

    EXPECT_TRUE(movedFromShown());
    // Far past the end of the slides, so the shown positions must have reached the layout and the
    // items be fully opaque.
    now = 10.0;
    for (const auto &shelf : scene->visibleShelfFullOfBooksProxies())
        for (const auto &node : shelf->mediumNodes()) {
            EXPECT_NEAR(node->presentationPositionX(), node->layoutPositionX(), 1e-3);
            EXPECT_FLOAT_EQ(node->presentationOpacity(), 1.0f);
        }
    // The time source refers to a local variable and must be gone before the test returns. The
    // checks above do not abort the test, so this line is reached even if one of them fails.
    scenegraph::AnimationClock::shared().setTimeSource({});
}
