/*
 * Drives the search popover from outside, with keystrokes in the field and focus moves in the
 * window, and reads back its rows, its selection, the requests made to the store and the library's
 * contents. A typical test adds items with ownedItem(), calls buildIndex() so that matches can be
 * listed at once, types, and then checks rowIdentifiers() and results(). The store's answers come
 * from catalogue, which counts its queries and can be told to fail, to hold an answer back or to
 * have more pages. A closed popover is replaced by a new one, so anything taken from results()
 * belongs to the popover shown at that moment. Several waits are measured against the two-second
 * pause between the last keystroke and the store request, and must change together with it.
 */
#include "SearchPopoverTestSupport.h"

#include "NotificationCenter.h"
#include "SheetPresenter.h"
#include "TWConstrainedTableCellView.h"
#include "TWCoverImageView.h"
#include "TWLAbstractMediumSearchResultTableCellView.h"
#include "TWLibraryHeaderSource.h"
#include "TWManagedLibrary.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedWishlistMedium.h"
#include "TWManagedYourShelf.h"
#include "TWMediaSearchIndexKeeper.h"
#include "PaintedText.h"
#include "TWPopoverContentView.h"
#include "TWRootSource.h"
#include "TWSourceViewController.h"
#include "TWTextLineView.h"
#include "TWUserShelvesHeaderSource.h"
#include "TWWishlistSourceViewController.h"
#include "TWYourShelfSourceViewController.h"

#include <QtCore/QTimer>
#include <QtGui/QAction>
#include <QtGui/QHelpEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>

namespace {

// The tests check focus and visibility, and a child widget counts as visible in Qt only once its
// window is shown, so the window is up before a test body starts.
struct SearchPopover : SearchPopoverFixture {
    void SetUp() override
    {
        SearchPopoverFixture::SetUp();
        showWindow();
    }
};

// Identifiers as rowIdentifiers() returns them, in row order. A source contributes a header
// followed by its items, or by one progress or "no results" line. The online section comes last:
// its header, the results found so far, and the status line at the end.
const QString header = QStringLiteral("headerCell");
const QString local = QStringLiteral("localMediumCell");
const QString progress = QStringLiteral("localProgressCell");
const QString noResults = QStringLiteral("noLocalResultsCell");
const QString onlineHeader = QStringLiteral("amazonHeaderCell");
const QString online = QStringLiteral("amazonDisambiguationCell");
const QString status = QStringLiteral("amazonStatusCell");

} // namespace

TEST_F(SearchPopover, TypingShowsThePopoverUnderTheFieldWithoutTakingTheFocus)
{
    // With the index ready before typing starts, the library section shows its outcome straight
    // away. Without it the second row could be the progress line.
    buildIndex();
    type("dune");
    ASSERT_TRUE(helper()->popoverIsVisible());
    ASSERT_TRUE(helper()->popover() && helper()->popover()->isShown());
    EXPECT_EQ(window()->firstResponder(), field()) << "typing stays in the field";
    EXPECT_EQ(helper()->popover()->arrowEdge(), Qt::BottomEdge);
    // The popover is anchored to the left 70 percent of the field, not to its whole width: a field
    // 200 wide gives a rectangle 140 wide.
    EXPECT_EQ(helper()->popover()->positioningRect(), QRect(0, 0, qRound(field()->width() * 0.7), field()->height()));
    EXPECT_EQ(helper()->lastSearchQuery()->searchString(), "dune");
    // No owned item matches: the library heads the list with its "no results" line; the online section follows.
    EXPECT_EQ(rowIdentifiers(), (QStringList{header, noResults, onlineHeader, status}));
    EXPECT_EQ(results()->rowObjectAtRow(0)->headerDisplayName(),
              document->rootSource()->libraryHeaderSource()->allOwnedItemsSource()->titleForPrinting());
    // A source's header cell keeps its title, the cell's text field, where it was first laid out.
    auto *headerCell = qobject_cast<TWConstrainedTableCellView *>(
        results()->tableView()->indexWidget(results()->tableView()->model()->index(0, 0)));
    ASSERT_NE(headerCell, nullptr);
    ASSERT_NE(qobject_cast<QLabel *>(headerCell->textField()), nullptr);
    EXPECT_EQ(qobject_cast<QLabel *>(headerCell->textField())->text(),
              results()->rowObjectAtRow(0)->headerDisplayName());
}

TEST_F(SearchPopover, EachPopoverIsANewOneMadeBeforeItsSearchIsTyped)
{
    ownedItem("Dune", "Book");
    ownedItem("Emma", "Book");
    buildIndex();
    // The waiting popover is made once the indexed items have been looked up, so counting the
    // hidden views before this would be too early.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !helper()->isLookingUpIndexedMedia(); }, 10000));
    // Collects the popover views that have been made but are not on show. isVisibleTo() asks
    // whether a view would be visible if the window were, so the answer depends on the view's own
    // hidden state and not on the window's.
    const auto waitingViews = [this] {
        QList<TWPopoverContentView *> hidden;
        for (TWPopoverContentView *view : window()->findChildren<TWPopoverContentView *>())
            if (!view->isVisibleTo(window()))
                hidden.append(view);
        return hidden;
    };
    const QList<TWPopoverContentView *> madeAhead = waitingViews();
    ASSERT_EQ(madeAhead.size(), 1) << "one popover waits, hidden, once the items are looked up";

    type("dune");
    ASSERT_TRUE(helper()->popoverIsVisible());
    EXPECT_EQ(results()->view(), madeAhead.first());
    EXPECT_TRUE(waitingViews().isEmpty());
    // A QPointer becomes null when its object is deleted, which lets the test see the controller
    // go without touching freed memory.
    const QPointer<TWSearchResultsViewController> first = results();
    // Selecting the text first makes the spaces replace "dune". Typed after it, they would leave a
    // search with a word in it and the popover open.
    field()->selectAll();
    type("   ");
    ASSERT_FALSE(helper()->popoverIsVisible());
    QCoreApplication::processEvents();
    // processEvents() does not by itself promise to carry out a deleteLater(), so the deferred
    // deletions are delivered explicitly before the controller is expected to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the closed popover's controller is gone";
    ASSERT_EQ(waitingViews().size(), 1) << "the next one waits";

    // The next search starts in the new one as in the first: progress cleared, its own rows only.
    TWPopoverContentView *next = waitingViews().first();
    field()->selectAll();
    type("emma");
    EXPECT_EQ(results()->view(), next);
    // "Dune" is in the library as well, so a single local row shows that nothing was carried over
    // from the first search.
    EXPECT_EQ(rowIdentifiers(), (QStringList{header, local, onlineHeader, status}));
    EXPECT_EQ(results()->rowObjectAtRow(1)->abstractMedium()->title(), "Emma");
}

