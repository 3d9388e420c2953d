/*
 * Checks how the scene spreads items over shelves and when it does so again. layOut gives the
 * scene a list of nodes and an inner width; the results are then read from the shelf proxies and
 * from the positions stored in the nodes. A new list, a new width or an edited size only marks the
 * layout as due, and redoHorizontalGeometryAndLayoutBooks carries it out and clears the mark. The
 * later tests cover this marking, the width lock that holds items on their shelves, and edits of
 * the items' managed objects.
 */
#include "BookshelfSceneTestSupport.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"

#include <gtest/gtest.h>

using namespace bookshelf_scene_test_support;

namespace {

// Crown 2.5, shelves at least 9 clear with 1 headroom snapped to 2, planks 0.75, bottom frame 3.5, at least 2.5
// (so 3) shelves.
constexpr double crown = 2.5, plank = 0.75, bottomFrame = 3.5;

// The helpers turn the shelves into plain vectors, so one comparison covers the number of shelves
// as well as the value and order of each.
class TWSceneKitBookshelfSceneLayoutTest : public ::testing::Test, protected SceneFixture {
protected:
    // Asks the scene anew on each call, so the helpers see the shelves of the latest layout.
    const TWSceneKitBookshelfScene::ShelfProxyList &shelves() const { return scene->shelfFullOfBooksProxies(); }
    std::vector<double> heightsWithoutPlank() const
    {
        std::vector<double> heights;
        for (const auto &shelf : shelves())
            heights.push_back(shelf->heightWithoutPlank());
        return heights;
    }
    std::vector<std::size_t> itemsPerShelf() const
    {
        std::vector<std::size_t> counts;
        for (const auto &shelf : shelves())
            counts.push_back(shelf->mediumNodes().size());
        return counts;
    }
};

} // namespace

