/*
 * Feeds a source list outline view from an item model and checks how its row widgets are made,
 * hidden, resized and released as the model changes. Each source is wrapped in an item, the
 * outline turns inserted items into row views, and the fake delegate records the rows added and
 * removed and supplies the displayed source that commands act on. Tests look rows up again through
 * their source, because rows and indexes move as the tree changes. Later tests drive keys, clicks,
 * the context menu, the size notification and the animatable editing value. The delegate is set
 * before the model, so that the first rows are recorded too.
 */
#include "SourceListViewsTestSupport.h"

#include "NotificationCenter.h"
#include "TWSourceListCellView.h"
#include "TWSourceListGrabberImageView.h"
#include "TWSourceListViewIdentifiers.h"
#include "UserInterfaceValidations.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QAction>
#include <QtTest/QTest>
#include <QtWidgets/QMenu>
#include <gtest/gtest.h>

using views_test::FakeDelegate;
using views_test::FakeViewSource;
using views_test::itemFor;

namespace {

// Two headers with sources below them, shown by an outline view fed by a plain item model.
class OutlineViewFixture : public ::testing::Test {
protected:
    // Builds the whole source tree but puts only LIBRARY with its two children into the model.
    // SHELVES stays out until addShelvesHeader(), so a test can watch a header arrive in a running
    // view.
    void SetUp() override
    {
        library = root.addChild(QStringLiteral("LIBRARY"));
        library->header = true;
        books = library->addChild(QStringLiteral("Books"));
        movies = library->addChild(QStringLiteral("Movies"));
        shelves = root.addChild(QStringLiteral("SHELVES"));
        shelves->header = true;
        wishes = shelves->addChild(QStringLiteral("Wish List"));
        wishes->deletable = true;

        // The children are attached to their header before the header joins the model, so the rows
        // arrive as one subtree.
        libraryItem = itemFor(library.get());
        libraryItem->appendRow(itemFor(books.get()));
        libraryItem->appendRow(itemFor(movies.get()));
        model.appendRow(libraryItem);
        outline.setSourceListDelegate(&delegate);
        outline.setModel(&model);
        outline.resize(240, 300);
        outline.show();
        // Visibility and clicks are tested on real widgets, so a window that does not appear stops
        // the test here instead of causing confusing failures later.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&outline));
    }
    // Detaches the model while all members still exist. The outline is declared last and therefore
    // destroyed first, ahead of the delegate, model and sources it refers to; keep that order when
    // adding members.
    void TearDown() override { outline.setModel(nullptr); }
    // Looks the index up on each call. A plain QModelIndex must not be kept across an insertion,
    // removal or reset, since it may then point to another row or to none.
    QModelIndex indexOf(TWSourceViewController *source) const { return outline.indexForSource(source); }
    // Can run again once the earlier SHELVES row has been removed: it makes fresh items, while the
    // sources live on in the fixture's shared pointers.
    void addShelvesHeader()
    {
        shelvesItem = itemFor(shelves.get());
        shelvesItem->appendRow(itemFor(wishes.get()));
        model.appendRow(shelvesItem);
    }

