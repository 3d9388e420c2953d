/*
 * Tests the object context on real SQLite files: what fetches and counts answer, how pending
 * changes are announced, what a save validates, deletes and writes, and how objects are found
 * again. Many tests make objects in the fixture's context, save, and then put a newly opened
 * context in its place, so that what they check comes from the file and not from objects in
 * memory. Where an answer can be reached in two ways, such as by SQL and in memory, they are
 * compared. Two tests look into the file with sqlite3 itself, and one of these kills forked
 * writers.
 */
#include "CoreDataTestSupport.h"

#include "FetchRequest.h"
#include "KeyValueCoding.h"
#include "NotificationCenter.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <csignal>
#include <random>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace coredata;

class ManagedObjectContextTest : public StoreFixture {};

// Sorted, so that callers compare which objects a fetch gave and not their order. An object
// without a title adds an empty string.
QStringList titles(const QList<ManagedObjectPtr> &objects)
{
    QStringList result;
    for (const auto &object : objects)
        result.append(object->valueForKey(QStringLiteral("title")).toString());
    result.sort();
    return result;
}

TEST_F(ManagedObjectContextTest, SubentitiesArePartOfTheirParentsFetchesAfterReopening)
{
    auto shelf = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("All")}});
    // A shelf cannot be saved without a library, so the first shelf has to be its own.
    shelf->setValueForKey(foundation::objectValue(shelf), QStringLiteral("library"));
    for (int i = 0; i < 2; ++i)
        insert("Movie", {{QStringLiteral("title"), QStringLiteral("M%1").arg(i)}});
    for (int i = 0; i < 3; ++i)
        insert("Book", {{QStringLiteral("title"), QStringLiteral("B%1").arg(i)},
                        {QStringLiteral("uuidString"), QString::number(i)}});
    save();

    context = open();
    // Two movies and three books are all items; the shelf is not.
    EXPECT_EQ(fetch("Item").size(), 5);
    FetchRequest onlyBooks(QStringLiteral("Book"));
    onlyBooks.setIncludesSubentities(false);
    EXPECT_EQ(context->executeFetchRequest(onlyBooks, nullptr).size(), 3);

    // Left out of the dictionaries below, which are asked for without pending changes, so 3 rows
    // come back and not 4. The last count does include it: 5 saved items and this one make 6.
    insert("Book", {{QStringLiteral("uuidString"), QStringLiteral("unsaved")}});
    FetchRequest dictionaries(QStringLiteral("Book"));
    dictionaries.setPropertiesToFetch({QStringLiteral("uuidString")});
    dictionaries.setIncludesPendingChanges(false);
    const QList<QVariantMap> rows = context->executeFetchRequestForDictionaries(dictionaries, nullptr);
    ASSERT_EQ(rows.size(), 3);
    for (const QVariantMap &row : rows)
        EXPECT_NE(row.value(QStringLiteral("uuidString")), QVariant(QStringLiteral("unsaved")));

    FetchRequest limited(QStringLiteral("Item"));
    limited.setFetchLimit(1);
    // A count keeps to the limit as a fetch does: 1, though six items match.
    EXPECT_EQ(context->countForFetchRequest(limited, nullptr), 1);
    EXPECT_EQ(context->countForFetchRequest(FetchRequest(QStringLiteral("Item")), nullptr), 6);
}

