/*
 * Sends keyboard commands, picks and scroll requests to a laid-out bookcase and checks the
 * resulting selection, beeps and camera moves. A second fixture with 42 equal items checks which
 * item keeps its place in the view while the shelves are laid out again. Several tests change the
 * width without laying out, because picking, scrolling and releasing the item of interest behave
 * differently until redoHorizontalGeometryAndLayoutBooks or the view's layout has run.
 */
#include "Beeper.h"
#include "BookshelfSceneTestSupport.h"
#include "KeyValueObject.h"
#include "TWSceneKitShelfFullOfBooksProxy.h"

#include <gtest/gtest.h>

using namespace bookshelf_scene_test_support;
using IndexSet = TWSceneKitBookshelfScene::IndexSet;

namespace {

// Shelves of inner width 20: items 0–2 at x 2.5, 10 and 17.5; item 3 alone at x 10; items 4–6 at 2.5, 10, 17.5.
class TWSceneKitBookshelfSceneSelectionTest : public ::testing::Test, protected SceneFixture {
protected:
    void SetUp() override
    {
        // Three 5 in items leave 5 in of the 20, shared as two gaps of 2.5. The 18 in item leaves
        // no room for a neighbour, so it gets the middle shelf to itself.
        nodes = items({5, 5, 5, 18, 5, 5, 5});
        layOut(nodes, 20.0);
        ASSERT_EQ(scene->shelfFullOfBooksProxies().size(), 3u);
        // The beep handler is shared by the whole process and captures this fixture, so the
        // previous one is kept and put back in TearDown.
        previousBeeper = appkit::Beeper::setBeepHandler([this] { ++beeps; });
    }
    void TearDown() override { appkit::Beeper::setBeepHandler(previousBeeper); }

    IndexSet afterCommand(const char *selector)
    {
        // A command that is not handled fails here, so a test never mistakes an ignored selector
        // for an unchanged selection.
        EXPECT_TRUE(scene->performCommand(QString::fromLatin1(selector))) << selector;
        return scene->selectionIndexes();
    }

    TWSceneKitBookshelfScene::MediumNodeList nodes;
    std::function<void()> previousBeeper;
    int beeps = 0;
};

// An object holding one value under "rows", announcing its changes.
class SelectionHolder : public foundation::KeyValueObject {
public:
    QVariant valueForKey(const QString &key) const override
    {
        return key == QLatin1String("rows") ? rows : KeyValueObject::valueForKey(key);
    }
    void setValueForKey(const QVariant &value, const QString &key) override
    {
        // Other keys go to the base class and are not counted in writes.
        if (key != QLatin1String("rows"))
            return KeyValueObject::setValueForKey(value, key);
        ++writes;
        // The change is announced on both sides of the assignment, so an observer told after it
        // reads the new value.
        willChangeValueForKey(key);
        rows = value;
        didChangeValueForKey(key);
    }
    QVariant rows = QVariantList{};
    int writes = 0;
};

} // namespace

