/*
 * Drives a shelf view controller through its list, covers and charts styles and checks what
 * follows each change: the stored defaults, the tab page, the keyboard focus, the bookshelf's
 * nodes, the zoom menu item, the chart bars and the status line. The fixtures build on one
 * another: ShelfStyles reads the defaults back, CoversStyle and CoversTyping add the display check
 * and a real window, ZoomItem and CoversZoom add the zoom item. A shelf has a style only while it
 * is shown, so tests create items, fetch the shelf and display it before they switch styles.
 * Styles count from 1 and tab pages from 0, so a style's page is the style minus one.
 */
#include "ShelfStylesTestSupport.h"

#include "ArrayController.h"
#include "MenuValidation.h"
#include "ObservationToken.h"
#include "TWApplication.h"
#include "TWMainMenu.h"
#include "TWManagedAbstractMedium.h"
#include "TWSceneKitBookshelfScene.h"
#include "TWSceneKitBookshelfView.h"
#include "TWSceneKitMediumNode.h"
#include "PaintedText.h"
#include "TWShelfChartsView.h"
#include "TWStatusLineButton.h"
#include "UserInterfaceValidations.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QWidgetAction>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Shelf = TWShelfSourceViewController;

// Reads the styles back from the defaults, so a test can tell what was stored apart from what the
// controller reports.
struct ShelfStyles : ShelfStylesFixture {
    qint64 storedStyle() const { return defaults().integerForKey(styleKey()); }
    qint64 storedNonChartsStyle() const { return defaults().integerForKey(nonChartsStyleKey()); }

    // Builds an item by hand, so validation can be called without a menu being open. The sender
    // matters for the zoom item, whose validation works on the action's own widgets.
    static appkit::UserInterfaceItem itemWithAction(const char *action, QObject *sender = nullptr)
    {
        appkit::UserInterfaceItem item;
        item.action = action;
        item.sender = sender;
        return item;
    }
};

// --- Switching styles and the defaults ---

struct RevealCase {
    // Must be the list or the covers: the test expects this value to survive under the second key
    // while the charts are shown.
    int nonChartsStyle;
};

struct RevealingFromCharts : ShelfStyles, ::testing::WithParamInterface<RevealCase> {};

// Two defaults are in play, the current style and the last one that was not the charts. For the
// list they go from 1 and 1 to 3 and 1 in the charts, and the reveal brings the first back to 1.
TEST_P(RevealingFromCharts, WritesOnlyTheStyleDefaultAndRevealingReturnsToTheLastNonChartsStyle)
{
    const int nonCharts = GetParam().nonChartsStyle;
    ownedItem(QStringLiteral("Dune"));
    // With a second item on the shelf, finding Emma alone in the selection shows that the reveal
    // picked the right one.
    auto emma = ownedItem(QStringLiteral("Emma"));
    Shelf *shelf = libraryShelf();
    display(shelf);

    shelf->setShelfSourceViewStyle(nonCharts);
    EXPECT_EQ(storedStyle(), nonCharts);
    EXPECT_EQ(storedNonChartsStyle(), nonCharts);

    shelf->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    EXPECT_EQ(storedStyle(), Shelf::ChartsViewStyle);
    EXPECT_EQ(storedNonChartsStyle(), nonCharts) << "charts are never the style revealing returns to";
    EXPECT_EQ(shelf->tabView()->currentIndex(), Shelf::ChartsViewStyle - 1);

    // The charts have no items to select, so revealing has to leave them first. The checks follow
    // at once, without running the event loop, so the switch has to be complete when the call
    // returns.
    shelf->selectAndScrollToMedia({emma});
    EXPECT_EQ(shelf->shelfSourceViewStyle(), nonCharts);
    EXPECT_EQ(shelf->tabView()->currentIndex(), nonCharts - 1) << "the page shown is the style's";
    EXPECT_EQ(titles(shelf->selectedMedia()), QStringList{QStringLiteral("Emma")});
    EXPECT_EQ(storedStyle(), nonCharts);
}

INSTANTIATE_TEST_SUITE_P(ListAndCovers, RevealingFromCharts,
                         ::testing::Values(RevealCase{Shelf::ListViewStyle}, RevealCase{Shelf::CoversViewStyle}));

