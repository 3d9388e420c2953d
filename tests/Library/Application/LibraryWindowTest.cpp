/*
 * Drives a real library document and its window, then checks what the user would see: the
 * displayed shelf, pane widths, menu titles, undo names and restored state. The window tests start
 * from a cleared saved state with every owned item selected, while the size correction test works
 * on the document alone. A test that reopens the library assigns the new document to the fixture's
 * member, so the window, outlet and shelf accessors follow it; pointers taken from the old
 * document must not be used afterwards. Many checks need a turn of the event loop or processed
 * context changes first, so the order of calls matters.
 */
#include "LibraryWindowFixture.h"

#include "TWCustomAttributesSheetWindowController.h"
#include "TWCustomFieldDescription.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMessageBox>

namespace {

TEST_F(LibraryWindow, StartsWithBothSidePanesClosedAndShowsEveryOwnedItem)
{
    EXPECT_TRUE(document->hasLoadedNib());
    EXPECT_TRUE(document->sourceListCollapsed());
    EXPECT_TRUE(document->rightPaneCollapsed());
    EXPECT_EQ(document->displayedSource().get(), library()->allOwnedItemsSource());
    EXPECT_EQ(validatedTitle("toggleSourceListExpanded:"), QStringLiteral("Show Shelves List"));
    // A disabled item yields a null string, which compares equal to an empty one, so this checks
    // that printing is disabled.
    EXPECT_EQ(validatedTitle("printDocument:"), QString()) << "nothing to print on an empty shelf";
}

TEST_F(LibraryWindow, FirstStartShowsTheShelvesListBesideTheWelcome)
{
    // The fixture has already opened a library with a seeded selection, so that document has to go
    // before a first start can be staged. Closing comes before the settings are cleared, because
    // closing writes window state of its own.
    document->close();
    // Qt holds back deleteLater() deletions during a plain processEvents() at this loop level, so
    // they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Unlike forgetSavedWindowState(), this writes no selected shelf back, and that absence is
    // what makes the next opening a first start.
    savedWindowState().clear();
    foundation::Error error;
    document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
    ASSERT_NE(document, nullptr);
    showWindow();
    QCoreApplication::processEvents();
    EXPECT_FALSE(document->sourceListCollapsed());
    EXPECT_TRUE(document->rightPaneCollapsed()) << "the welcome view gives way to the scan pane";
    EXPECT_TRUE(outlets().sourceContentEditShieldView->isHidden()) << "the shelf takes the clicks";
    auto *shelf = library()->allOwnedItemsSource();
    ASSERT_TRUE(shelf->whyNoMediaView());
    EXPECT_TRUE(shelf->whyNoMediaView()->isVisible());
    EXPECT_EQ(shelf->whyNoMediaView()->messageText(), QStringLiteral("Welcome to Brambly Library 3"));
}

// Two cases of the same rule: with no earlier drag the list opens at its minimum of 150, and after
// a drag to 220 the larger value, 220, wins over 150.
TEST_F(LibraryWindow, SidePanesExpandToTheLargerOfTheirMinimumAndLastWidth)
{
    document->setSourceListCollapsed(false);
    EXPECT_FALSE(document->sourceListCollapsed());
    EXPECT_EQ(outlets().primarySplitView->sizes().value(0), 150) << "never narrower than the minimum";
    outlets().primarySplitView->setPositionOfDividerAtIndex(220, 0);
    // Announces the move as a user's drag would. QSplitter counts the hidden handle before the
    // first pane as 0, so divider 0 here is handle 1 in the signal.
    emit outlets().primarySplitView->splitterMoved(220, 1);
    document->setSourceListCollapsed(true);
    EXPECT_TRUE(document->sourceListCollapsed());
    EXPECT_EQ(validatedTitle("toggleSourceListExpanded:"), QStringLiteral("Show Shelves List"));
    document->toggleSourceListExpanded(nullptr);
    EXPECT_EQ(outlets().primarySplitView->sizes().value(0), 220) << "back to its last width";
    EXPECT_EQ(validatedTitle("toggleSourceListExpanded:"), QStringLiteral("Hide Shelves List"));
}

// The open or closed state belongs to the kind of right pane, not to the shelf: it is kept in a
// map keyed by the pane controller's class name, and the menu title names the kind now shown.
TEST_F(LibraryWindow, EachRightPaneKindOpensAsItWasLastLeft)
{
    EXPECT_EQ(validatedTitle("toggleRightPaneExpanded:"), QStringLiteral("Show Scan Sidebar"));
    // The wishlist's pane is open by default, the scan pane closed.
    document->rootSource()->selectSource(library()->wishlistSource());
    EXPECT_FALSE(document->rightPaneCollapsed());
    EXPECT_EQ(rightPaneWidth(), 250);
    EXPECT_EQ(validatedTitle("toggleRightPaneExpanded:"), QStringLiteral("Hide Recommendations Sidebar"));
    document->rootSource()->selectSource(library()->allOwnedItemsSource());
    EXPECT_TRUE(document->rightPaneCollapsed());

    // The user opens the scan pane: from now on it stays open for every shelf that shows it.
    document->setRightPaneCollapsed(false);
    // Going through the wishlist swaps in the other kind of pane, so the return has to apply the
    // remembered state instead of finding the pane untouched.
    document->rootSource()->selectSource(library()->wishlistSource());
    document->rootSource()->selectSource(library()->allOwnedItemsSource());
    EXPECT_FALSE(document->rightPaneCollapsed());
    EXPECT_EQ(document->rightPaneIsExpandedByClassName().value(QStringLiteral("TWScanPaneViewController")), true);
}

TEST_F(LibraryWindow, FavouriteShelvesLeadTheViewMenuAndFollowTheirTitles)
{
    QMenu *view = viewMenu();
    ASSERT_NE(view, nullptr);
    const QList<QAction *> items = view->actions();
    ASSERT_GE(items.size(), 4);
    // In the library header's order: every owned item, the recommendations, the wishlist, the media library.
    const QStringList expected{QStringLiteral("Library"), QStringLiteral("Recommended"), QStringLiteral("Wishlist"),
                               QStringLiteral("Music Library")};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(items[index]->text(), expected[index]);
        // Shortcuts start at 4: index 0 gives Ctrl+4 and index 3 gives Ctrl+7.
        EXPECT_EQ(items[index]->shortcut(), QKeySequence(QStringLiteral("Ctrl+%1").arg(index + 4)));
    }
    EXPECT_TRUE(items[4]->isSeparator()) << "the placeholder is gone";
    library()->wishlistSource()->setTitle(QStringLiteral("Wanted"));
    // The actions are fetched again instead of reusing the earlier list, so the check holds even
    // if the menu replaces its actions when a title changes.
    EXPECT_EQ(view->actions()[2]->text(), QStringLiteral("Wanted"));
    view->actions()[2]->trigger();
    EXPECT_EQ(document->displayedSource().get(), library()->wishlistSource());
}