TEST_F(TWSceneKitBookshelfSceneSelectionTest, SelectionIsShownOnTheItemNodes)
{
    scene->setSelectionIndexes({5, 1, 1, 40});
    // The set comes back sorted and without the repeated 1. Index 40 is kept although there are
    // only seven items, and no node shows it.
    EXPECT_EQ(scene->selectionIndexes(), (IndexSet{1, 5, 40}));
    for (unsigned i = 0; i < nodes.size(); ++i)
        EXPECT_EQ(nodes[i]->isSelected(), i == 1 || i == 5) << i;
    scene->setSelectionIndexes({5});
    // Replacing the selection must also clear the mark on items that dropped out of it.
    EXPECT_FALSE(nodes[1]->isSelected());
    EXPECT_TRUE(nodes[5]->isSelected());
    EXPECT_EQ(scene->valueForKey(QStringLiteral("selectionIndexes")), QVariant(QVariantList{5}));
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, LeftAndRightStepThroughTheItemsAndBeepAtTheEnds)
{
    EXPECT_EQ(afterCommand("moveLeft:"), IndexSet{6}) << "nothing selected: the last item";
    // Cleared again because the command before left item 6 selected.
    scene->setSelectionIndexes({});
    EXPECT_EQ(afterCommand("moveRight:"), IndexSet{0}) << "nothing selected: the first item";
    EXPECT_EQ(beeps, 0);
    // Item 0 has nothing to its left, so it stays selected and the beep is the only sign.
    EXPECT_EQ(afterCommand("moveLeft:"), IndexSet{0});
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(afterCommand("moveRightAndModifySelection:"), (IndexSet{0, 1}));
    // With items 0 and 1 selected, a step to the right starts from the highest index, giving 2.
    EXPECT_EQ(afterCommand("moveRight:"), IndexSet{2});

    scene->setMediumNodes({});
    scene->setSelectionIndexes({});
    EXPECT_EQ(afterCommand("moveLeft:"), IndexSet{});
    EXPECT_EQ(beeps, 2);
    // An unknown command is refused through the return value, which lets the caller pass it on.
    EXPECT_FALSE(scene->performCommand(QStringLiteral("insertNewline:")));
    EXPECT_FALSE(scene->respondsToCommand(QStringLiteral("insertNewline:")));
    EXPECT_TRUE(scene->respondsToCommand(QStringLiteral("centerSelectionInVisibleArea:")));
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, ExtendingMakesOneRunOfItems)
{
    scene->selectMediaAtIndexes({2, 7}, false);
    scene->selectMediaAtIndexes({4}, true);
    // The new index joins the old ones and the span from lowest to highest is filled: 2, 7 and 4
    // give 2 to 7. Index 7 lies past the last item and is still kept.
    EXPECT_EQ(scene->selectionIndexes(), (IndexSet{2, 3, 4, 5, 6, 7}));
    scene->selectMediaAtIndexes({}, false);
    EXPECT_TRUE(scene->selectionIndexes().isEmpty());
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, LineEndsJumpWithinTheShelf)
{
    scene->setSelectionIndexes({5});
    EXPECT_EQ(afterCommand("moveToLeftEndOfLine:"), IndexSet{4});
    // Item 4 is selected by now, so extending to the right end of its shelf, item 6, takes in item
    // 5 as well.
    EXPECT_EQ(afterCommand("moveToRightEndOfLineAndModifySelection:"), (IndexSet{4, 5, 6}));
    scene->setSelectionIndexes({});
    // Without a selection there is no shelf to stay in, so the ends of the whole list are used.
    EXPECT_EQ(afterCommand("moveToRightEndOfLine:"), IndexSet{6});
    scene->setSelectionIndexes({});
    EXPECT_EQ(afterCommand("moveToLeftEndOfLine:"), IndexSet{0});
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, UpAndDownKeepAimingAtTheColumnTheyStartedIn)
{
    scene->setSelectionIndexes({0});
    EXPECT_EQ(afterCommand("moveDown:"), IndexSet{3});
    // Aimed at x 2.5 but landed on item 3 at x 10, so the error is 2.5 - 10 = -7.5. The next step
    // adds it to the item's position and aims at 2.5 again.
    EXPECT_DOUBLE_EQ(scene->upDownMovementHorizontalSelectionError(), -7.5);
    EXPECT_EQ(afterCommand("moveDown:"), IndexSet{4}) << "aims at x 2.5 again, not at the nearest to item 3";
    EXPECT_EQ(afterCommand("moveUp:"), IndexSet{3});
    EXPECT_EQ(afterCommand("moveUp:"), IndexSet{0});

    scene->setSelectionIndexes({5});
    EXPECT_EQ(afterCommand("moveDown:"), IndexSet{6}) << "down from the last shelf: the last item";
    // Landing on the last item this way is no column move, so the remembered error is dropped.
    EXPECT_EQ(scene->upDownMovementHorizontalSelectionError(), 0.0);
    scene->setSelectionIndexes({2});
    EXPECT_EQ(afterCommand("moveUp:"), IndexSet{0}) << "up from the top shelf: the first item";
    EXPECT_EQ(afterCommand("moveUp:"), IndexSet{0});
    // Only the second move up beeped: the first still had somewhere to go, from item 2 to item 0.
    EXPECT_EQ(beeps, 1);

    scene->setSelectionIndexes({});
    EXPECT_EQ(afterCommand("moveUp:"), IndexSet{6});
    scene->setSelectionIndexes({1});
    // Item 1 and the only item below it, number 3, are the ends of the run, so item 2 is selected
    // too although it stands on the upper shelf.
    EXPECT_EQ(afterCommand("moveDownAndModifySelection:"), (IndexSet{1, 2, 3}));
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, MovingOntoAShelfWithoutItemsFindsNoTarget)
{
    // One item: shelves 1 and 2 only pad the bookcase to its minimum.
    layOut(items({5}), 20.0);
    scene->setSelectionIndexes({0});
    // Extending towards an empty shelf adds nothing, keeps the old selection and beeps.
    EXPECT_EQ(afterCommand("moveDownAndModifySelection:"), IndexSet{0});
    EXPECT_EQ(beeps, 1);
    // The plain move replaces the selection with the missing target, which leaves it empty, and
    // makes no further beep.
    EXPECT_EQ(afterCommand("moveDown:"), IndexSet{});
    EXPECT_EQ(beeps, 1);
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, PickingUsesLayoutRectangles)
{
    const QRectF first = scene->layoutRectOfMediumNode(nodes[0].get());
    const QRectF second = scene->layoutRectOfMediumNode(nodes[1].get());
    EXPECT_EQ(scene->indexOfMediumNodeAtPoint(first.center()), 0u);
    // Scene y grows upwards while QRectF calls the smaller y its top, so this corner is the item's
    // lower left one on screen.
    EXPECT_EQ(scene->indexOfMediumNodeAtPoint(first.topLeft()), 0u) << "origin edges belong to the item";
    EXPECT_EQ(scene->indexOfMediumNodeAtPoint(QPointF(first.right(), first.center().y())),
              TWSceneKitBookshelfScene::NotFound)
        << "far edges do not";
    EXPECT_EQ(scene->indexOfMediumNodeAtPoint(QPointF((first.right() + second.left()) / 2, first.center().y())),
              TWSceneKitBookshelfScene::NotFound);
    const QRectF alone = scene->layoutRectOfMediumNode(nodes[3].get());
    EXPECT_EQ(scene->indexOfMediumNodeAtPoint(alone.center()), 3u);

    // Setting the width only marks the layout as due. The old rectangles no longer count, so even
    // a point that hit before finds nothing.
    scene->setWidth(30.0);
    EXPECT_EQ(scene->indexOfMediumNodeAtPoint(first.center()), TWSceneKitBookshelfScene::NotFound)
        << "nothing is picked while a layout is pending";
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, RectanglesCollectTheItemsTheyMeet)
{
    const QRectF first = scene->layoutRectOfMediumNode(nodes[0].get());
    const QRectF last = scene->layoutRectOfMediumNode(nodes[4].get());
    // A thin column through the left items of all three shelves.
    const QRectF column(first.left() + 1, last.top() + 1, 0.5, first.bottom() - last.top() - 2);
    EXPECT_EQ(scene->indexesOfMediumNodesIntersectingRect(column), (IndexSet{0, 3, 4}));
    // The rectangle reaches from 1 to 13 in: past the start of item 1 at 7.5 but short of item 2
    // at 15.
    EXPECT_EQ(scene->indexesOfMediumNodesIntersectingRect(first.adjusted(1, 1, 8, -1)), (IndexSet{0, 1}));
    // A rectangle without area meets nothing, even at the centre of an item.
    EXPECT_TRUE(scene->indexesOfMediumNodesIntersectingRect(QRectF(first.center(), QSizeF())).isEmpty());
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, ScrollingMovesTheCameraAsLittleAsPossible)
{
    const auto &middle = scene->shelfFullOfBooksProxies()[1];
    view.setCamera(middle->bottomOfEntireShelf() + 5.0, 60);
    // Setting up the camera may have recorded calls too, and only those made by scrolling are to
    // be counted.
    view.constrainedPointOfViewYCalls.clear();
    scene->scrollMediaAtIndexesToVisible({3});
    EXPECT_TRUE(view.constrainedPointOfViewYCalls.empty()) << "the shelf is in view already";

    // Close up, the shelf is taller than the view: its bottom edge, with a 20-point margin, is shown.
    view.setCamera(10.0, 14.0);
    const double visible = scene->visibleHeightOfBookshelfInSceneView();
    // The case needs a shelf that cannot fit in the view; otherwise both edges could be shown and
    // the bottom would not take precedence.
    ASSERT_LT(visible, middle->heightWithoutPlank() + middle->plankHeight());
    scene->scrollMediaAtIndexesToVisible({3});
    ASSERT_EQ(view.constrainedPointOfViewYCalls.size(), 1u);
    // Turns 20 view points into scene units by dividing by the points per unit. A view 600 points
    // high showing 12 in would have 50 points to the inch and a margin of 0.4 in.
    const double margin = 20.0 / (view.size.height() / visible);
    // The camera's y is the middle of the view, so taking off half the visible height gives the
    // lower edge, which must lie one margin below the shelf.
    EXPECT_NEAR(view.constrainedPointOfViewYCalls.back() - visible / 2.0, middle->bottomOfEntireShelf() - margin, 1e-9);
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, ScrollingWhileALayoutIsPendingWaitsForIt)
{
    view.setCamera(0.0, 60);
    scene->setWidth(14.0 + 2.5); // two items a shelf now
    view.constrainedPointOfViewYCalls.clear();
    scene->scrollMediaAtIndexesToVisible({6});
    // Item 6 has no valid place before the layout, so the request is remembered and no camera
    // position is asked for yet.
    EXPECT_TRUE(view.constrainedPointOfViewYCalls.empty());

    scene->redoHorizontalGeometryAndLayoutBooks();
    ASSERT_FALSE(view.constrainedPointOfViewYCalls.empty());
    // Looked up after the layout, since the narrower shelves change both the proxies and the
    // item's shelf number.
    const auto &shelf = scene->shelfFullOfBooksProxies()[nodes[6]->shelfNumberFromTop()];
    const double visible = scene->visibleHeightOfBookshelfInSceneView();
    const double y = view.constrainedPointOfViewYCalls.front();
    // Together with the next check this means the whole shelf lies between the upper and lower
    // edges of the view.
    EXPECT_GE(y + visible / 2.0, shelf->topOfEntireShelf());
    EXPECT_LE(y - visible / 2.0, shelf->bottomOfEntireShelf());
}