// Covers both ways in which the second key can fail to name a style to return to: it holds the
// charts, or it is absent. Either way the covers are the fallback.
TEST_F(ShelfStyles, RevealingWithAStoredChartsOrMissingNonChartsStyleGoesToTheCovers)
{
    auto dune = ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    // Both keys are written before the shelf is displayed, because it takes up the stored style at
    // the moment it becomes visible.
    defaults().setObjectForKey(Shelf::ChartsViewStyle, styleKey());
    // A value no version writes must not send the shelf back into the charts.
    defaults().setObjectForKey(Shelf::ChartsViewStyle, nonChartsStyleKey());
    display(shelf);
    ASSERT_EQ(shelf->shelfSourceViewStyle(), Shelf::ChartsViewStyle);
    shelf->selectAndScrollToMedia({dune});
    EXPECT_EQ(shelf->shelfSourceViewStyle(), Shelf::CoversViewStyle);

    shelf->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    // Removed so that the covers below come from the fallback and not from a value stored by the
    // earlier switches.
    defaults().removeObjectForKey(nonChartsStyleKey());
    // Only the style key itself is followed.
    ASSERT_EQ(shelf->shelfSourceViewStyle(), Shelf::ChartsViewStyle);
    shelf->selectAndScrollToMedia({dune});
    EXPECT_EQ(shelf->shelfSourceViewStyle(), Shelf::CoversViewStyle);
}

TEST_F(ShelfStyles, RevealingItemsNotOnTheShelfChangesNothing)
{
    ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    shelf->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    // An empty list gives nothing to reveal, so the shelf must not leave the charts for it.
    shelf->selectAndScrollToMedia({});
    EXPECT_EQ(shelf->shelfSourceViewStyle(), Shelf::ChartsViewStyle);
}

