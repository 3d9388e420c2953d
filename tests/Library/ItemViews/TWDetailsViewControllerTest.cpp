/*
 * Drives a live details inspector through selection changes, scrolling, mouse clicks and key
 * presses, and checks its sections, the separator bars between them and the library objects behind
 * them. Most tests follow one path: make items, show the inspector, select, act, let the event
 * loop settle, then compare. Settling matters because layout, focus and table updates are read
 * straight afterwards. Tests that look at stored objects also have the managed object context
 * process its pending changes first. The last test leaves the bare inspector and looks for it in
 * the shelf's popover and in the detached window.
 */
#include "TWDetailsInspectorTestSupport.h"

#include "BKFadedEdgeView.h"
#include "Error.h"
#include "ErrorPresentation.h"
#include "FetchRequest.h"
#include "Popover.h"
#include "ResponderChain.h"
#include "TWDetachedDetailsWindowController.h"
#include "TWDetailsImageAndTitleAndCreatorViewController.h"
#include "TWDetailsSynopsesViewController.h"
#include "TWManagedAbstractSynopsis.h"
#include "TWManagedFriend.h"
#include "TWMediaActionResponder.h"
#include "TWSynopsisCellView.h"
#include "TWViewportView.h"
#include "UndoManager.h"
#include "Uuid.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>

namespace {

struct TWDetailsViewControllerTest : DetailsInspectorFixture {
    // Content tall enough to scroll, standing in for the rows of the fields section.
    void giveFieldsHeight(int height)
    {
        // A minimum height on the section's view makes the layout grow. The bars are placed again
        // only after settling, because their positions depend on the new height.
        inspector->fieldsViewController()->view()->setMinimumHeight(height);
        settle();
        inspector->adjustSectionSeparatorButtons();
    }

    // Stores a synopsis and links it to the item, then processes the pending changes and settles,
    // so that the inspector has already taken up the new row when this returns. Callers with
    // several synopses pass rising order values, such as 1 and 2.
    std::shared_ptr<TWManagedSynopsis> addDownloadedSynopsis(const std::shared_ptr<TWManagedPhysicalMedium> &item,
                                                             const QString &html, double order)
    {
        auto synopsis = std::dynamic_pointer_cast<TWManagedSynopsis>(
            TWManagedSynopsis::classObject().insertManagedObjectWithAttributeDictionary(
                {{"uuidString", foundation::uuidString()}, {"htmlString", html}, {"order", order}}, document, false));
        synopsis->setConceptualMedium(item);
        document->libraryManagedObjectContext()->processPendingChanges();
        settle();
        return synopsis;
    }

    int userSynopsisCount() const
    {
        // Counts user synopses in the whole context, not just those of one item, so an object left
        // behind without an item would be found too.
        coredata::FetchRequest request(TWManagedUserSynopsis::classObject().entityName());
        foundation::Error error;
        return int(document->libraryManagedObjectContext()->countForFetchRequest(request, &error));
    }

    static void clickBar(TWDetailsSeparatorButton *separator, bool onImage)
    {
        // The edit image is hit 7 pixels in from the right edge, the plain bar 20 pixels in from
        // the left. On a bar 300 wide that is x = 293 or x = 20, both at half height.
        const QPoint point =
            onImage ? QPoint(separator->width() - 7, separator->height() / 2) : QPoint(20, separator->height() / 2);
        QTest::mouseClick(separator, Qt::LeftButton, Qt::NoModifier, point);
        settle();
    }
};

// Joins numbered sentences into a single paragraph: longText(2) gives one p element with sentences
// 0 and 1. The numbers only make the sentences differ; the count decides how many lines the text
// wraps to.
QString longText(int sentences)
{
    QStringList parts;
    for (int i = 0; i < sentences; ++i)
        parts.append(QStringLiteral("Sentence number %1 of a long description that wraps over several lines.").arg(i));
    return QStringLiteral("<p>") + parts.join(QLatin1Char(' ')) + QStringLiteral("</p>");
}

} // namespace

