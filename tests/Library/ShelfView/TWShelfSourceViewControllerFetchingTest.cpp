/*
 * Checks how a shelf gets its items: what is fetched, when a fetch is repeated, and how the shown
 * list follows edits, saves and deletions. A shelf has a fetch predicate, which picks the items
 * read from the context, and may have a media object predicate, which filters those already read.
 * Counts of executed fetch requests taken around a step show whether it fetched. The two tests
 * with 20000 items run the event loop until isFetchingMedia turns false.
 */
#include "ShelfTestSupport.h"

#include "ArrayController.h"
#include "KeyValueObject.h"
#include "ObservationToken.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtWidgets/QWidget>

namespace {

using ShelfFetching = ShelfFixture;

TEST_F(ShelfFetching, EqualPredicatesShareOneFetchUntilTheLastHolderLetsGo)
{
    item(QStringLiteral("Dune"));
    const quint64 before = context().executedFetchRequestCount();
    auto first = shelf(QStringLiteral("a"), QStringLiteral("title BEGINSWITH %@"), {QStringLiteral("D")});
    auto second = shelf(QStringLiteral("b"), QStringLiteral("title BEGINSWITH %@"), {QStringLiteral("D")});
    EXPECT_EQ(context().executedFetchRequestCount() - before, 1u) << "equal, not identical predicates";
    EXPECT_EQ(first->count(), 1u);
    EXPECT_EQ(second->count(), 1u);

    // Both shelves have to go, because either one alone would still hold the shared entry and the
    // third shelf would then find it instead of fetching.
    first.reset();
    second.reset();
    const quint64 afterRelease = context().executedFetchRequestCount();
    auto third = shelf(QStringLiteral("c"), QStringLiteral("title BEGINSWITH %@"), {QStringLiteral("D")});
    EXPECT_EQ(context().executedFetchRequestCount() - afterRelease, 1u) << "the emptied entry fetches anew";
    EXPECT_EQ(third->count(), 1u);
}

TEST_F(ShelfFetching, ItemsKeepExactlyTheIdentifiersOfTheShelvesShowingThem)
{
    const auto dune = item(QStringLiteral("Dune"));
    const auto emma = item(QStringLiteral("Emma"));
    auto books = shelf(QStringLiteral("books"), QStringLiteral("type == 'Book'"));
    // This predicate narrows what the fetch predicate found: Emma is still fetched as a book but
    // is not shown, so it must not carry the identifier Test/books.
    books->setMediaObjectPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("title BEGINSWITH 'D'")));
    EXPECT_EQ(identities(books->media()), identities({dune}));
    EXPECT_TRUE(dune->containingSourcePersistentIdentifiers().contains(QStringLiteral("Test/books")));
    EXPECT_FALSE(emma->containingSourcePersistentIdentifiers().contains(QStringLiteral("Test/books")));

    // An edit counts once saved; then the item leaves and loses the identifier, the other one keeps it once.
    dune->setValueForKey(QStringLiteral("Frankenstein"), QStringLiteral("title"));
    // The two titles swap sides of the filter: Frankenstein fails the test for a leading D and
    // Dracula passes it, so one save has to cover an item leaving and another one arriving.
    emma->setValueForKey(QStringLiteral("Dracula"), QStringLiteral("title"));
    context().processPendingChanges();
    save();
    EXPECT_EQ(identities(books->media()), identities({emma}));
    EXPECT_FALSE(dune->containingSourcePersistentIdentifiers().contains(QStringLiteral("Test/books")));
    EXPECT_EQ(emma->containingSourcePersistentIdentifiers().values().count(QStringLiteral("Test/books")), 1);

    // A new membership test re-filters at once, without a save and without fetching.
    const quint64 before = context().executedFetchRequestCount();
    // With no predicate here every fetched item passes, so the item now titled Frankenstein comes
    // back without a fetch.
    books->setMediaObjectPredicate(nullptr);
    EXPECT_EQ(identities(books->media()), identities({dune, emma}));
    EXPECT_EQ(context().executedFetchRequestCount(), before);

    // A deleted item leaves the shelf.
    context().deleteObject(dune);
    // Unlike the edits above, a deletion takes effect once pending changes are processed; no save
    // follows.
    context().processPendingChanges();
    EXPECT_EQ(identities(books->media()), identities({emma}));
}

TEST_F(ShelfFetching, AnEqualSetOfItemsIsNotAnnounced)
{
    const auto dune = item(QStringLiteral("Dune"));
    const auto emma = item(QStringLiteral("Emma"));
    auto books = shelf(QStringLiteral("books"), QStringLiteral("type == 'Book'"));
    int announcements = 0;
    const auto token = books->observe(QStringLiteral("media"), {}, [&](const auto &) { ++announcements; });
    books->setMedia({emma, dune});
    EXPECT_EQ(announcements, 0) << "the same items in another order";
    books->setMedia({emma});
    EXPECT_EQ(announcements, 1);
    token->invalidate();
}

TEST_F(ShelfFetching, WithoutAFetchPredicateTheShelfEmpties)
{
    const auto dune = item(QStringLiteral("Dune"));
    auto books = shelf(QStringLiteral("books"), QStringLiteral("type == 'Book'"));
    ASSERT_EQ(books->count(), 1u);
    // A missing fetch predicate means no items, the opposite of a missing media object predicate,
    // which lets all fetched items through.
    books->setMediaFetchPredicate(nullptr);
    EXPECT_EQ(books->count(), 0u);
    EXPECT_FALSE(dune->containingSourcePersistentIdentifiers().contains(QStringLiteral("Test/books")));
}