// The name is also used as the suffix of the generated test's name, so it must be unique and made
// of letters, digits or underscores.
struct StoredStyleCase {
    const char *name;
    std::optional<int> stored; // nullopt: no value
    int shown;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// struct. Without it a failure would print the raw bytes of the case.
void PrintTo(const StoredStyleCase &value, std::ostream *os)
{
    *os << value.name;
}

struct StoredStyles : ShelfStyles, ::testing::WithParamInterface<StoredStyleCase> {};

TEST_P(StoredStyles, TheShelfShowsTheStoredStyleWhenItBecomesVisible)
{
    const StoredStyleCase &example = GetParam();
    // An absent value leaves the key untouched, which is a different case from storing 0.
    if (example.stored)
        defaults().setObjectForKey(*example.stored, styleKey());
    ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    EXPECT_EQ(shelf->shelfSourceViewStyle(), Shelf::NoViewStyle) << "a shelf not shown has no style";
    display(shelf);
    EXPECT_EQ(shelf->shelfSourceViewStyle(), example.shown);
    EXPECT_EQ(shelf->tabView()->currentIndex(), example.shown - 1);
}

// The values 1, 2 and 3 are styles and are shown as they are. A missing value, 0, 9 and -1 all end
// at the covers, on page 1; taken literally, 9 would ask for page 8 and -1 for page -2.
INSTANTIATE_TEST_SUITE_P(Values, StoredStyles,
                         ::testing::Values(StoredStyleCase{"missing", std::nullopt, Shelf::CoversViewStyle},
                                           StoredStyleCase{"zero", 0, Shelf::CoversViewStyle},
                                           StoredStyleCase{"list", 1, Shelf::ListViewStyle},
                                           StoredStyleCase{"covers", 2, Shelf::CoversViewStyle},
                                           StoredStyleCase{"charts", 3, Shelf::ChartsViewStyle},
                                           StoredStyleCase{"unknown", 9, Shelf::CoversViewStyle},
                                           StoredStyleCase{"negative", -1, Shelf::CoversViewStyle}),
                         [](const ::testing::TestParamInfo<StoredStyleCase> &info) { return info.param.name; });

TEST_F(ShelfStyles, TheShownShelfFollowsTheStyleSettingAndAHiddenOneDoesNot)
{
    ownedItem(QStringLiteral("Dune"));
    Shelf *library = libraryShelf();
    Shelf *other = typeShelf();
    ASSERT_NE(other, nullptr);
    display(library);
    // Written straight to the defaults and not through the shelf, so the change can reach the
    // shelf only by its following the setting.
    defaults().setObjectForKey(Shelf::ListViewStyle, styleKey());
    EXPECT_EQ(library->shelfSourceViewStyle(), Shelf::ListViewStyle);

    // Displaying one shelf resigns the other. Resigning must leave the stored style alone, because
    // the newly shown shelf reads it right afterwards and has to come up in the list as well.
    display(other);
    EXPECT_EQ(library->shelfSourceViewStyle(), Shelf::NoViewStyle);
    EXPECT_EQ(storedStyle(), Shelf::ListViewStyle) << "resigning writes no style";
    EXPECT_EQ(other->shelfSourceViewStyle(), Shelf::ListViewStyle);

    defaults().setObjectForKey(Shelf::ChartsViewStyle, styleKey());
    EXPECT_EQ(other->shelfSourceViewStyle(), Shelf::ChartsViewStyle);
    EXPECT_EQ(library->shelfSourceViewStyle(), Shelf::NoViewStyle);
}

TEST_F(ShelfStyles, SelectingAnotherShelfResignsTheOldStyleOnceAndShowsTheSameStyle)
{
    ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    ownedItem(QStringLiteral("Heat"), QStringLiteral("Movie"));
    Shelf *library = libraryShelf();
    Shelf *other = typeShelf();
    ASSERT_NE(other, nullptr);
    display(library);
    library->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    // The charts view holds the shelf's array controller while the charts are shown; it is let go
    // when the style resigns, which is checked below.
    ASSERT_EQ(library->chartsWebView()->arrayController(), library->shelfMediaArrayController());

    // Each announcement appends the style read at that moment, so the length of the list counts
    // the announcements and its contents give their order. A second announcement of the same
    // resignation would show up as an extra entry.
    QList<int> libraryStyles;
    // The observation ends with the test body, before the fixture hides the shelf.
    const auto observation =
        library->observe(QStringLiteral("shelfSourceViewStyle"), {}, [&](const foundation::KeyValueChange &) {
            libraryStyles.append(library->shelfSourceViewStyle());
        });
    display(other);
    EXPECT_EQ(libraryStyles, QList<int>{Shelf::NoViewStyle}) << "one change: the old style resigned once";
    EXPECT_EQ(library->chartsWebView()->arrayController(), nullptr) << "the old shelf's charts stopped following";
    EXPECT_EQ(other->shelfSourceViewStyle(), Shelf::ChartsViewStyle);
    EXPECT_EQ(other->chartsWebView()->arrayController(), other->shelfMediaArrayController());

    // Going back adds one more entry, the charts style, since the stored style did not change
    // while the other shelf was shown.
    display(library);
    EXPECT_EQ(libraryStyles, (QList<int>{Shelf::NoViewStyle, Shelf::ChartsViewStyle}));
    EXPECT_EQ(other->shelfSourceViewStyle(), Shelf::NoViewStyle);
}

TEST_F(ShelfStyles, TheStyleIsAnnouncedOnlyOnARealChange)
{
    ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    // Set before observing starts, so that this change is not counted and the repeats below have
    // an equal value to meet.
    shelf->setShelfSourceViewStyle(Shelf::ListViewStyle);
    int announcements = 0;
    // The returned token has to be kept in a variable, because the observation lasts as long as
    // the token does.
    const auto observation = shelf->observe(QStringLiteral("shelfSourceViewStyle"), {},
                                            [&](const foundation::KeyValueChange &) { ++announcements; });
    shelf->setShelfSourceViewStyle(Shelf::ListViewStyle);
    // The shelf's own write comes back through the setting and finds the style set.
    defaults().setObjectForKey(Shelf::ListViewStyle, styleKey());
    EXPECT_EQ(announcements, 0);
    shelf->setShelfSourceViewStyle(Shelf::CoversViewStyle);
    EXPECT_EQ(announcements, 1);
}

// --- The keyboard focus ---

// The tests of the covers run in real windows with OpenGL (see CMakeLists.txt).
struct CoversStyle : ShelfStyles {
    void SetUp() override
    {
        // The base is set up before the check because GoogleTest runs TearDown even after a skip
        // in SetUp, and that needs a fixture that was set up.
        ShelfStyles::SetUp();
        if (!bookshelfViewAvailable())
            BRAMBLY_SKIP_WITHOUT_DISPLAY(noBookshelfView);
    }
};

TEST_F(CoversStyle, TheFocusMovesWithTheStyleOnlyWhenItWasOnTheOldStylesView)
{
    ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    shelf->setShelfSourceViewStyle(Shelf::ListViewStyle);
    ShelfWindow window(shelf->view());
    // Stands for a control in the same window that is not one of the shelf's style views. Focus
    // here must survive a style change.
    auto *searchField = new QLineEdit(&window.window);
    window.layout->insertWidget(0, searchField);
    ASSERT_TRUE(window.showAndActivate());

    // The list has the focus when the style changes, so the focus has to pass to the view that
    // replaces it. The assertion makes sure of the starting point, without which the next check
    // would say little.
    shelf->mediaTableView()->setFocus();
    ASSERT_EQ(window.window.focusWidget(), shelf->mediaTableView());
    shelf->setShelfSourceViewStyle(Shelf::CoversViewStyle);
    EXPECT_EQ(window.window.focusWidget(), shelf->sceneView());
    EXPECT_EQ(shelf->defaultFirstResponder(), shelf->sceneView());

    // Now the focus is outside the old style's view. The switch to the charts still changes the
    // default first responder but must not take the keyboard away from the field.
    searchField->setFocus();
    shelf->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    EXPECT_EQ(window.window.focusWidget(), searchField) << "the search field keeps the keyboard";
    EXPECT_EQ(shelf->defaultFirstResponder(), shelf->chartsWebView());
}

TEST_F(CoversStyle, TheDefaultFirstResponderIsTheStylesView)
{
    ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    const std::pair<int, QWidget *> cases[] = {
        {Shelf::ListViewStyle, shelf->mediaTableView()},
        {Shelf::CoversViewStyle, shelf->sceneView()},
        {Shelf::ChartsViewStyle, shelf->chartsWebView()},
    };
    for (const auto &[style, responder] : cases) {
        shelf->setShelfSourceViewStyle(style);
        EXPECT_EQ(shelf->defaultFirstResponder(), responder) << style;
        // Two null pointers would pass the comparison above, so the expected view is also checked
        // to exist.
        EXPECT_NE(responder, nullptr);
    }
    display(typeShelf());
    EXPECT_EQ(shelf->defaultFirstResponder(), nullptr) << "a shelf not shown has none";
}

// --- Typing in the covers ---

struct CoversTyping : CoversStyle {
    Shelf *shelf = nullptr;
    std::unique_ptr<ShelfWindow> window;

