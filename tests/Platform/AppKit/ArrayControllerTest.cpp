/*
 * Tests an array controller as a Qt item model, as a follower of a managed object context, and as
 * the holder of an observable selection. The fixture's tests change books in a SQLite store, let
 * the context announce the changes by saving or by processing what is pending, and then read the
 * rows back. Another group checks that shared controllers for equal requests are one object with
 * one fetch. The last tests use plain observable items with no store, to look at the selection
 * proxy and at the exact model signals.
 */
#include "ArrayController.h"
#include "ContextTestHelpers.h"
#include "KeyValuePropertyTable.h"
#include "ModelTestSupport.h"
#include "ObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "SelectionMarker.h"
#include "SelectionProxy.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <gtest/gtest.h>

namespace {

using appkit::ArrayController;
using appkit::SelectionMarker;

// A context over a store of books (title, year) in a temporary folder.
class BookStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The ASSERT lines only leave SetUp, but googletest then skips the test body, so no test
        // runs with a null context.
        auto model = coredata::ManagedObjectModel::modelFromFile(QStringLiteral(TEST_DATA_DIR "/Books.json"));
        ASSERT_TRUE(model);
        auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(model);
        foundation::Error error;
        ASSERT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType,
                                                    folder.filePath(QStringLiteral("b.sqlite")), {}, &error));
        context = std::make_shared<coredata::ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
    }

    // The new book is neither saved nor announced yet. Callers save or process pending changes
    // before they expect a controller to follow it.
    coredata::ManagedObjectPtr insert(const QString &title, int year = 2000)
    {
        auto book = context->insertNewObjectForEntityForName(QStringLiteral("Book"));
        book->setValueForKey(title, QStringLiteral("title"));
        book->setValueForKey(year, QStringLiteral("year"));
        return book;
    }

    // Reads through the model interface, so the controller must have title as its first column, or
    // every row comes back without its title.
    QStringList titles(const ArrayController &controller) const
    {
        QStringList titles;
        for (int row = 0; row < controller.rowCount(); ++row)
            titles.append(controller.index(row, 0).data().toString());
        return titles;
    }

    // Declared before the context, so it is destroyed after it: the context is let go before the
    // store's folder is deleted.
    QTemporaryDir folder;
    std::shared_ptr<coredata::ManagedObjectContext> context;
};

TEST_F(BookStore, FetchedObjectsMoveOnlyWhenRearrangedAndKeepTheirSelection)
{
    insert(QStringLiteral("Emma"));
    const auto dune = insert(QStringLiteral("Dune"));
    testing_support::saveContext(*context);

    ArrayController controller;
    // Attached before the controller is set up, so its reports, read at the end, cover every
    // change in the test.
    const CheckedModel checked(&controller);
    controller.setColumnKeyPaths({QStringLiteral("title")});
    controller.setManagedObjectContext(context);
    controller.setEntityName(QStringLiteral("Book"));
    controller.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    ASSERT_TRUE(controller.fetch(nullptr));
    EXPECT_EQ(titles(controller), (QStringList{"Dune", "Emma"}));
    // Row 1 is Emma. The checks below compare objects, since her row number changes as others come
    // and go.
    controller.setSelectionIndexes({1});
    const QVariantList emma = controller.selectedObjects();

    const auto anathem = insert(QStringLiteral("Anathem"));
    testing_support::saveContext(*context);
    EXPECT_EQ(titles(controller), (QStringList{"Dune", "Emma", "Anathem"})) << "appended, not sorted in";

    // Only now does the sort descriptor apply to the inserted book.
    controller.rearrangeObjects();
    EXPECT_EQ(titles(controller), (QStringList{"Anathem", "Dune", "Emma"}));
    EXPECT_EQ(controller.selectedObjects(), emma);
    // Emma went from row 1 to row 2, and the selected index went with her.
    EXPECT_EQ(controller.selectionIndexes(), QList<int>{2});

    // Created only now, so the earlier changes don't count.
    QSignalSpy changed(&controller, &QAbstractItemModel::dataChanged);
    dune->setValueForKey(QStringLiteral("Zorba"), QStringLiteral("title"));
    context->processPendingChanges();
    EXPECT_EQ(changed.count(), 1);
    // Sorted by title, "Zorba" would come last; keeping Dune's old row shows that an update
    // doesn't sort.
    EXPECT_EQ(titles(controller), (QStringList{"Anathem", "Zorba", "Emma"})) << "an update redraws in place";

    context->deleteObject(anathem);
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), (QStringList{"Zorba", "Emma"}));
    EXPECT_EQ(controller.selectedObjects(), emma);

    // Unlike a change in the context, setting a filter arranges the rows at once.
    controller.setFilterPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("title BEGINSWITH 'E'")));
    EXPECT_EQ(titles(controller), QStringList{"Emma"});
    EXPECT_EQ(controller.selectedObjects(), emma);
    // A null predicate lifts the filter. The rows are arranged anew, so Zorba now moves behind
    // Emma, where the sort puts it.
    controller.setFilterPredicate(nullptr);
    EXPECT_EQ(titles(controller), (QStringList{"Emma", "Zorba"}));
    EXPECT_EQ(controller.selectedObjects(), emma);

    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