// While a large shelf is read, its view shows the first page of the shelf as arranged; the whole shelf follows, with
// that page first.
TEST_F(ShelfFetching, ALargeShelfShowsItsFirstPageWhileItIsRead)
{
    constexpr int itemCount = 20000;
    for (int i = 0; i < itemCount; ++i) {
        auto medium = context().insertNewObjectForEntityForName(TWMediumEntityName);
        medium->setValueForKey(QStringLiteral("Book"), QStringLiteral("type"));
        // 7919 and 20000 have no common factor, so the product modulo 20000 gives each number from
        // 0 to 19999 once, in scattered order: i = 1, 2, 3 gives 7919, 15838, 3757. The first page
        // thus cannot come out right by insertion order alone.
        medium->setValueForKey(QStringLiteral("Title %1").arg((i * 7919) % itemCount), QStringLiteral("title"));
        medium->setValueForKey(foundation::objectValue(document->library()), QStringLiteral("rootShelf"));
    }
    context().processPendingChanges();
    save();

    auto books = shelf(QStringLiteral("books"), QStringLiteral("type == 'Book'"));
    ASSERT_TRUE(books->isFetchingMedia());
    books->view();
    appkit::ArrayController *shown = books->shelfMediaArrayController();
    QVariantList page;
    bool pageCameWhileFetching = false;
    // Keeps the first list that is not empty together with the fetching state at that moment;
    // later notifications, such as the one for the whole shelf, leave both untouched.
    const auto token = shown->observe(QStringLiteral("arrangedObjects"), {}, [&](const auto &) {
        if (page.isEmpty()) {
            page = shown->arrangedObjects();
            pageCameWhileFetching = books->isFetchingMedia();
        }
    });
    // The page is read on workers, while the items are made here.
    QThread::msleep(1000);
    QElapsedTimer clock;
    clock.start();
    // Events are processed here so that the fetch can finish on this thread. After 60 seconds the
    // loop gives up, and the checks below then report the failure instead of the test hanging.
    while (books->isFetchingMedia() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    token->invalidate();
    ASSERT_TRUE(pageCameWhileFetching) << "the shelf was read before its first page";
    // A page is 100 items, Title 0 to Title 99. Plain text order would put Title 10 before Title
    // 2, so the loop below also proves that numbers are compared by value.
    ASSERT_EQ(page.size(), 100);
    // No creators: by title, in the order of their numbers.
    for (int i = 0; i < page.size(); ++i)
        ASSERT_EQ(foundation::sharedObjectInValueAs<TWManagedPhysicalMedium>(page.at(i))->title(),
                  QStringLiteral("Title %1").arg(i));
    const QVariantList all = shown->arrangedObjects();
    ASSERT_EQ(all.size(), itemCount);
    EXPECT_EQ(all.mid(0, page.size()), page);
    EXPECT_EQ(all, foundation::SortDescriptor::sortedArrayUsingDescriptors(all, books->mediaSortDescriptors()))
        << "the whole shelf arranged";
    EXPECT_EQ(books->count(), quint64(itemCount));
}

// A large shelf is read in pieces; then a save after one item changed re-sorts the shown list from the items already
// held.
TEST_F(ShelfFetching, SavingAnEditOfALargeShelfRearrangesWithoutFetching)
{
    constexpr int itemCount = 20000;
    for (int i = 0; i < itemCount; ++i) {
        auto medium = context().insertNewObjectForEntityForName(TWMediumEntityName);
        medium->setValueForKey(QStringLiteral("Book"), QStringLiteral("type"));
        // Padding to five digits, as in Title 00042, makes text order and number order agree, so
        // the item first in the list is Title 00000 and a title starting with Z goes last.
        medium->setValueForKey(QStringLiteral("Title %1").arg(i, 5, 10, QLatin1Char('0')), QStringLiteral("title"));
        medium->setValueForKey(foundation::objectValue(document->library()), QStringLiteral("rootShelf"));
    }
    context().processPendingChanges();
    save();

    auto books = shelf(QStringLiteral("books"), QStringLiteral("type == 'Book'"));
    books->setMediaSortDescriptorsWithoutDefaultSortDescriptors({foundation::SortDescriptor(QStringLiteral("title"))});
    EXPECT_TRUE(books->isFetchingMedia()) << "so many items are read in pieces";
    QElapsedTimer clock;
    clock.start();
    while (books->isFetchingMedia() && clock.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    books->view();
    books->viewDidBecomeVisible();
    appkit::ArrayController *shown = books->shelfMediaArrayController();
    ASSERT_EQ(shown->arrangedObjects().size(), itemCount);
    // Asking with the same context, entity and predicate returns the fetching controller the shelf
    // already uses, so its fetchCount covers the shelf's own fetch and asking adds none.
    const auto fetching = TWShelfSourceViewController::sharedFetchingArrayControllerForManagedObjectContext(
        document->sharedLibraryManagedObjectContext(), TWMediumEntityName, books->mediaFetchPredicate());
    EXPECT_EQ(fetching->fetchCount(), 1);
    const quint64 beforeSave = context().executedFetchRequestCount();
    const auto first = foundation::sharedObjectInValueAs<TWManagedPhysicalMedium>(shown->arrangedObjects().first());
    first->setValueForKey(QStringLiteral("Zzz"), QStringLiteral("title"));
    context().processPendingChanges();
    save();
    EXPECT_EQ(foundation::objectInValue(shown->arrangedObjects().last()), first.get()) << "re-sorted on save";
    EXPECT_EQ(context().executedFetchRequestCount(), beforeSave) << "none for the save";
    EXPECT_EQ(fetching->fetchCount(), 1);
    books->viewWillResignVisible();
}

} // namespace