TEST_F(SearchPopover, BlankOrWordlessSearchesCloseThePopover)
{
    buildIndex();
    type("dune");
    ASSERT_TRUE(helper()->popoverIsVisible());
    // The field is not empty afterwards: it holds three spaces. The popover closes because the
    // text has no words, and the last query is dropped with it.
    field()->selectAll();
    type("   ");
    EXPECT_FALSE(helper()->popoverIsVisible());
    EXPECT_EQ(helper()->lastSearchQuery(), nullptr);
}

TEST_F(SearchPopover, WhileTheIndexBuildsTheFirstSourceShowsProgressThenTheMatches)
{
    ownedItem("Dune Messiah", "Book");
    // The search starts the build, and is looked at in one edit, before the event loop runs again. A busy machine
    // may have built the index already (three seconds after the document opened), or finish the build of a library
    // this small before the search asks it: then the index is let go and the search made again, in a new popover.
    window()->makeFirstResponder(field());
    // Enters the whole text as one key press. sendEvent() delivers it before returning, so no
    // timer or posted event can run between the edit and the check that follows, which keeps the
    // unfinished build observable.
    const auto edit = [this](const QString &text) {
        field()->selectAll();
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(field(), &press);
    };
    // Stops at the first attempt that catches the build in progress, and gives up after twenty.
    // results() is asked for its state only when the popover is visible, because the && skips it
    // otherwise.
    for (int attempt = 0; attempt < 20 && !(helper()->popoverIsVisible() && results()->localMediaSearchInProgress());
         ++attempt) {
        // The blank text closes the popover left by the last attempt. The index is discarded only
        // after that, so the "dune" that follows meets no index and has to start a build.
        edit(QStringLiteral(" "));
        helper()->mediaSearchIndexKeeper()->discardMediaSearchIndex();
        edit(QStringLiteral("dune"));
    }
    ASSERT_TRUE(helper()->popoverIsVisible());
    EXPECT_TRUE(results()->localMediaSearchInProgress());
    // Only the first two rows are compared, since this test is about the library section and not
    // about the state of the online one.
    EXPECT_EQ(rowIdentifiers().mid(0, 2), (QStringList{header, progress}));
    buildIndex();
    // The rows change when the search hears that the index is ready, which may be some turns of
    // the event loop after buildIndex() returns.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !results()->localMediaSearchInProgress(); }, 5000));
    EXPECT_EQ(rowIdentifiers().mid(0, 2), (QStringList{header, local}));
    EXPECT_EQ(results()->rowObjectAtRow(0)->headerResultCount(), 1u);
    EXPECT_EQ(results()->rowObjectAtRow(0)->headerResultCountDisplayString(),
              TWSearchResultsViewController::displayStringForResultCount(1));
    EXPECT_EQ(results()->rowObjectAtRow(1)->abstractMedium()->title(), "Dune Messiah");
}

TEST_F(SearchPopover, AnItemOnTheShownShelfIsListedUnderItAndUnderTheLibrary)
{
    const auto x = ownedItem("Xanadu Road", "Book");
    ownedItem("Other Book", "Book");
    auto shelf = TWManagedShelf::insertNewShelfInRootShelf<TWManagedYourShelf>(document->library());
    shelf->setName("Road Trips");
    // The shelf's source is looked up next. Processing the changes and running the event loop
    // gives the list of sources the chance to take in the new shelf first.
    document->libraryManagedObjectContext()->processPendingChanges();
    QCoreApplication::processEvents();
    TWYourShelfSourceViewController *shelfSource =
        document->rootSource()->userShelvesHeaderSource()->yourShelfSourceForShelf(shelf);
    ASSERT_TRUE(shelfSource);
    shelfSource->linkInMedia({x}, false);
    document->setDisplayedSource(shelfSource->shared_from_this());
    QCoreApplication::processEvents();
    buildIndex();

    type("xanadu");
    // The one match appears twice, once under the shelf that is shown and once under the library
    // that owns it. "Other Book" matches nothing and so adds no row.
    ASSERT_EQ(rowIdentifiers(), (QStringList{header, local, header, local, onlineHeader, status}));
    EXPECT_EQ(results()->rowObjectAtRow(0)->headerDisplayName(), "Road Trips") << "the shown shelf first";
    EXPECT_EQ(results()->rowObjectAtRow(2)->headerDisplayName(),
              document->rootSource()->libraryHeaderSource()->allOwnedItemsSource()->titleForPrinting());
    EXPECT_EQ(results()->rowObjectAtRow(1)->abstractMedium().get(), x.get());
    EXPECT_EQ(results()->rowObjectAtRow(3)->abstractMedium().get(), x.get());

    // In filter mode the shelf filters itself: no local section, only the online one.
    helper()->toggleFilterSearchResults();
    EXPECT_EQ(rowIdentifiers(), (QStringList{onlineHeader, status}));
    // A query without online words leaves the popover empty, at its smallest height.
    field()->setSearchQuery(TWMediaSearchQuery("type: book"));
    QCoreApplication::processEvents();
    ASSERT_TRUE(helper()->popoverIsVisible());
    EXPECT_TRUE(results()->mediaSearchQuery().searchStringForAmazon().isEmpty());
    EXPECT_TRUE(rowIdentifiers().isEmpty());
    EXPECT_EQ(results()->view()->height(), TWSearchResultsViewController::minimumPopoverHeight);
}

