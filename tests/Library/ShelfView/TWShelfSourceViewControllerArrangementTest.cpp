/*
 * Tests when a shelf sorts and filters its list anew, and how it describes the result.
 * ShelfArrangement shows a shelf of four books sorted by title, and its tests read the order from
 * the shelf's array controller after edits, saves, undo, searches and changes of visibility. Other
 * tests cover the first arrangement of a shelf, the repair of sorts on removed custom fields, and
 * the labels for runs of titles.
 */
#include "ShelfTestSupport.h"

#include "ArrayController.h"
#include "LibraryDocumentSearchHelper.h"
#include "TWCustomFieldDescription.h"
#include "TWManagedSort.h"
#include "TWMediaSearchQuery.h"
#include "UserDefaults.h"

#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QWidget>

namespace {

using ShelfIndexLabels = ShelfFixture;

struct ShelfArrangement : ShelfFixture {
    std::shared_ptr<PredicateShelf> books;

    void SetUp() override
    {
        ShelfFixture::SetUp();
        for (const char *title : {"Apple", "Banana", "Cherry", "Damson"})
            item(QString::fromLatin1(title));
        books = shelf(QStringLiteral("books"), QStringLiteral("type == 'Book'"));
        books->setMediaSortDescriptorsWithoutDefaultSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
        books->view()->resize(600, 400);
        books->view()->show();
        // Becoming visible takes the style from the user defaults, so the list style is set after
        // it; the other way round it could be overwritten.
        books->viewDidBecomeVisible();
        books->setShelfSourceViewStyle(TWShelfSourceViewController::ListViewStyle);
    }

    void TearDown() override
    {
        books->viewWillResignVisible();
        books.reset();
        // The filter switch lives in the shared user defaults. Left on, it would make the shelves
        // of later tests filter by their search query.
        foundation::UserDefaults::standard().removeObjectForKey(
            LibraryDocumentSearchHelper::TWFilterSearchEnabledDefaultsKey);
        ShelfFixture::TearDown();
    }