    FakeViewSource root{nullptr, QStringLiteral("root")};
    std::shared_ptr<FakeViewSource> library, books, movies, shelves, wishes;
    views_test::ReloadableModel model;
    // Both item pointers are borrowed. The model owns the items once they are appended, so a
    // pointer dangles after its row is removed from the model.
    QStandardItem *libraryItem = nullptr;
    QStandardItem *shelvesItem = nullptr;
    FakeDelegate delegate;
    TWSourceListOutlineView outline;
};

TEST_F(OutlineViewFixture, EveryRowGetsARowViewWithItsCellWhenInsertedAndTheRootHearsOfIt)
{
    // LIBRARY, Books and Movies: the header counts as a row of its own.
    ASSERT_EQ(delegate.added.size(), 3);
    for (TWSourceViewController *source :
         {static_cast<TWSourceViewController *>(library.get()), static_cast<TWSourceViewController *>(books.get()),
          static_cast<TWSourceViewController *>(movies.get())}) {
        // The row view must lead back to the same source by two ways, directly and through its
        // cell's object value.
        TWSourceListTableRowView *row = outline.rowViewForIndex(indexOf(source));
        ASSERT_TRUE(row) << qPrintable(source->title());
        EXPECT_EQ(row->sourceViewController(), source);
        ASSERT_TRUE(row->cellView());
        EXPECT_EQ(row->cellView()->objectValue(), source);
        EXPECT_TRUE(row->isEditingTransitionValueBound());
        EXPECT_EQ(row->editingTransitionValue(), 0.0);
    }
    // The header gets the group cell and an ordinary source the column's cell, so the identifier
    // tells which kind was made.
    EXPECT_EQ(outline.rowViewForIndex(indexOf(library.get()))->cellView()->objectName(),
              TWSourceListViewIdentifiers::shelvesGroupCell());
    EXPECT_EQ(outline.rowViewForIndex(indexOf(books.get()))->cellView()->objectName(),
              TWSourceListViewIdentifiers::sourceColumn());
    // Row numbers count the visible rows from the top, headers included: LIBRARY is 0 and Books is
    // 1.
    EXPECT_EQ(outline.rowViewAtRow(1), outline.rowViewForIndex(indexOf(books.get())));

    addShelvesHeader();
    // Three rows from the set-up plus SHELVES and Wish List.
    ASSERT_EQ(delegate.added.size(), 5);
    EXPECT_TRUE(outline.rowViewForIndex(indexOf(wishes.get())));
}

TEST_F(OutlineViewFixture, RemovedRowsAreReleasedAfterTheRootClearedThem)
{
    TWSourceListTableRowView *moviesRow = outline.rowViewForIndex(indexOf(movies.get()));
    // The QPointer turns null when the widget is destroyed, which lets the test look at the row
    // after its removal without touching freed memory.
    QPointer<TWSourceListTableRowView> guard(moviesRow);
    // Movies is the second child of LIBRARY, hence row 1 under that item.
    libraryItem->removeRow(1);
    ASSERT_EQ(delegate.removed.size(), 1);
    EXPECT_EQ(delegate.removed.first(), moviesRow);
    // The widget may already be gone at this point. If it still exists, it must have let go of its
    // source, its binding and its cell's object, so that nothing reaches the source through a
    // dying row.
    if (guard) {
        EXPECT_EQ(guard->sourceViewController(), nullptr);
        EXPECT_FALSE(guard->isEditingTransitionValueBound());
        EXPECT_EQ(guard->cellView()->objectValue(), nullptr);
    }
    // A plain processEvents() may leave deferred deletions pending outside an event loop, so they
    // are delivered here by type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(guard) << "the row widget is released";
    // Removing a header releases the rows of its children too.
    model.removeRow(0);
    // Movies from before, then LIBRARY and Books, make three.
    EXPECT_EQ(delegate.removed.size(), 3);
}

TEST_F(OutlineViewFixture, TheRowOfASourceBeingDraggedStaysHiddenThroughLayouts)
{
    TWSourceListTableRowView *booksRow = outline.rowViewForIndex(indexOf(books.get()));
    TWSourceListTableRowView *moviesRow = outline.rowViewForIndex(indexOf(movies.get()));
    books->setDraggingToReorder(true);
    // The delegate's callback is called by hand after the flag changes, since the row was added
    // long before. The same call at the end, with the flag cleared, brings the row back.
    delegate.outlineViewDidAddRowView(&outline, booksRow, outline.rowForIndex(indexOf(books.get())));
    EXPECT_FALSE(booksRow->isVisible());
    // Collapsing, expanding and laying out each place the rows again, and any of them could show
    // the hidden one. The two row pointers are used afterwards, so the test also relies on rows
    // surviving a collapse.
    outline.collapse(indexOf(library.get()));
    outline.expand(indexOf(library.get()));
    outline.doItemsLayout();
    QCoreApplication::processEvents();
    EXPECT_FALSE(booksRow->isVisible());
    EXPECT_TRUE(moviesRow->isVisible());
    books->setDraggingToReorder(false);
    delegate.outlineViewDidAddRowView(&outline, booksRow, outline.rowForIndex(indexOf(books.get())));
    EXPECT_TRUE(booksRow->isVisible());
}

TEST_F(OutlineViewFixture, RowsFollowTheEditingTransitionValueFrameByFrame)
{
    TWSourceListTableRowView *row = outline.rowViewForIndex(indexOf(books.get()));
    // The value is passed on unchanged, so exact comparison is right. Ending on 0.0 checks that
    // rows also follow the way back out of editing.
    for (double t : {0.25, 0.5, 1.0, 0.0}) {
        outline.setEditingTransitionValue(t);
        EXPECT_EQ(row->editingTransitionValue(), t);
    }
}

TEST_F(OutlineViewFixture, AGroupRowOpensOnceAndAUserCollapseSurvivesAReload)
{
    // The set-up expanded nothing itself: the header opened because it was new to the outline.
    EXPECT_TRUE(outline.isExpanded(indexOf(library.get())));
    outline.collapse(indexOf(library.get()));
    // A whole reload (model reset) keeps the collapse: the header was seen before.
    model.reload();
    EXPECT_FALSE(outline.isExpanded(indexOf(library.get())));
    // The reset drops the three rows and builds three new ones, so the delegate has now seen 3 + 3
    // = 6 additions. Row pointers from before a reload are stale.
    EXPECT_EQ(delegate.removed.size(), 3);
    EXPECT_EQ(delegate.added.size(), 6);

    // A header appearing for the first time opens.
    addShelvesHeader();
    EXPECT_TRUE(outline.isExpanded(indexOf(shelves.get())));
    // Gone from the tree and back: it opens again.
    outline.collapse(indexOf(shelves.get()));
    model.removeRow(1);
    // The pass runs while SHELVES is missing from the model. When the header returns it counts as
    // new and opens, although the user had collapsed it before it went.
    outline.autoexpandNewGroupRows();
    addShelvesHeader();
    EXPECT_TRUE(outline.isExpanded(indexOf(shelves.get())));
}

TEST_F(OutlineViewFixture, InsertionsInsideNestedUpdatesExpandNewGroupsWhenTheOutermostBlockEnds)
{
    // Two levels are opened. The first endUpdates() brings the count from 2 to 1 and leaves new
    // headers closed; the second brings it to 0 and expands them.
    outline.beginUpdates();
    outline.beginUpdates();
    addShelvesHeader();
    // The row view of Wish List exists although its header is still collapsed, so making rows does
    // not wait for the expansion.
    EXPECT_TRUE(outline.rowViewForIndex(indexOf(wishes.get()))) << "the row operation is applied at once";
    outline.endUpdates();
    EXPECT_FALSE(outline.isExpanded(indexOf(shelves.get()))) << "an inner block closing expands nothing";
    EXPECT_EQ(outline.nestedUpdatesCount(), 1);
    outline.endUpdates();
    EXPECT_TRUE(outline.isExpanded(indexOf(shelves.get())));
    EXPECT_EQ(outline.nestedUpdatesCount(), 0);
}

TEST_F(OutlineViewFixture, CommandsAreValidatedWithTheDisplayedSourcesTitles)
{
    QAction menuItem;
    // One command with the source on display when it is validated, and the title and enabled state
    // expected afterwards.
    struct Case {
        const char *action;
        TWSourceViewController *displayed;
        QString title;
        bool enabled;
    };
    // Without a displayed source the editing commands fall back to a general title and are
    // disabled. With one they take that source's own title, and are enabled if it permits the
    // action: only Wish List is deletable. Select All stays disabled in both cases.
    const Case cases[] = {
        {"delete:", nullptr, QStringLiteral("Delete"), false},
        {"duplicate:", nullptr, QStringLiteral("Duplicate"), false},
        {"editSelectedItem:", nullptr, QStringLiteral("Edit"), false},
        {"delete:", wishes.get(), wishes->humanReadableTitleForDelete(), true},
        {"delete:", books.get(), books->humanReadableTitleForDelete(), false},
        {"duplicate:", books.get(), books->humanReadableTitleForDuplicate(), false},
        {"editSelectedItem:", books.get(), books->humanReadableTitleForEditSource(), false},
        {"selectAll:", wishes.get(), QStringLiteral("Select All"), false},
        {"selectAll:", nullptr, QStringLiteral("Select All"), false},
        {"copy:", wishes.get(), QStringLiteral("Copy"), true},
    };
    for (const Case &c : cases) {
        delegate.displayed = c.displayed;
        appkit::UserInterfaceItem item;
        item.action = c.action;
        // Except for copy, each item starts as "Select All", so a correct Delete, Duplicate or
        // Edit title can only have come from the validation.
        item.title = QString::fromLatin1(c.action) == u"copy:" ? QStringLiteral("Copy") : QStringLiteral("Select All");
        // The sender is a QAction, which marks the item as a menu item; the button further down
        // has no sender and keeps its title.
        item.sender = &menuItem;
        EXPECT_EQ(outline.validateUserInterfaceItem(item), c.enabled) << c.action;
        // Validation writes the title into the item passed to it, so the title is checked after
        // the call.
        EXPECT_EQ(item.title, c.title) << c.action;
    }
    // Only menu items are retitled.
    delegate.displayed = wishes.get();
    appkit::UserInterfaceItem button;
    button.action = "delete:";
    button.title = QStringLiteral("X");
    // The enabled state is still worked out for a button: Wish List can be deleted, so the answer
    // is true while the title "X" stays.
    EXPECT_TRUE(outline.validateUserInterfaceItem(button));
    EXPECT_EQ(button.title, QStringLiteral("X"));
}

TEST_F(OutlineViewFixture, DeleteAndDuplicateGoToTheDisplayedSource)
{
    delegate.displayed = wishes.get();
    outline.setFocus();
    QTest::keyClick(&outline, Qt::Key_Delete);
    EXPECT_EQ(wishes->deleteRequests, 1);
    delegate.displayed = books.get();
    QTest::keyClick(&outline, Qt::Key_Delete);
    EXPECT_EQ(books->deleteRequests, 0) << "a source that cannot be deleted is not asked";
    // The flag is set on LIBRARY while Books is displayed, because duplicating is asked of the
    // parent, not of the source itself.
    library->duplicable = true;
    outline.duplicate(nullptr);
    EXPECT_EQ(library->duplicateRequests, 1) << "the parent duplicates its child; nothing comes back, so no editor";
    // With no source displayed, both commands must simply return; there is nothing to count, so
    // the calls themselves are the test.
    delegate.displayed = nullptr;
    outline.delete_(nullptr);
    outline.editSelectedItem(nullptr);
}

TEST_F(OutlineViewFixture, ControlClickAndRightClickOpenTheContextMenuInsteadOfSelecting)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Edit"));
    outline.setMenu(&menu);
    const QModelIndex moviesIndex = indexOf(movies.get());
    // visualRect() is in viewport coordinates, so the events are sent to the viewport and not to
    // the outline itself.
    const QPoint point = outline.visualRect(moviesIndex).center();
    QTest::mouseClick(outline.viewport(), Qt::LeftButton, Qt::ControlModifier, point);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(outline.clickedIndex(), QModelIndex(moviesIndex));
    // LIBRARY is row 0 and Books row 1, which makes Movies row 2.
    EXPECT_EQ(outline.clickedRow(), 2);
    EXPECT_FALSE(outline.selectionModel()->isSelected(moviesIndex));
    // Closed before the next click, or the following visibility check would pass on the menu left
    // open here.
    menu.hide();