TEST_F(LibraryWindow, NewItemIsSelectedOnItsShelfAndUndoable)
{
    // Sent through the responder chain from the window, as a menu command would be; the result
    // tells whether anything handled it.
    ASSERT_TRUE(appkit::ResponderChain::sendAction("createNewItemManually:", window(), nullptr));
    const TWMediaList selected = document->selectedMedia();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(document->mediaOnVisibleSource().size(), 1);
    // An item created by hand has no type yet.
    EXPECT_TRUE(std::static_pointer_cast<TWManagedPhysicalMedium>(selected.constFirst())->type().isEmpty());
    // The counterpart of the empty shelf case: a null title would mean disabled, so with one item
    // on the shelf printing must be enabled.
    EXPECT_FALSE(validatedTitle("printDocument:").isNull());
    // Undo is the user's next action, after this event's undo group has closed; the details popover's untouched
    // field leaves it to the document.
    QCoreApplication::processEvents();
    ASSERT_TRUE(document->undoManager()->canUndo());
    EXPECT_EQ(validatedTitle("undo:"), QStringLiteral("Undo Add Item"));
    appkit::ResponderChain::sendAction("undo:", window(), nullptr);
    // Processes the context's changes now, so the shelf read on the next line reflects the undo.
    document->libraryManagedObjectContext()->processPendingChanges();
    EXPECT_TRUE(document->mediaOnVisibleSource().isEmpty());
}