TEST_F(TWSceneKitBookshelfSceneSelectionTest, UserSelectionsGoThroughTheBinding)
{
    SelectionHolder holder;
    // Assigned directly, which neither counts as a write nor announces anything; the binding has
    // to read it by itself.
    holder.rows = QVariantList{1};
    scene->bindSelectionIndexes(&holder, QStringLiteral("rows"));
    EXPECT_EQ(scene->selectionIndexes(), IndexSet{1}) << "the bound value is shown at once";
    scene->selectMediaAtIndexes({2, 4}, false);
    // Exactly one write: the holder's announcement of the change must not make the scene write the
    // value back.
    EXPECT_EQ(holder.writes, 1);
    EXPECT_EQ(holder.rows, QVariant(QVariantList{2, 4}));
    EXPECT_EQ(scene->selectionIndexes(), (IndexSet{2, 4}));
    // The other direction: a change made on the holder's side reaches the scene without any call
    // to it.
    holder.setValueForKey(QVariantList{0}, QStringLiteral("rows"));
    EXPECT_EQ(scene->selectionIndexes(), IndexSet{0});
    scene->unbindSelectionIndexes();
    scene->selectMediaAtIndexes({3}, false);
    // After unbinding the two go their own ways: the holder keeps 0 while the scene selects 3.
    EXPECT_EQ(holder.rows, QVariant(QVariantList{0}));
    EXPECT_EQ(scene->selectionIndexes(), IndexSet{3});
}