// Counting reads no rows: the store counts in SQL and unsaved changes correct the count. Each case must agree with
// a fetch of the same request.
TEST_F(ManagedObjectContextTest, CountsAgreeWithFetchesThroughUnsavedChanges)
{
    QList<ManagedObjectPtr> books;
    for (int i = 0; i < 300; ++i) // more changed rows than one block of keys
        books.append(insert(
            "Book", {{QStringLiteral("title"), QStringLiteral("B%1").arg(i)}, {QStringLiteral("rating"), i % 5}}));
    for (int i = 0; i < 4; ++i)
        insert("Movie", {{QStringLiteral("title"), QStringLiteral("M%1").arg(i)}, {QStringLiteral("rating"), 4}});
    save();

    // Of these 200 books the 40 saved with rating 4 stop matching "rating == 4" and the other 160
    // start to, so the stored count has to be corrected in both directions.
    for (int i = 0; i < 200; ++i) // ratings 4 become 0 and others 4
        books[i]->setValueForKey(books[i]->valueForKey(QStringLiteral("rating")).toInt() == 4 ? 0 : 4,
                                 QStringLiteral("rating"));
    // These 60 books are still rows of the file, 12 of them with rating 4, and must be taken off
    // the stored count.
    for (int i = 200; i < 260; ++i)
        context->deleteObject(books[i]);
    insert("Book", {{QStringLiteral("rating"), 4}});
    insert("Movie", {{QStringLiteral("rating"), 1}});
    context->deleteObject(insert("Book", {{QStringLiteral("rating"), 4}})); // inserted and deleted: never counted

    struct Case {
        const char *entity;
        const char *format;
        bool subentities;
        int offset;
        int limit;
    };
    // After the changes there are 246 items: 240 saved books, 4 saved movies, and the new book and
    // movie. 173 of them are rated 4: 160 changed books, 8 untouched ones, the 4 saved movies and
    // the new book. With offset 5 and limit 250, the 304 stored items would fill the limit, but
    // only 241 are left to answer.
    const Case cases[] = {
        {"Item", "", true, 0, 0},
        {"Item", "rating == 4", true, 0, 0},
        {"Book", "rating == 4", false, 0, 0},
        {"Book", "rating != 4", true, 0, 0},
        {"Item", "rating == 4", true, 10, 0},
        {"Item", "rating == 4", true, 0, 7},
        {"Movie", "rating < 3", true, 0, 0},
        // Limits the stored rows reach but the changes bring back under, and one they reach despite them.
        {"Item", "", true, 5, 250},
        {"Book", "rating != 4", true, 0, 200},
        {"Book", "", true, 0, 100},
    };
    for (const Case &c : cases) {
        FetchRequest request(QString::fromLatin1(c.entity));
        if (*c.format)
            request.setPredicate(foundation::Predicate::predicateWithFormat(QString::fromLatin1(c.format)));
        request.setIncludesSubentities(c.subentities);
        request.setFetchOffset(c.offset);
        request.setFetchLimit(c.limit);
        foundation::Error error;
        // The fetch gives the expected number, so no count is written into the cases; a new case
        // needs only its request.
        const qsizetype fetched = context->executeFetchRequest(request, &error).size();
        EXPECT_EQ(context->countForFetchRequest(request, &error), fetched) << c.entity << " " << c.format;
        EXPECT_TRUE(error.isNull());
    }
    // Without the pending changes only the stored rows count.
    FetchRequest stored(QStringLiteral("Item"));
    stored.setPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("rating == 4")));
    stored.setIncludesPendingChanges(false);
    // The file still has the ratings as saved: every fifth of the 300 books, which is 60, and the
    // 4 movies. The edits, deletions and insertions since then do not show.
    EXPECT_EQ(context->countForFetchRequest(stored, nullptr), 60 + 4);
}

// B adds nothing to A but its own kind, so a row's entity alone decides the answers: 2 + 3 = 5 for
// A with its subentity, 2 without.
TEST(ManagedObjectContext, ConcreteParentFetchesIncludeOrExcludeItsSubentity)
{
    QTemporaryDir folder;
    const auto model = ManagedObjectModel::modelFromJSON(R"({"entities": [
        {"name": "A", "attributes": [{"name": "uuidString", "type": "string"}]},
        {"name": "B", "parent": "A"}]})");
    ASSERT_TRUE(model);
    // Each call makes a new coordinator and context over the same file, so the second call reads
    // what the first context saved.
    const auto openContext = [&] {
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        coordinator->addPersistentStore(SQLiteStoreType, folder.filePath(QStringLiteral("ab.sqlite")), {}, nullptr);
        auto context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        return context;
    };
    auto context = openContext();
    for (const char *entity : {"A", "A", "B", "B", "B"})
        context->insertNewObjectForEntityForName(QString::fromLatin1(entity))
            ->setTypedValue(QStringLiteral("uuidString"), QString::fromLatin1(entity));
    ASSERT_TRUE(context->save(nullptr));
    context = openContext();
    EXPECT_EQ(context->executeFetchRequest(FetchRequest(QStringLiteral("A")), nullptr).size(), 5);
    FetchRequest onlyA(QStringLiteral("A"));
    onlyA.setIncludesSubentities(false);
    const auto plainA = context->executeFetchRequest(onlyA, nullptr);
    ASSERT_EQ(plainA.size(), 2);
    // The uuidString holds the name of the entity the row was made as, which shows that the rows
    // left are those of A and not of B.
    EXPECT_EQ(plainA.first()->typedValue<QString>(QStringLiteral("uuidString")), QStringLiteral("A"));
    EXPECT_EQ(context->countForFetchRequest(onlyA, nullptr), 2);
}