TEST_F(TWDetailsViewControllerTest, FollowsTheShelfSelectionAndIgnoresTheSameItemsInAnotherOrder)
{
    const auto dune = ownedItem("Dune", "Book");
    const auto alien = ownedItem("Alien", "Movie");
    showInspector();
    select({dune, alien});
    ASSERT_EQ(inspector->selectedMedia().size(), 2);
    EXPECT_EQ(inspector->mediaArrayController()->selectedObjects().size(), 2);
    EXPECT_EQ(inspector->actionResponder()->selectedMedia().size(), 2);

    // Counting starts after the first selection, so only the reordered and the reduced selection
    // can raise it.
    int changes = 0;
    auto token = inspector->observe(QStringLiteral("selectedMedia"), {},
                                    [&changes](const foundation::KeyValueChange &) { ++changes; });
    select({alien, dune});
    EXPECT_EQ(changes, 0) << "the same set in another order does not reset the inspector";
    select({dune});
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(inspector->selectedMedia().constFirst().get(), dune.get());
}

TEST_F(TWDetailsViewControllerTest, AnEmptySelectionEmptiesThePanelButClosesThePopover)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector();
    select({dune});
    select({});
    EXPECT_TRUE(inspector->selectedMedia().isEmpty()) << "in the panel the sections empty";
    EXPECT_EQ(visibleSections(), QList<TWDetailsCommonSectionViewController *>{inspector->fieldsViewController()});

    // This second inspector is built on the same document but is given an owning popover. That is
    // the one difference that makes it treat an empty selection in another way than the panel
    // above.
    appkit::Popover popover;
    auto *popped = new TWDetailsViewController(document);
    popped->setOwningPopover(&popover);
    popover.setContentWidget(popped->view());
    popover.show(QRect(10, 10, 10, 10), window.get(), Qt::RightEdge);
    settle();
    select({dune});
    ASSERT_EQ(popped->selectedMedia().size(), 1);
    ASSERT_TRUE(popover.isShown());
    select({});
    EXPECT_FALSE(popover.isShown()) << "a popover closes when no owned item is left";
    // The popped inspector still holds Dune: it closes in place of emptying, so its sections do
    // not go blank while the popover disappears.
    EXPECT_EQ(popped->selectedMedia().size(), 1) << "its content is left as it was";
}

TEST_F(TWDetailsViewControllerTest, WhichSectionsShowDependsOnTheSelection)
{
    const auto dune = ownedItem("Dune", "Book");
    const auto alien = ownedItem("Alien", "Movie");
    // Made like the other items at first; it becomes a friend's item only when its root shelf is
    // changed further down.
    auto borrowed = ownedItem("Borrowed", "Book");
    auto friendLibrary = std::dynamic_pointer_cast<TWManagedFriend>(
        TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
            {{"uuidString", foundation::uuidString()}, {"firstName", "Robin"}}, document, false));
    ASSERT_TRUE(friendLibrary);
    showInspector();
    using Sections = QList<TWDetailsCommonSectionViewController *>;
    // The order of this list is relied on here: header first, then synopses, then fields.
    const Sections all = inspector->stackedSectionViewControllers();
    TWDetailsCommonSectionViewController *header = all.at(0);
    TWDetailsCommonSectionViewController *synopses = all.at(1);
    TWDetailsCommonSectionViewController *fields = all.at(2);

    struct Case {
        const char *name;
        TWDetailsViewController::PhysicalMediaList selection;
        Sections shown;
        bool allOwn;
        bool allRatable;
    };
    // Ownership follows the root shelf, so this one call turns the item into one outside the
    // user's personal library. It has to come before the loop that reads the flags.
    borrowed->setRootShelf(friendLibrary);
    // The fields section is shown in every case, the header for exactly one item, and the synopses
    // for exactly one item of the user's own. An empty selection answers false to both questions,
    // although no item in it speaks against them.
    const Case cases[] = {
        {"one own item", {dune}, {header, synopses, fields}, true, true},
        {"two own items", {dune, alien}, {fields}, true, true},
        {"one friend's item", {borrowed}, {header, fields}, false, true},
        {"own and friend's", {dune, borrowed}, {fields}, false, true},
        {"nothing", {}, {fields}, false, false},
    };
    for (const Case &c : cases) {
        // The items are given to the inspector itself and not by way of select(), so the mixed and
        // borrowed cases need no shelf that shows them.
        inspector->setSelectedMedia(c.selection);
        settle();
        EXPECT_EQ(visibleSections(), c.shown) << c.name;
        for (TWDetailsCommonSectionViewController *section : all) {
            // A section and its bar must appear and vanish together. isVisibleTo() asks about
            // visibility relative to the window, so the answer does not depend on whether the
            // window itself is on screen.
            EXPECT_EQ(section->view()->isVisibleTo(window.get()), c.shown.contains(section)) << c.name;
            EXPECT_EQ(inspector->separatorForSection(section)->isVisibleTo(window.get()), c.shown.contains(section))
                << c.name;
        }
        EXPECT_EQ(inspector->allMediaAreInUsersPersonalLibrary(), c.allOwn) << c.name;
        EXPECT_EQ(inspector->allMediaPotentiallyRatable(), c.allRatable) << c.name;
    }
}