TEST_F(SearchPopover, MovingTheFocusAwayClosesThePopoverAndClearsTheFieldUnlessFiltering)
{
    buildIndex();
    type("dune");
    ASSERT_TRUE(helper()->popoverIsVisible());
    // The user clicks into the shelf.
    window()->makeFirstResponder(document->displayedSource()->defaultFirstResponder());
    // The close need not happen inside the focus change itself, so the test waits for it instead
    // of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !helper()->popoverIsVisible(); }, 2000));
    EXPECT_EQ(field()->text(), "");
    EXPECT_TRUE(field()->searchQuery().searchString().isEmpty());

    // The same focus move is repeated with the filter on. Here the text is what filters the shelf,
    // so it has to outlive the popover.
    helper()->toggleFilterSearchResults();
    ASSERT_TRUE(helper()->filterSearchEnabled());
    type("dune");
    ASSERT_TRUE(helper()->popoverIsVisible());
    window()->makeFirstResponder(document->displayedSource()->defaultFirstResponder());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !helper()->popoverIsVisible(); }, 2000));
    EXPECT_EQ(field()->text(), "dune") << "the shelf stays filtered by the query";
}

TEST_F(SearchPopover, ASheetOnTheWindowClosesThePopover)
{
    buildIndex();
    type("dune");
    ASSERT_TRUE(helper()->popoverIsVisible());
    // Only the notification is posted and no sheet opens, so the focus never leaves the field.
    // That is why the text stays here, while moving the focus away clears it.
    foundation::NotificationCenter::defaultCenter().postNotification(appkit::WindowWillBeginSheetNotification,
                                                                     window());
    EXPECT_FALSE(helper()->popoverIsVisible());
    EXPECT_EQ(field()->text(), "dune") << "the focus is still in the field";
    // Typing on shows it again.
    type("s");
    EXPECT_TRUE(helper()->popoverIsVisible());
}

TEST_F(SearchPopover, TheOnlineStoreIsAskedOnceTwoSecondsAfterTheLastKeystroke)
{
    buildIndex();
    type("tolkien", 100);
    EXPECT_EQ(catalogue->queryCount(), 0) << "typing continuously never asks";
    // Shorter than the two-second pause, so no request may have gone out yet. The wait after it
    // leaves enough room for the pause to end.
    QTest::qWait(1500);
    EXPECT_EQ(catalogue->queryCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return catalogue->queryCount() > 0; }, 3000));
    // A little extra time in which a second, unwanted request would show up in the count.
    QTest::qWait(300);
    EXPECT_EQ(catalogue->queryCount(), 1);
    EXPECT_EQ(catalogue->lastQuery().fetchKeyValue, "tolkien");
    EXPECT_EQ(catalogue->lastQuery().fetchPageIndex, 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->disambiguations().size() == 2; }, 5000));
    // The library's header and its "no results" line are the first two rows and are skipped. The
    // two results push in between the online header and the status line.
    EXPECT_EQ(rowIdentifiers().mid(2), (QStringList{onlineHeader, online, online, status}));
    EXPECT_EQ(results()->amazonStatusRowObject()->amazonStatusTabIdentifier(), "statusString");
    // The catalogue has a single page unless totalPages says otherwise, so after two results the
    // status line reports the end instead of offering more.
    EXPECT_EQ(results()->amazonStatusRowObject()->amazonStatusString(), "No more results.");
}

TEST_F(SearchPopover, TheStoreWaitsWhileItsStatusLineIsScrolledOutOfView)
{
    // Fourteen matches make the list taller than the popover, which pushes the status line at the
    // bottom out of view.
    for (int i = 1; i <= 14; ++i)
        ownedItem(QStringLiteral("Tolkien Saga %1").arg(i), "Book");
    buildIndex();
    type("tolkien");
    ASSERT_GE(rowIdentifiers().count(local), 14);
    // Longer than the two-second pause, so the missing request is due to the hidden status line
    // and not to a pause still running.
    QTest::qWait(2600);
    EXPECT_EQ(catalogue->queryCount(), 0) << "the status line was never in view";
    // Scrolling it into view starts a new pause.
    results()->tableView()->scrollToBottom();
    QCoreApplication::processEvents();
    EXPECT_FALSE(results()->shouldDeferAmazonSearchOperation());
    QTest::qWait(1000);
    EXPECT_EQ(catalogue->queryCount(), 0);
    // Scrolled away and back again before the pause is over: the pause starts over.
    results()->tableView()->scrollToTop();
    QCoreApplication::processEvents();
    EXPECT_TRUE(results()->shouldDeferAmazonSearchOperation());
    results()->tableView()->scrollToBottom();
    QCoreApplication::processEvents();
    // Added to the 1000 ms waited earlier this is 2500 ms since the status line first came into
    // view. A pause that had merely been suspended would be over by now, so a count of zero shows
    // that it began again.
    QTest::qWait(1500);
    EXPECT_EQ(catalogue->queryCount(), 0);
    ASSERT_TRUE(QTest::qWaitFor([this] { return catalogue->queryCount() == 1; }, 3000));
}