// Only a table shared by several entities is indexed by kind; a table of one entity is read whole without it.
TEST(ManagedObjectContext, OnlyTablesOfSeveralEntitiesAreIndexedByKind)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("kinds.sqlite"));
    const auto model = ManagedObjectModel::modelFromJSON(R"({"entities": [
        {"name": "A", "attributes": [{"name": "uuidString", "type": "string"}]},
        {"name": "B", "parent": "A"},
        {"name": "C", "attributes": [{"name": "uuidString", "type": "string"}]}]})");
    ASSERT_TRUE(model);
    {
        // The coordinator and the context are held in this block alone, so the test has let go of
        // them before sqlite3 opens the file below.
        auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
        ASSERT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, path, {}, nullptr));
        auto context = std::make_shared<ManagedObjectContext>();
        context->setPersistentStoreCoordinator(coordinator);
        for (const char *entity : {"A", "B", "C", "C"})
            context->insertNewObjectForEntityForName(QString::fromLatin1(entity))
                ->setTypedValue(QStringLiteral("uuidString"), QString::fromLatin1(entity));
        ASSERT_TRUE(context->save(nullptr));
        // C's table has no index by kind, and a fetch or count that excludes subentities must
        // still find both of its rows.
        FetchRequest onlyC(QStringLiteral("C"));
        onlyC.setIncludesSubentities(false);
        EXPECT_EQ(context->executeFetchRequest(onlyC, nullptr).size(), 2);
        EXPECT_EQ(context->countForFetchRequest(onlyC, nullptr), 2);
    }
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    QStringList indexes;
    sqlite3_stmt *statement = nullptr;
    // Matches the indexes whose names end in "#ent", whatever table they belong to, so an index
    // too many shows as well as a missing one.
    sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE '%#ent'", -1, &statement,
                       nullptr);
    while (sqlite3_step(statement) == SQLITE_ROW)
        indexes.append(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))));
    sqlite3_finalize(statement);
    sqlite3_close(db);
    // B is kept in the table of its parent A, so that table holds two entities and has the index.
    // C is alone in its table and has none.
    EXPECT_EQ(indexes, QStringList{QStringLiteral("A#ent")});
}

TEST_F(ManagedObjectContextTest, ChangeNotificationListsWhatChangedWithTheOldValues)
{
    auto kept = insert("Book", {{QStringLiteral("title"), QStringLiteral("Old")}});
    auto doomed = insert("Book", {{QStringLiteral("title"), QStringLiteral("Doomed")}});
    save();
    // Ends the event in which the books were made, so that the notification observed below lists
    // only what follows.
    context->processPendingChanges();

    QList<foundation::Notification> received;
    QVariantMap oldValuesSeen;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContextObjectsDidChangeNotification, context.get(),
        [&](const foundation::Notification &notification) {
            received.append(notification);
            // Read during the notification, because the old values of the event are gone once it
            // is over, as is checked below.
            oldValuesSeen = kept->changedValuesForCurrentEvent();
        });
    kept->setValueForKey(QStringLiteral("New"), QStringLiteral("title"));
    context->deleteObject(doomed);
    auto added = insert("Movie");
    // A fetch in the middle of the event sees the unsaved deletion, yet must not split the event:
    // a single notification is expected for all three changes.
    EXPECT_TRUE(fetch("Item", QStringLiteral("title == 'Doomed'")).isEmpty());
    context->processPendingChanges();
    // Removed before the first ASSERT, which can leave the test early. The centre is shared by the
    // whole process and would keep a callback that refers to locals no longer there.
    foundation::NotificationCenter::defaultCenter().removeObserver(token);

    ASSERT_EQ(received.size(), 1);
    const QVariantMap &info = received.first().userInfo;
    EXPECT_EQ(info.value(InsertedObjectsKey).toList(), QVariantList{foundation::objectValue(added)});
    EXPECT_EQ(info.value(UpdatedObjectsKey).toList(), QVariantList{foundation::objectValue(kept)});
    EXPECT_EQ(info.value(DeletedObjectsKey).toList(), QVariantList{foundation::objectValue(doomed)});
    EXPECT_EQ(oldValuesSeen.value(QStringLiteral("title")), QVariant(QStringLiteral("Old")));
    // The three views of a change end at different times. The event's values are cleared when the
    // event has been processed, while the changed and committed values still tell New from Old
    // because nothing has been saved since.
    EXPECT_TRUE(kept->changedValuesForCurrentEvent().isEmpty());
    EXPECT_EQ(kept->changedValues().value(QStringLiteral("title")), QVariant(QStringLiteral("New")));
    EXPECT_EQ(kept->committedValuesForKeys({QStringLiteral("title")}).value(QStringLiteral("title")),
              QVariant(QStringLiteral("Old")));
}