    QStringList shownTitles() const
    {
        // Reads the arranged objects, which is the list after filtering and sorting, in the order
        // of the rows.
        QStringList titles;
        for (const QVariant &value : books->shelfMediaArrayController()->arrangedObjects())
            titles.append(foundation::valueForKey(value, QStringLiteral("title")).toString());
        return titles;
    }
    // The row counts in the arranged order and must exist, as the list is not checked for its
    // length.
    std::shared_ptr<TWManagedPhysicalMedium> shown(int row) const
    {
        return foundation::sharedObjectInValueAs<TWManagedPhysicalMedium>(
            books->shelfMediaArrayController()->arrangedObjects().at(row));
    }
};

TEST_F(ShelfArrangement, ASaveMovesTheSelectedVisibleItemAndKeepsItSelected)
{
    const auto apple = shown(0);
    books->setSelectedMedia({apple});
    // Elderberry sorts behind Damson, so the item belongs in row 3 and no longer in row 0. It
    // stays put until the save, and the selection then has to move from index 0 to 3 along with
    // it.
    apple->setValueForKey(QStringLiteral("Elderberry"), QStringLiteral("title"));
    context().processPendingChanges();
    EXPECT_EQ(shownTitles().first(), QStringLiteral("Elderberry")) << "no re-sort before the save";
    save();
    EXPECT_EQ(shownTitles(), (QStringList{"Banana", "Cherry", "Damson", "Elderberry"}));
    EXPECT_EQ(books->selectedMedia(), TWMediaList{apple});
    EXPECT_EQ(books->shelfMediaSelectionIndexes(), QList<int>{3});
}

TEST_F(ShelfArrangement, OnlyAShownShelfIsRearrangedOnSaveAndUndo)
{
    books->viewWillResignVisible();
    QCoreApplication::processEvents();
    shown(0)->setValue(QStringLiteral("Elderberry"), QStringLiteral("title"), true);
    context().processPendingChanges();
    save();
    EXPECT_EQ(shownTitles().first(), QStringLiteral("Elderberry")) << "a hidden shelf keeps its order";

    books->viewDidBecomeVisible();
    books->setShelfSourceViewStyle(TWShelfSourceViewController::ListViewStyle);
    EXPECT_EQ(shownTitles().last(), QStringLiteral("Elderberry")) << "showing it arranges it";
    QCoreApplication::processEvents();
    // The title goes back to Apple, and the item must return from the last row to the first
    // without another save.
    undo().undo();
    EXPECT_EQ(shownTitles().first(), QStringLiteral("Apple")) << "undo re-sorts a shown shelf";
}

TEST_F(ShelfIndexLabels, AShelfShownForTheFirstTimeIsArrangedOnceWhenItsViewLoads)
{
    // Created out of order, so Apple can come first only if the list was really sorted.
    for (const char *title : {"Cherry", "Apple", "Banana"})
        item(QString::fromLatin1(title));
    const auto books = shelf(QStringLiteral("books"), QStringLiteral("type == 'Book'"));
    books->setMediaSortDescriptorsWithoutDefaultSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    foundation::UserDefaults &defaults = foundation::UserDefaults::standard();
    // Stored before the view loads, so that becoming visible finds the same style and has no
    // reason to arrange the list again.
    defaults.setObjectForKey(int(TWShelfSourceViewController::ListViewStyle),
                             TWShelfSourceViewController::TWShelfSourceViewStyleDefaultsKey);
    books->view();
    int arrangements = 0;
    // Observing starts after the view has loaded, so the counter leaves out that first arrangement
    // and counts only what becoming visible adds, which must be nothing.
    const auto token = books->shelfMediaArrayController()->observe(
        QStringLiteral("arrangedObjects"), {}, [&arrangements](const foundation::KeyValueChange &) { ++arrangements; });
    // Becoming visible takes the style from the defaults.
    books->viewDidBecomeVisible();
    ASSERT_EQ(books->shelfSourceViewStyle(), int(TWShelfSourceViewController::ListViewStyle));
    EXPECT_EQ(arrangements, 0);
    ASSERT_EQ(books->shelfMediaArrayController()->arrangedObjects().size(), 3);
    EXPECT_EQ(foundation::valueForKey(books->shelfMediaArrayController()->arrangedObjects().first(),
                                      QStringLiteral("title")),
              QVariant(QStringLiteral("Apple")));

    // Shown again later, it catches up with what it missed while hidden.
    books->viewWillResignVisible();
    books->viewDidBecomeVisible();
    EXPECT_GT(arrangements, 0);
    books->viewWillResignVisible();
    // The defaults are shared, so the style is removed again to keep it from deciding how shelves
    // in other tests open.
    defaults.removeObjectForKey(TWShelfSourceViewController::TWShelfSourceViewStyleDefaultsKey);
}

TEST_F(ShelfArrangement, FilterSearchFollowsTheSwitchAndTheQuery)
{
    LibraryDocumentSearchHelper *search = document->searchHelper();
    search->setFilterSearchEnabled(false);
    search->setSearchQuery(TWMediaSearchQuery(QStringLiteral("cherry")));
    EXPECT_EQ(shownTitles().size(), 4) << "typing changes nothing without filter mode";
    search->setFilterSearchEnabled(true);
    EXPECT_EQ(shownTitles(), QStringList{"Cherry"}) << "the current query applies at once";
    search->setSearchQuery(TWMediaSearchQuery(QString()));
    EXPECT_EQ(shownTitles().size(), 4) << "an empty query filters nothing";
    // Of the four titles only Banana contains "an". The movie filter then leaves nothing, as all
    // items are books, and removing it brings Banana back, so the two filters work independently.
    search->setSearchQuery(TWMediaSearchQuery(QStringLiteral("an")));
    books->setFilterMediaType(QStringLiteral("Movie"));
    EXPECT_TRUE(shownTitles().isEmpty()) << "type and search together";
    books->setFilterMediaType(QString());
    EXPECT_EQ(shownTitles(), QStringList{"Banana"});
}

TEST_F(ShelfArrangement, StatusLineAndSortsButtonDescribeTheList)
{
    // The label ends in a comma and the button's title begins with "by ", so the two can be read
    // on as one phrase.
    EXPECT_EQ(books->statusLabelString(), QStringLiteral("4 Books,"));
    EXPECT_TRUE(books->titleForSortsButton().startsWith(QStringLiteral("by "))) << books->titleForSortsButton().toStdString();
    books->setMediaSortDescriptorsWithoutDefaultSortDescriptors({});
    EXPECT_EQ(books->titleForSortsButton(), QStringLiteral("unsorted"));
    books->setFilterMediaType(QStringLiteral("Movie"));
    EXPECT_EQ(books->statusLabelString(), QStringLiteral("No items, sorted"));
}

TEST_F(ShelfArrangement, SortsOnARemovedCustomFieldAreDroppedAndAnEmptiedSavedSortIsDeletedUndoably)
{
    // Built from the real prefix, so the key counts as a custom field's, though no field of that
    // name is defined.
    const QString field = TWCustomFieldDescription::TWCustomFieldKeyPrefix + QStringLiteral("ABC");
    books->setMediaSortDescriptorsWithoutDefaultSortDescriptors(
        {foundation::SortDescriptor(field), foundation::SortDescriptor(QStringLiteral("title"))});
    EXPECT_EQ(books->updatedSortDescriptors(books->mediaSortDescriptorsWithoutDefaultSortDescriptors()),
              QList<foundation::SortDescriptor>{foundation::SortDescriptor(QStringLiteral("title"))});
    // The call above only has its returned list checked; this one must put the repaired sort on
    // the shelf itself.
    books->updateCurrentSortDescriptors();
    EXPECT_EQ(books->mediaSortDescriptorsWithoutDefaultSortDescriptors(),
              QList<foundation::SortDescriptor>{foundation::SortDescriptor(QStringLiteral("title"))});

    auto sort = std::dynamic_pointer_cast<TWManagedSort>(
        context().insertNewObjectForEntityForName(TWManagedSort::classObject().entityName()));
    // The removed field is the only key here, so the repair leaves nothing over. Such a sort is
    // deleted, whereas the one above, with title beside the field, merely became shorter.
    sort->setSortDescriptors({foundation::SortDescriptor(field)});
    context().processPendingChanges();
    const QString uuid = sort->uuidString();
    // Noted before the deletion, in the form in which the sort stores them, to be compared with
    // what undo restores.
    const QList<foundation::SortDescriptor> storedDescriptors = sort->sortDescriptors();
    books->sanitizeSavedSortsAfterCustomAttributesChangeWithUndo(true);
    context().processPendingChanges();
    EXPECT_TRUE(sort->isDeleted());
    QCoreApplication::processEvents();
    undo().undo();
    context().processPendingChanges();
    // Looked up anew by UUID, so the test does not depend on undo reviving the very object that
    // was deleted.
    const auto back = context().managedObjectWithUUIDString<TWManagedSort>(uuid);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sortDescriptors(), storedDescriptors);
}