TEST_F(SearchPopover, ATypedCodeWithSeparatorsIsSentCompact)
{
    buildIndex();
    // The query is set on the field as a whole and the focus given afterwards, so the search
    // starts without any keystroke.
    field()->setSearchQuery(TWMediaSearchQuery("978-0-306-40615-7"));
    window()->makeFirstResponder(field());
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([this] { return catalogue->queryCount() == 1; }, 4000));
    EXPECT_EQ(catalogue->lastQuery().fetchKeyName, "byKeywords");
    // The four hyphens are dropped before sending: "978-0-306-40615-7" becomes the thirteen digits
    // 9780306406157. The key name stays the one for keywords, even for a number.
    EXPECT_EQ(catalogue->lastQuery().fetchKeyValue, "9780306406157");
    // Results have to be there before the next step, or their staying would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !results()->disambiguations().isEmpty(); }, 4000));
    // Only the spacing changed: the results stay and nothing is fetched again.
    field()->setSearchQuery(TWMediaSearchQuery("978-0-306-40615-7 "));
    QCoreApplication::processEvents();
    EXPECT_FALSE(results()->disambiguations().isEmpty());
    EXPECT_EQ(results()->fetchDisambiguationsOperation()->fetchKeyValue(), "9780306406157");
}

TEST_F(SearchPopover, ClosingThePopoverDeletesTheStoreResultsAndCancelsTheRunningFetch)
{
    buildIndex();
    // A first search whose results arrive while the popover shows.
    type("dune");
    ASSERT_TRUE(QTest::qWaitFor([this] { return results() && results()->disambiguations().size() == 2; }, 5000));
    EXPECT_EQ(storeResultCount(), 2);
    // A second search whose page is still being fetched when the popover closes.
    catalogue->holdAnswers = true;
    field()->selectAll();
    type("emma");
    // The count includes the query for "dune", so two means that the one for "emma" has gone out.
    ASSERT_TRUE(QTest::qWaitFor([this] { return catalogue->queryCount() == 2; }, 5000));
    // Kept in a local variable because the operation has to be asked about its state after the
    // popover that started it has closed.
    const auto running = results()->fetchDisambiguationsOperation();
    // Cancelling is only worth checking on an operation that has not finished, hence this
    // precondition.
    ASSERT_TRUE(running && !running->isFinished());
    window()->makeFirstResponder(document->displayedSource()->defaultFirstResponder());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !helper()->popoverIsVisible(); }, 2000));
    EXPECT_TRUE(running->isCancelled());
    EXPECT_EQ(storeResultCount(), 0);
    // The page arrives after the close.
    catalogue->holdAnswers = false;
    catalogue->gate.release();
    // The late page gets several chances to do harm before the count is read: its work is waited
    // for, a short time passes, and the event loop runs once more.
    waitForLookups();
    QTest::qWait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(storeResultCount(), 0) << "nothing of the late page enters the library";
    foundation::Error error;
    // The save shows that the library is still in a valid state after the deletions and the
    // cancelled fetch. The count is repeated because a leftover object could also surface while
    // saving.
    ASSERT_TRUE(document->libraryManagedObjectContext()->save(&error)) << error.debugDescription().toStdString();
    EXPECT_EQ(storeResultCount(), 0);
}

TEST_F(SearchPopover, ArrowKeysInTheFieldMoveTheSelectionAndReturnRevealsIt)
{
    ownedItem("Dune", "Book");
    ownedItem("Dune Messiah", "Book");
    buildIndex();
    type("dune");
    ASSERT_EQ(rowIdentifiers().count(local), 2);
    TWSearchResultsTableView *table = results()->tableView();
    // The rows are the library's header at 0 and the two items at 1 and 2. The first Down passes
    // over the header, which cannot be selected, and lands on row 1.
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(window()->firstResponder(), field());
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 1);
    QTest::keyClick(field(), Qt::Key_Down);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 2);
    QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_EQ(table->selectionModel()->selectedRows().first().row(), 1);
    // Up on the top selectable row clears the selection; the focus stays in the field.
    QTest::keyClick(field(), Qt::Key_Up);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(window()->firstResponder(), field());

    // Return with nothing acceptable selected beeps; with an item selected it reveals it.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(beeps, 1);
    QTest::keyClick(field(), Qt::Key_Down);
    QTest::keyClick(field(), Qt::Key_Return);
    // The count staying at one is how the test tells that the second Return was accepted: a
    // refused one would have made it two.
    EXPECT_EQ(beeps, 1);
}

TEST_F(SearchPopover, ASelectedRowsCoverLooksSelectedAlsoInACellMadeForItLater)
{
    ownedItem("Dune", "Book");
    ownedItem("Dune Messiah", "Book");
    buildIndex();
    type("dune");
    // Gives null for a row without a cell and for a row of another kind, such as a header, so a
    // caller has to check the result before using it.
    const auto coverAtRow = [this](int row) {
        auto *cell = qobject_cast<TWLAbstractMediumSearchResultTableCellView *>(
            results()->tableView()->indexWidget(results()->tableView()->model()->index(row, 0)));
        return cell ? cell->draggingCoverImageView() : nullptr;
    };
    QTest::keyClick(field(), Qt::Key_Down);
    ASSERT_NE(coverAtRow(1), nullptr);
    EXPECT_TRUE(coverAtRow(1)->isSelected());
    EXPECT_FALSE(coverAtRow(2)->isSelected());
    // The narrower query lists the rows anew, with new cells; the selected row stays selected.
    type(" m");
    ASSERT_EQ(rowIdentifiers().count(local), 1);
    ASSERT_EQ(results()->tableView()->selectionModel()->selectedRows().size(), 1);
    ASSERT_NE(coverAtRow(1), nullptr);
    EXPECT_TRUE(coverAtRow(1)->isSelected());
}