TEST_F(ManagedObjectContextTest, UnsavedObjectChangedInALaterEventIsAnnouncedAsUpdated)
{
    auto added = insert("Book", {{QStringLiteral("title"), QStringLiteral("Old")}});
    // Ends the event of the insertion, so that the new title falls into a later one.
    context->processPendingChanges();

    QVariantMap info;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContextObjectsDidChangeNotification, context.get(),
        [&](const foundation::Notification &notification) { info = notification.userInfo; });
    added->setValueForKey(QStringLiteral("New"), QStringLiteral("title"));
    context->processPendingChanges();
    foundation::NotificationCenter::defaultCenter().removeObserver(token);

    // The notification tells what happened in its own event, and there the book was only changed.
    // isInserted() goes by the last save instead, so it stays true until the book is saved.
    EXPECT_FALSE(info.contains(InsertedObjectsKey));
    EXPECT_EQ(info.value(UpdatedObjectsKey).toList(), QVariantList{foundation::objectValue(added)});
    EXPECT_TRUE(added->isInserted());
}

TEST_F(ManagedObjectContextTest, DeleteRulesCascadeNullifyAndDeny)
{
    auto library = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("Library")}});
    library->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    auto shelf = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("Shelf")}});
    shelf->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    auto book = insert("Book", {{QStringLiteral("title"), QStringLiteral("On shelf")}});
    book->setValueForKey(foundation::objectValue(shelf), QStringLiteral("shelf"));
    auto tag = insert("Tag", {{QStringLiteral("name"), QStringLiteral("t")}});
    auto tagged = insert("Movie");
    tagged->addObjectToRelationship(tag, QStringLiteral("tags"));
    save();
    // Nothing was added to shelves directly. It is filled as the inverse of the two library values
    // set above, the library's own among them, hence 2.
    EXPECT_EQ(library->objectsForRelationship(QStringLiteral("shelves")).size(), 2);

    // A tag still used by an item cannot go.
    context->deleteObject(tag);
    foundation::Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.code(), ValidationRelationshipDeniedDeleteError);
    // Refreshing without keeping changes takes back the denied deletion. Otherwise the saves below
    // would meet it again while the movie still used the tag.
    context->refreshObject(tag, false);
    EXPECT_FALSE(tag->isDeleted());

    // Deleting a movie nullifies the tag's side.
    context->deleteObject(tagged);
    save();
    EXPECT_TRUE(tag->objectsForRelationship(QStringLiteral("items")).isEmpty());

    // The library owns itself and its shelves, which own their items: one delete takes all, without looping.
    context->deleteObject(library);
    // The cascade has to be complete once pending changes are processed, before the save: library
    // to shelf, shelf to book.
    context->processPendingChanges();
    EXPECT_TRUE(shelf->isDeleted());
    EXPECT_TRUE(book->isDeleted());
    save();
    // A new context shows that the rows are gone from the file too. The tag remains, as the
    // cascade does not reach it.
    context = open();
    EXPECT_TRUE(fetch("Shelf").isEmpty());
    EXPECT_TRUE(fetch("Item").isEmpty());
    EXPECT_EQ(fetch("Tag").size(), 1);
}

TEST_F(ManagedObjectContextTest, NullifyClearsTheInverseOfAToOne)
{
    auto library = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("Library")}});
    library->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    auto book = insert("Book");
    book->setValueForKey(foundation::objectValue(library), QStringLiteral("shelf"));
    save();
    context->deleteObject(book);
    save();
    // Only the book's side was ever set. The library object has been held since before the
    // deletion, so its list must be corrected in place, not merely read anew.
    EXPECT_TRUE(library->objectsForRelationship(QStringLiteral("items")).isEmpty());
}

