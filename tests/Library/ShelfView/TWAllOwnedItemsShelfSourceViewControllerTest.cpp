/*
 * Exercises the source-list shelf that gathers a library's owned items: its identity, its shelf
 * objects for the media types, filtering and sorting, repair of saved sorts, drops, and the
 * welcome view of an empty library. LibraryShelf opens a document and builds one shelf on its
 * library. The tests then change the document, or lay files in the temporary home, and read the
 * shelf back. Teardown releases the shelf before the document closes and deletes the folders of
 * the earlier versions. LibraryShelfInWindow adds a shown library window for what depends on the
 * side pane and the title bar.
 */
#include "OpenLibraryDocumentFixture.h"

#include "KeyValueCoding.h"
#include "ManagedObject.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "ObservationToken.h"
#include "TWAllMediaOfATypeShelfSourceViewController.h"
#include "TWAllOwnedItemsShelfSourceViewController.h"
#include "TWCatalogueMediaTypes.h"
#include "TWDocumentWindowController.h"
#include "TWLibraryWindow.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWLibraryV1Importer.h"
#include "TWLibraryV2Importer.h"
#include "TWManagedAllMediaOfATypeShelf.h"
#include "TWManagedFriend.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWManagedSort.h"
#include "TWMediumAttributesPasteboardProxy.h"
#include "TWRootSource.h"
#include "TWTitlebarAccessoryViewController.h"
#include "TestEnvironment.h"
#include "UndoManager.h"
#include "Uuid.h"

// The shelf's header declares inline accessors of these views; their types must be complete here.
#include "ArrayController.h"
#include "TWShelfChartsView.h"
#include "TWSceneKitBookshelfView.h"
#include "TWWhyNoMediaView.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

using TW::TWBookMediaType;
using TW::TWMovieMediaType;

using foundation::SortDescriptor;

// These must match the button texts of the welcome view letter for letter, since the tests compare
// whole titles and their order.
const QString sampleButton = QStringLiteral("Start with a small sample library");
const QString searchButton = QStringLiteral("Search for items by title or author");
const QString version1Button = QStringLiteral("Import library from Brambly Library 1");
const QString version2Button = QStringLiteral("Import library from Brambly Library 2");

// The earlier versions' library files, where they lie in the (temporary) home; removed again by the test.
QString dataFolder()
{
    // The generic location has no application name appended, so the folders of the earlier
    // versions can be added to it directly.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}
QString version1File()
{
    return dataFolder() + QStringLiteral("/Brambly Library/Library Media Data.xml");
}
QString version2File()
{
    return dataFolder() + QStringLiteral("/Brambly Library 2/Brambly Library Items.bramblylibrary2");
}
// Creates missing folders on the way and replaces a file that is already there. The content is
// only a placeholder, as the tests look at whether a file is present and where, and import none. A
// failed ASSERT returns from this helper alone: the failure is recorded, but the calling test
// carries on.
void writeFile(const QString &path)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<library/>");
}

struct LibraryShelf : OpenLibraryDocumentFixture {
    // Built on the document's root source and library, so it exists only between the opening and
    // the closing of the document.
    std::shared_ptr<TWAllOwnedItemsShelfSourceViewController> shelf;

    void SetUp() override
    {
        OpenLibraryDocumentFixture::SetUp();
        // The tests write files below this folder, so they may run only when it lies in the
        // temporary home. A fatal failure in SetUp makes GoogleTest skip the test body.
        ASSERT_TRUE(dataFolder().startsWith(testing_support::testHomePath()));
        shelf = std::make_shared<TWAllOwnedItemsShelfSourceViewController>(document->rootSource(), document->library());
    }
    void TearDown() override
    {
        // The shelf goes first, while the document it was built on is still open.
        shelf.reset();
        // Removing a folder that does not exist counts as success, so tests that wrote no files
        // need no special case.
        QDir(dataFolder() + QStringLiteral("/Brambly Library")).removeRecursively();
        QDir(dataFolder() + QStringLiteral("/Brambly Library 2")).removeRecursively();
        OpenLibraryDocumentFixture::TearDown();
    }

