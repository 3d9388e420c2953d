/*
 * Pins down what executedFetchRequestCount counts: one for each call that executes or counts a
 * fetch request, and nothing for saving, processing changes, looking up an object by ID or reading
 * a relationship. The first test compares the counter before and after each call in a table; the
 * second does a run of other work and expects zero on both contexts.
 */
#include "CoreDataTestSupport.h"

#include <functional>

namespace {

using ExecutedFetchRequestCountTest = StoreFixture;

// Every kind of request counts once per call, whether SQL answers it alone or not, and whether it fails.
TEST_F(ExecutedFetchRequestCountTest, EveryKindOfRequestCountsOncePerCall)
{
    insert("Book", {{"title", QStringLiteral("Dune")}});
    save();
    insert("Book", {{"title", QStringLiteral("Emma")}}); // unsaved: the fetches also look in memory

    // Builds a new request each time, so the case that alters its request does not affect the
    // others. The predicate matches the saved Dune but not the unsaved Emma.
    const auto request = [](const char *entity) {
        coredata::FetchRequest request(QString::fromLatin1(entity));
        request.setPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("title BEGINSWITH 'D'")));
        return request;
    };
    const struct {
        const char *kind;
        std::function<void(coredata::ManagedObjectContext &, foundation::Error *)> execute;
    } cases[] = {
        {"objects", [&](auto &c, auto *e) { c.executeFetchRequest(request("Book"), e); }},
        {"object IDs", [&](auto &c, auto *e) { c.executeFetchRequestForObjectIDs(request("Item"), e); }},
        {"dictionaries", [&](auto &c, auto *e) { c.executeFetchRequestForDictionaries(request("Book"), e); }},
        {"count", [&](auto &c, auto *e) { c.countForFetchRequest(request("Book"), e); }},
        {"count of a saved store",
         [&](auto &c, auto *e) {
             coredata::FetchRequest saved = request("Book");
             // Leaving out pending changes means that Emma in memory plays no part, so the store
             // alone can give the count.
             saved.setIncludesPendingChanges(false);
             c.countForFetchRequest(saved, e);
         }},
        {"unknown entity (fails)", [&](auto &c, auto *e) { c.executeFetchRequest(request("Nothing"), e); }},
    };
    for (const auto &kind : cases) {
        SCOPED_TRACE(kind.kind);
        // The counter keeps growing across the table, so each case is measured from its own
        // starting value.
        const quint64 before = context->executedFetchRequestCount();
        foundation::Error error;
        // The error is not checked, because the unknown entity is expected to fail and must still
        // count.
        kind.execute(*context, &error);
        EXPECT_EQ(context->executedFetchRequestCount(), before + 1);
    }
}

TEST_F(ExecutedFetchRequestCountTest, SavingFaultingAndProcessingChangesFetchNothing)
{
    const auto book = insert("Book", {{"title", QStringLiteral("Dune")}});
    const auto shelf = insert("Shelf", {{"name", QStringLiteral("Novels")}});
    shelf->setValueForKey(foundation::objectValue(shelf), QStringLiteral("library"));
    book->setValueForKey(foundation::objectValue(shelf), QStringLiteral("shelf"));
    context->processPendingChanges();
    save();
    // Together with the saves before and after, this covers inserting, updating and deleting.
    book->setValueForKey(QStringLiteral("Dune Messiah"), QStringLiteral("title"));
    save();
    context->deleteObject(book);
    save();

    // A second context reads the shelf's items and faults in their values through relationships, not fetches.
    const auto other = open();
    const auto found = other->existingObjectWithID(shelf->objectID(), nullptr);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("Novels"));
    // The book was deleted and saved above, so the shelf has no items left; reading the
    // relationship is what matters here.
    EXPECT_TRUE(foundation::collectionElements(found->valueForKey(QStringLiteral("items"))).isEmpty());
    // Each context has its own counter that starts at zero, so the total can be checked directly,
    // and on both.
    EXPECT_EQ(context->executedFetchRequestCount(), 0u);
    EXPECT_EQ(other->executedFetchRequestCount(), 0u);
}

} // namespace