TEST_F(ManagedObjectContextTest, MissingRequiredValuesFailTheSaveAndKeepTheChanges)
{
    auto shelf = insert("Shelf");
    foundation::Error error;
    EXPECT_FALSE(context->save(&error));
    // Name and library are both missing, so the save gives one error that carries the two as its
    // details. A reader of this code has to look there for the property at fault.
    ASSERT_EQ(error.code(), ValidationMultipleErrorsError);
    const QVariantList details = error.userInfo().value(DetailedErrorsKey).toList();
    ASSERT_EQ(details.size(), 2);
    QStringList keys;
    for (const QVariant &detail : details) {
        const auto each = detail.value<foundation::Error>();
        EXPECT_EQ(each.code(), ValidationMissingMandatoryPropertyError);
        EXPECT_EQ(each.userInfo().value(ValidationObjectErrorKey), foundation::objectValue(shelf));
        EXPECT_EQ(each.userInfo().value(QStringLiteral("NSValidationErrorEntityName")),
                  QVariant(QStringLiteral("Shelf")));
        keys.append(each.userInfo().value(ValidationKeyErrorKey).toString());
    }
    // Sorted, so that the test does not depend on which property is validated first.
    keys.sort();
    EXPECT_EQ(keys, (QStringList{QStringLiteral("library"), QStringLiteral("name")}));
    EXPECT_TRUE(context->hasChanges());
    EXPECT_TRUE(shelf->isInserted());

    // The failed save left the shelf inserted, so the same object can be completed and saved; it
    // need not be made again.
    shelf->setValueForKey(QStringLiteral("Fixed"), QStringLiteral("name"));
    shelf->setValueForKey(foundation::objectValue(shelf), QStringLiteral("library"));
    save();
    EXPECT_FALSE(context->hasChanges());
    // The save has replaced the temporary ID by a permanent one.
    EXPECT_FALSE(shelf->objectID().isTemporaryID());
}

TEST_F(ManagedObjectContextTest, ObjectsFoundAgainByIDAndURI)
{
    auto book = insert("Book", {{QStringLiteral("title"), QStringLiteral("Found")}});
    EXPECT_TRUE(book->objectID().isTemporaryID());
    save();
    // Taken after the save, since the ID was temporary until then and only the permanent one leads
    // a new context to the row.
    const QUrl uri = book->objectID().URIRepresentation();
    EXPECT_TRUE(uri.toString().startsWith(QStringLiteral("x-coredata://")));
    context = open();
    const ManagedObjectID id = context->managedObjectIDForURIRepresentation(uri);
    ASSERT_FALSE(id.isNull());
    const auto again = context->existingObjectWithID(id, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Found")));
    // Within a context an ID stands for one object, so both ways of asking must answer the same
    // one, not two copies of the row.
    EXPECT_EQ(context->objectWithID(id), again);
    // No store of this coordinator goes by that name, and the answer is a null ID.
    EXPECT_TRUE(
        context->managedObjectIDForURIRepresentation(QUrl(QStringLiteral("x-coredata://nowhere/Book/p1"))).isNull());
}

// The ID a to-one relationship holds is read without making the object it leads to.
TEST_F(ManagedObjectContextTest, AToOneTargetsIDIsReadWithoutMakingTheTarget)
{
    const auto library = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("Library")}});
    library->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    const auto shelf = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("Novels")}});
    shelf->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    save();
    // The IDs are copied after the save, when they are permanent, and so can be used in the
    // context opened next.
    const ManagedObjectID libraryID = library->objectID();
    const ManagedObjectID shelfID = shelf->objectID();

    context = open();
    const auto again = context->existingObjectWithID(shelfID, nullptr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->objectIDForToOneRelationship(QStringLiteral("library")), libraryID);
    // The one object is the shelf itself. A second would be the library, made only to tell its ID.
    EXPECT_EQ(context->registeredObjects().size(), 1);
    // shelves leads to many objects and name is an attribute, so neither has a single target and
    // both answer a value that tests false.
    EXPECT_FALSE(again->objectIDForToOneRelationship(QStringLiteral("shelves")));
    EXPECT_FALSE(again->objectIDForToOneRelationship(QStringLiteral("name")));
}