TEST_F(LibraryWindow, ItemCommandsReachTheShownShelfWhateverHasTheFocus)
{
    // Puts the keyboard focus in the title bar, outside the shelf, so that finding the shelf as
    // target cannot be due to focus.
    window()->makeFirstResponder(outlets().titlebarAccessoryViewController->searchField());
    EXPECT_EQ(appkit::ResponderChain::targetForAction("showDetailsPopover:", window(), nullptr),
              library()->allOwnedItemsSource());
    // The shelf is a target only for actions it knows; an unknown one finds no target at all.
    EXPECT_EQ(appkit::ResponderChain::targetForAction("noSuchItemCommand:", window(), nullptr), nullptr);
}

TEST_F(LibraryWindow, DetailsWindowCommandOpensThenCloses)
{
    // The type is set because the menu title is built from it: "Book" gives "Show Book Details
    // Window".
    const auto book = document->createPhysicalMediumWithAttributeDictionary(
        {{QStringLiteral("type"), QStringLiteral("Book")}}, {},
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, {},
                                                                  *document->libraryManagedObjectContext()));
    document->libraryManagedObjectContext()->processPendingChanges();
    document->revealMedia({book}, true);
    EXPECT_EQ(validatedTitle("toggleDetachedDetailsWindow:"), QStringLiteral("Show Book Details Window"));
    document->toggleDetachedDetailsWindow(nullptr);
    ASSERT_NE(document->detachedDetailsWindowController(), nullptr);
    EXPECT_EQ(validatedTitle("toggleDetachedDetailsWindow:"), QStringLiteral("Close Details Window"));
    document->toggleDetachedDetailsWindow(nullptr);
    // The closed window's controller is checked only after a turn of the event loop.
    QCoreApplication::processEvents();
    EXPECT_EQ(document->detachedDetailsWindowController(), nullptr);
}

TEST_F(LibraryWindow, ClockErrorsShowOneAlertAndNoErrorSheet)
{
    const foundation::Error expired(TWErrorDomain, 402, {});
    document->presentError(expired);
    document->presentError(expired);
    QCoreApplication::processEvents();
    ASSERT_NE(document->clockAlert(), nullptr);
    // Counts visible message boxes among all top-level widgets, so a second alert would be noticed
    // even though clockAlert() returns just one.
    int alerts = 0;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox *>(widget) && widget->isVisible())
            ++alerts;
    EXPECT_EQ(alerts, 1) << "one clock alert, no error sheet";
    document->clockAlert()->close();
    const foundation::Error other(TWErrorDomain, 401, {});
    // An error with another code passes through with its code unchanged.
    EXPECT_EQ(document->willPresentError(other).code(), 401);
}

TEST_F(LibraryWindow, CustomFieldsSheetAddsAndRenamesFieldsKeepingTheirKeys)
{
    // Runs one complete sheet session: open, edit the list, confirm. The event loop turns before
    // and after keep each session in its own undo group, so the undo names checked below belong to
    // the latest one.
    const auto editFields = [&](const std::function<void(TWCustomAttributesSheetWindowController &, QListWidget &)> &edit) {
        QCoreApplication::processEvents();
        auto *sheet = TWCustomAttributesSheetWindowController::newRunningModalSheetForLibraryDocument(document);
        edit(*sheet, *sheet->findChild<QListWidget *>());
        sheet->ok();
        QCoreApplication::processEvents();
    };
    // Adding a field and naming it in the same session counts as one insertion, so the undo name
    // is not the rename one.
    editFields([](TWCustomAttributesSheetWindowController &sheet, QListWidget &fields) {
        sheet.addField();
        fields.item(0)->setText(QStringLiteral("Shelf Row"));
    });
    // Held as a copy, so its key can still be compared after the second session.
    const auto added = document->customAttributesDictionary();
    ASSERT_EQ(added.size(), 1);
    EXPECT_EQ(added.first()->name(), QStringLiteral("Shelf Row"));
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Insert Custom Field"));

    editFields([](TWCustomAttributesSheetWindowController &, QListWidget &fields) {
        fields.item(0)->setText(QStringLiteral("Room"));
    });
    const auto renamed = document->customAttributesDictionary();
    ASSERT_EQ(renamed.size(), 1);
    EXPECT_EQ(renamed.firstKey(), added.firstKey()) << "items keep their values under the same key";
    EXPECT_EQ(renamed.first()->name(), QStringLiteral("Room"));
    EXPECT_EQ(document->undoManager()->undoActionName(), QStringLiteral("Rename Custom Field"));
}