TEST_F(TWDetailsViewControllerTest, ScrollingStacksTheSeparatorsAtTheTopWithTheFieldsSeparatorInnermost)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector(QSize(300, 260));
    select({dune});
    // Without this height the content could not scroll far enough to bring the fields section up
    // to the top stack.
    giveFieldsHeight(900);
    auto *header = inspector->separatorForSection(inspector->pictureAndTitleViewController());
    auto *synopses = inspector->separatorForSection(inspector->synopsesViewController());
    auto *fields = inspector->separatorForSection(inspector->fieldsViewController());

    // At the top each bar sits right above its content; the fields bar waits at the bottom edge.
    scrollTo(0);
    EXPECT_EQ(header->y(), 0);
    EXPECT_EQ(synopses->y() + synopses->height(), contentTop(inspector->synopsesViewController()));
    EXPECT_EQ(inspector->lastTopStackedSeparator(), header);

    // Scroll until the fields content reaches the bottom of the top stack.
    const int stack = 3 * TWDetailsSeparatorButton::intrinsicHeight;
    scrollTo(contentTop(inspector->fieldsViewController()) - stack);
    EXPECT_EQ(header->y(), 0);
    EXPECT_EQ(synopses->y(), 17);
    EXPECT_EQ(fields->y(), 34);
    EXPECT_EQ(inspector->lastTopStackedSeparator(), fields);
    EXPECT_EQ(inspector->firstBottomStackedSeparator(), nullptr);
    EXPECT_FALSE(inspector->fieldsViewController()->isBuriedInStacks());
    EXPECT_TRUE(inspector->fieldsViewController()->showsEditButton());
    EXPECT_TRUE(fields->showsImage()) << "the innermost bar shows its edit image";
    // The casts give the braced list one element type, as the two sections are of different
    // classes. Both have their content above the innermost bar now, so neither may offer editing.
    for (TWDetailsCommonSectionViewController *buried :
         {static_cast<TWDetailsCommonSectionViewController *>(inspector->pictureAndTitleViewController()),
          static_cast<TWDetailsCommonSectionViewController *>(inspector->synopsesViewController())}) {
        EXPECT_TRUE(buried->isBuriedInStacks());
        EXPECT_FALSE(buried->showsEditButton());
        EXPECT_FALSE(inspector->separatorForSection(buried)->showsImage());
    }

    // The top shade sits under the stack and grows with the part of the innermost section scrolled under it.
    QList<BKFadedEdgeView *> topShades;
    for (BKFadedEdgeView *shade : inspector->clipView()->fadedEdgeViews())
        if (shade->edgeIndex() == 1)
            topShades.append(shade);
    ASSERT_EQ(topShades.size(), 1);
    EXPECT_EQ(topShades.constFirst()->y(), stack);
    EXPECT_EQ(inspector->clipView()->strengthOfFadeOnEdge(1), 0.0);
    // Eight pixels further, the first part of the fields content lies under the stack, and the
    // fade goes from 0 to one half.
    scrollTo(contentTop(inspector->fieldsViewController()) - stack + 8);
    EXPECT_DOUBLE_EQ(inspector->clipView()->strengthOfFadeOnEdge(1), 0.5);

    // Back at the top nothing is buried.
    scrollTo(0);
    // Being buried is worked out anew for each scroll position, so the bar gets its edit image
    // back as well.
    EXPECT_FALSE(inspector->synopsesViewController()->isBuriedInStacks());
    EXPECT_TRUE(synopses->showsImage());
}