// Runs of titles labelled for an index strip, with the items before and after them.
TEST_F(ShelfIndexLabels, RunsAreLabelledByTheirShortestDistinctPrefixes)
{
    // The run starts at location and spans length titles; those around it influence how long its
    // label must be.
    struct Case {
        QStringList titles;
        qsizetype location, length;
        const char *label;
    };
    // In the first case the run is Apple to Avocado. Aardvark before it also begins with A, so one
    // letter would not set the run apart, and the label becomes "Ap – Av". Without Aardvark, as in
    // the second case, a plain "A" is enough, since Banana after the run begins differently. An
    // empty title is shown as a pair of quotation marks.
    const QList<Case> cases = {
        {{"Aardvark", "Apple", "Apricot", "Avocado", "Banana"}, 1, 3, "Ap – Av"},
        {{"Apple", "Apricot", "Avocado", "Banana"}, 0, 3, "A"},
        {{"Apple", "Banana"}, 1, 1, "B"},
        {{"", "Banana"}, 0, 1, "“”"},
    };
    for (const Case &test : cases) {
        TWMediaList media;
        for (const QString &title : test.titles)
            media.append(item(title));
        // The items of earlier rounds stay in the document, but only the list passed here counts
        // for the label.
        EXPECT_EQ(TWShelfSourceViewController::labelForMediaInRange(test.location, test.length,
                                                                    QStringLiteral("title"), media),
                  QString::fromUtf8(test.label))
            << test.titles.join(',').toStdString();
    }
}

} // namespace