TEST_F(SearchPopover, ACellKeptFromAnEarlierPopoverShowsAndActsOnlyForItsNewRow)
{
    ownedItem("Dune", "Book");
    ownedItem("Dune Messiah", "Book");
    ownedItem("Emma", "Book");
    buildIndex();
    const auto cellAtRow = [this](int row) {
        return qobject_cast<TWLAbstractMediumSearchResultTableCellView *>(
            results()->tableView()->indexWidget(results()->tableView()->model()->index(row, 0)));
    };
    type("dune");
    QTest::keyClick(field(), Qt::Key_Down);
    // The cells are kept as plain addresses for comparison later and are not used through this
    // set, so it does not matter here who owns them once the popover closes.
    const QSet<QObject *> earlierCells{cellAtRow(1), cellAtRow(2)};
    // A null in the set would mean that one of the two rows had no cell, and a later match against
    // the set would then mean little.
    ASSERT_FALSE(earlierCells.contains(nullptr));
    field()->selectAll();
    type("   ");
    ASSERT_FALSE(helper()->popoverIsVisible());

    // In one edit: the new popover takes one cell, for its one item row.
    field()->selectAll();
    // One key event carries the whole word, so the list is filled once. Letter by letter, the
    // shorter texts could list rows of their own and take further waiting cells.
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("emma"));
    QApplication::sendEvent(field(), &press);
    QCoreApplication::processEvents();
    ASSERT_EQ(rowIdentifiers().count(local), 1);
    // Identifiers are in row order, so the position of the first local identifier is also its row
    // number.
    TWLAbstractMediumSearchResultTableCellView *cell = cellAtRow(int(rowIdentifiers().indexOf(local)));
    ASSERT_NE(cell, nullptr);
    ASSERT_TRUE(earlierCells.contains(cell)) << "the closed popover's cells wait for the next one";
    EXPECT_EQ(cell->titleTextField()->text(), QStringLiteral("Emma"));
    EXPECT_EQ(cell->abstractMedium()->title(), QStringLiteral("Emma"));
    EXPECT_FALSE(cell->draggingCoverImageView()->isSelected()) << "nothing is selected in the new popover";
    // Its button accepts its new row, in the new popover: the shelf shows that item selected.
    cell->acceptButton()->click();
    // No beep means that the click was accepted. The selection in the shelf then shows that it
    // acted on "Emma" and not on the item the cell showed in the earlier popover.
    EXPECT_EQ(beeps, 0);
    const TWMediaList selected = document->displayedSource()->selectedMedia();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first()->valueForKey(QStringLiteral("title")).toString(), QStringLiteral("Emma"));
}

TEST_F(SearchPopover, ALocalRowsActionMenuHoldsTheItemCommandsForThatItem)
{
    ownedItem("Dune", "Book");
    buildIndex();
    type("dune");
    const int row = int(rowIdentifiers().indexOf(local));
    ASSERT_GE(row, 0);
    QWidget *cell = results()->tableView()->indexWidget(results()->tableView()->model()->index(row, 0));
    ASSERT_NE(cell, nullptr);
    QToolButton *actions = nullptr;
    // The cell holds more than one control, so the button is picked by its accessible name.
    // Renaming that breaks this lookup.
    for (auto *button : cell->findChildren<QToolButton *>())
        if (button->accessibleName() == QStringLiteral("Actions"))
            actions = button;
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->isEnabled());

    QStringList titles;
    // Has to be set up before the click, because click() does not return while the menu is open.
    // The timer fires inside the menu's own event loop, reads the titles and closes the menu;
    // without it the test would hang. Capturing titles by reference is fine since this runs before
    // the function goes on.
    QTimer::singleShot(0, [&titles] {
        if (auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
            for (QAction *action : menu->actions())
                if (action->isVisible() && !action->isSeparator())
                    titles.append(action->text());
            menu->close();
        }
    });
    actions->click();
    // No row was selected before the click, so the command can only have taken its item from the
    // row the button sits in.
    EXPECT_TRUE(titles.contains(QStringLiteral("New Shelf with Book"))) << titles.join(u'|').toStdString();
}

TEST_F(SearchPopover, ReturnWithThePopoverHiddenIsTheFieldsOwn)
{
    window()->makeFirstResponder(field());
    QSignalSpy actions(field(), &TWMediaSearchField::actionSent);
    // Nothing has been typed, so there is no popover to take the key, and the field sends its
    // action once as it would without any popover.
    QTest::keyClick(field(), Qt::Key_Return);
    EXPECT_EQ(actions.count(), 1);
    EXPECT_FALSE(helper()->popoverIsVisible());
}

TEST_F(SearchPopover, TheInformativeTextShowsUntilThePopoverCloses)
{
    helper()->activateSearchDisplayingInformativeText();
    ASSERT_TRUE(QTest::qWaitFor([this] { return helper()->popoverIsVisible(); }, 2000));
    EXPECT_EQ(window()->firstResponder(), field());
    EXPECT_TRUE(results()->displayInformativeText());
    // Any typed text replaces the informative text with the search's own rows.
    type("du");
    EXPECT_FALSE(results()->displayInformativeText());
    // An empty query would close a popover opened by typing. This one was opened on request, so it
    // goes back to its informative text instead.
    field()->clearSearchQuery();
    QCoreApplication::processEvents();
    EXPECT_TRUE(helper()->popoverIsVisible()) << "opened for its text, it stays until it closes";
    EXPECT_TRUE(results()->displayInformativeText());
}

TEST_F(SearchPopover, ActivatingASearchForOneValueFocusesTheFieldWithThatTerm)
{
    // An empty value is no search: the field stays empty and no popover opens. The same call with
    // a value then does both.
    helper()->activateSearchWithValue(QString(), QString());
    EXPECT_EQ(field()->text(), "");
    EXPECT_FALSE(helper()->popoverIsVisible());
    helper()->activateSearchWithValue("Herbert", QString());
    QCoreApplication::processEvents();
    EXPECT_EQ(field()->text(), "Herbert");
    EXPECT_EQ(window()->firstResponder(), field());
    EXPECT_TRUE(helper()->popoverIsVisible());
}