TEST_F(TWDetailsViewControllerTest, BarsBelowTheVisibleAreaStackAtTheBottomEdge)
{
    const auto dune = ownedItem("Dune", "Book");
    addDownloadedSynopsis(dune, longText(2), 1);
    // At a height of 140 there is no room for the synopsis and the fields content below the
    // header, so the lower two bars have to wait at the bottom.
    showInspector(QSize(300, 140));
    select({dune});
    giveFieldsHeight(400);
    scrollTo(0);
    auto *synopses = inspector->separatorForSection(inspector->synopsesViewController());
    auto *fields = inspector->separatorForSection(inspector->fieldsViewController());
    // The pile is built upwards from the edge of the viewport: with a height of 140 and bars of
    // 17, the fields bar would start at 123 and the synopses bar at 106.
    const int height = inspector->clipView()->viewportView()->height();
    EXPECT_EQ(fields->y() + fields->height(), height);
    EXPECT_EQ(synopses->y() + synopses->height(), fields->y());
    // The first bar of the bottom stack is its uppermost one. Every section from that bar down
    // counts as buried, while the header above it does not.
    EXPECT_EQ(inspector->firstBottomStackedSeparator(), synopses);
    EXPECT_TRUE(inspector->fieldsViewController()->isBuriedInStacks());
    EXPECT_TRUE(inspector->synopsesViewController()->isBuriedInStacks());
    EXPECT_FALSE(inspector->pictureAndTitleViewController()->isBuriedInStacks());
}

TEST_F(TWDetailsViewControllerTest, ClickingABarScrollsItsSectionJustBelowTheBarsAboveIt)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector(QSize(300, 260));
    select({dune});
    giveFieldsHeight(900);
    scrollTo(0);
    auto *fields = inspector->separatorForSection(inspector->fieldsViewController());
    // Worked out before the click, while the view is at the top. The section should come to rest
    // below three bars, its own included, which is 3 * 17 = 51 pixels short of its content top.
    const double expected = contentTop(inspector->fieldsViewController()) - 3 * 17;
    clickBar(fields, false);
    EXPECT_FALSE(inspector->fieldsViewController()->isEditingDetails()) << "the bar itself is no toggle";
    // The scroll need not be finished when the click returns, so the position is polled for up to
    // three seconds.
    QTRY_COMPARE_WITH_TIMEOUT(inspector->clipView()->boundsOrigin().y(), expected, 3000);
    EXPECT_EQ(inspector->lastTopStackedSeparator(), fields);
}

TEST_F(TWDetailsViewControllerTest, TheEditImageSwitchesOneSectionAtATime)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector(QSize(300, 500));
    select({dune});
    auto *synopsesBar = inspector->separatorForSection(inspector->synopsesViewController());
    auto *fieldsBar = inspector->separatorForSection(inspector->fieldsViewController());
    ASSERT_TRUE(fieldsBar->showsImage());
    ASSERT_TRUE(synopsesBar->showsImage());
    EXPECT_FALSE(inspector->separatorForSection(inspector->pictureAndTitleViewController())->showsImage())
        << "the header has no edit mode";

    // A click on the image toggles edit mode, and the bar's on state follows the section. The
    // second click, on another bar, has to end the first section's edit mode as well as start its
    // own.
    clickBar(fieldsBar, true);
    EXPECT_TRUE(inspector->fieldsViewController()->isEditingDetails());
    EXPECT_TRUE(fieldsBar->isOn());
    clickBar(synopsesBar, true);
    EXPECT_TRUE(inspector->synopsesViewController()->isEditingDetails());
    EXPECT_FALSE(inspector->fieldsViewController()->isEditingDetails()) << "the other section left edit mode";
    EXPECT_FALSE(fieldsBar->isOn());
    clickBar(synopsesBar, true);
    EXPECT_FALSE(inspector->synopsesViewController()->isEditingDetails());

    // Items the user may not edit never edit.
    const auto alien = ownedItem("Alien", "Movie");
    auto friendLibrary = TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
        {{"uuidString", foundation::uuidString()}, {"firstName", "Robin"}}, document, false);
    alien->setRootShelf(std::dynamic_pointer_cast<TWManagedObject>(friendLibrary));
    inspector->setSelectedMedia({alien});
    settle();
    // Asks the section directly and not through its bar, which shows no image now. The refusal
    // must therefore come from the section and not just from the hidden control.
    inspector->fieldsViewController()->setEditingDetails(true);
    EXPECT_FALSE(inspector->fieldsViewController()->isEditingDetails());
    EXPECT_FALSE(fieldsBar->showsImage());
}

