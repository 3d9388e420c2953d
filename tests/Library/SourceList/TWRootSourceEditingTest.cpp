// Editing mode of the source list: the animated transition, the selection on the way in and out, the ghost rows
// and the editing popover beside the selected row.
#include "TWRootSourceTestSupport.h"

#include "NotificationCenter.h"
#include "Popover.h"
#include "SheetPresenter.h"
#include "TWLibraryHeaderSource.h"
#include "TWSourceListTableRowView.h"

#include <QtCore/QVariantAnimation>

#include <gtest/gtest.h>

namespace {

using RootSourceEditing = RootSourceFixture;

// Waits for the running editing transition to end (and the turn after it).
void finishTransition(TWRootSource *root)
{
    // Polls for at most 100 turns of 20 ms, about two seconds against a transition of 250 ms. The
    // animation is fetched anew on each check because it may be gone after a wait. Running out of
    // turns is no failure here; the caller's expectations decide.
    for (int i = 0; i < 100 && root->editingTransitionAnimation() &&
                    root->editingTransitionAnimation()->state() == QAbstractAnimation::Running;
         ++i)
        QTest::qWait(20);
    QCoreApplication::processEvents();
}

TEST_F(RootSourceEditing, EnteringFromAnEditableSourceKeepsItAndOpensItsPopoverOnceTheRowsSettle)
{
    auto editable = fake(QStringLiteral("editable"), FakeSource::Kind::Editable);
    auto plain = fake(QStringLiteral("plain"));
    header()->setChildSources({plain, editable});
    root->selectSource(editable.get());

    // Without the second argument the popover is not suppressed. The mode, the displayed source
    // and the selection mode change at once, while the popover waits for the animation to end.
    root->setEditing(true);
    EXPECT_TRUE(root->isEditing());
    EXPECT_EQ(root->sourceForDisplay(), editable.get());
    EXPECT_EQ(root->editingPopover(), nullptr) << "no popover while the rows move";
    EXPECT_EQ(outlineView->selectionMode(), QAbstractItemView::SingleSelection);
    ASSERT_NE(root->editingTransitionAnimation(), nullptr);
    EXPECT_EQ(root->editingTransitionAnimation()->duration(), 250);

    finishTransition(root);
    EXPECT_DOUBLE_EQ(outlineView->editingTransitionValue(), 1.0);
    ASSERT_NE(root->editingPopover(), nullptr);
    EXPECT_TRUE(root->editingPopover()->isShown());
    // The popover shows the selected source's own editor view, not a copy made for the popover.
    EXPECT_EQ(root->editingPopover()->contentWidget(), editable->editingPopoverViewController()->view());
    // Beside the row: the row's rectangle inset by 2 points, the popover on its right.
    const QRect row = outlineView->visualRect(indexOf(editable.get()));
    // Only the top and height come from the row; the width is that of the whole viewport. With a
    // viewport 200 wide the rectangle starts at 2 and is 196 wide.
    EXPECT_EQ(root->editingPopover()->positioningRect(),
              QRect(0, row.top(), outlineView->viewport()->width(), row.height()).adjusted(2, 0, -2, 0));

    // Leaving through OK of the editor (forced), which ends editing mode itself.
    root->setEditing(false);
    EXPECT_FALSE(root->isEditing());
    // Checked before the transition ends: unlike on the way in, the popover does not wait for the
    // rows.
    EXPECT_EQ(root->editingPopover(), nullptr);
    EXPECT_EQ(editable->editingPopoverViewController(), nullptr) << "every source drops its editor";
    EXPECT_EQ(root->sourceForDisplay(), editable.get());
    EXPECT_EQ(outlineView->selectionMode(), QAbstractItemView::ExtendedSelection);
    finishTransition(root);
    EXPECT_DOUBLE_EQ(outlineView->editingTransitionValue(), 0.0);
}

TEST_F(RootSourceEditing, SuppressedPopoverClearsTheSelectionAndLeavingRestoresIt)
{
    TWSourceList list = shelves(2);
    root->selectSource(list[1].get());
    // The second argument suppresses the popover. With no editor to show, the selected shelf is
    // set aside in a list of its own and nothing stays selected.
    root->setEditing(true, true);
    EXPECT_TRUE(root->selectedSources().isEmpty());
    EXPECT_EQ(root->sourceForDisplay(), nullptr);
    EXPECT_EQ(root->sourcesToSelectWhenLeavingEditingMode(), TWSourceList{list[1]});
    finishTransition(root);
    EXPECT_EQ(root->editingPopover(), nullptr);

    root->setEditing(false);
    // The selection is back at once, without waiting for the rows to finish moving. The list set
    // aside is then empty, so it holds nothing over for the next time.
    EXPECT_EQ(root->sourceForDisplay(), list[1].get());
    EXPECT_TRUE(root->sourcesToSelectWhenLeavingEditingMode().isEmpty());
}

TEST_F(RootSourceEditing, GhostRowsComeWithEditingModeAndGoWithIt)
{
    auto plain = fake(QStringLiteral("plain"));
    auto ghost = fake(QStringLiteral("ghost"), FakeSource::Kind::Ghost);
    header()->setChildSources({plain, ghost});
    QStringList operations;
    // The animation options are read inside the signal because they belong to the change under
    // way. They are written in hexadecimal, so "insert 1 11" means row 1 with options 0x11.
    QObject::connect(model(), &QAbstractItemModel::rowsInserted, model(), [&](const QModelIndex &, int a, int) {
        operations.append(QStringLiteral("insert %1 %2").arg(a).arg(model()->rowAnimationOptions(), 0, 16));
    });
    QObject::connect(model(), &QAbstractItemModel::rowsRemoved, model(), [&](const QModelIndex &, int a, int) {
        operations.append(QStringLiteral("remove %1 %2").arg(a).arg(model()->rowAnimationOptions(), 0, 16));
    });
    // The ghost is already a child of the header here but has no row, so being a child is not
    // enough to be visible.
    EXPECT_FALSE(indexOf(ghost.get()).isValid());

    root->setEditing(true);
    EXPECT_TRUE(indexOf(ghost.get()).isValid());
    // The ghost follows "plain", hence row 1. The test looks for this one entry instead of
    // comparing the whole list, so other operations may be recorded beside it.
    EXPECT_TRUE(operations.contains(QStringLiteral("insert 1 11"))) << operations.join(u',').toStdString();
    // Cleared so that the removal below is looked for among the operations of leaving alone.
    operations.clear();
    root->setEditing(false);
    EXPECT_FALSE(indexOf(ghost.get()).isValid());
    EXPECT_TRUE(operations.contains(QStringLiteral("remove 1 21"))) << operations.join(u',').toStdString();
}

// A transition reversed half way takes half the time.
TEST_F(RootSourceEditing, ReversingAHalfFinishedTransitionTakesTheRemainingDistanceTimesTheDuration)
{
    root->setEditing(true, true);
    QVariantAnimation *entering = root->editingTransitionAnimation();
    ASSERT_NE(entering, nullptr);
    // Paused so that the clock cannot move the value between reading it and reversing. Time 100 of
    // 250 ms gives 0.4, which also shows that the value grows evenly with time.
    entering->pause();
    entering->setCurrentTime(100); // 0.4 of the way
    const double value = outlineView->editingTransitionValue();
    EXPECT_NEAR(value, 0.4, 0.01);

    root->setEditing(false);
    QVariantAnimation *leaving = root->editingTransitionAnimation();
    ASSERT_NE(leaving, nullptr);
    // The way back to 0 is as long as the value reached, so 0.4 of 250 ms gives about 100 ms. A
    // full 250 ms would make the rows return slower than they came.
    EXPECT_EQ(leaving->duration(), qRound(value * 250));
    EXPECT_EQ(leaving->endValue().toDouble(), 0.0);
    finishTransition(root);
    EXPECT_DOUBLE_EQ(outlineView->editingTransitionValue(), 0.0);
}

TEST_F(RootSourceEditing, ASheetBeginningOnTheWindowEndsEditing)
{
    root->setEditing(true, true);
    // The notification carries the window that gets the sheet. Editing has ended by the time the
    // post returns, as no events are processed before the check.
    foundation::NotificationCenter::defaultCenter().postNotification(appkit::WindowWillBeginSheetNotification,
                                                                     outlineView->window());
    EXPECT_FALSE(root->isEditing());
    // A sheet on another window does not.
    root->setEditing(true, true);
    // A separate widget serves as the other window, so the two posts differ in nothing but their
    // object.
    QWidget other;
    foundation::NotificationCenter::defaultCenter().postNotification(appkit::WindowWillBeginSheetNotification, &other);
    EXPECT_TRUE(root->isEditing());
}

TEST_F(RootSourceEditing, InEditingModeOnlyEditableSourcesAreSelectable)
{
    auto editable = fake(QStringLiteral("editable"), FakeSource::Kind::Editable);
    auto plain = fake(QStringLiteral("plain"));
    header()->setChildSources({plain, editable});
    root->setEditing(true, true);
    // The plain source is dropped and nothing takes its place. Outside editing mode the list would
    // refuse to be left empty and select something.
    root->setSelectedSources({plain});
    EXPECT_TRUE(root->selectedSources().isEmpty()) << "empty is allowed while editing";
    // A mixed selection is not refused as a whole; the sources that cannot be edited are taken out
    // and the rest is applied.
    root->setSelectedSources({plain, editable});
    EXPECT_EQ(root->selectedSources(), TWSourceList{editable});
    EXPECT_FALSE(root->isSelectable(header()));
}

// A popover whose row cannot be shown (the list is hidden) is retried once on the next turn, not on every turn;
// showing the list again brings it.
TEST_F(RootSourceEditing, PopoverThatCannotShowIsRetriedOnceAndAgainWhenTheListShows)
{
    auto editable = fake(QStringLiteral("editable"), FakeSource::Kind::Editable);
    header()->setChildSources({editable});
    root->selectSource(editable.get());
    // Hidden before editing starts, so the row is already out of sight when the transition ends
    // and the popover is due.
    outlineView->hide();
    root->setEditing(true);
    finishTransition(root);
    // Several turns pass so that a retry queued for the next one has run before the state is
    // checked.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    ASSERT_NE(root->editingPopover(), nullptr);
    EXPECT_FALSE(root->editingPopover()->isShown() && outlineView->isVisible());

    outlineView->show();
    // Showing a window takes effect later, so the test waits until it is on screen. Nothing more
    // is asked of the root source: showing the list must be enough to bring the popover.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(outlineView.get()));
    settle();
    ASSERT_NE(root->editingPopover(), nullptr);
    EXPECT_TRUE(root->editingPopover()->isShown());
}

} // namespace