    // The local position lies on Books while the global one is taken from the Movies point. Row 1
    // is expected, so the clicked row follows the local position.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, outline.visualRect(indexOf(books.get())).center(),
                                 outline.viewport()->mapToGlobal(point));
    QCoreApplication::sendEvent(outline.viewport(), &rightClick);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(outline.clickedRow(), 1);
    menu.hide();

    // A plain click on the row's widget reaches the list and selects.
    QTest::mouseClick(outline.rowViewForIndex(moviesIndex), Qt::LeftButton, {}, QPoint(60, 10));
    EXPECT_TRUE(outline.selectionModel()->isSelected(moviesIndex));
    EXPECT_TRUE(outline.rowViewForIndex(moviesIndex)->isSelected());
}

TEST_F(OutlineViewFixture, ControlClickOnTheDragHandleOpensTheMenuAndAPlainClickWithoutDraggingDoesNothing)
{
    QMenu menu;
    menu.addAction(QStringLiteral("Edit"));
    outline.setMenu(&menu);
    addShelvesHeader();
    wishes->reorderable = true;
    // Halfway through the transition the handle is visible but does not yet allow dragging, which
    // is the state this test needs.
    outline.setEditingTransitionValue(0.5);
    TWSourceListTableRowView *row = outline.rowViewForIndex(indexOf(wishes.get()));
    ASSERT_TRUE(row);
    TWSourceListGrabberImageView *handle = row->dragHandle();
    ASSERT_TRUE(handle->isVisible());
    EXPECT_EQ(handle->tableRowView(), row);
    ASSERT_FALSE(handle->allowsDragging());
    // The plain click comes first, while the menu is still closed, so both missing effects can be
    // seen: no menu and no selection.
    QTest::mouseClick(handle, Qt::LeftButton, {}, handle->rect().center());
    EXPECT_FALSE(menu.isVisible());
    EXPECT_FALSE(outline.selectionModel()->isSelected(indexOf(wishes.get()))) << "the handle keeps the click";
    QTest::mouseClick(handle, Qt::LeftButton, Qt::ControlModifier, handle->rect().center());
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(outline.clickedIndex(), QModelIndex(indexOf(wishes.get())));
    menu.hide();
}