    // Requires an open document, because the pointer is dereferenced unchecked.
    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }

    // Inserts a friend, who serves as the root shelf of a library other than the user's. The fresh
    // UUID matters: the friend's shelf identifier is built from it, and items are put on the
    // friend's shelf by it. The result is null if the inserted object is not a friend.
    std::shared_ptr<TWManagedFriend> newFriend()
    {
        return std::dynamic_pointer_cast<TWManagedFriend>(
            TWManagedFriend::classObject().insertManagedObjectWithAttributeDictionary(
                {{"uuidString", foundation::uuidString()}, {"firstName", "Robin"}}, document, false));
    }

    // The welcome view as the shelf shows it now: null while it is hidden.
    TWWhyNoMediaView *shownWelcomeView()
    {
        // Loading the view comes first, because the message view is part of it. The visibility is
        // then worked out anew, so the answer reflects the present files, items and flags and not
        // those of an earlier call.
        shelf->view();
        TWWhyNoMediaView *view = shelf->whyNoMediaView();
        // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is
        // recorded and null is returned by hand.
        EXPECT_TRUE(view) << "the shelf's view has the message view";
        if (!view)
            return nullptr;
        shelf->updateWhyNoMediaViewVisibility();
        // isHidden() is asked and not isVisible(), which would also be false whenever an enclosing
        // window is not shown, as in the tests that open no window.
        return view->isHidden() ? nullptr : view;
    }
    // Keeps the order of the view's buttons, so comparing the result checks the arrangement as
    // well as the wording.
    static QStringList buttonTitles(const TWWhyNoMediaView *view)
    {
        QStringList titles;
        for (const QPushButton *button : view->buttons())
            titles.append(button->text());
        return titles;
    }
};

TEST_F(LibraryShelf, IsTheLibraryEntryOfTheSourceList)
{
    EXPECT_EQ(shelf->sourcePersistentIdentifier(), QStringLiteral("Library/OwnedItems"));
    EXPECT_EQ(shelf->title(), QStringLiteral("Library"));
    EXPECT_FALSE(shelf->icon().isNull()) << "\"Library Template\" is among the images";
    EXPECT_FALSE(shelf->drawAsHeader());
    EXPECT_FALSE(shelf->canBeCollapsed());
    EXPECT_FALSE(shelf->isReorderableByUser());
    EXPECT_TRUE(shelf->wantsVisibilityWhenStatic());
    EXPECT_DOUBLE_EQ(shelf->normalizedProgress(), 1.0);
    EXPECT_FALSE(shelf->runningImportFromWhyNoMediaView());
    EXPECT_EQ(TWAllOwnedItemsShelfSourceViewController::allPossibleMediaTypes(),
              TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes());

    // The user's library has the fixed prefix "Library", while a friend's puts its UUID there, so
    // the shelves of two libraries never share an identifier.
    const auto friendLibrary = newFriend();
    const TWAllOwnedItemsShelfSourceViewController friendsShelf(document->rootSource(), friendLibrary);
    EXPECT_EQ(friendsShelf.sourcePersistentIdentifier(), friendLibrary->uuidString() + QStringLiteral("/OwnedItems"));
}

TEST_F(LibraryShelf, MakesTheShelfObjectOfEveryType)
{
    const auto &byType = shelf->allMediaOfATypeShelvesByMediaType();
    // Both lists are sorted before they are compared, because only the set of types counts here
    // and not the order of the keys.
    QStringList types = byType.keys();
    types.sort();
    QStringList expected = TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes();
    expected.sort();
    EXPECT_EQ(types, expected);
    for (const QString &type : expected) {
        const auto typeShelf = byType.value(type);
        ASSERT_TRUE(typeShelf) << type.toStdString();
        EXPECT_EQ(typeShelf->mediaType(), type);
        EXPECT_EQ(typeShelf->rootShelf(), std::static_pointer_cast<TWManagedRootShelf>(document->library()));
    }
    // The per-type shelves find the same objects.
    const TWAllMediaOfATypeShelfSourceViewController books(document->rootSource(), document->library(),
                                                           TWBookMediaType);
    // Shared pointers compare by address, so this shows that the one stored object is reused; a
    // second shelf object with equal contents would fail.
    EXPECT_EQ(books.shelfManagedObject(), std::static_pointer_cast<TWManagedShelf>(byType.value(TWBookMediaType)));
    const TWAllOwnedItemsShelfSourceViewController again(document->rootSource(), document->library());
    EXPECT_EQ(again.allMediaOfATypeShelvesByMediaType().value(TWBookMediaType), byType.value(TWBookMediaType));
}