TEST_F(TWDetailsViewControllerTest, HeaderTitleNamesTheTypeOrCountsTheItems)
{
    const auto dune = ownedItem("Dune", "Book");
    const auto alien = ownedItem("Alien", "Movie");
    showInspector();
    auto *headerBar = inspector->separatorForSection(inspector->pictureAndTitleViewController());
    select({dune});
    // The section hands out the title in capitals and the bar turns it into its own form, so the
    // two are compared separately.
    EXPECT_EQ(inspector->pictureAndTitleViewController()->title(), "BOOK");
    EXPECT_EQ(headerBar->title(), "Book") << "the bar capitalizes word by word";
    select({dune, alien});
    // With more than one item the title gives the count and the kinds in the plural; with none it
    // is empty, not a count of zero.
    EXPECT_EQ(inspector->pictureAndTitleViewController()->title(), "2 Books & Movies");
    inspector->setSelectedMedia({});
    EXPECT_EQ(inspector->pictureAndTitleViewController()->title(), "");
}

TEST_F(TWDetailsViewControllerTest, LeavingEditModeWithoutTypingLeavesNoUserSynopsis)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector(QSize(300, 500));
    select({dune});
    auto *synopses = inspector->synopsesViewController();
    ASSERT_EQ(synopses->numberOfRows(), 0);
    // Edit mode adds a row to type in even though the item has no synopsis. The row count goes
    // from 0 to 1 and back to 0 when nothing was typed.
    synopses->setEditingDetails(true);
    settle();
    ASSERT_EQ(synopses->numberOfRows(), 1) << "an empty editable first row";
    TWSynopsisTextView *field = synopses->cellViewAtRow(0)->textField();
    EXPECT_FALSE(field->isReadOnly());
    EXPECT_TRUE(field->hasFocus()) << "the cursor is in it";
    synopses->setEditingDetails(false);
    settle();
    // Brings the context up to date before counting, so that a user synopsis made for the row and
    // dropped again is not counted by mistake.
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_EQ(userSynopsisCount(), 0);
    EXPECT_EQ(dune->userSynopsis(), nullptr);
    EXPECT_EQ(synopses->numberOfRows(), 0) << "the row goes again";

    // Typed text becomes the user's description, one undo step.
    synopses->setEditingDetails(true);
    settle();
    // The cell has to be fetched again: its row went away when edit mode ended, so the earlier
    // pointer must not be used any more.
    field = synopses->cellViewAtRow(0)->textField();
    QTest::keyClicks(field, "Mine");
    // Leaving edit mode is what commits the text; no Return or change of focus comes before it.
    synopses->setEditingDetails(false);
    settle();
    document->libraryManagedObjectContext()->processPendingChanges();
    ASSERT_TRUE(dune->userSynopsis());
    EXPECT_EQ(dune->userSynopsis()->string(), "Mine");
    ASSERT_EQ(synopses->numberOfRows(), 1);
    document->undoManager()->undo();
    document->libraryManagedObjectContext()->processPendingChanges();
    // A single undo has to take the typing back. The check asks for an empty text and not for a
    // missing object, so it leaves open whether a synopsis object remains.
    EXPECT_TRUE(TW::attributedStringIsEmpty(dune->userSynopsisAttributedString()));
}

TEST_F(TWDetailsViewControllerTest, ClickingASynopsisExpandsItAndClickingAgainCollapsesIt)
{
    const auto dune = ownedItem("Dune", "Book");
    // Both texts are long enough to need more than the plain row height; otherwise expanding a row
    // would change nothing that can be measured.
    addDownloadedSynopsis(dune, longText(8), 1);
    addDownloadedSynopsis(dune, longText(6), 2);
    showInspector(QSize(300, 600));
    select({dune});
    auto *synopses = inspector->synopsesViewController();
    ASSERT_EQ(synopses->numberOfRows(), 2);
    const int plain = TWDetailsSynopsesViewController::rowHeight;
    EXPECT_EQ(synopses->tableViewHeightOfRow(0), plain);

    // The click goes to the viewport because a scrolling text widget gets its mouse events there
    // and not on its outer frame.
    QTest::mouseClick(synopses->cellViewAtRow(0)->textField()->viewport(), Qt::LeftButton);
    // overrideRow() names the one expanded row, or -1 for none. The three clicks take it from 0 to
    // 1 to -1, so two rows are never expanded at once.
    EXPECT_EQ(synopses->overrideRow(), 0);
    EXPECT_GT(synopses->tableViewHeightOfRow(0), plain);
    // The height the table is told and the height of the cell on screen must agree, or the
    // expanded text would be cut off.
    EXPECT_EQ(synopses->cellViewAtRow(0)->height(), synopses->tableViewHeightOfRow(0));
    QTest::mouseClick(synopses->cellViewAtRow(1)->textField()->viewport(), Qt::LeftButton);
    EXPECT_EQ(synopses->overrideRow(), 1) << "the expansion moves";
    EXPECT_EQ(synopses->tableViewHeightOfRow(0), plain);
    QTest::mouseClick(synopses->cellViewAtRow(1)->textField()->viewport(), Qt::LeftButton);
    EXPECT_EQ(synopses->overrideRow(), -1);
    EXPECT_EQ(synopses->tableViewHeightOfRow(1), plain);
}