TEST_F(SearchPopover, FilterShelfIsTheFirstItemOfTheSearchMenuAndIsRemembered)
{
    QAction *item = helper()->filterShelfMenuItem();
    ASSERT_TRUE(item);
    // value(0) gives null for an empty menu instead of asserting, so a missing item fails this
    // check and does not stop the program.
    EXPECT_EQ(field()->searchMenuTemplate()->actions().value(0), item);
    EXPECT_EQ(item->text(), "Filter shelf");
    EXPECT_FALSE(item->isChecked());
    // One trigger changes both the check mark and the stored setting. The second turns the setting
    // off again, which also shows that it follows in both directions.
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey("TWFilterSearchEnabled"));
    item->trigger();
    EXPECT_FALSE(foundation::UserDefaults::standard().boolForKey("TWFilterSearchEnabled"));
}

TEST_F(SearchPopover, OnlySpacingChangesDoNotSearchAgainExceptInFilterMode)
{
    ownedItem("Dune", "Book");
    buildIndex();
    type("dune");
    ASSERT_TRUE(results());
    // Two trailing spaces leave the words as they were, so the query counts as equal to the one
    // already searched and the popover keeps its own text, "dune" without spaces.
    field()->setSearchQuery(TWMediaSearchQuery("dune  "));
    QCoreApplication::processEvents();
    EXPECT_EQ(results()->mediaSearchQuery().searchString(), "dune") << "the equal query was not taken up";
    helper()->toggleFilterSearchResults();
    // The spaces come back in the stored text, which proves that this query was processed although
    // its words did not change.
    field()->setSearchQuery(TWMediaSearchQuery("  dune  "));
    QCoreApplication::processEvents();
    EXPECT_EQ(results()->mediaSearchQuery().searchString(), "  dune  ") << "filter mode processes it again";
}

TEST_F(SearchPopover, CollapsingTheOnlineSectionIsRememberedAndExpandingItFetches)
{
    buildIndex();
    type("dune");
    results()->amazonHeaderRowObject()->setAmazonResultsVisible(false);
    EXPECT_TRUE(foundation::UserDefaults::standard().boolForKey("TWHideAmazonSearchResults"));
    // Collapsing leaves the online header as the last row. With the status line gone, nothing in
    // view calls for a store request.
    EXPECT_EQ(rowIdentifiers(), (QStringList{header, noResults, onlineHeader}));
    // Longer than the pause, so a request that was only delayed would have been counted.
    QTest::qWait(2500);
    EXPECT_EQ(catalogue->queryCount(), 0);
    // A new popover starts collapsed too.
    window()->makeFirstResponder(document->displayedSource()->defaultFirstResponder());
    ASSERT_TRUE(QTest::qWaitFor([this] { return !helper()->popoverIsVisible(); }, 2000));
    // Completes the deletion of the closed popover's controller, so what follows is read from the
    // new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The focus moved away with the filter off, which cleared the field, so this starts from an
    // empty text and does not give "dunedune".
    type("dune");
    EXPECT_FALSE(results()->amazonHeaderRowObject()->amazonResultsVisible());
    // Expanding brings back the status line and starts the pause, after which the one expected
    // request goes out.
    results()->amazonHeaderRowObject()->setAmazonResultsVisible(true);
    EXPECT_EQ(rowIdentifiers().last(), status);
    ASSERT_TRUE(QTest::qWaitFor([this] { return catalogue->queryCount() == 1; }, 4000));
}

TEST_F(SearchPopover, FurtherPagesContinueTheNumberingAndErrorsOfferARetry)
{
    // Three pages mean that more remain after the first, so the status line offers to load them.
    // Page indexes start at 0, and the second page is therefore asked for with index 1.
    catalogue->totalPages = 3;
    buildIndex();
    type("dune");
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->disambiguations().size() == 2; }, 5000));
    EXPECT_EQ(results()->amazonStatusRowObject()->amazonStatusTabIdentifier(), "hasMore");
    results()->loadMoreAmazonResults();
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->disambiguations().size() == 4; }, 5000));
    EXPECT_EQ(catalogue->lastQuery().fetchPageIndex, 1);
    QList<double> orders;
    for (const auto &result : results()->disambiguations())
        orders.append(static_cast<TWManagedSearchResultFromStore *>(result.get())->order());
    // Numbering that began anew on the second page would run 0, 1, 0, 1 and fail here. Equal
    // numbers would still pass, so the step from the last result of the first page to the first of
    // the second is also checked to be strictly rising.
    EXPECT_TRUE(std::is_sorted(orders.begin(), orders.end()));
    EXPECT_EQ(orders.size(), 4);
    EXPECT_LT(orders[1], orders[2]) << "the second page follows the first";

    // A failure shows its description; retrying asks for the first page again after the pause.
    catalogue->setError(foundation::Error("Test", 7, {{"NSLocalizedDescription", "The store is closed."}}));
    field()->selectAll();
    type("emma");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return results()->amazonStatusRowObject()->amazonStatusTabIdentifier() == "error"; }, 5000));
    EXPECT_EQ(results()->amazonStatusRowObject()->amazonErrorString(), "The store is closed.");
    // Two pages for "dune" and one request for "emma" have been counted so far. Taking the count
    // now lets the check below ask for exactly one more.
    const qsizetype asked = catalogue->queryCount();
    // The error is cleared before the retry, since the catalogue would otherwise answer the new
    // request with it again.
    catalogue->setError({});
    results()->retryAmazonSearchAfterError();
    // The status line changes at once, while the request itself still waits for the pause.
    EXPECT_EQ(results()->amazonStatusRowObject()->amazonStatusTabIdentifier(), "loading");
    ASSERT_TRUE(QTest::qWaitFor([&] { return catalogue->queryCount() == asked + 1; }, 4000));
    EXPECT_EQ(catalogue->lastQuery().fetchPageIndex, 0);
}