    // The window holds the shelf's view, so it goes first, while the base fixture still has the
    // shelf in place. Resetting an empty pointer is harmless when the test was skipped before a
    // window was made.
    void TearDown() override
    {
        window.reset();
        ShelfStyles::TearDown();
    }

    // Puts the given number of filler items on the shelf plus Gamma and Zebra, so 3 makes five
    // items and 80 makes 82. The filler numbers are padded to two digits, which keeps title order
    // equal to number order up to Item 99.
    void showCovers(int fillerItems)
    {
        for (int index = 0; index < fillerItems; ++index)
            ownedItem(QStringLiteral("Item %1").arg(index, 2, 10, QLatin1Char('0')));
        ownedItem(QStringLiteral("Gamma"));
        ownedItem(QStringLiteral("Zebra"));
        shelf = libraryShelf();
        display(shelf);
        shelf->setShelfSourceViewStyle(Shelf::CoversViewStyle);
        window = std::make_unique<ShelfWindow>(shelf->view(), QSize(360, 260));
        ASSERT_TRUE(window->showAndActivate());
    }
};

TEST_F(CoversTyping, LettersSelectByTitle)
{
    showCovers(80);
    TWSceneKitBookshelfView *covers = shelf->sceneView();
    // Starts from the first item, so that Zebra can become selected only through the key press.
    // The key goes to the covers view, which has to pass it on to the list's search by title.
    shelf->setShelfMediaSelectionIndexes({0});
    QTest::keyClick(covers, Qt::Key_Z);
    ASSERT_EQ(titles(shelf->selectedMedia()), QStringList{QStringLiteral("Zebra")});
    EXPECT_EQ(shelf->bookshelfScene()->selectionIndexes(), shelf->shelfMediaSelectionIndexes())
        << "the bookshelf shows the list's selection";
    EXPECT_EQ(shelf->shelfSourceViewStyle(), Shelf::CoversViewStyle);
}

TEST_F(CoversTyping, OnlyTitleCharactersGoToTheList)
{
    showCovers(3);
    TWSceneKitBookshelfView *covers = shelf->sceneView();
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_F5}) {
        // These events carry no text. A result of false means the shelf did not take the key,
        // which leaves it to the bookshelf for moving around.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        EXPECT_FALSE(shelf->bookshelfViewKeyDown(covers, &event)) << key;
    }
    // This event does carry text, the character U+0001, so checking for empty text would not be
    // enough to refuse it.
    QKeyEvent control(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    EXPECT_FALSE(shelf->bookshelfViewKeyDown(covers, &control)) << "a control character is no title";

    shelf->setShelfMediaSelectionIndexes({0});
    // The same kind of key sent through the view itself: the shelf declines it, the bookshelf
    // moves from item 0 to item 1, and the shared selection follows.
    QTest::keyClick(covers, Qt::Key_Right);
    EXPECT_EQ(shelf->shelfMediaSelectionIndexes(), QList<int>{1}) << "the bookshelf moved to the next item";
}

// --- The bookshelf host ---

TEST_F(CoversTyping, SwitchingStylesMakesTheSceneOnceAndTheNodeTableEachTime)
{
    showCovers(3);
    // Holding the scene keeps it alive, so a newly made one could not turn up at the same address
    // and pass for it in the comparison below.
    const std::shared_ptr<TWSceneKitBookshelfScene> scene = shelf->bookshelfScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_TRUE(shelf->sceneKitMediumNodeTableIsLive());
    // Three filler items plus Gamma and Zebra. The shelf's table and the scene must agree on the
    // number.
    EXPECT_EQ(shelf->sceneKitMediumNodesByUUID().size(), 5);
    EXPECT_EQ(scene->mediumNodes().size(), 5u);
    const auto firstNode = scene->mediumNodes().front();
    // Two rounds show that the table can be dropped and rebuilt repeatedly. The list empties it,
    // the covers fill it again with five nodes, and the scene stays the same object throughout.
    for (int round = 0; round < 2; ++round) {
        shelf->setShelfSourceViewStyle(Shelf::ListViewStyle);
        EXPECT_FALSE(shelf->sceneKitMediumNodeTableIsLive());
        EXPECT_TRUE(shelf->sceneKitMediumNodesByUUID().isEmpty());
        shelf->setShelfSourceViewStyle(Shelf::CoversViewStyle);
        EXPECT_EQ(shelf->bookshelfScene(), scene) << "the scene is made once";
        EXPECT_EQ(shelf->sceneKitMediumNodesByUUID().size(), 5);
    }
    EXPECT_NE(scene->mediumNodes().front(), firstNode) << "the table was made again";
}