TEST_F(BookStore, TheFetchPredicateDecidesWhichInsertedAndUpdatedObjectsBelong)
{
    ArrayController controller;
    controller.setColumnKeyPaths({QStringLiteral("title")});
    controller.setManagedObjectContext(context);
    controller.setEntityName(QStringLiteral("Book"));
    controller.setFetchPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("year > 1960")));
    // The store is still empty, so every row seen later comes from following the context, not from
    // this fetch.
    ASSERT_TRUE(controller.fetch(nullptr));

    // 1950 fails the predicate and 1990 passes it, so only the second becomes a row.
    const auto old = insert(QStringLiteral("Old"), 1950);
    insert(QStringLiteral("New"), 1990);
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), QStringList{"New"});

    // The book was known to the context all along; the new year makes it belong, and it joins at
    // the end. Going to 1940 takes it out again without deleting it.
    old->setValueForKey(1970, QStringLiteral("year"));
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), (QStringList{"New", "Old"}));
    old->setValueForKey(1940, QStringLiteral("year"));
    context->processPendingChanges();
    EXPECT_EQ(titles(controller), QStringList{"New"});
}

// One notification of many changes: deletions, objects joining and leaving by the fetch predicate, and redrawn
// ones, each reflected once, in the order the rows had.
TEST_F(BookStore, ManyChangesInOneNotificationAreFollowedTogether)
{
    const auto dune = insert(QStringLiteral("Dune"), 1965);
    const auto emma = insert(QStringLiteral("Emma"), 1995);
    const auto hobbit = insert(QStringLiteral("Hobbit"), 1937);
    const auto ubik = insert(QStringLiteral("Ubik"), 1969);
    testing_support::saveContext(*context);
    ArrayController controller;
    const CheckedModel checked(&controller);
    controller.setColumnKeyPaths({QStringLiteral("title")});
    controller.setManagedObjectContext(context);
    controller.setEntityName(QStringLiteral("Book"));
    controller.setFetchPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("year > 1960")));
    controller.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    ASSERT_TRUE(controller.fetch(nullptr));
    // Hobbit, from 1937, is left out by the predicate and can therefore join later.
    EXPECT_EQ(titles(controller), (QStringList{"Dune", "Emma", "Ubik"}));
    // The selected book is the one that stays throughout, so its selection must survive the rows
    // removed before it.
    controller.setSelectedObjects({foundation::objectValue(ubik)});

    QSignalSpy changed(&controller, &QAbstractItemModel::dataChanged);
    // From here to processPendingChanges nothing is announced, so the controller receives all six
    // changes together.
    context->deleteObject(dune);
    emma->setValueForKey(1950, QStringLiteral("year"));                     // leaves
    hobbit->setValueForKey(1977, QStringLiteral("year"));                   // joins
    ubik->setValueForKey(QStringLiteral("Ubik!"), QStringLiteral("title")); // redrawn
    insert(QStringLiteral("Anathem"), 2008);                                // joins
    insert(QStringLiteral("Beowulf"), 1000);                                // never belongs
    context->processPendingChanges();

    const QStringList followed = titles(controller);
    EXPECT_EQ(followed.first(), QStringLiteral("Ubik!")) << "rows stay until arranged; new ones join the end";
    // Compared as a set, because the order in which the two new rows join is left open.
    EXPECT_EQ(QSet<QString>(followed.cbegin(), followed.cend()), (QSet<QString>{"Ubik!", "Hobbit", "Anathem"}));
    // Only the retitled book is redrawn. Books that join or leave must show up as inserted or
    // removed rows instead.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(controller.content().size(), 3);
    EXPECT_EQ(controller.selectedObjects(), QVariantList{foundation::objectValue(ubik)});
    controller.rearrangeObjects();
    EXPECT_EQ(titles(controller), (QStringList{"Anathem", "Hobbit", "Ubik!"}));
    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