TEST_F(SearchPopover, AnErrorTooLongForTheStatusLineEndsInAnEllipsisAndShowsWholeAsItsTooltip)
{
    const QString offline = QStringLiteral("The store cannot be reached because the computer is not connected to the "
                                           "internet; results from the store will show once it is connected again.");
    catalogue->setError(foundation::Error("Test", 7, {{"NSLocalizedDescription", offline}}));
    buildIndex();
    type("dune");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return results()->amazonStatusRowObject()->amazonStatusTabIdentifier() == "error"; }, 5000));
    // Lets the status row be laid out with the error first, because whether the text is cut
    // depends on the width of the line.
    QCoreApplication::processEvents();
    TWTextLineView *line = nullptr;
    // A line can hold the same text and be hidden, so only a visible one counts as the error shown
    // to the user.
    for (TWTextLineView *candidate : results()->view()->findChildren<TWTextLineView *>())
        if (candidate->text() == offline && candidate->isVisible())
            line = candidate;
    ASSERT_NE(line, nullptr) << "the error shows in the status row";
    ASSERT_TRUE(line->isCut()) << "longer than the popover is wide";
    // Looks at what is really painted, since text() still returns the whole message when the line
    // is cut.
    const QStringList shown = testing_support::paintedStrings(line);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_TRUE(shown.first().endsWith(QChar(0x2026))) << shown.first().toStdString();
    // With the ellipsis taken off, what remains must be an unchanged beginning of the message:
    // "The store…" has to leave "The store".
    EXPECT_TRUE(offline.startsWith(shown.first().chopped(1)));
    // The tooltip is asked for directly with a help event, so the test depends neither on the
    // mouse position nor on the hover delay.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), line->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(line, &help);
    EXPECT_EQ(QToolTip::text(), offline);
    // Qt keeps one tooltip for the whole application, so it is put away here and does not stay up
    // during later tests.
    QToolTip::hideText();
}

TEST_F(SearchPopover, TheEndOfTheStoresPagesIsNoError)
{
    // This domain and code mark the end of the store's pages, so the status line shows a plain
    // message instead of an error. As no result came before it, the message is "No results." and
    // not "No more results."
    catalogue->setError(foundation::Error(TW::TWErrorDomain, 400));
    buildIndex();
    type("dune");
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return results()->amazonStatusRowObject()->amazonStatusTabIdentifier() == "statusString"; }, 5000));
    EXPECT_EQ(results()->amazonStatusRowObject()->amazonStatusString(), "No results.");
}

TEST_F(SearchPopover, ThePopoverIsNeverTallerThanTheShownSourceLeaves)
{
    for (int i = 1; i <= 14; ++i)
        ownedItem(QStringLiteral("Tall Tale %1").arg(i), "Book");
    buildIndex();
    type("tall");
    // Fourteen items need more room than there is, so the height is expected to be exactly this
    // limit and not just below it. It follows from the height of the source shown.
    const int limit = document->displayedSource()->view()->height() -
                      TWSearchResultsViewController::popoverHeightMarginBelowSourceView;
    EXPECT_EQ(results()->view()->height(), limit);
    // A short list is as tall as its rows.
    field()->selectAll();
    type("nothing");
    // The four rows are the library header, its "no results" line, the online header and the
    // status line, 90 in all. A change to a row height has to be made here too.
    EXPECT_EQ(results()->view()->height(), 20 + 25 + 20 + 25);
}

TEST_F(SearchPopover, AcceptingOnlineResultsAddsThemToTheLibraryInOneNamedStep)
{
    buildIndex();
    type("dune");
    ASSERT_TRUE(QTest::qWaitFor([this] { return results()->disambiguations().size() == 2; }, 5000));
    const qsizetype before = document->media().size();
    const int first = int(rowIdentifiers().indexOf(online));
    // The rows before the results are the library header, its "no results" line and the online
    // header, so these are rows 3 and 4. Both go into one call, which is what makes them a single
    // undo step.
    ASSERT_TRUE(results()->acceptRows({first, first + 1}));
    // The new items are pending until this call, so the library's media are counted only after it.
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(document->media().size(), before + 2);
    // Only the beginning of the name is checked: it carries the number of items, and the rest is
    // left open.
    EXPECT_TRUE(document->undoManager()->undoActionName().startsWith("Add 2 "))
        << document->undoManager()->undoActionName().toStdString();
}

