/*
 * Checks the window controller that follows the document's displayed shelf and, while that shelf
 * is in the covers style, its bookshelf view. The tests change the displayed source or the style,
 * or close the library window, and then read the controller's current shelf and view. Those that
 * need a real bookshelf view build on CoversAppearance, which skips them where none can be made;
 * the others use the plain fixture.
 */
#include "TWBookshelfAppearanceWindowController.h"
#include "ShelfStylesTestSupport.h"
#include "TWVideoScannerView.h"

#include "KeyValueChange.h"
#include "ObservationToken.h"

#include <QtWidgets/QLabel>
#include <gtest/gtest.h>

using Shelf = TWShelfSourceViewController;

struct TWBookshelfAppearanceWindowControllerTest : ShelfStylesFixture {};

// Runs in real windows with OpenGL (see CMakeLists.txt).
struct CoversAppearance : TWBookshelfAppearanceWindowControllerTest {
    void SetUp() override
    {
        TWBookshelfAppearanceWindowControllerTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from there, so it is checked here first;
        // otherwise a broken setup could be reported as a skipped test.
        if (!HasFatalFailure() && !bookshelfViewAvailable())
            BRAMBLY_SKIP_WITHOUT_DISPLAY(noBookshelfView);
    }
};

TEST_F(CoversAppearance, FollowsTheDisplayedShelfAndItsStyle)
{
    ownedItem(QStringLiteral("Dune"));
    ASSERT_TRUE(typeShelf());
    display(libraryShelf());
    // The document becomes the controller's parent and deletes it with its other children, so the
    // test does not delete it.
    auto *controller = new TWBookshelfAppearanceWindowController(document);
    EXPECT_EQ(controller->parent(), document);
    EXPECT_EQ(controller->libraryDocument(), document);
    EXPECT_EQ(controller->machineModelIdentifier(), TWVideoScannerView::machineModelIdentifier());
    EXPECT_EQ(controller->currentShelfSource(), libraryShelf());

    // The covers style may be the shelf's first style; start from the list.
    libraryShelf()->setShelfSourceViewStyle(Shelf::ListViewStyle);
    int viewChanges = 0;
    const auto observer = controller->observe(QStringLiteral("currentBookshelfView"), {},
                                              [&](const foundation::KeyValueChange &) { ++viewChanges; });
    libraryShelf()->setShelfSourceViewStyle(Shelf::CoversViewStyle);
    EXPECT_EQ(controller->currentBookshelfView(), libraryShelf()->sceneView());
    libraryShelf()->setShelfSourceViewStyle(Shelf::ListViewStyle);
    EXPECT_EQ(controller->currentBookshelfView(), nullptr);
    // One change for entering the covers style and one for leaving it; more notifications are
    // allowed.
    EXPECT_GE(viewChanges, 2);

    // Another shelf, then no shelf at all.
    display(typeShelf());
    EXPECT_EQ(controller->currentShelfSource(), typeShelf());
    document->setDisplayedSource(nullptr);
    EXPECT_EQ(controller->currentShelfSource(), nullptr);
    EXPECT_EQ(controller->currentBookshelfView(), nullptr);

    controller->window();
    auto *shelfLabel = controller->window()->findChild<QLabel *>(QStringLiteral("currentShelfSource"));
    ASSERT_TRUE(shelfLabel);
    EXPECT_EQ(shelfLabel->text(), QStringLiteral("No shelf shown"));
    display(libraryShelf());
    // The window was loaded while no shelf was displayed, so the label must follow later changes
    // and not just its first value.
    EXPECT_EQ(shelfLabel->text(), libraryShelf()->title());
    observer->invalidate();
}

TEST_F(TWBookshelfAppearanceWindowControllerTest, DocumentMakesOneAndShowsIt)
{
    display(libraryShelf());
    TWBookshelfAppearanceWindowController::installDocumentShower();
    document->showBookshelfAppearanceWindow(nullptr);
    // The second call must find the controller made by the first, which is why just one is counted
    // below.
    document->showBookshelfAppearanceWindow(nullptr);
    // The shower is set on the class and not on this document, so it is taken back before it can
    // reach other tests.
    LibraryDocument::setBookshelfAppearanceWindowShower(nullptr);
    const auto controllers = document->findChildren<TWBookshelfAppearanceWindowController *>();
    ASSERT_EQ(controllers.size(), 1);
    EXPECT_TRUE(controllers.front()->window()->isVisible());
    controllers.front()->window()->close();
}

TEST_F(TWBookshelfAppearanceWindowControllerTest, StopsFollowingWhenTheLibraryWindowCloses)
{
    QWidget *libraryWindow = document->windowForSheet();
    if (!libraryWindow)
        GTEST_SKIP() << "the document shows no window here";
    display(libraryShelf());
    auto *controller = new TWBookshelfAppearanceWindowController(document);
    ASSERT_EQ(controller->currentShelfSource(), libraryShelf());
    // Gives the type shelf something to hold, so that a second shelf is ready to be displayed
    // after the window has closed.
    ownedItem(QStringLiteral("Dune"));
    ASSERT_TRUE(typeShelf());
    libraryWindow->show();
    libraryWindow->close();
    // The controller may let go only once events have been processed, so the test waits. After
    // that, displaying another shelf must leave its current shelf null.
    ASSERT_TRUE(processEventsUntil([&] { return !controller->followsDisplayedSource(); }));
    EXPECT_EQ(controller->currentShelfSource(), nullptr);
    display(typeShelf());
    EXPECT_EQ(controller->currentShelfSource(), nullptr);
}