TEST_F(BookStore, FetchingControllersAreSharedByPredicateValueWhileSomeoneHoldsThem)
{
    // Neither book is saved, so the fetch has to take in the context's pending insertions as well.
    // Of the two, only the one from 1965 passes "year > 1900".
    insert(QStringLiteral("Dune"), 1965);
    insert(QStringLiteral("Emma"), 1815);
    const auto predicate = [](const char *format) {
        return foundation::Predicate::predicateWithFormat(QString::fromLatin1(format));
    };
    auto modern = ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1900"));
    ASSERT_TRUE(modern);
    EXPECT_EQ(modern->arrangedObjects().size(), 1) << "already fetched";
    // The predicate is a new object each time, so a match can only come from comparing its value.
    EXPECT_EQ(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1900")),
              modern);
    EXPECT_NE(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1800")),
              modern);
    EXPECT_NE(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), nullptr), modern);

    // A weak pointer watches the controller without keeping it alive. Once modern is reset, any
    // owner left over would keep it from expiring.
    const std::weak_ptr<ArrayController> released = modern;
    modern.reset();
    EXPECT_TRUE(released.expired()) << "the context holds its controllers weakly";
    EXPECT_TRUE(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), predicate("year > 1900")));
}

// Shelves with the same predicate written apart share one fetch; saving edits is followed, not fetched again.
TEST_F(BookStore, EqualPredicatesShareOneFetchThatSavesDoNotRepeat)
{
    const auto dune = insert(QStringLiteral("Dune"), 1965);
    insert(QStringLiteral("Emma"), 1815);
    testing_support::saveContext(*context);
    // The count belongs to the whole context and may already be above zero, so later checks
    // compare against this start.
    const quint64 before = context->executedFetchRequestCount();

    auto first = ArrayController::sharedFetchingController(
        context, QStringLiteral("Book"), foundation::Predicate::predicateWithFormat(QStringLiteral("year > 1900")));
    // Here %K takes the key and %@ the value, which yields the same predicate as the text written
    // out above.
    auto second = ArrayController::sharedFetchingController(
        context, QStringLiteral("Book"),
        foundation::Predicate::predicateWithFormat(QStringLiteral("%K > %@"), {QStringLiteral("year"), 1900}));
    EXPECT_EQ(first, second);
    EXPECT_EQ(context->executedFetchRequestCount(), before + 1);
    EXPECT_EQ(first->fetchCount(), 1);

    first->setColumnKeyPaths({QStringLiteral("title")});
    dune->setValueForKey(QStringLiteral("Dune Messiah"), QStringLiteral("title"));
    insert(QStringLiteral("Anathem"), 2008);
    // The save announces a changed book and a new one, both after 1900, so both belong to the
    // controller.
    testing_support::saveContext(*context);
    first->rearrangeObjects();
    EXPECT_EQ(titles(*first), (QStringList{"Dune Messiah", "Anathem"}));
    EXPECT_EQ(context->executedFetchRequestCount(), before + 1) << "the save was followed, not fetched";
    EXPECT_EQ(first->fetchCount(), 1);

    // Both pointers hold the same controller, so both must go before the context can forget it.
    first.reset();
    second.reset();
    auto again = ArrayController::sharedFetchingController(
        context, QStringLiteral("Book"), foundation::Predicate::predicateWithFormat(QStringLiteral("year > 1900")));
    // The new fetch finds the two books after 1900, Dune Messiah and Anathem; Emma, from 1815,
    // stays out.
    EXPECT_EQ(again->arrangedObjects().size(), 2);
    EXPECT_EQ(context->executedFetchRequestCount(), before + 2) << "the last holder let go: a new fetch";
}