namespace {

TEST_F(SearchPopover, NarrowingTheQueryLeavesOneCellPerRowShown)
{
    ownedItem("Anne of Green Gables", "Book");
    ownedItem("Arabian Nights", "Book");
    ownedItem("Pride and Prejudice by Austen", "Book");
    showWindow();
    buildIndex();
    // "a" begins a word in all three titles, so three item cells are made. The next call appends
    // to it, and "austen" keeps only one title: two cells have to be put away.
    type("a");
    type("usten");
    QAbstractItemView *table = results()->tableView();
    ASSERT_TRUE(table);
    int shownCells = 0;
    // Direct children of the viewport are the cells themselves. A deeper search would also count
    // the labels and buttons inside them.
    for (QWidget *cell : table->viewport()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        shownCells += cell->isVisible();
    EXPECT_EQ(shownCells, results()->contentRowCount()) << "cells of earlier results stay hidden";
}

// A short word matches much of a large library, whose matches are found and grouped in shares side by side.
TEST_F(SearchPopover, ASearchMatchingThousandsListsEachOnceInTheIndexOrder)
{
    constexpr int itemCount = 2500;
    TWLibraryManagedObjectContext &context = *document->libraryManagedObjectContext();
    // Made directly and announced at once: the shelves take them in together.
    for (int i = 0; i < itemCount; ++i) {
        const auto medium = context.insertNewObjectForEntityForName(TWMediumEntityName);
        // Even numbers become movies and odd ones books, so the matches span two types: "Item 0"
        // is a movie, "Item 1" a book.
        medium->setValueForKey(i % 2 ? "Book" : "Movie", "type");
        medium->setValueForKey(QStringLiteral("Item %1").arg(i), "title");
        medium->setValueForKey(foundation::objectValue(document->library()), "rootShelf");
    }
    // Announces all the insertions together. Doing it inside the loop would make the shelves
    // update 2500 times.
    context.processPendingChanges();
    showWindow();
    buildIndex();
    type("item");
    // Asks the index for the same query directly, to have its order to compare the rows with. The
    // size check below also rules out two empty lists that agree.
    const std::optional<QList<TWMediaSearchIndexEntry>> ranked =
        helper()->resultsForMediaSearchQuery(TWMediaSearchQuery("item"));
    ASSERT_TRUE(ranked);
    ASSERT_EQ(ranked->size(), itemCount);
    QStringList indexOrder;
    for (const TWMediaSearchIndexEntry &entry : *ranked)
        indexOrder.append(entry.uuidString());
    QStringList listed;
    ASSERT_EQ(results()->rowObjectAtRow(0)->cellIdentifier(), header);
    // Row 0 is the library's header, so the items begin at 1. The first row of another kind ends
    // that section, and the online rows behind it are not read.
    for (qsizetype row = 1; row < results()->contentRowCount(); ++row) {
        const TWSearchResultsTableRowObject *object = results()->rowObjectAtRow(row);
        if (object->cellIdentifier() != local)
            break;
        listed.append(object->abstractMedium()->uuidString());
    }
    // Comparing whole lists covers three things at once: the order, that nothing is missing, and
    // that no item is listed twice.
    EXPECT_EQ(listed, indexOrder);
}

TEST_F(SearchPopover, TypingOnListsTheSameItemsUnderTheirSourcesWithoutOnesDeletedMeanwhileUntilUndone)
{
    const auto one = ownedItem("Result One", "Book");
    const auto two = ownedItem("Result Two", "Book");
    const auto road = ownedItem("Road Result", "Book");
    // Named by the catalogue, which calls it "Online Result 1".
    const auto wish = document->createWishlistMediumWithAttributeDictionary(
        {{"asin", "0441013597"}}, TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
                                      TWCreationReasonTypeNewEmpty, {}, *document->libraryManagedObjectContext()));
    ASSERT_TRUE(wish);
    // The wish gets its title from the catalogue's answer. Searched for earlier, it would have no
    // title to match.
    waitForLookups();
    showWindow();
    buildIndex();
    // By UUID: an undone deletion may bring an item back as another object.
    using Listed = QMap<QString, QSet<QString>>;
    // Walks the rows from the top and files each item under the last source header passed. Online
    // rows match neither case and are left out. The sets ignore order, so these checks are about
    // membership only.
    const auto listedBySource = [this] {
        Listed listed;
        QString source;
        for (qsizetype index = 0; index < results()->contentRowCount(); ++index) {
            const TWSearchResultsTableRowObject *row = results()->rowObjectAtRow(index);
            if (row->cellIdentifier() == header)
                source = row->headerDisplayName();
            else if (row->cellIdentifier() == local)
                listed[source].insert(row->abstractMedium()->uuidString());
        }
        return listed;
    };
    const QString library = document->rootSource()->libraryHeaderSource()->allOwnedItemsSource()->titleForPrinting();
    const QString wishlist = document->rootSource()->libraryHeaderSource()->wishlistSource()->titleForPrinting();

    type("resul");
    const Listed all{{library, {one->uuidString(), two->uuidString(), road->uuidString()}},
                     {wishlist, {wish->uuidString()}}};
    EXPECT_EQ(listedBySource(), all) << "a wish is on no shelf";
    // The item is deleted between two keystrokes, with the popover open. The longer text "result"
    // would still match it, so it has to be dropped because it is gone and not because of the
    // query.
    ASSERT_TRUE(road->userRequestsDeleteWithUndo(true));
    type("t");
    EXPECT_EQ(listedBySource(),
              (Listed{{library, {one->uuidString(), two->uuidString()}}, {wishlist, {wish->uuidString()}}}));

    document->undoManager()->undo();
    QCoreApplication::processEvents();
    ASSERT_TRUE(document->libraryManagedObjectContext()->managedObjectWithUUIDString<TWManagedPhysicalMedium>(
        road->uuidString()))
        << "the undo brought it back";
    field()->selectAll();
    // Shorter than the text before it, so its matches cannot be had by narrowing the last list.
    // The restored item has to be found anew.
    type("resu");
    EXPECT_EQ(listedBySource(), all) << "found again once its deletion is undone";
    // A new search, in a popover shown anew, finds the items the last one found.
    field()->selectAll();
    type("   ");
    ASSERT_FALSE(helper()->popoverIsVisible());
    field()->selectAll();
    type("result");
    EXPECT_EQ(listedBySource(), all);
    // And so does a search over an index built anew, once its items are looked up ahead of any search.
    helper()->mediaSearchIndexKeeper()->discardMediaSearchIndex();
    buildIndex();
    // Waits until the items of the new index are looked up, so the search below uses that result
    // and not one gathered while typing.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !helper()->isLookingUpIndexedMedia(); }, 10000));
    field()->selectAll();
    type("resul");
    EXPECT_EQ(listedBySource(), all);

    // A wish made while no popover shows is listed under the Wishlist by the next one.
    field()->selectAll();
    type("   ");
    ASSERT_FALSE(helper()->popoverIsVisible());
    // This wish is created after the index was built, and buildIndex() is not called again.
    // Finding it shows that the existing index takes in new items while no popover is open.
    const auto secondWish = document->createWishlistMediumWithAttributeDictionary(
        {{"asin", "0441172717"}}, TWManagedMediaCreationReason::fetchOrInsertReasonWithType(
                                      TWCreationReasonTypeNewEmpty, {}, *document->libraryManagedObjectContext()));
    ASSERT_TRUE(secondWish);
    waitForLookups();
    field()->selectAll();
    type("resul");
    // Everything listed before has to be there still, with the second wish added under the
    // Wishlist and nowhere else.
    Listed withSecondWish = all;
    withSecondWish[wishlist].insert(secondWish->uuidString());
    EXPECT_EQ(listedBySource(), withSecondWish);
}

} // namespace