TEST_F(TWDetailsViewControllerTest, ADownloadedSynopsisArrivingResetsTheTable)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector();
    select({dune});
    ASSERT_EQ(inspector->synopsesViewController()->numberOfRows(), 0);
    // The inspector is already showing the item, so the row must appear through change tracking
    // alone, without a new selection. The cell then holds the text without its markup.
    addDownloadedSynopsis(dune, QStringLiteral("<p>From the store.</p>"), 1);
    EXPECT_EQ(inspector->synopsesViewController()->numberOfRows(), 1);
    EXPECT_EQ(inspector->synopsesViewController()->cellViewAtRow(0)->textField()->toPlainText(), "From the store.");
}

TEST_F(TWDetailsViewControllerTest, ReturnCommitsEscapeRestoresAndTabMovesOn)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector();
    select({dune});
    auto *header = inspector->pictureAndTitleViewController();
    QLineEdit *title = header->titleTextField();
    QLineEdit *creators = header->creatorsTextField();
    ASSERT_EQ(title->text(), "Dune");
    EXPECT_EQ(title->accessibleName(), "Title");
    EXPECT_EQ(creators->accessibleName(), "Creators");

    // Escape restores the value.
    title->setFocus();
    // Selecting everything first makes the typed characters replace the old title; without it they
    // would be added to it.
    title->selectAll();
    QTest::keyClicks(title, "Wrong");
    QTest::keyClick(title, Qt::Key_Escape);
    settle();
    EXPECT_EQ(title->text(), "Dune");
    // Checking the item as well as the field shows that the discarded text never reached the
    // library.
    EXPECT_EQ(dune->title(), "Dune");

    // Return commits and ends editing.
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, "Dune Messiah");
    QTest::keyClick(title, Qt::Key_Return);
    settle();
    EXPECT_EQ(dune->title(), "Dune Messiah");
    EXPECT_FALSE(title->hasFocus());
    // Undoing once must restore the whole title and not just the last character, which means that
    // typing and commit together form one step.
    document->undoManager()->undo();
    EXPECT_EQ(dune->title(), "Dune") << "one undo step";

    // Tab commits and moves to the next field, back-tab back again.
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, "Children of Dune");
    QTest::keyClick(title, Qt::Key_Tab);
    settle();
    EXPECT_EQ(dune->title(), "Children of Dune");
    EXPECT_TRUE(creators->hasFocus());
    // Going back with nothing typed only moves the focus, so the creators field needs no value
    // here.
    QTest::keyClick(creators, Qt::Key_Backtab);
    settle();
    EXPECT_TRUE(title->hasFocus());
}

TEST_F(TWDetailsViewControllerTest, TypingAtTheEndOfALineOffersCompletionsButNotInTheMiddle)
{
    // Two titles begin with "Du" and can be offered for it. The third item is the one being
    // edited, so the offers come from other items of the library.
    ownedItem("Dune Messiah", "Book");
    ownedItem("Dune", "Book");
    const auto third = ownedItem("Other", "Book");
    showInspector();
    select({third});
    QLineEdit *title = inspector->pictureAndTitleViewController()->titleTextField();
    title->setFocus();
    title->clear();
    settle();
    QTest::keyClicks(title, "Du");
    settle();
    ASSERT_TRUE(inspector->completionPopup());
    EXPECT_TRUE(inspector->completionPopup()->isVisible()) << "a word grown at the end is completed";
    // Hidden by hand, so that the last check sees only what the next key press does.
    inspector->completionPopup()->hide();

    // Puts the cursor behind the first character, so that the typed x has text after it and does
    // not grow the line at its end.
    title->setCursorPosition(1);
    QTest::keyClicks(title, "x");
    settle();
    EXPECT_FALSE(inspector->completionPopup()->isVisible()) << "typing in the middle offers nothing";
}