namespace {

// Fourteen shelves of three items each.
class TWSceneKitBookshelfSceneRelayoutTest : public ::testing::Test, protected SceneFixture {
protected:
    void SetUp() override
    {
        nodes = items(std::vector<double>(42, 5.0));
        layOut(nodes, 20.0);
    }
    TWSceneKitBookshelfScene::MediumNodeList nodes;
};

} // namespace

TEST_F(TWSceneKitBookshelfSceneRelayoutTest, AResizeKeepsTheShelfOfInterestWhereItWasBelowTheTopOfTheView)
{
    view.setCamera(-60.0, 60);
    // A value strictly between 0 and 1, since at either end the first or last item would be chosen
    // instead.
    view.proportionScrolled = 60.0 / scene->height();
    const double visible = scene->visibleHeightOfBookshelfInSceneView();

    // 3 in below the top of the view, the mouse being elsewhere.
    const auto interest = scene->_defaultMediumNodeOfInterestDuringRelayout();
    ASSERT_TRUE(interest);
    // The upper edge of the view is half the visible height above the camera at -60, and the point
    // of interest lies 3 in below that edge.
    const unsigned expectedShelf = scene->_closestShelfIndexToYPosition(-60.0 + visible / 2.0 - 3.0);
    EXPECT_EQ(interest->shelfNumberFromTop(), expectedShelf);
    EXPECT_EQ(interest, scene->shelfFullOfBooksProxies()[expectedShelf]->mediumNodes().front());

    // Passing null lets the scene choose its default item, the one just worked out.
    scene->lockMediumNodeOfInterestDuringRelayout(nullptr);
    ASSERT_EQ(scene->relayoutMediumNodeOfInterest(), interest);
    // Distance of the item's shelf from the camera, which the new layout has to preserve.
    const double offsetBefore =
        scene->shelfFullOfBooksProxies()[interest->shelfNumberFromTop()]->yOffsetOfTopOfPlank() - view.pointOfViewY();
    view.size = QSizeF(640, 600);
    scene->setWidth(14.0 + 2.5);
    view.layout();
    ASSERT_EQ(scene->relayoutMediumNodeOfInterest(), interest) << "held until the resize ends";
    // With two items to a shelf instead of three, the item's shelf number grows: item 12, for
    // example, goes from shelf 4 to shelf 6.
    EXPECT_NE(interest->shelfNumberFromTop(), expectedShelf) << "the item moved to a later shelf";
    EXPECT_EQ(scene->relayoutPointOfViewBehavior(), TWSceneKitBookshelfScene::KeepTopEdge);
    const double offsetAfter =
        scene->shelfFullOfBooksProxies()[interest->shelfNumberFromTop()]->yOffsetOfTopOfPlank() - view.pointOfViewY();
    EXPECT_NEAR(offsetAfter, offsetBefore, 1e-4); // the camera position is single precision

    // No layout is due at this point, so the item is let go at once.
    scene->unlockMediumNodeOfInterestDuringRelayout();
    EXPECT_FALSE(scene->relayoutMediumNodeOfInterest());
}