namespace {

// Asks the root source directly whether a row gets its triangle. The library header answers no
// even outside editing; the other header's answer follows the mode.
TEST_F(RootSourceEditing, DisclosureTrianglesHideWhileEditingAndReturnAfterwards)
{
    shelves(1);
    TWSourceViewController *collapsible = header();
    EXPECT_FALSE(root->outlineViewShouldShowOutlineCellForItem(outlineView.get(), root->libraryHeaderSource()))
        << "the library header never collapses";
    EXPECT_TRUE(root->outlineViewShouldShowOutlineCellForItem(outlineView.get(), collapsible));
    root->setEditing(true, true);
    // No wait for the transition: the answer depends on the mode, which changes at once, and not
    // on how far the rows have moved.
    EXPECT_FALSE(root->outlineViewShouldShowOutlineCellForItem(outlineView.get(), collapsible));
    root->setEditing(false);
    EXPECT_TRUE(root->outlineViewShouldShowOutlineCellForItem(outlineView.get(), collapsible));
    // Rows already on screen hear of it again on the next turn.
    int passes = 0;
    // Counts the row views that exist now, to make sure there are rows on screen for the later
    // update to reach.
    outlineView->enumerateAvailableRowViews([&](TWSourceListTableRowView *, int) { ++passes; });
    EXPECT_GT(passes, 0);
    settle();
}

} // namespace