TEST_F(TWDetailsViewControllerTest, MultiLineFieldsTakeReturnAsANewLine)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector();
    select({dune});
    // A child of the fields view, which therefore deletes it. It stands in for a multi-line field,
    // since the header fields are single-line edits.
    auto *notes = new QPlainTextEdit(inspector->fieldsViewController()->view());
    // With the inspector as delegate the field takes part in its key handling. In a line edit
    // Return commits and ends editing; here it must insert a line break and leave the focus alone.
    TWDetailsViewController::setTextFieldDelegate(notes, inspector);
    EXPECT_EQ(TWDetailsViewController::textFieldDelegate(notes), inspector);
    notes->show();
    notes->setFocus();
    QTest::keyClicks(notes, "one");
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, "two");
    settle();
    EXPECT_EQ(notes->toPlainText(), "one\ntwo");
    EXPECT_TRUE(notes->hasFocus());
}

TEST_F(TWDetailsViewControllerTest, FormattingErrorsAreRecognisedByDomainAndCode)
{
    struct Case {
        QString domain;
        int code;
        bool validation;
    };
    // The codes sit on both sides of each limit: 2048 to 2559 count, both ends included, while
    // 2047 and 2560 do not. The last case has a fitting code in another domain and must be refused
    // too.
    const Case cases[] = {{foundation::CocoaErrorDomain, 2047, false},
                          {foundation::CocoaErrorDomain, 2048, true},
                          {foundation::CocoaErrorDomain, 2559, true},
                          {foundation::CocoaErrorDomain, 2560, false},
                          {QStringLiteral("Other"), 2048, false}};
    for (const Case &c : cases)
        EXPECT_EQ(TWDetailsViewController::errorIsValidationError(foundation::Error(c.domain, c.code)), c.validation)
            << c.domain.toStdString() << " " << c.code;
}

TEST_F(TWDetailsViewControllerTest, AFormattingErrorIsShownOnceAndKeepsTheTypedText)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector();
    select({dune});
    int presented = 0;
    // Replaces the presenter for the whole application with a counter. It captures a local
    // variable by reference, so it has to be removed before the test returns; only EXPECT checks
    // follow, which do not leave the function early.
    foundation::setApplicationErrorPresenter([&presented](const foundation::Error &) {
        ++presented;
        return false;
    });
    int discarded = 0;
    // The option titles and the recovery blocks are listed in the same order: the first keeps the
    // text, the second counts a discard.
    QVariantMap userInfo{{foundation::LocalizedRecoveryOptionsErrorKey, QStringList{"OK", "Discard Change"}}};
    userInfo.insert(foundation::RecoveryBlocksErrorKey,
                    QVariant::fromValue(foundation::RecoveryBlocks{[] { return true; },
                                                                   [&discarded] {
                                                                       ++discarded;
                                                                       return true;
                                                                   }}));
    const foundation::Error error(foundation::CocoaErrorDomain, 2048, userInfo);
    // The left side runs first, so the count is read after the call. The result of the first call
    // is left open as long as the presenter ran; the second call has to return true without
    // running it again.
    EXPECT_TRUE(inspector->presentError(error) || presented == 1);
    EXPECT_EQ(presented, 1);
    EXPECT_TRUE(inspector->presentError(error));
    EXPECT_EQ(presented, 1) << "later ones stay quiet";
    EXPECT_EQ(discarded, 0) << "the typed text is kept";
    foundation::setApplicationErrorPresenter(nullptr);
}

TEST_F(TWDetailsViewControllerTest, AFieldTakingTheKeyboardIsScrolledClearOfTheStackedBars)
{
    const auto dune = ownedItem("Dune", "Book");
    showInspector(QSize(300, 260));
    select({dune});
    giveFieldsHeight(900);
    scrollTo(0);
    auto *deep = new QLineEdit(inspector->fieldsViewController()->view());
    // At 700 pixels down, the field lies far below a window 260 high, so it can only come into
    // view if taking the focus scrolls to it.
    deep->setGeometry(10, 700, 200, 22);
    deep->show();
    deep->setFocus();
    settle();
    QWidget *viewport = inspector->clipView()->viewportView();
    // The field sits inside the scrolled content, so its position is mapped through global
    // coordinates to get where it appears in the viewport.
    const int top = viewport->mapFromGlobal(deep->mapToGlobal(QPoint(0, 0))).y();
    const int bottom = top + deep->height();
    // The field must be fully visible between the lower edge of three stacked bars, at 51 pixels,
    // and the bottom of the viewport.
    EXPECT_GE(top, 3 * TWDetailsSeparatorButton::intrinsicHeight) << "not under the bars of the top stack";
    EXPECT_LE(bottom, viewport->height());
}