TEST_F(ManagedObjectContextTest, ObjectsGoToTheStoreTheyAreAssignedTo)
{
    auto coordinator = context->persistentStoreCoordinator();
    const QString secondPath = folder.filePath(QStringLiteral("second.sqlite"));
    PersistentStore *second = coordinator->addPersistentStore(SQLiteStoreType, secondPath, {}, nullptr);
    ASSERT_TRUE(second);
    auto first = insert("Book", {{QStringLiteral("title"), QStringLiteral("First")}});
    auto other = insert("Book", {{QStringLiteral("title"), QStringLiteral("Second")}});
    // Assigned before the save, which is when the object gets its place. The first book is
    // assigned nowhere and goes to the store that was added first.
    context->assignObjectToPersistentStore(other, second);
    save();
    EXPECT_EQ(other->objectID().storeIdentifier(), second->identifier());

    // Each file is opened alone, so a book written to the wrong store, or to both, would show.
    context = open(secondPath);
    EXPECT_EQ(titles(fetch("Item")), QStringList{QStringLiteral("Second")});
    context = open();
    EXPECT_EQ(titles(fetch("Item")), QStringList{QStringLiteral("First")});
}

TEST_F(ManagedObjectContextTest, MetadataIsSavedWithoutObjectChanges)
{
    auto coordinator = context->persistentStoreCoordinator();
    PersistentStore *store = coordinator->persistentStores().first();
    const QString identifier = store->identifier();
    QVariantMap metadata = coordinator->metadataForPersistentStore(store);
    // The entry is added to the metadata already there, so what the store keeps in it is handed
    // back along with the new key.
    metadata.insert(QStringLiteral("K"), QStringLiteral("V"));
    coordinator->setMetadata(metadata, store);
    // New metadata does not count as a change of the context, so a save that stopped at
    // hasChanges() being false would lose it.
    EXPECT_FALSE(context->hasChanges());
    save();
    // Opened several times, because opening a file must not itself replace its identifier or drop
    // the added key.
    for (int opening = 0; opening < 3; ++opening) {
        context = open();
        PersistentStore *reopened = context->persistentStoreCoordinator()->persistentStores().first();
        EXPECT_EQ(reopened->identifier(), identifier);
        EXPECT_EQ(
            context->persistentStoreCoordinator()->metadataForPersistentStore(reopened).value(QStringLiteral("K")),
            QVariant(QStringLiteral("V")));
    }
}

// The values of a predicate must not depend on whether SQL or memory evaluates it.
TEST_F(ManagedObjectContextTest, PredicatesAgreeInSQLAndInMemory)
{
    auto library = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("Crème Shelf")}});
    library->setValueForKey(foundation::objectValue(library), QStringLiteral("library"));
    auto tag = insert("Tag", {{QStringLiteral("name"), QStringLiteral("x")}});
    // The rows differ in accents, case and missing values. The fourth has an empty title and the
    // fifth sets none, so a NULL taken for an empty text would show in the formats that test for
    // either.
    const QList<QVariantMap> rows{
        {{QStringLiteral("title"), QStringLiteral("Crème brûlée")},
         {QStringLiteral("rating"), 5},
         {QStringLiteral("price"), 12.5}},
        {{QStringLiteral("title"), QStringLiteral("CREME")},
         {QStringLiteral("rating"), 3},
         {QStringLiteral("owned"), false}},
        {{QStringLiteral("title"), QStringLiteral("Ångström")}, {QStringLiteral("rating"), 1}},
        {{QStringLiteral("title"), QStringLiteral("")}, {QStringLiteral("price"), 3.0}},
        {{QStringLiteral("uuidString"), QStringLiteral("u-1")}}};
    // Books 0, 2 and 4 stand on the shelf and only book 1 has the tag, so the formats that follow
    // a relationship meet both set and unset ones.
    for (int i = 0; i < rows.size(); ++i) {
        auto book = insert("Book", rows.at(i));
        if (i % 2 == 0)
            book->setValueForKey(foundation::objectValue(library), QStringLiteral("shelf"));
        if (i == 1)
            book->addObjectToRelationship(tag, QStringLiteral("tags"));
    }
    save();
    const QStringList formats{QStringLiteral("title CONTAINS[cd] 'creme'"),
                              QStringLiteral("title BEGINSWITH[cd] 'ang'"),
                              QStringLiteral("title ENDSWITH 'ée'"),
                              QStringLiteral("title LIKE[c] 'cr*'"),
                              QStringLiteral("title MATCHES '.*m.*'"),
                              QStringLiteral("title == 'CREME'"),
                              QStringLiteral("title ==[c] 'creme'"),
                              QStringLiteral("title != 'CREME'"),
                              QStringLiteral("title == NULL"),
                              QStringLiteral("(title == NULL) OR (title == '')"),
                              QStringLiteral("title < 'D'"),
                              QStringLiteral("title IN {'CREME', 'Ångström'}"),
                              QStringLiteral("rating >= 3"),
                              QStringLiteral("rating != 3"),
                              QStringLiteral("rating BETWEEN {1, 3}"),
                              QStringLiteral("price > 4"),
                              QStringLiteral("owned == NO"),
                              QStringLiteral("NOT (rating == 5)"),
                              QStringLiteral("shelf.name CONTAINS[cd] 'creme'"),
                              QStringLiteral("shelf == NULL"),
                              QStringLiteral("tags.@count == 0"),
                              QStringLiteral("ANY tags.name == 'x'"),
                              QStringLiteral("uuidString == 'u-1' OR rating == 1"),
                              QStringLiteral("TRUEPREDICATE")};
    context = open();
    const QList<ManagedObjectPtr> all = fetch("Item");
    // The in-memory side can only choose among these objects, so all the rows have to be here
    // before the two sides are compared.
    ASSERT_EQ(all.size(), rows.size());
    for (const QString &format : formats) {
        const foundation::PredicatePtr predicate = foundation::Predicate::predicateWithFormat(format);
        ASSERT_TRUE(predicate) << format.toStdString();
        // No expected rows are written down for a format; the objects memory picks are what the
        // store's answer has to equal.
        QStringList inMemory;
        for (const auto &object : all)
            if (predicate->evaluateWithObject(foundation::objectValue(object)))
                inMemory.append(object->objectID().URIRepresentation().toString());
        QStringList fromStore;
        for (const auto &object : fetch("Item", format))
            fromStore.append(object->objectID().URIRepresentation().toString());
        // Neither side promises an order, so both are sorted and only the choice of objects is
        // compared.
        inMemory.sort();
        fromStore.sort();
        EXPECT_EQ(fromStore, inMemory) << format.toStdString();
    }
}