TEST_F(LibraryShelf, HoldsEveryItemOfItsRootShelf)
{
    const auto book = ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    const auto movie = ownedItem(QStringLiteral("Vertigo"), TWMovieMediaType);
    const auto friendLibrary = newFriend();
    // This book sits on the friend's root shelf, so its title must be missing from the list below.
    // Without it, a shelf that showed the items of every library would pass as well.
    TWManagedPhysicalMedium::classObject().insertManagedObjectWithAttributeDictionary(
        {{"uuidString", foundation::uuidString()},
         {"title", "Persuasion"},
         {"type", "Book"},
         {"rootShelfAsUUIDStringOrStrings", friendLibrary->uuidString()}},
        document, false);
    context().processPendingChanges();
    shelf->refreshMedia();
    QStringList titles;
    for (const auto &medium : shelf->media())
        titles.append(std::dynamic_pointer_cast<TWManagedPhysicalMedium>(medium)->title());
    // The order of the shelf is not under test here, so the titles are sorted to make the
    // comparison independent of it.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{"Emma", "Vertigo"}));
    EXPECT_EQ(shelf->mediaThatCanBeDeletedInMedia({book, movie}).size(), 2);
    EXPECT_EQ(shelf->mediaThatCanBeDuplicatedInMedia({book}), TWMediaList{book});
}

// Without a filter the shelf stands for the library's root shelf; with one it stands for that
// type's own shelf object. Reading and setting the sort go to whichever object is current, so each
// type keeps a sort of its own.
TEST_F(LibraryShelf, FilteredToATypeItTakesThatTypesShelf)
{
    const auto root = std::static_pointer_cast<TWManagedShelf>(document->library());
    const auto books = std::static_pointer_cast<TWManagedShelf>(
        shelf->allMediaOfATypeShelvesByMediaType().value(TWBookMediaType));
    ASSERT_TRUE(books);
    EXPECT_EQ(shelf->shelfManagedObject(), root);
    int changes = 0;
    const auto token = shelf->observe(QStringLiteral("shelfManagedObject"), {},
                                      [&changes](const foundation::KeyValueChange &) { ++changes; });

    const QList<SortDescriptor> bySeries{SortDescriptor(QStringLiteral("seriesSingularString"))};
    // Set on the books shelf before the filter is switched on, so when the library shelf reports
    // this sort, it can only have come from the switch to that object.
    books->setMediaSortDescriptorsWithoutDefaultSortDescriptors(bySeries);
    shelf->setFilterMediaType(TWBookMediaType);
    EXPECT_EQ(shelf->shelfManagedObject(), books);
    EXPECT_GE(changes, 1) << "observers hear of the change";
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), bySeries) << "the books shelf's sort";

    // Sorting "Library, showing only books" sorts the books shelf, not the whole library.
    const QList<SortDescriptor> rootSort = root->mediaSortDescriptorsWithoutDefaultSortDescriptors();
    // The root's sort was noted just before this change, so it can be compared twice: once to show
    // that sorting the books left it alone, and once to show that it is back when the filter is
    // gone.
    const QList<SortDescriptor> byPages{SortDescriptor(QStringLiteral("numberOfPages"), false)};
    shelf->setMediaSortDescriptorsWithoutDefaultSortDescriptors(byPages);
    EXPECT_EQ(books->mediaSortDescriptorsWithoutDefaultSortDescriptors(), byPages);
    EXPECT_EQ(root->mediaSortDescriptorsWithoutDefaultSortDescriptors(), rootSort);

    // An empty type removes the filter and brings the root shelf back.
    shelf->setFilterMediaType(QString());
    EXPECT_EQ(shelf->shelfManagedObject(), root);
    EXPECT_EQ(shelf->mediaSortDescriptorsWithoutDefaultSortDescriptors(), rootSort);
    // The observer holds a reference to the local counter, so it must end before the counter goes
    // out of scope.
    token->invalidate();
}