TEST_F(TWDetailsViewControllerTest, TheShelfPopoverAndTheDetachedWindowShowTheInspector)
{
    const auto dune = ownedItem("Dune", "Book");
    document->makeWindowControllers();
    QWidget *libraryWindow = document->windowForSheet();
    ASSERT_TRUE(libraryWindow);
    libraryWindow->resize(1100, 700);
    libraryWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(libraryWindow));
    // Shown again now that the window exists to put its view in.
    document->setDisplayedSource(nullptr);
    // The style is chosen while no source is displayed, so the shelf comes up as a list when it is
    // set again. The table view checked below depends on that.
    shelf()->setShelfSourceViewStyle(TWShelfSourceViewController::ListViewStyle);
    document->setDisplayedSource(shelf()->shared_from_this());
    settle();
    select({dune});
    ASSERT_TRUE(shelf()->mediaTableView() && shelf()->mediaTableView()->isVisible());

    // Finds the inspector through the content views under a widget, and returns null if none of
    // them has one as its controller. The same search serves the library window and the detached
    // panel.
    const auto inspectorIn = [](QWidget *root) -> TWDetailsViewController * {
        for (TWPopoverContentView *content : root->findChildren<TWPopoverContentView *>())
            if (auto *found = qobject_cast<TWDetailsViewController *>(content->viewController()))
                return found;
        return nullptr;
    };
    shelf()->showDetailsPopover(nullptr);
    settle();
    TWDetailsViewController *popped = inspectorIn(libraryWindow);
    ASSERT_TRUE(popped) << "the shelf's details popover shows the inspector";
    ASSERT_TRUE(popped->owningPopover());
    EXPECT_TRUE(popped->owningPopover()->isShown());
    ASSERT_EQ(popped->selectedMedia().size(), 1);
    EXPECT_EQ(popped->selectedMedia().constFirst().get(), dune.get());
    EXPECT_EQ(popped->pictureAndTitleViewController()->titleTextField()->text(), "Dune");
    EXPECT_TRUE(popped->sectionSeparatorButtons().constFirst()->clipsToRoundedCorners())
        << "in the popover the bars follow its rounded corners";

    // Item commands sent from inside the inspector reach its own responder, and its action pull-down lists them
    // after its own items, without piling them up.
    popped->pictureAndTitleViewController()->titleTextField()->setFocus();
    EXPECT_EQ(appkit::ResponderChain::targetForAction("makeNewShelfFromSelectedMedia:", libraryWindow, nullptr),
              popped->actionResponder());
    QMenu *actionMenu = popped->actionMenuButton()->menu();
    // Filling the menu twice must give the same number of entries, since the update runs again
    // each time and has to replace the item commands it added before.
    popped->menuNeedsUpdate(actionMenu);
    const qsizetype commands = actionMenu->actions().size();
    EXPECT_GT(commands, 0);
    popped->menuNeedsUpdate(actionMenu);
    EXPECT_EQ(actionMenu->actions().size(), commands);

    document->toggleDetachedDetailsWindow(nullptr);
    settle();
    ASSERT_TRUE(document->detachedDetailsWindowController());
    QWidget *panel = document->detachedDetailsWindowController()->window();
    TWDetailsViewController *detached = inspectorIn(panel);
    ASSERT_TRUE(detached) << "the detached window shows the inspector";
    EXPECT_EQ(detached->owningPopover(), nullptr);
    ASSERT_EQ(detached->selectedMedia().size(), 1);
    // One item of the user's own shows all three sections, and so three bars.
    EXPECT_EQ(detached->visibleSectionSeparatorButtons().size(), 3);
    EXPECT_FALSE(detached->sectionSeparatorButtons().constFirst()->clipsToRoundedCorners()) << "square in the panel";
    // Toggles a second time so that the detached window does not stay open at the end of the test.
    document->toggleDetachedDetailsWindow(nullptr);
    settle();
}