TEST_F(OutlineViewFixture, SelectAllNeverSelectsAnything)
{
    outline.setFocus();
    // The shortcut and the direct call are separate ways in, and both must leave the selection
    // empty.
    QTest::keyClick(&outline, Qt::Key_A, Qt::ControlModifier);
    outline.selectAll();
    EXPECT_TRUE(outline.selectionModel()->selectedIndexes().isEmpty());
}

TEST_F(OutlineViewFixture, ArrowKeysMoveTheSelection)
{
    outline.setFocus();
    // Books is made current first, so one press of Down must land on Movies, the next visible row.
    outline.setCurrentIndex(indexOf(books.get()));
    QTest::keyClick(&outline, Qt::Key_Down);
    EXPECT_EQ(outline.currentIndex(), indexOf(movies.get()));
    EXPECT_TRUE(outline.rowViewForIndex(indexOf(movies.get()))->isSelected());
}

TEST_F(OutlineViewFixture, TheRowSizeNotificationIsPostedOnlyWhenTheEffectiveSizeChanges)
{
    int posts = 0;
    const void *posted = nullptr;
    auto &center = foundation::NotificationCenter::defaultCenter();
    // The null object means posts from any sender are received; the sender is then compared with
    // this outline.
    const auto token = center.addObserver(TWSourceListOutlineView::globalTableViewDefaultSizeModeChangedNotification(),
                                          nullptr, [&](const foundation::Notification &notification) {
                                              ++posts;
                                              posted = notification.object;
                                          });
    // Whatever earlier lists left behind: start from medium.
    outline.setRowSizeStyle(TWSourceListOutlineView::RowSizeStyle::Medium);
    outline.doItemsLayout();
    // The layout just above may or may not have posted, depending on the size in force before, so
    // counting starts after it.
    posts = 0;
    outline.doItemsLayout();
    outline.doItemsLayout();
    EXPECT_EQ(posts, 0) << "not on every layout";
    outline.setRowSizeStyle(TWSourceListOutlineView::RowSizeStyle::Large);
    outline.doItemsLayout();
    EXPECT_EQ(posts, 1);
    EXPECT_EQ(posted, &outline);
    // The large style has reached the row widget itself, not just the notification.
    EXPECT_EQ(outline.rowViewForIndex(indexOf(books.get()))->height(), 34);
    outline.doItemsLayout();
    EXPECT_EQ(posts, 1);
    // Default is a style of its own here, but the post shows that it resolves to an effective size
    // other than Large.
    outline.setRowSizeStyle(TWSourceListOutlineView::RowSizeStyle::Default);
    outline.doItemsLayout();
    EXPECT_EQ(posts, 2);
    // The center is shared by the whole process and the observer captures local variables by
    // reference, so it must be removed before they go out of scope.
    center.removeObserver(token);
}