TEST_F(LibraryShelf, SavedSortsOnRemovedCustomFieldsAreRepaired)
{
    // Has the form of a custom field's key, but no such field is defined, so a repair must drop
    // it. The title key beside it must survive.
    const SortDescriptor gone(QStringLiteral("__user__gone"));
    const SortDescriptor byTitle(QStringLiteral("title"));
    // Stores a sort and processes its insertion at once, so that this work is over before the undo
    // stack is cleared for the step under test. A lambda that returns a value cannot use
    // ASSERT_TRUE, hence the check and the null result.
    const auto newSavedSort = [this](const QList<SortDescriptor> &descriptors) {
        auto sort = std::dynamic_pointer_cast<TWManagedSort>(
            TWManagedSort::classObject().insertManagedObjectWithAttributeDictionary(
                {{"uuidString", foundation::uuidString()}}, document, false));
        EXPECT_TRUE(sort);
        if (sort)
            sort->setSortDescriptors(descriptors);
        context().processPendingChanges();
        return sort;
    };
    foundation::UndoManager &undo = *document->undoManager();

    // Saved sorts keep their keys in sorting form; these are what the repaired and the untouched ones hold.
    const QList<SortDescriptor> repaired = newSavedSort({byTitle})->sortDescriptors();
    const QList<SortDescriptor> original = newSavedSort({gone, byTitle})->sortDescriptors();
    ASSERT_EQ(repaired.size(), 1);
    ASSERT_EQ(original.size(), 2);

    // Opening the Library repairs what changed while it was closed, as no step of the user's.
    const auto before = newSavedSort({gone, byTitle});
    ASSERT_TRUE(before);
    // Making the sorts may have left undo steps. They are cleared so that canUndo() afterwards
    // speaks only of the repair.
    undo.removeAllActions();
    // Constructing the shelf is enough to set off the repair: the stored pair of gone and title
    // becomes title alone, and nothing is left to undo.
    const TWAllOwnedItemsShelfSourceViewController opened(document->rootSource(), document->library());
    context().processPendingChanges();
    EXPECT_EQ(before->sortDescriptors(), repaired);
    EXPECT_FALSE(undo.canUndo());

    // A change of the custom fields repairs them undoably.
    const auto after = newSavedSort({gone, byTitle});
    ASSERT_TRUE(after);
    undo.removeAllActions();
    // An explicit group gathers whatever the notification causes into one closed step, which the
    // single undo() below takes back. The repair has to happen while the notification is being
    // posted, as no events are processed before the result is read.
    undo.beginUndoGrouping();
    foundation::NotificationCenter::defaultCenter().postNotification(
        LibraryDocument::TWCustomAttributesDidChangeNotification, document);
    undo.endUndoGrouping();
    EXPECT_EQ(after->sortDescriptors(), repaired);
    ASSERT_TRUE(undo.canUndo());
    undo.undo();
    EXPECT_EQ(after->sortDescriptors(), original);
}

// The answer depends on what the proxy was made from. Bare attributes describe something the
// document does not have yet and may be copied in; a proxy of an owned item is refused, so
// dropping an item on its own library adds no second one.
TEST_F(LibraryShelf, TakesOnlyItemsThatAreNotYetItemsOfTheDocument)
{
    const auto book = ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    EXPECT_EQ(shelf->dragOperationMaskForMediumPasteboardProxy(
                  TWMediumAttributesPasteboardProxy(QVariantMap{{"title", "Rope"}, {"type", "Movie"}})),
              TWDragOperationCopy)
        << "a search result is copied in";
    EXPECT_EQ(shelf->dragOperationMaskForMediumPasteboardProxy(TWMediumAttributesPasteboardProxy(book)),
              TWDragOperationNone)
        << "an owned item is already in the library";
}

TEST_F(LibraryShelf, AnEmptyLibraryWelcomesTheUser)
{
    // An open side pane would hide the welcome view, so this is a precondition and not the thing
    // tested.
    ASSERT_TRUE(document->rightPaneCollapsed());
    TWWhyNoMediaView *view = shownWelcomeView();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->messageText(), QStringLiteral("Welcome to Brambly Library 3"));
    EXPECT_TRUE(view->informativeText().isEmpty()) << "no earlier version's library to speak of";
    // No camera can be listed yet, so scanning is not offered.
    EXPECT_EQ(buttonTitles(view), (QStringList{sampleButton, searchButton}));
}