TEST_F(LibraryWindow, WindowStateComesBackAtTheNextStart)
{
    document->rootSource()->selectSource(library()->wishlistSource());
    document->setSourceListCollapsed(false);
    // Divider 1 lies between the middle and right panes; placing it 300 before the end makes the
    // right pane 300 wide.
    outlets().primarySplitView->setPositionOfDividerAtIndex(outlets().primarySplitView->panesWidth() - 300, 1);
    // The position 0 is not where the divider stands, yet 300 is expected after reopening, so the
    // saved width cannot come from this argument.
    emit outlets().primarySplitView->splitterMoved(0, 2);
    document->setSourceListCollapsed(true);
    document->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    foundation::Error error;
    document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
    ASSERT_NE(document, nullptr);
    // showWindow() is not used because it would resize the window, whereas here the layout has to
    // come from the saved state.
    document->makeWindowControllers();
    window()->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(document->displayedSource().get(), library()->wishlistSource());
    EXPECT_TRUE(document->sourceListCollapsed());
    EXPECT_EQ(rightPaneWidth(), 300);
    document->setSourceListCollapsed(false);
    // The list was closed when the state was saved, yet it opens at 150 and not at zero width.
    EXPECT_EQ(outlets().primarySplitView->sizes().value(0), 150);
}

TEST_F(LibraryWindow, RestoringKeepsTheRightPaneWidthInANarrowerWindow)
{
    QVariantMap coder;
    document->rootSource()->selectSource(library()->wishlistSource());
    outlets().primarySplitView->setPositionOfDividerAtIndex(outlets().primarySplitView->panesWidth() - 300, 1);
    document->encodeRestorableStateWithCoder(coder);
    // Without the geometry entry, restoring leaves the window at the narrower size set below.
    coder.remove(QStringLiteral("NSWindow/geometry"));
    coder.insert(QStringLiteral("LibraryDocument/primarySplitView/selectedSourcePersistentIdentifiers"),
                 QStringList{QStringLiteral("Library/NoSuchShelf"), QStringLiteral("Library/Wishlist")});
    // Moves away from the wishlist, so that restoring has to bring it back.
    document->rootSource()->selectSource(library()->allOwnedItemsSource());
    window()->resize(900, 700);
    QCoreApplication::processEvents();
    document->restoreStateWithCoder(coder);
    EXPECT_EQ(document->displayedSource().get(), library()->wishlistSource()) << "the missing shelf is dropped";
    // The width is restored as an absolute value: scaled from 1200 to 900, the pane would be about
    // 225 wide.
    EXPECT_EQ(rightPaneWidth(), 300);
}

using SizeCorrection = OpenLibraryDocumentFixture;

TEST_F(SizeCorrection, RunsAtTheFirstOpeningWithItemsAndIsRememberedEvenWhenClosedAtOnce)
{
    // Must return void, since a failing ASSERT_NE leaves the lambda with a plain return.
    const auto reopen = [&] {
        document->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        foundation::Error error;
        document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        ASSERT_NE(document, nullptr);
    };
    EXPECT_FALSE(document->sizeDataFromAmazonWasCorrected()) << "an empty library is corrected at a later opening";
    document->createPhysicalMediumWithAttributeDictionary(
        {{QStringLiteral("type"), QStringLiteral("Book")}}, {},
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, {},
                                                                  *document->libraryManagedObjectContext()));
    // The first opening that finds an item, so the correction runs here and sets the mark.
    reopen();
    EXPECT_TRUE(document->sizeDataFromAmazonWasCorrected());
    reopen();
    EXPECT_TRUE(document->sizeDataFromAmazonWasCorrected()) << "the mark was saved although nothing else changed";
}

} // namespace