TEST_F(CoversTyping, AnItemLeavingTheShelfLosesItsNodeAndTheOthersKeepTheirs)
{
    showCovers(3);
    // The cast is needed because deleting goes through the managed object, whose UUID is also the
    // key of the node table.
    const auto medium = std::dynamic_pointer_cast<TWManagedAbstractMedium>(shelf->media().constFirst());
    ASSERT_NE(medium, nullptr);
    const QString uuid = medium->uuidString();
    ASSERT_NE(shelf->sceneKitMediumNodesByUUID().value(uuid), nullptr);
    // A copy, not a reference, so it still has the old nodes after the shelf has changed its own
    // table.
    const auto before = shelf->sceneKitMediumNodesByUUID();
    context().deleteObject(medium);
    context().processPendingChanges();
    // The node may go on a later turn of the event loop, so the test waits for it and does not
    // check at once.
    EXPECT_TRUE(processEventsUntil([&] { return !shelf->sceneKitMediumNodesByUUID().contains(uuid); }));
    EXPECT_EQ(shelf->bookshelfScene()->mediumNodes().size(), size_t(shelf->sceneKitMediumNodesByUUID().size()));
    // Checks that the table was updated in place. Rebuilding it would also drop the deleted item,
    // but would give the remaining UUIDs new nodes.
    for (auto it = shelf->sceneKitMediumNodesByUUID().cbegin(); it != shelf->sceneKitMediumNodesByUUID().cend(); ++it)
        EXPECT_EQ(it.value(), before.value(it.key())) << "items that stay keep their nodes";

    const auto added = ownedItem(QStringLiteral("Added"));
    EXPECT_TRUE(processEventsUntil([&] { return shelf->sceneKitMediumNodesByUUID().contains(added->uuidString()); }));
}

// Checks both directions: a selection set on the shelf shows in the scene, and one made in the
// scene comes back to the shelf.
TEST_F(CoversTyping, TheSelectionIsSharedWithTheShelf)
{
    showCovers(3);
    shelf->setShelfMediaSelectionIndexes({2});
    EXPECT_EQ(shelf->bookshelfScene()->selectionIndexes(), QList<int>{2});
    shelf->bookshelfScene()->selectMediaAtIndexes({1}, false);
    EXPECT_EQ(shelf->shelfMediaSelectionIndexes(), QList<int>{1});
}

TEST_F(CoversTyping, TheCrownIsLetteredOnlyWhenAsked)
{
    showCovers(1);
    // Starts from an unset key, which must count as off. The setting is then changed while the
    // covers are shown, and the scene has to take up the title without being made again.
    defaults().removeObjectForKey(Shelf::TWSceneKitBookshelfShowCrownTextDefaultsKey);
    EXPECT_TRUE(shelf->sceneKitBookshelfCrownString().isEmpty());
    defaults().setBoolForKey(true, Shelf::TWSceneKitBookshelfShowCrownTextDefaultsKey);
    EXPECT_EQ(shelf->sceneKitBookshelfCrownString(), shelf->title());
    EXPECT_EQ(shelf->bookshelfScene()->crownString(), shelf->title());
    defaults().removeObjectForKey(Shelf::TWSceneKitBookshelfShowCrownTextDefaultsKey);
}

TEST_F(CoversTyping, ACallbackScheduledTwiceRunsTwiceAfterTheSameFrame)
{
    showCovers(1);
    const auto framesBefore = shelf->renderedFrameCount();
    int runs = 0;
    // The two callbacks are alike on purpose: requests are not merged, so both must run. The null
    // one after them has to be accepted and do nothing.
    shelf->scheduleDidRenderCallbackOnMainThread([&] { ++runs; });
    shelf->scheduleDidRenderCallbackOnMainThread([&] { ++runs; });
    shelf->scheduleDidRenderCallbackOnMainThread(nullptr);
    EXPECT_EQ(runs, 0);
    // Reports a finished frame by hand. No events are processed in between, so the frame count
    // rises by exactly one and the callbacks run during this call. The second report finds the
    // queue empty.
    shelf->sceneView()->didRender(*shelf->sceneView());
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(shelf->renderedFrameCount(), framesBefore + 1);
    shelf->sceneView()->didRender(*shelf->sceneView());
    EXPECT_EQ(runs, 2) << "each once";
}