TEST_F(LibraryShelf, AnEarlierVersionsLibraryIsOfferedForImport)
{
    // Version 2 takes precedence: when both files are present, only its import button is offered.
    // The import button comes in front of the two that an empty library shows in any case.
    const struct {
        const char *what;
        bool version1;
        bool version2;
        QStringList buttons;
    } cases[] = {
        {"both versions", true, true, {version2Button, sampleButton, searchButton}},
        {"version 2 only", false, true, {version2Button, sampleButton, searchButton}},
        {"version 1 only", true, false, {version1Button, sampleButton, searchButton}},
    };
    for (const auto &test : cases) {
        // Files of the round before must go, or they would decide this one too. With the version 2
        // file left over, "version 1 only" would still offer the version 2 import.
        QFile::remove(version1File());
        QFile::remove(version2File());
        if (test.version1)
            writeFile(version1File());
        if (test.version2)
            writeFile(version2File());
        // One shelf serves all rounds, so this also checks that an update replaces the earlier
        // message and buttons instead of adding to them.
        TWWhyNoMediaView *view = shownWelcomeView();
        ASSERT_TRUE(view) << test.what;
        EXPECT_EQ(view->messageText(), QStringLiteral("Welcome to Brambly Library 3")) << test.what;
        EXPECT_TRUE(view->informativeText().startsWith(QStringLiteral("What's New:"))) << test.what;
        EXPECT_TRUE(view->informativeText().contains(QStringLiteral(" \u2022 "))) << test.what;
        EXPECT_EQ(buttonTitles(view), test.buttons) << test.what;
    }
}

TEST_F(LibraryShelf, EarlierVersionsLibraryFilesAreFoundWhereTheyLie)
{
    // The two forms differ when nothing is there: defaultDataFileURL() still names the expected
    // place, while defaultDataFileURLIfPresent() gives an empty URL.
    EXPECT_TRUE(TWLibraryV1Importer::defaultDataFileURLIfPresent().isEmpty());
    EXPECT_TRUE(TWLibraryV2Importer::defaultDataFileURLIfPresent().isEmpty());
    EXPECT_EQ(TWLibraryV1Importer::defaultDataFileURL().toLocalFile(), version1File());
    EXPECT_TRUE(TWLibraryV2Importer::defaultDataFileURL().toLocalFile().endsWith(
        QStringLiteral("/Library/Containers/") + TWLibraryV2Importer::TWVersion2BundleIdentifier +
        QStringLiteral("/Data/Library/Application Support/Brambly Library 2/Brambly Library Items.bramblylibrary2")))
        << "without its folder in the data folder, version 2 kept its library in its confined folder";

    // Writing the file also creates version 2's folder in the data folder, and that moves the
    // expected place from the container checked above to this one.
    writeFile(version2File());
    EXPECT_EQ(TWLibraryV2Importer::defaultDataFileURLIfPresent().toLocalFile(), version2File());

    // A version-1 file that is a link to the real one is found as the real one.
    const QString elsewhere = testing_support::testHomePath() + QStringLiteral("/Elsewhere/Library Media Data.xml");
    writeFile(elsewhere);
    // QFile::link() does not create missing folders, so the one that is to hold the link is made
    // first.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(version1File()).path()));
    ASSERT_TRUE(QFile::link(elsewhere, version1File()));
    // The canonical path is used because the temporary home may itself be reached through a link.
    // It can be worked out only while the file exists, so this check comes before the removal.
    EXPECT_EQ(TWLibraryV1Importer::defaultDataFileURLIfPresent().toLocalFile(), QFileInfo(elsewhere).canonicalFilePath());
    // Takes away the target and leaves the link behind, which sets up the last check. TearDown
    // does not cover this folder, so it also has to be removed here.
    QDir(testing_support::testHomePath() + QStringLiteral("/Elsewhere")).removeRecursively();
    EXPECT_TRUE(TWLibraryV1Importer::defaultDataFileURLIfPresent().isEmpty()) << "a dangling link is no library";
}

TEST_F(LibraryShelf, TheWelcomeViewGivesWayToAnImport)
{
    ASSERT_TRUE(shownWelcomeView());
    shelf->setRunningImportFromWhyNoMediaView(true);
    // The flag has to be readable by key as well, because its name is among the key paths that the
    // welcome view follows.
    EXPECT_TRUE(shelf->valueForKey(QStringLiteral("runningImportFromWhyNoMediaView")).toBool());
    EXPECT_FALSE(shownWelcomeView()) << "while an import runs";
    shelf->setRunningImportFromWhyNoMediaView(false);
    EXPECT_TRUE(shownWelcomeView());
}

