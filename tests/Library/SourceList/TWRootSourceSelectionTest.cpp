// Selection rules of the source list: what may be selected, what replaces a selection whose source went away, the
// filter of the user's clicks, and what is displayed.
#include "TWRootSourceTestSupport.h"

#include "TWLibraryHeaderSource.h"
#include "TWMultiShelfSourceViewController.h"

#include <gtest/gtest.h>

namespace {

using RootSourceSelection = RootSourceFixture;

TEST_F(RootSourceSelection, WithNothingRememberedTheFirstSourceUnderTheFirstHeaderIsShown)
{
    TWSourceViewController *allItems = root->libraryHeaderSource()->visibleChildSources().value(0).get();
    ASSERT_NE(allItems, nullptr);
    EXPECT_EQ(root->sourceForDisplay(), allItems);
    EXPECT_EQ(root->selectedSources(), TWSourceList{allItems->shared_from_this()});
    // The view shows the same selection.
    EXPECT_TRUE(outlineView->selectionModel()->isSelected(indexOf(allItems)));
}

// Deleting the selected one of five shelves: its successor at the same place; the last: the one before it; all of
// them: the library, since headers cannot be selected and the default walk finds it.
TEST_F(RootSourceSelection, DeletingTheSelectedShelfSelectsTheNearestOne)
{
    TWSourceList list = shelves(5);
    root->selectSource(list[2].get());
    ASSERT_EQ(root->sourceForDisplay(), list[2].get());

    list.removeAt(2);
    header()->setChildSources(list);
    settle();
    EXPECT_EQ(root->sourceForDisplay(), list[2].get()) << "the former fourth shelf";
    EXPECT_EQ(root->sourceForDisplay()->title(), QStringLiteral("s3"));

    root->selectSource(list.last().get());
    list.removeLast();
    header()->setChildSources(list);
    settle();
    EXPECT_EQ(root->sourceForDisplay(), list.last().get()) << "the one before the deleted last shelf";

    header()->setChildSources({});
    settle();
    EXPECT_EQ(root->sourceForDisplay(), root->libraryHeaderSource()->visibleChildSources().value(0).get());
    EXPECT_EQ(outlineView->selectionModel()->selectedRows().size(), 1);
}

TEST_F(RootSourceSelection, HeadersAreNeverSelectedAndEmptySelectionIsRefusedOutsideEditing)
{
    TWSourceList list = shelves(2);
    root->selectSource(list[1].get());
    root->setSelectedSources({header()->shared_from_this()});
    // The header is dropped; the remembered place gives the shelf back.
    EXPECT_EQ(root->sourceForDisplay(), list[1].get());
    root->setSelectedSources({});
    EXPECT_EQ(root->sourceForDisplay(), list[1].get());
}

TEST_F(RootSourceSelection, SeveralShelvesShowTheMultiShelfSourceUntilOneIsSelectedAgain)
{
    TWSourceList list = shelves(3);
    root->setSelectedSources({list[0], list[2]});
    auto *multi = qobject_cast<TWMultiShelfSourceViewController *>(root->sourceForDisplay());
    ASSERT_NE(multi, nullptr);
    EXPECT_EQ(multi->subshelves(), (TWSourceList{list[0], list[2]}));
    EXPECT_EQ(root->selectedShelfSources(), (TWSourceList{list[0], list[2]}));
    EXPECT_EQ(outlineView->selectionModel()->selectedRows().size(), 2);

    root->selectSource(list[2].get());
    EXPECT_EQ(root->sourceForDisplay(), list[2].get());
    EXPECT_TRUE(multi->subshelves().isEmpty());
}

TEST_F(RootSourceSelection, SelectingARowInTheViewAppliesItsSource)
{
    TWSourceList list = shelves(3);
    settle();
    click(list[1].get());
    EXPECT_EQ(root->sourceForDisplay(), list[1].get());
}

// The filter of proposed rows outside editing mode: several shelves (and friends) together, nothing else.
TEST_F(RootSourceSelection, ClickFilterLetsOnlyShelvesBeSelectedTogether)
{
    auto shelfA = shelf(QStringLiteral("A"));
    auto shelfB = shelf(QStringLiteral("B"));
    auto site = fake(QStringLiteral("site"));
    header()->setChildSources({shelfA, shelfB, site});
    settle();
    auto rows = [&](std::initializer_list<TWSourceViewController *> sources) {
        QModelIndexList list;
        for (TWSourceViewController *source : sources)
            list.append(indexOf(source));
        return list;
    };
    auto answer = [&](std::initializer_list<TWSourceViewController *> sources) {
        const std::optional<QModelIndexList> filtered = root->selectionIndexesForProposedSelection(rows(sources));
        QStringList titles;
        if (!filtered)
            return QStringList{QStringLiteral("nil")};
        for (const QModelIndex &index : *filtered)
            titles.append(root->sourceForItem(index)->title());
        return titles;
    };

    root->setSelectedSources({shelfA, shelfB});
    // Command-clicking a site while two shelves are selected keeps only the site.
    EXPECT_EQ(answer({shelfA.get(), shelfB.get(), site.get()}), QStringList{QStringLiteral("site")});

    root->selectSource(site.get());
    // Command-clicking a shelf while a site is selected keeps only the shelves.
    EXPECT_EQ(answer({shelfA.get(), site.get()}), QStringList{QStringLiteral("A")});
    // Two shelves are fine together.
    EXPECT_EQ(answer({shelfA.get(), shelfB.get()}), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
    // Only a header proposed: the selection stays.
    EXPECT_EQ(answer({header()}), QStringList{QStringLiteral("site")});

    // In editing mode one editable row or nothing at all.
    auto editable = fake(QStringLiteral("editable"), FakeSource::Kind::Editable);
    header()->setChildSources({shelfA, shelfB, site, editable});
    root->setEditing(true, true);
    settle();
    EXPECT_EQ(answer({editable.get()}), QStringList{QStringLiteral("editable")});
    EXPECT_EQ(answer({header()}), QStringList{QStringLiteral("nil")});
    EXPECT_EQ(answer({site.get()}), QStringList{QStringLiteral("nil")});
    // Shelves are edited too: their editor picks the bookcase's wood.
    EXPECT_EQ(answer({shelfA.get()}), QStringList{QStringLiteral("A")});
    EXPECT_EQ(answer({}), QStringList{});
}

// The same rules hold for the user's own clicks in the list.
TEST_F(RootSourceSelection, ClicksInTheListPassTheSelectionRules)
{
    auto shelfA = shelf(QStringLiteral("A"));
    auto shelfB = shelf(QStringLiteral("B"));
    auto site = fake(QStringLiteral("site"));
    header()->setChildSources({shelfA, shelfB, site});
    settle();
    click(shelfA.get());
    click(shelfB.get(), Qt::ShiftModifier);
    EXPECT_EQ(root->selectedSources(), (TWSourceList{shelfA, shelfB}));
    // Extending over a site as well keeps only the site.
    click(site.get(), Qt::ShiftModifier);
    EXPECT_EQ(root->selectedSources(), TWSourceList{site});
    EXPECT_EQ(outlineView->selectionModel()->selectedRows(), QModelIndexList{indexOf(site.get())});
    // A header row changes nothing.
    click(header());
    EXPECT_EQ(root->selectedSources(), TWSourceList{site});
    EXPECT_EQ(outlineView->selectionModel()->selectedRows(), QModelIndexList{indexOf(site.get())});
}

TEST_F(RootSourceSelection, ScrollingToASourceBringsItsRowIntoViewOnlyWhenNeeded)
{
    shelves(60);
    settle();
    outlineView->resize(240, 200);
    settle();
    TWSourceViewController *last = header()->visibleChildSources().last().get();
    EXPECT_TRUE(root->scrollSourceToVisible(last, false));
    const QRect rect = outlineView->visualRect(indexOf(last));
    EXPECT_EQ(rect.bottom() + 1, outlineView->viewport()->height()) << "the bottom meets the visible bottom";
    EXPECT_FALSE(root->scrollSourceToVisible(last, false)) << "already visible";
    TWSourceViewController *first = header()->visibleChildSources().first().get();
    EXPECT_TRUE(root->scrollSourceToVisible(first, false));
    EXPECT_GE(outlineView->visualRect(indexOf(first)).top(), 0);
    EXPECT_FALSE(root->scrollSourceToVisible(nullptr, false));
}

} // namespace