// --- Commands and their validation ---

TEST_F(ShelfStyles, StyleCommandsSetTheStyleAndCheckTheCurrentOne)
{
    ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    // The commands are reached by name, as the menu's actions reach them.
    const char *const commands[] = {"viewShelfSourceAsList", "viewShelfSourceAsCovers", "viewShelfSourceAsCharts"};
    for (int style = Shelf::ListViewStyle; style <= Shelf::ChartsViewStyle; ++style) {
        ASSERT_TRUE(QMetaObject::invokeMethod(shelf, commands[style - 1], Q_ARG(QObject *, nullptr)));
        EXPECT_EQ(shelf->shelfSourceViewStyle(), style);
        for (int other = Shelf::ListViewStyle; other <= Shelf::ChartsViewStyle; ++other) {
            appkit::UserInterfaceItem item = itemWithAction(commands[other - 1]);
            // Starts as checked, so an unchecked result must have been written by the validation.
            // For the covers, the items for list and charts lose the mark and the middle one keeps
            // it.
            item.state = Qt::Checked;
            EXPECT_TRUE(shelf->validateUserInterfaceItem(item));
            EXPECT_EQ(item.state, other == style ? Qt::Checked : Qt::Unchecked) << style << " " << other;
        }
    }
}

struct ZoomItem : ShelfStyles {
    QMenu menu;
    QAction *zoom = nullptr;
    QLabel *label = nullptr;
    QSlider *slider = nullptr;
    Shelf *shelf = nullptr;

    // A failed assertion here keeps the test body from running, so the tests can use the label,
    // the slider and the shelf without checking them again.
    void SetUp() override
    {
        ShelfStyles::SetUp();
        zoom = Shelf::makeZoomMenuItem(&menu);
        auto *widgetAction = qobject_cast<QWidgetAction *>(zoom);
        ASSERT_NE(widgetAction, nullptr);
        label = widgetAction->defaultWidget()->findChild<QLabel *>();
        slider = widgetAction->defaultWidget()->findChild<QSlider *>();
        ASSERT_TRUE(label && slider);
        ownedItem(QStringLiteral("Dune"));
        shelf = libraryShelf();
        display(shelf);
    }

    // Validation does more than answer whether the item is enabled. It also sets the label's text,
    // the slider's range and value, and ties the slider to this shelf, so tests call it before
    // they move the slider.
    bool validate()
    {
        appkit::UserInterfaceItem item = itemWithAction("takeNormalizedZoom", zoom);
        return shelf->validateUserInterfaceItem(item);
    }
    // The default section size of the vertical header is the height given to rows, so a change of
    // row size can be read without laying out or painting the table.
    int tableRowHeight() const
    {
        return static_cast<QTableView *>(shelf->mediaTableView())->verticalHeader()->defaultSectionSize();
    }
    bool quietAgain() const { return !label->isEnabled() && !slider->isEnabled(); }
};

TEST_F(ZoomItem, IsOffInTheCharts)
{
    shelf->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    EXPECT_FALSE(validate());
    EXPECT_FALSE(slider->isEnabled());
    EXPECT_FALSE(label->isEnabled());
}

TEST_F(ZoomItem, SetsTheListsRowSizeWhileTheMenuShowsAndGoesQuietAfterwards)
{
    shelf->setShelfSourceViewStyle(Shelf::ListViewStyle);
    // Gives the label a colour of its own, to show that validation replaces it while the item is
    // on and that it is put back afterwards.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    label->setPalette(palette);

    EXPECT_TRUE(validate());
    EXPECT_EQ(label->text(), QStringLiteral("Table Row Size:"));
    EXPECT_TRUE(label->isEnabled());
    EXPECT_NE(label->palette().color(QPalette::WindowText), QColor(Qt::red)) << "the standard text colour";
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_EQ(slider->minimum(), 1);
    EXPECT_EQ(slider->maximum(), 3);
    EXPECT_EQ(slider->value(), 2) << "medium rows at first";
    EXPECT_EQ(tableRowHeight(), 42);

    // The slider's steps 1, 2 and 3 stand for row heights of 30, 42 and 49, applied as soon as the
    // value changes.
    slider->setValue(3);
    EXPECT_EQ(tableRowHeight(), 49);
    slider->setValue(1);
    EXPECT_EQ(tableRowHeight(), 30);

    // No menu was opened here, so the item goes quiet by itself once events are processed.
    ASSERT_TRUE(processEventsUntil([&] { return quietAgain(); }));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::red)) << "its own colour again";
    // The slider is now left at 3 while the rows stay at 30. Validating again must therefore take
    // the value from the list, which gives 1, and not from where the slider was left.
    slider->setValue(3);
    EXPECT_EQ(tableRowHeight(), 30) << "the slider is tied to no shelf any more";

    EXPECT_TRUE(validate());
    EXPECT_EQ(slider->value(), 1) << "the slider starts from the list's current row size";
}