TEST_F(OutlineViewFixture, RowsThatOpenedDuringADragCloseAgainUnlessTheDropLanded)
{
    // The argument tells whether the drop was deposited, and the answer is its opposite.
    EXPECT_TRUE(outline.shouldCollapseAutoExpandedItemsForDeposited(false));
    EXPECT_FALSE(outline.shouldCollapseAutoExpandedItemsForDeposited(true));
}

TEST(TWSourceListOutlineView, TheEditingTransitionValueIsAnAnimatableProperty)
{
    TWSourceListOutlineView outline;
    EXPECT_EQ(outline.editingTransitionValue(), 0.0);
    QList<double> seen;
    QObject::connect(&outline, &TWSourceListOutlineView::editingTransitionValueChanged,
                     [&](double value) { seen.append(value); });
    // The animation finds the property by its name as a string, so renaming it would break this at
    // run time and not when compiling.
    QPropertyAnimation animation(&outline, "editingTransitionValue");
    animation.setDuration(100);
    animation.setStartValue(0.0);
    animation.setEndValue(1.0);
    // Stepped by hand, so a busy machine's timer cannot skip the middle of it.
    animation.start();
    animation.pause();
    // With the default linear curve, 25 of 100 milliseconds gives 0.25, and so on up to 1.0. The
    // start value 0.0 equals the current one and causes no change signal, so it is missing from
    // the expected list.
    for (int time : {25, 50, 75, 100})
        animation.setCurrentTime(time);
    EXPECT_EQ(outline.editingTransitionValue(), 1.0);
    EXPECT_EQ(seen, (QList<double>{0.25, 0.5, 0.75, 1.0})) << "intermediate values reach the rows";
}

} // namespace