TEST_F(TWSceneKitBookshelfSceneRelayoutTest, TheItemUnderTheMouseOrAtTheEndsIsOfInterest)
{
    view.setCamera(-60.0, 60);
    view.proportionScrolled = 60.0 / scene->height();
    const double visible = scene->visibleHeightOfBookshelfInSceneView();
    // A quarter of the way up from the bottom of the view.
    view.mouse = QPointF(100, view.size.height() * 0.75);
    // View points count downwards from the top, so three quarters of the height is a quarter of
    // the visible height below the camera.
    const unsigned shelf = scene->_closestShelfIndexToYPosition(-60.0 - visible / 4.0);
    EXPECT_EQ(scene->_defaultMediumNodeOfInterestDuringRelayout(),
              scene->shelfFullOfBooksProxies()[shelf]->mediumNodes().front());

    view.proportionScrolled = 0.0;
    // The mouse position is still set, so this shows that being scrolled to an end outranks the
    // item under the mouse.
    EXPECT_EQ(scene->_defaultMediumNodeOfInterestDuringRelayout(), nodes.front());
    view.proportionScrolled = 1.0;
    EXPECT_EQ(scene->_defaultMediumNodeOfInterestDuringRelayout(), nodes.back());
}

TEST_F(TWSceneKitBookshelfSceneRelayoutTest, ReleasingWaitsForThePendingLayout)
{
    view.setCamera(-30.0, 60);
    scene->lockMediumNodeOfInterestDuringRelayout(nodes[10]);
    ASSERT_EQ(scene->relayoutMediumNodeOfInterest(), nodes[10]);
    scene->setWidth(30.0);
    scene->unlockMediumNodeOfInterestDuringRelayout();
    // Letting go now would lose the item before the layout that needs it, so the release is put
    // off until that layout is done.
    EXPECT_EQ(scene->relayoutMediumNodeOfInterest(), nodes[10]);
    scene->redoHorizontalGeometryAndLayoutBooks();
    EXPECT_FALSE(scene->relayoutMediumNodeOfInterest());

    // A new list of items forgets the item of interest at once.
    scene->lockMediumNodeOfInterestDuringRelayout(nodes[10]);
    // Even the same list counts as new, and it drops the item although the lock was never
    // released.
    scene->setMediumNodes(nodes);
    EXPECT_FALSE(scene->relayoutMediumNodeOfInterest());
}