TEST_F(ZoomItem, StaysOnWhileTheMenuIsOpen)
{
    shelf->setShelfSourceViewStyle(Shelf::ListViewStyle);
    menu.popup(QPoint(0, 0));
    ASSERT_TRUE(processEventsUntil([&] { return QApplication::activePopupWidget() == &menu; }));
    EXPECT_TRUE(validate());
    // Gives the delayed switch-off time to run. With the menu open it has to hold back, and
    // closing the menu lets it happen.
    QTest::qWait(100);
    EXPECT_TRUE(slider->isEnabled()) << "the user is still choosing";
    menu.close();
    EXPECT_TRUE(processEventsUntil([&] { return quietAgain(); })) << "quiet once the menu has closed";
}

struct CoversZoom : ZoomItem {
    void SetUp() override
    {
        ZoomItem::SetUp();
        // A failed assertion in the base SetUp returns from that function only, so it is checked
        // here before going on, and a real failure is not followed by a skip.
        if (!HasFatalFailure() && !bookshelfViewAvailable())
            BRAMBLY_SKIP_WITHOUT_DISPLAY(noBookshelfView);
    }
};

TEST_F(CoversZoom, ZoomsTheCovers)
{
    shelf->setShelfSourceViewStyle(Shelf::CoversViewStyle);
    EXPECT_TRUE(validate());
    EXPECT_EQ(label->text(), QStringLiteral("Bookshelf Zoom:"));
    ASSERT_TRUE(slider->isEnabled());
    slider->setValue(slider->maximum());
    EXPECT_DOUBLE_EQ(shelf->sceneView()->normalizedZoom(), 1.0);
    // Taken at full zoom, as the reference for the other end of the slider. The camera's Z grows
    // with its distance from the shelf, so the value at zoom 0.0 must be larger.
    const double nearest = shelf->sceneView()->pointOfViewZ();
    slider->setValue(slider->minimum());
    EXPECT_DOUBLE_EQ(shelf->sceneView()->normalizedZoom(), 0.0);
    EXPECT_GT(shelf->sceneView()->pointOfViewZ(), nearest) << "zooming out moves the camera back";
    EXPECT_TRUE(processEventsUntil([&] { return quietAgain(); }));
}

TEST_F(ZoomItem, TheZoomActionReachingTheShelfIsLoggedNotRaised)
{
    // Calls the method named by the item's action directly, without validating first. The check is
    // that it returns without an exception.
    EXPECT_NO_THROW(shelf->takeNormalizedZoom(slider));
}

TEST(ShelfMainMenu, TheViewMenuHasTheZoomItemRightAfterTheStyleItems)
{
    QMainWindow window;
    TWInstallMainMenu(&window, TWApplication::sharedApplication());
    QMenu *view = nullptr;
    // The menu is found by its tag, so the test does not depend on the title's wording or
    // language.
    for (QAction *menu : window.menuBar()->actions())
        if (appkit::MenuValidation::tag(menu) == 65)
            view = menu->menu();
    ASSERT_NE(view, nullptr);
    const QList<QAction *> items = view->actions();
    QByteArrayList actions;
    for (QAction *item : items)
        actions.append(appkit::MenuValidation::action(item));
    const qsizetype charts = actions.indexOf("viewShelfSourceAsCharts:");
    // An absent action gives -1, which would make the lookups below use index 0. The next
    // assertion likewise keeps the following position inside the list.
    ASSERT_GE(charts, 0);
    ASSERT_LT(charts + 1, items.size());
    EXPECT_EQ(actions.at(charts + 1), QByteArray("takeNormalizedZoom:"));
    EXPECT_NE(qobject_cast<QWidgetAction *>(items.at(charts + 1)), nullptr);
    EXPECT_TRUE(actions.contains("viewShelfSourceAsList:"));
    EXPECT_TRUE(actions.contains("viewShelfSourceAsCovers:"));
}

// --- The views ---