TEST_F(TWSceneKitBookshelfSceneLayoutTest, NoItemsGiveTheMinimumNumberOfEmptyShelvesRoundedUp)
{
    layOut({}, 20.0);
    ASSERT_EQ(shelves().size(), 3u);
    // Y falls from 0 at the top of the crown, so the first shelf begins at −2.5 and each one
    // starts where the one above ended.
    double top = -crown;
    for (unsigned i = 0; i < 3; ++i) {
        const auto &shelf = shelves()[i];
        EXPECT_EQ(shelf->shelfNumberFromTop(), i);
        EXPECT_TRUE(shelf->mediumNodes().empty());
        EXPECT_DOUBLE_EQ(shelf->heightWithoutPlank(), 9.0);
        EXPECT_DOUBLE_EQ(shelf->plankHeight(), plank);
        EXPECT_DOUBLE_EQ(shelf->topOfEntireShelf(), top) << "shelves are contiguous";
        top = shelf->bottomOfEntireShelf();
    }
    // With three shelves of 9.75 inches this is 2.5 + 29.25 + 3.5 = 35.25.
    EXPECT_DOUBLE_EQ(scene->height(), crown + 3 * (9.0 + plank) + bottomFrame);
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, ItemsFillShelvesThenSpreadUpToThreeInchGapsAndCentre)
{
    struct Case {
        const char *what;
        std::vector<double> widths;
        std::vector<std::size_t> itemsPerShelf;
        std::vector<double> centres;
    };
    // Centres count from the left end of the inner width, 0 to 20. First case: 8 + 1.5 + 10 = 19.5
    // fits, and another 1.5 + 1 would make 21. Gaps grow to 3 at most and the rest goes to the
    // margins: three items of 4 leave 8 spare, two gaps take 6 and each margin gets 1, so the
    // centres are 3, 10 and 17.
    const Case cases[] = {
        {"two fit with a 1.5 in gap, the third would not", {8, 10, 1}, {2, 1, 0}, {4.0, 15.0, 10.0}},
        {"spare width 10 on two items: gap 3, margins 3.5", {4, 6}, {2, 0, 0}, {5.5, 13.5}},
        {"spare width 1.5 on two items fills the width exactly", {9, 9.5}, {2, 0, 0}, {4.5, 15.25}},
        {"an item wider than the shelf stands alone, centred", {25, 2}, {1, 1, 0}, {10.0, 10.0}},
        {"three items share the spare width equally", {4, 4, 4}, {3, 0, 0}, {2.0 + 1.0, 10.0, 17.0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto nodes = items(c.widths);
        layOut(nodes, 20.0);
        EXPECT_EQ(itemsPerShelf(), c.itemsPerShelf);
        for (std::size_t i = 0; i < nodes.size(); ++i)
            EXPECT_NEAR(nodes[i]->layoutPositionX(), c.centres[i], 1e-9) << "item " << i;
        // Every item knows its shelf, and the shelves' items are consecutive slices of the list.
        std::size_t next = 0;
        // The index runs on across the shelves and is not reset, so an item out of order or placed
        // twice fails here.
        for (const auto &shelf : shelves())
            for (const auto &node : shelf->mediumNodes()) {
                EXPECT_EQ(node, nodes[next++]);
                EXPECT_EQ(node->shelfNumberFromTop(), shelf->shelfNumberFromTop());
            }
        // Without this check, items missing from the end of the list would go unnoticed.
        EXPECT_EQ(next, nodes.size());
    }
    // The wide item's left edge lies left of the inner area.
    const auto wide = items({25});
    layOut(wide, 20.0);
    // Layout rectangles have x = 0 in the middle of the shelf. The item of 25 is centred there, so
    // its left edge is at −12.5, which is 2.5 beyond the inner edge at −10.
    EXPECT_DOUBLE_EQ(scene->layoutRectOfMediumNode(wide[0].get()).left(), -scene->shelfInnerLayoutWidth() / 2.0 - 2.5);
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, ShelfHeightsSnapUpwardsAndPaddingShelvesRepeatTheLastFilledOne)
{
    struct Case {
        double itemHeight;
        double shelfHeight;
    };
    // The item's height plus 1 of headroom is rounded up in steps of 2 from 9. An item of 8 needs
    // exactly 9, but 8.01 needs 9.01 and gets 11; 12.5 needs 13.5 and gets 15.
    const Case cases[] = {{8.0, 9.0}, {8.01, 11.0}, {10.0, 11.0}, {12.0, 13.0}, {12.5, 15.0}};
    for (const Case &c : cases) {
        layOut(items({5}, c.itemHeight), 20.0);
        // The single item fills only the top shelf; the two padding shelves copy its height, hence
        // three equal values.
        EXPECT_EQ(heightsWithoutPlank(), std::vector<double>(3, c.shelfHeight)) << c.itemHeight;
    }
    // A tall shelf after a short one: the padding repeats the tall one.
    const auto nodes = TWSceneKitBookshelfScene::MediumNodeList{item(15, 5), item(15, 12.5)};
    // Two items of 15 cannot share a width of 20, so each gets a shelf of its own.
    layOut(nodes, 20.0);
    EXPECT_EQ(heightsWithoutPlank(), (std::vector<double>{9.0, 15.0, 15.0}));
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, ClosestShelfClampsAboveAndBelowAndIsNotFoundWithoutShelves)
{
    // Before the first layout there are no shelves to clamp to.
    EXPECT_EQ(scene->_closestShelfIndexToYPosition(-5.0), TWSceneKitBookshelfScene::NotFound);
    layOut({}, 20.0);
    struct Case {
        double y;
        unsigned shelf;
    };
    const double firstBottom = -crown - 9.0 - plank;
    // The lower edge of a shelf still belongs to it: the first ends at −12.25, and −12.26 is the
    // second. That one ends at −22, so −22.01 is the third. Positions in the crown or above it
    // give the first shelf, and −34, down in the bottom frame, gives the last.
    const Case cases[] = {{10.0, 0},
                          {0.0, 0},
                          {firstBottom, 0},
                          {firstBottom - 0.01, 1},
                          {firstBottom - 9.75, 1},
                          {firstBottom - 9.76, 2},
                          {-34.0, 2},
                          {-1000.0, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(scene->_closestShelfIndexToYPosition(c.y), c.shelf) << c.y;
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, LayoutRectangleIsInTheFrontPlaneAndNeedsAValidLayout)
{
    const auto nodes = items({4, 6});
    layOut(nodes, 20.0);
    const QRectF rect = scene->layoutRectOfMediumNode(nodes[0].get());
    // The centre of 5.5 from the left end becomes −4.5 from the middle, and half the item's width
    // takes it to −6.5.
    EXPECT_DOUBLE_EQ(rect.left(), 5.5 - 10.0 - 2.0);
    EXPECT_DOUBLE_EQ(rect.top(), -crown - 9.0); // the plank top: y grows upwards
    EXPECT_DOUBLE_EQ(rect.width(), 4.0);
    EXPECT_DOUBLE_EQ(rect.height(), 8.0);
    EXPECT_TRUE(scene->_mediumNodeHasValidLayout(nodes[1].get()));
    EXPECT_FALSE(scene->_mediumNodeHasValidLayout(nullptr));

    // A node from an older list, whose index now names another node.
    scene->setMediumNodes(items({3, 3}));
    // The index alone would still be in range, so the check has to compare the node found there as
    // well.
    EXPECT_FALSE(scene->_mediumNodeHasValidLayout(nodes[0].get()));
    EXPECT_TRUE(scene->layoutRectOfMediumNode(nodes[0].get()).isNull());
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, NewItemsAreNumberedShowTheSelectionAndAreFoundByUUID)
{
    // The selection is set before the nodes arrive, so the new list has to take it over: only the
    // second node shows as selected.
    scene->setSelectionIndexes({1});
    const auto nodes = items({2, 2, 2});
    // Requests made while the scene was set up must not count towards the check below.
    view.layoutRequests = 0;
    scene->setMediumNodes(nodes);
    EXPECT_TRUE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
    EXPECT_GT(view.layoutRequests, 0);
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(nodes[i]->indexInMediumNodes(), i);
        EXPECT_EQ(nodes[i]->isSelected(), i == 1);
        EXPECT_EQ(scene->indexOfMedumNodeWithManagedMediumUUID(nodes[i]->abstractMedium()->uuidString()), i);
    }
    EXPECT_EQ(scene->indexOfMedumNodeWithManagedMediumUUID(QStringLiteral("no such item")),
              TWSceneKitBookshelfScene::NotFound);
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, SmallWidthChangesAreIgnoredAndLayoutsHappenOnlyWhenMarked)
{
    layOut(items({4, 6}), 20.0);
    EXPECT_FALSE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
    // A change of 0.009 inches is dropped and one of 0.01 counts, so tiny differences in width do
    // not cause a new layout.
    scene->setWidth(scene->width() + 0.009);
    EXPECT_FALSE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
    scene->setWidth(scene->width() + 0.01);
    EXPECT_TRUE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
    scene->redoHorizontalGeometryAndLayoutBooks();
    EXPECT_FALSE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, ScrollableHeightFollowsTheBookcaseHeightInViewPoints)
{
    layOut(items({4, 6, 8, 9, 3}), 20.0);
    const double visible = scene->visibleHeightOfBookshelfInSceneView();
    ASSERT_GT(visible, 0.0);
    // The view's height over the visible inches gives points per inch. If 600 points showed 30
    // inches, a bookcase of 35.25 inches would need 20 × 35.25 = 705 points.
    EXPECT_NEAR(view.dummyDocumentHeight, view.size.height() / visible * scene->height(), 1e-9);
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, LockedWidthKeepsItemsOnTheirShelvesUntilTheLastUnlock)
{
    const auto nodes = items({8, 10, 1});
    layOut(nodes, 20.0);
    ASSERT_EQ(itemsPerShelf(), (std::vector<std::size_t>{2, 1, 0}));

    // Locks are counted, so two of them need two unlocks.
    scene->lockShelfInnerLayoutWidth();
    scene->lockShelfInnerLayoutWidth();
    EXPECT_DOUBLE_EQ(scene->shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis(), 20.0);
    // An inner width of 40 plus 2.5 for the frame. All three items would fit on one shelf now,
    // since they need only 22 with their gaps, so the unchanged split shows that the frozen 20 was
    // used.
    scene->setWidth(40.0 + 2.5);
    scene->redoHorizontalGeometryAndLayoutBooks();
    EXPECT_EQ(itemsPerShelf(), (std::vector<std::size_t>{2, 1, 0})) << "the frozen width is used";

    scene->unlockShelfInnerLayoutWidth();
    EXPECT_FALSE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
    // The last unlock drops the frozen width and marks the layout as due; the items move only with
    // the redo after it.
    scene->unlockShelfInnerLayoutWidth();
    EXPECT_FALSE(scene->isShelfInnerLayoutWidthLocked());
    EXPECT_DOUBLE_EQ(scene->shelfInnerLayoutWidthFrozenDuringLiveResizeHysteresis(), 0.0);
    EXPECT_TRUE(scene->needsRedoHorizontalGeometryAndLayoutBooks()) << "the width changed while locked";
    scene->redoHorizontalGeometryAndLayoutBooks();
    EXPECT_EQ(itemsPerShelf(), (std::vector<std::size_t>{3, 0, 0}));

    // An unlock without a lock changes nothing.
    scene->unlockShelfInnerLayoutWidth();
    EXPECT_FALSE(scene->isShelfInnerLayoutWidthLocked());
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, OnlyEditsOfSizeOrFormatRecomputeAnItem)
{
    const auto nodes = items({4, 6});
    layOut(nodes, 20.0);
    library.context->processPendingChanges(); // the next edits start a new event
    // Shown sizes that differ from the items' own, so a recomputation shows.
    for (const auto &node : nodes)
        node->setRealWorldDimensions(QVector3D(3, 3, 3));

    nodes[1]->abstractMedium()->setValueForKey(4.5, QStringLiteral("rating"));
    scene->managedObjectsChangedForMediumNodes(nodes);
    // The marker size of 3 × 3 × 3 survives, so the edited rating caused no new calculation.
    EXPECT_EQ(nodes[1]->realWorldDimensions(), QVector3D(3, 3, 3));
    EXPECT_FALSE(scene->needsRedoHorizontalGeometryAndLayoutBooks());

    // The box width feeds the shown size, so this edit replaces the marker and makes a new layout
    // due.
    nodes[0]->abstractMedium()->setValueForKey(5.0, QStringLiteral("boxWidthInInches"));
    scene->managedObjectsChangedForMediumNodes(nodes);
    EXPECT_NE(nodes[0]->realWorldDimensions(), QVector3D(3, 3, 3));
    EXPECT_TRUE(scene->needsRedoHorizontalGeometryAndLayoutBooks());
}

TEST_F(TWSceneKitBookshelfSceneLayoutTest, AnEditedItemOffScreenDropsItsGeometry)
{
    // Three items of 5 fit on a shelf, as a fourth would need 24.5 inches with its gaps. Thirty
    // items thus fill ten shelves, and the last stands some 90 inches below the first, well out of
    // view.
    const auto nodes = items(std::vector<double>(30, 5.0));
    layOut(nodes, 20.0);
    view.setCamera(0, 60);
    scene->createGeometryVisibleInPointOfView(view.bookshelfPointOfView());
    const auto &onScreen = nodes.front();
    const auto &offScreen = nodes.back();
    ASSERT_TRUE(onScreen->parent());
    // The node gets geometry without being attached to the scene, which is the state the edit has
    // to clean up.
    offScreen->makeMediumGeometryChildNode(); // as left from an earlier visit
    ASSERT_FALSE(offScreen->parent());
    library.context->processPendingChanges();

    for (const auto &node : {onScreen, offScreen})
        node->abstractMedium()->setValueForKey(QStringLiteral("A new title"), QStringLiteral("title"));
    const auto before = onScreen->mediumGeometryChildNode();
    scene->managedObjectsChangedForMediumNodes({onScreen, offScreen});
    // Off screen the outdated geometry is simply dropped; the item in view must keep some geometry
    // so that it does not vanish while its cover loads.
    EXPECT_FALSE(offScreen->mediumGeometryChildNode());
    EXPECT_TRUE(onScreen->mediumGeometryChildNode());
    EXPECT_TRUE(scene->isPreloadScheduled()) << "the cover of the item on screen is loaded again";
}