TEST_F(ManagedObjectContextTest, FetchesSeeUnsavedChangesUnlessAskedNotTo)
{
    auto book = insert("Book", {{QStringLiteral("title"), QStringLiteral("Before")}, {QStringLiteral("rating"), 1}});
    save();
    book->setValueForKey(QStringLiteral("After"), QStringLiteral("title"));
    insert("Book", {{QStringLiteral("title"), QStringLiteral("After too")}, {QStringLiteral("rating"), 2}});
    EXPECT_EQ(titles(fetch("Item", QStringLiteral("title BEGINSWITH 'After'"))),
              (QStringList{QStringLiteral("After"), QStringLiteral("After too")}));
    EXPECT_TRUE(fetch("Item", QStringLiteral("title == 'Before'")).isEmpty());

    FetchRequest stored(QStringLiteral("Item"));
    stored.setPredicate(foundation::Predicate::predicateWithFormat(QStringLiteral("title == 'Before'")));
    // The match is then made on the saved title. The file still says Before, so the book is found,
    // though in memory it is already called After.
    stored.setIncludesPendingChanges(false);
    EXPECT_EQ(context->executeFetchRequest(stored, nullptr).size(), 1);

    FetchRequest sorted(QStringLiteral("Item"));
    sorted.setSortDescriptors({foundation::SortDescriptor(QStringLiteral("rating"), false)});
    // The limit has to be applied after the unsaved book is merged in: with rating 2 it comes
    // before the saved one with 1. Cutting the stored rows to one first and answering those would
    // give the wrong book.
    sorted.setFetchLimit(1);
    const auto top = context->executeFetchRequest(sorted, nullptr);
    ASSERT_EQ(top.size(), 1);
    EXPECT_EQ(top.first()->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("After too")));
}

// Rows of one save go in in the order their objects were made, whatever the entity within a table.
TEST_F(ManagedObjectContextTest, NewObjectsTakeKeysInTheOrderTheyWereInserted)
{
    QList<ManagedObjectPtr> made;
    // Every third object is a movie: 0 is one, 1 and 2 are books, 3 is a movie again. Handing out
    // keys entity by entity would break the rising order at these changes.
    for (int i = 0; i < 300; ++i)
        made.append(insert(i % 3 == 0 ? "Movie" : "Book", {{QStringLiteral("rating"), i}}));
    insert("Tag");
    save();
    // Comparing each object with the one before it is enough to prove the whole order, and a
    // strict comparison also rules out equal keys.
    for (qsizetype i = 1; i < made.size(); ++i)
        EXPECT_LT(made.at(i - 1)->objectID().primaryKey(), made.at(i)->objectID().primaryKey()) << i;
}