TEST_F(BookStore, SharedControllersFetchWholeObjectsNotFaults)
{
    insert(QStringLiteral("Dune"), 1965);
    testing_support::saveContext(*context);
    // The id is taken after the save, so that another context on the same store can find the book
    // by it.
    const auto id = testing_support::fetchObjects(*context, QStringLiteral("Book")).first()->objectID();

    // A second context over the same coordinator starts without any loaded objects, so the book
    // can be met there as a fault.
    auto reopened = std::make_shared<coredata::ManagedObjectContext>();
    reopened->setPersistentStoreCoordinator(context->persistentStoreCoordinator());
    const auto fault = reopened->objectWithID(id); // registered before the fetch, as a fault
    ASSERT_TRUE(fault->isFault());
    const auto controller = ArrayController::sharedFetchingController(reopened, QStringLiteral("Book"), nullptr);
    // Has to be an ASSERT: over an empty list the loop below would pass without checking anything.
    ASSERT_EQ(controller->arrangedObjects().size(), 1);
    for (const QVariant &object : controller->arrangedObjects())
        EXPECT_FALSE(foundation::sharedObjectInValueAs<coredata::ManagedObject>(object)->isFault());
    // The object handed out before the fetch must be filled too, not just the one found in the
    // results.
    EXPECT_FALSE(fault->isFault());
}

TEST_F(BookStore, AFailedSharedFetchReportsItsErrorOnceAndStaysEmpty)
{
    foundation::Error error;
    // The call still returns a controller when its fetch fails, so callers learn of the failure
    // only through the error argument.
    const auto failed = ArrayController::sharedFetchingController(context, QStringLiteral("Nothing"), nullptr, &error);
    ASSERT_TRUE(failed);
    EXPECT_FALSE(error.isNull());
    EXPECT_TRUE(failed->arrangedObjects().isEmpty());
    const quint64 fetches = context->executedFetchRequestCount();

    // A fresh error object, since the first one is already set and would hide whether the second
    // call wrote to it.
    foundation::Error again;
    EXPECT_EQ(ArrayController::sharedFetchingController(context, QStringLiteral("Nothing"), nullptr, &again), failed);
    EXPECT_TRUE(again.isNull()) << "the cached controller is not fetched again";
    EXPECT_EQ(context->executedFetchRequestCount(), fetches);
    // The failed attempt counts as the one fetch.
    EXPECT_EQ(failed->fetchCount(), 1);

    // A failure belongs to its own controller; another entity in the same context still fetches
    // normally.
    foundation::Error none;
    EXPECT_TRUE(ArrayController::sharedFetchingController(context, QStringLiteral("Book"), nullptr, &none));
    EXPECT_TRUE(none.isNull());
}