TEST_F(ShelfStyles, TheChartsCountTheArrangedItemsPerType)
{
    ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    ownedItem(QStringLiteral("Heat"), QStringLiteral("Movie"));
    ownedItem(QStringLiteral("Emma"), QStringLiteral("Book"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    shelf->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    using Bar = TWShelfChartsView::Bar;
    // Each bar has the type, its label in the plural and the count. Two books and one film give
    // two bars, although the items were added in mixed order.
    EXPECT_EQ(shelf->chartsWebView()->bars(), (QList<Bar>{{QStringLiteral("Book"), QStringLiteral("Books"), 2},
                                                          {QStringLiteral("Movie"), QStringLiteral("Movies"), 1}}));

    // Filtering leaves one bar. A type with no arranged items has no bar at all, not one with a
    // count of zero.
    shelf->setFilterMediaType(QStringLiteral("Movie"));
    EXPECT_EQ(shelf->chartsWebView()->bars(), (QList<Bar>{{QStringLiteral("Movie"), QStringLiteral("Movies"), 1}}))
        << "the chart shows what the shelf shows";
}

TEST_F(ShelfStyles, AChartLabelTooLongForItsRoomEndsInAnEllipsisAndShowsWholeAsItsTooltip)
{
    ownedItem(QStringLiteral("Dune"), QStringLiteral("Book"));
    ownedItem(QStringLiteral("Starfall Racers"), QStringLiteral("VideoGame"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    shelf->setShelfSourceViewStyle(Shelf::ChartsViewStyle);
    TWShelfChartsView *charts = shelf->chartsWebView();
    // The labels have a third of the chart: in a large enough font too little for "Video Games", not for "Books".
    charts->resize(480, 300);
    // Follows the chart's own layout: with a width of 480 this is (480 - 48) / 3 = 144 pixels.
    const int room = (charts->width() - 48) / 3;
    QFont font = charts->font();
    // Grows the font one point at a time until the longer label no longer fits, so the test does
    // not rely on the metrics of a particular font. The assertion below makes sure that the short
    // label still fits.
    while (QFontMetrics(font).horizontalAdvance(QStringLiteral("Video Games")) <= room)
        font.setPointSizeF(font.pointSizeF() + 1);
    charts->setFont(font);
    ASSERT_LT(QFontMetrics(font).horizontalAdvance(QStringLiteral("Books")), room);
    const QStringList painted = testing_support::paintedStrings(charts);
    const QList<TWShelfChartsView::BarRow> rows = charts->barRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].label, QStringLiteral("Books"));
    EXPECT_TRUE(rows[1].label.endsWith(QChar(0x2026))) << rows[1].label.toStdString();
    // Reading with value() gives an empty string if too little was painted, so the check fails
    // instead of reading past the end.
    EXPECT_EQ(painted.value(2), rows[1].label) << "drawn as laid out";
    const QPoint over = rows[1].labelRect.center();
    // Sent directly at the centre of the shortened label, so the test need not hover and wait. The
    // tooltip must have the full text, not the shortened one.
    QHelpEvent help(QEvent::ToolTip, over, charts->mapToGlobal(over));
    QApplication::sendEvent(charts, &help);
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Video Games"));
    // The tooltip is shared by the whole application, so it is hidden to keep it out of later
    // tests.
    QToolTip::hideText();
}

TEST_F(ShelfStyles, TheListAndTheCoversShowTheArrangedItemsWithOneSelection)
{
    ownedItem(QStringLiteral("Dune"));
    ownedItem(QStringLiteral("Emma"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    appkit::ArrayController *controller = shelf->shelfMediaArrayController();
    ASSERT_NE(controller, nullptr);
    // The table uses the controller itself as its model and the controller's own selection model.
    // That is why there is one selection and nothing to copy between the styles.
    EXPECT_EQ(shelf->mediaTableView()->model(), controller);
    EXPECT_EQ(shelf->mediaTableView()->selectionModel(), controller->selectionModel());
    EXPECT_EQ(controller->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Title"));
    EXPECT_EQ(controller->columnCount(), 3);
}

TEST_F(ShelfStyles, TheBaseboardShowsTheStatusAndTheSortAsOneLine)
{
    ownedItem(QStringLiteral("Dune"));
    Shelf *shelf = libraryShelf();
    display(shelf);
    QWidget *baseboard = shelf->baseboardView();
    ASSERT_NE(baseboard, nullptr);
    ASSERT_TRUE(baseboard->isAncestorOf(shelf->statusTextField()));
    ASSERT_TRUE(baseboard->isAncestorOf(shelf->editSortsButton()));
    EXPECT_EQ(shelf->statusTextField()->text(), shelf->statusLabelString());
    EXPECT_FALSE(shelf->statusTextField()->text().isEmpty());
    EXPECT_EQ(shelf->editSortsButton()->text(), shelf->titleForSortsButton());
    EXPECT_EQ(shelf->editSortsButton()->font(), shelf->statusTextField()->font());
    EXPECT_EQ(shelf->editSortsButton()->palette().color(QPalette::WindowText),
              shelf->statusTextField()->palette().color(QPalette::WindowText));

    // Kept to show that the text really changes. Comparing the field with the label string alone
    // would also pass if neither had been updated.
    const QString before = shelf->statusLabelString();
    ownedItem(QStringLiteral("Emma"));
    EXPECT_EQ(shelf->statusTextField()->text(), shelf->statusLabelString()) << "the status line follows its key";
    EXPECT_NE(shelf->statusTextField()->text(), before);
}

} // namespace