TEST_F(LibraryShelf, TheWelcomeViewFollowsTheKeysThatDecideIt)
{
    const QStringList keyPaths = shelf->shelfSourceKeyPathsAffectingWhyNoMediaView();
    for (const char *keyPath : {"runningImportFromWhyNoMediaView", "libraryDocument.searchHelper.popoverIsVisible",
                                "libraryDocument.rightPaneCollapsed"})
        EXPECT_TRUE(keyPaths.contains(QString::fromUtf8(keyPath))) << keyPath;
    // The qualified call bypasses the override and gives the base class's own list. The override
    // must extend that list; leaving a key out would stop the welcome view from following it.
    for (const QString &inherited : shelf->TWShelfSourceViewController::shelfSourceKeyPathsAffectingWhyNoMediaView())
        EXPECT_TRUE(keyPaths.contains(inherited)) << inherited.toStdString();

    // Shown with the view, the welcome view follows the import flag by itself.
    ASSERT_TRUE(shownWelcomeView());
    shelf->setRunningImportFromWhyNoMediaView(true);
    // Reads the view directly, because shownWelcomeView() would update the visibility itself and
    // so conceal that the shelf had not reacted to the flag.
    EXPECT_TRUE(shelf->whyNoMediaView()->isHidden());
    shelf->setRunningImportFromWhyNoMediaView(false);
    EXPECT_FALSE(shelf->whyNoMediaView()->isHidden());
}

TEST_F(LibraryShelf, OnlyTheUsersEmptyLibraryWelcomes)
{
    ownedItem(QStringLiteral("Emma"), TWBookMediaType);
    shelf->refreshMedia();
    EXPECT_FALSE(shelf->populateWhyNoMediaView()) << "a library with items";

    // This library is empty too, so the refusal can only come from its belonging to a friend.
    const auto friendsShelf =
        std::make_shared<TWAllOwnedItemsShelfSourceViewController>(document->rootSource(), newFriend());
    friendsShelf->view();
    EXPECT_FALSE(friendsShelf->populateWhyNoMediaView()) << "a friend's empty library";
}

// The same with the library window shown, whose side pane holds the scan pane and whose title bar the search field.
struct LibraryShelfInWindow : LibraryShelf {
    void SetUp() override
    {
        LibraryShelf::SetUp();
        document->makeWindowControllers();
        window()->resize(1200, 700);
        window()->show();
        // Focus and panes can be relied on only once the window system has really shown the
        // window. The events still queued are then delivered before the pane is set.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        QCoreApplication::processEvents();
        // A new window may open with its side pane showing; the welcome view shows once it is closed.
        document->setRightPaneCollapsed(true);
        ASSERT_TRUE(document->rightPaneCollapsed());
    }
    // Usable once SetUp has called makeWindowControllers(), which gives the document its window
    // controller.
    TWLibraryWindow *window() const { return document->windowController()->window(); }
};

TEST_F(LibraryShelfInWindow, TheWelcomeViewGivesWayToTheScanPane)
{
    ASSERT_TRUE(shownWelcomeView());
    document->setRightPaneCollapsed(false);
    ASSERT_FALSE(document->rightPaneCollapsed());
    // The direct look comes before shownWelcomeView(), which would update the visibility on its
    // own. Both are checked, so following the pane and working out the state afresh must agree.
    EXPECT_TRUE(shelf->whyNoMediaView()->isHidden()) << "the opened scan pane hides it by itself";
    EXPECT_FALSE(shownWelcomeView());
    document->setRightPaneCollapsed(true);
    EXPECT_FALSE(shelf->whyNoMediaView()->isHidden()) << "back once the scan pane closes";
    EXPECT_TRUE(shownWelcomeView());
}

TEST_F(LibraryShelfInWindow, TheSearchButtonTakesTheUserToTheSearchField)
{
    TWWhyNoMediaView *view = shownWelcomeView();
    ASSERT_TRUE(view);
    const QList<QPushButton *> buttons = view->buttons();
    ASSERT_FALSE(buttons.isEmpty());
    // The search button comes last in each list of buttons expected above. Checking its text
    // catches a changed order before the wrong button is clicked.
    QPushButton *search = buttons.constLast();
    ASSERT_EQ(search->text(), searchButton);
    search->click();
    // No events are processed after the click, so the click itself has to move the focus to the
    // field.
    EXPECT_EQ(window()->firstResponder(),
              document->windowController()->outlets().titlebarAccessoryViewController->searchField());
}

} // namespace