TEST_F(ManagedObjectContextTest, PendingChangesAreProcessedAtTheEndOfAnEventLoopPass)
{
    int notifications = 0;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        ManagedObjectContextObjectsDidChangeNotification, context.get(),
        [&](const foundation::Notification &) { ++notifications; });
    insert("Movie");
    EXPECT_EQ(notifications, 0);
    // The insertion has sent nothing yet. The loop gives the context a pass in which to process
    // it, and the timer ends the loop after 50 ms.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(notifications, 1);
}

// A writer killed at random moments, many times over the same file, mostly in the middle of a save: the file stays
// whole, every save it reported is there, and every save is there entirely or not at all.
TEST_F(ManagedObjectContextTest, KilledSavesLeaveAWholeFileWithEveryReportedSave)
{
    constexpr int batchSize = 500;
    constexpr int rounds = 8;
    // A fixed seed gives the same delays in each run. Where in a save a kill lands still depends
    // on the speed of the machine.
    std::mt19937 random(20261214);
    qint64 reportedSaves = 0;
    int killsDuringASave = 0;
    // Let go before the fork, because an SQLite connection must not be carried into a child
    // process.
    context.reset();
    for (int round = 0; round < rounds; ++round) {
        // The child writes "b" before a save and "e" once the save has succeeded. What is in the
        // pipe outlives the child, so the parent can read it after the kill.
        int progress[2];
        ASSERT_EQ(pipe(progress), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(progress[0]);
            // Opened after the fork, so the connection belongs to the child alone.
            context = open();
            for (int batch = 0;; ++batch) {
                for (int i = 0; i < batchSize; ++i)
                    insert("Book",
                           {{QStringLiteral("title"), QStringLiteral("%1-%2-%3").arg(round).arg(batch).arg(i)}});
                (void)!write(progress[1], "b", 1);
                // The child leaves by _exit, without running the test framework's or the parent's
                // cleanup. Otherwise its loop has no end but the kill.
                if (!context->save(nullptr))
                    _exit(1);
                (void)!write(progress[1], "e", 1);
            }
        }
        // The parent's copy of the writing end has to be closed, or reading the marks below would
        // wait forever instead of meeting the end of the pipe.
        close(progress[1]);
        char mark = 0;
        ASSERT_EQ(read(progress[0], &mark, 1), 1); // the child is running
        // Between 20 and 400 ms, given to usleep in microseconds.
        usleep(std::uniform_int_distribution<int>(20, 400)(random) * 1000);
        kill(child, SIGKILL);
        int status = 0;
        // Waits until the child is truly gone, and with it its locks on the file, before anything
        // else opens the file.
        waitpid(child, &status, 0);
        char last = mark; // the first batch's 'b', read above: a kill during the first save counts too
        // Reads on until the end of the pipe. Each "e" is a save the child saw succeed and that
        // the file must therefore hold.
        while (read(progress[0], &mark, 1) == 1) {
            if (mark == 'e')
                ++reportedSaves;
            last = mark;
        }
        close(progress[0]);
        // After an "e" the child is making the next batch, so a last mark of "b" means that it
        // died between starting a save and reporting it.
        killsDuringASave += last == 'b';

        // The file is checked with sqlite3 first, read-only, before a context opens it again.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt *check = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(check, 0)), "ok") << "round " << round;
        sqlite3_finalize(check);
        sqlite3_close(db);

        const auto reader = open();
        const qint64 count = reader->countForFetchRequest(FetchRequest(QStringLiteral("Item")), nullptr);
        // Each save adds 500 books, so a remainder means part of a save was kept: 1700 items would
        // be three saves and 200 stray rows.
        EXPECT_EQ(count % batchSize, 0) << "round " << round << ": " << count;
        // At least, not exactly: a kill can land after a save is complete but before its "e" is
        // written. Both numbers run over all rounds so far, since the rounds write to the same
        // file.
        EXPECT_GE(count, reportedSaves * batchSize) << "round " << round;
    }
    EXPECT_GT(killsDuringASave, 0) << "no kill landed during a save, so the test proved nothing";
}

} // namespace