// A shared fetch of more rows than fetches in pieces arrives whole, later; meanwhile it is "fetching", and objects
// inserted while it reads are kept.
TEST_F(BookStore, ALargeSharedFetchArrivesWholeWithWhatJoinedMeanwhile)
{
    for (int i = 0; i < 60; ++i)
        insert(QStringLiteral("Book %1").arg(i), 1900 + i);
    testing_support::saveContext(*context);
    const int threshold = ArrayController::fetchesInPiecesAbove();
    // The limit is static and so shared by all controllers. It is lowered only around this one
    // call, where 60 books exceed 20, and put back at once so that other tests keep theirs.
    ArrayController::setFetchesInPiecesAbove(20);
    const auto controller = ArrayController::sharedFetchingController(context, QStringLiteral("Book"), nullptr);
    ArrayController::setFetchesInPiecesAbove(threshold);
    controller->setColumnKeyPaths({QStringLiteral("title")});
    // Read by key here and through isFetching() below, so the state is open to key-value bindings
    // as well as to direct callers.
    EXPECT_TRUE(controller->valueForKey(QStringLiteral("fetching")).toBool());
    EXPECT_TRUE(controller->arrangedObjects().isEmpty());
    // Inserted while the controller is still empty. It may reach the controller both by this
    // notification and by the rows being read, so it must not be listed twice.
    insert(QStringLiteral("Anathem"), 2008);
    context->processPendingChanges();

    QElapsedTimer clock;
    clock.start();
    // The rows arrive through the event loop, so the test has to turn it; the limit ends the wait
    // if they never come.
    while (controller->isFetching() && clock.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_FALSE(controller->isFetching());
    const QStringList arranged = titles(*controller);
    // 60 stored books and the one inserted meanwhile. An ASSERT, since the next check means little
    // on a partial list.
    ASSERT_EQ(arranged.size(), 61);
    EXPECT_EQ(arranged.count(QStringLiteral("Anathem")), 1) << "joined while the rows were read, once";
    // Reading in pieces still counts as a single fetch.
    EXPECT_EQ(controller->fetchCount(), 1);
}

// A plain observable item with a title.
class Item : public foundation::KeyValueObject {
public:
    explicit Item(QString title) : m_title(std::move(title)) {}
    QString title() const { return m_title; }
    void setTitle(const QString &title)
    {
        // The assignment runs inside changeValueForKey so that observers of title are told;
        // writing the member directly would change it silently.
        changeValueForKey(QStringLiteral("title"), [&] { m_title = title; });
    }

protected:
    const foundation::KeyValuePropertyTable *keyValueProperties() const override
    {
        // Built once and shared by all items. Being static, it outlives the call, so the returned
        // pointer stays valid.
        static const foundation::KeyValuePropertyTable table =
            foundation::KeyValuePropertyTable().property(QStringLiteral("title"), &Item::title, &Item::setTitle);
        return &table;
    }

private:
    QString m_title;
};

TEST(ArrayControllerSelection, TheSelectionAnswersOneValueAMarkerOrAFurtherProxyAndWritesToEveryObject)
{
    // The first two items share a title on purpose, so that selecting several objects can still
    // give one value.
    const QList<std::shared_ptr<Item>> items{std::make_shared<Item>("X"), std::make_shared<Item>("X"),
                                             std::make_shared<Item>("Y")};
    ArrayController controller;
    controller.setContent(
        {foundation::objectValue(items[0]), foundation::objectValue(items[1]), foundation::objectValue(items[2])});
    const auto title = [&] { return controller.valueForKeyPath(QStringLiteral("selection.title")); };

    QVariantList seen;
    controller.addObserver(QStringLiteral("selection.title"), foundation::KeyValueObservingOption::New,
                           [&](const foundation::KeyValueChange &change) { seen.append(change.newValue); });

    // Nothing selected gives the NoSelection marker. Rows 0 and 1 both hold "X", so that title is
    // the answer; adding row 2 with "Y" makes the titles differ and gives MultipleValues; row 2
    // alone gives "Y".
    const struct {
        QList<int> rows;
        QVariant expected;
    } cases[] = {
        {{}, appkit::selectionMarkerValue(SelectionMarker::NoSelection)},
        {{0, 1}, QStringLiteral("X")},
        {{0, 1, 2}, appkit::selectionMarkerValue(SelectionMarker::MultipleValues)},
        {{2}, QStringLiteral("Y")},
    };
    for (const auto &selection : cases) {
        controller.setSelectionIndexes(selection.rows);
        EXPECT_EQ(title(), selection.expected);
    }
    // Row 2 is still selected, so this isn't the marker for an empty selection: Item simply has no
    // key named pages.
    EXPECT_EQ(controller.valueForKeyPath(QStringLiteral("selection.pages")),
              appkit::selectionMarkerValue(SelectionMarker::NotApplicable));

    controller.setSelectionIndexes({0, 2});
    // Drops what was recorded while the selection moved, so only changes to the titles count from
    // here.
    seen.clear();
    items[1]->setTitle(QStringLiteral("unselected"));
    EXPECT_TRUE(seen.isEmpty()) << "only selected objects are observed";
    // Rows 0 and 2 held "X" and "Y", so the answer was a marker. Now both hold "X", and observers
    // receive that single value once.
    items[2]->setTitle(QStringLiteral("X"));
    EXPECT_EQ(seen, QVariantList{QStringLiteral("X")});

    // A write through the selection reaches each selected object, here items 0 and 2, and leaves
    // item 1 alone.
    controller.setValueForKeyPath(QStringLiteral("Z"), QStringLiteral("selection.title"));
    EXPECT_EQ(items[0]->title(), "Z");
    EXPECT_EQ(items[1]->title(), "unselected");
    EXPECT_EQ(items[2]->title(), "Z");
}

// Filling an empty table is one reset (views lay out every row at once); changes after that are row signals, and
// emptying and filling again is again one reset.
TEST(ArrayControllerSignals, AnEmptyTableIsFilledByOneResetAndChangedByRowSignals)
{
    const QList<std::shared_ptr<Item>> items{std::make_shared<Item>("B"), std::make_shared<Item>("A"),
                                             std::make_shared<Item>("C")};
    // Builds a list from positions in items, whose titles are B, A and C; {1, 0, 2} is therefore
    // the order sorted by title.
    const auto values = [&](std::initializer_list<int> which) {
        QVariantList list;
        for (const int index : which)
            list.append(foundation::objectValue(items[index]));
        return list;
    };
    ArrayController controller;
    const CheckedModel checked(&controller);
    controller.setColumnKeyPaths({QStringLiteral("title")});
    controller.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    QSignalSpy reset(&controller, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&controller, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&controller, &QAbstractItemModel::rowsRemoved);
    int arrangedAnnouncements = 0;
    // Counts announcements only, whatever they carry, so no observing options are needed.
    [[maybe_unused]] const auto observation = controller.addObserver(
        QStringLiteral("arrangedObjects"), {}, [&](const foundation::KeyValueChange &) { ++arrangedAnnouncements; });

    // Each step starts from the content the one before it left, so their order matters. Adding C
    // to A and B inserts one row at the end, and leaving out item 1 removes A. Emptying removes
    // the last two rows, which stand next to each other, in one signal. The table is then empty
    // again, so the next fill is a reset.
    const struct {
        const char *step;
        QVariantList content;
        int resets, insertions, removals;
        QVariantList arranged;
    } steps[] = {
        {"first fill", values({0, 1}), 1, 0, 0, values({1, 0})},
        {"one more", values({0, 1, 2}), 0, 1, 0, values({1, 0, 2})},
        {"one fewer", values({0, 2}), 0, 0, 1, values({0, 2})},
        {"emptied", {}, 0, 0, 1, {}},
        {"filled again", values({2, 1}), 1, 0, 0, values({1, 2})},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.step);
        // The spies keep counting across steps, so they are cleared to give each step its own
        // numbers.
        reset.clear();
        inserted.clear();
        removed.clear();
        arrangedAnnouncements = 0;
        controller.setContent(step.content);
        EXPECT_EQ(reset.count(), step.resets);
        EXPECT_EQ(inserted.count(), step.insertions);
        EXPECT_EQ(removed.count(), step.removals);
        EXPECT_EQ(controller.arrangedObjects(), step.arranged);
        // However the rows changed, by reset or by row signals, key-value observers hear of it
        // exactly once.
        EXPECT_EQ(arrangedAnnouncements, 1);
    }
    EXPECT_TRUE(checked.reports().isEmpty()) << checked.reports().join(u'\n').toStdString();
}

} // namespace
