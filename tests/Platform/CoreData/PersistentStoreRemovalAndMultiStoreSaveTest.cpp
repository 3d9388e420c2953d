/*
 * Saves one context over two SQLite stores while the second is removed, fails to commit or refuses
 * a write, then opens each file in a context of its own to see what reached it. Failed commits
 * come from a SQLite commit hook driven by one atomic counter: the hook must be installed before
 * the connections open, and the counter set only after. Failed writes come from a trigger in the
 * second file.
 */
#include "CoreDataTestSupport.h"

#include <sqlite3.h>

#include <atomic>

namespace {

using namespace coredata;

QStringList titles(const QList<ManagedObjectPtr> &objects)
{
    QStringList result;
    for (const auto &object : objects)
        result.append(object->valueForKey(QStringLiteral("title")).toString());
    // Sorted because the fetches here ask for no order; the expected lists must be in alphabetical
    // order too.
    result.sort();
    return result;
}

// A context over two SQLite stores: the fixture's (first, where new objects go) and "second.sqlite".
class TwoStoreTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        coordinator = context->persistentStoreCoordinator();
        secondPath = folder.filePath(QStringLiteral("second.sqlite"));
        second = coordinator->addPersistentStore(SQLiteStoreType, secondPath, {}, nullptr);
        ASSERT_TRUE(second);
    }

public:
    // For the cases' preparation steps.
    using StoreFixture::context;
    using StoreFixture::save;

    ManagedObjectPtr insertInSecond(const QString &title)
    {
        // insert leaves the object to the first store, so it has to be reassigned while it is
        // still unsaved and has no row there.
        auto object = insert("Book", {{QStringLiteral("title"), title}});
        context->assignObjectToPersistentStore(object, second);
        return object;
    }

protected:
    std::shared_ptr<PersistentStoreCoordinator> coordinator;
    QString secondPath;
    // Not owned here, and not to be used once the store has been removed.
    PersistentStore *second = nullptr;
};

struct RemovalCase {
    const char *name;
    // Leaves an unsaved change to an object of the second store.
    void (*prepare)(TwoStoreTest &test);
    QStringList savedInSecond;
};

class PersistentStoreRemovalTest : public TwoStoreTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(PersistentStoreRemovalTest, SavingAnObjectOfARemovedStoreFailsWithAnError)
{
    // The context has a connection to the second store before it goes.
    insertInSecond(QStringLiteral("Earlier"));
    save();
    GetParam().prepare(*this);

    foundation::Error error;
    ASSERT_TRUE(coordinator->removePersistentStore(second, &error));
    // A store added afterwards may get the removed one's memory; nothing of the removed store may go there.
    const QString thirdPath = folder.filePath(QStringLiteral("third.sqlite"));
    ASSERT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, thirdPath, {}, nullptr));
    EXPECT_FALSE(context->save(&error));
    EXPECT_EQ(error.code(), 134030);
    EXPECT_TRUE(context->hasChanges());

    context = open(secondPath);
    // For the changed and the deleted object the list still holds "Saved", the state of the last
    // save before the removal.
    EXPECT_EQ(titles(fetch("Item")), GetParam().savedInSecond);
    context = open(thirdPath);
    EXPECT_TRUE(fetch("Item").isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PersistentStoreRemovalTest,
    ::testing::Values(RemovalCase{"NewObjectAssignedToIt",
                                  [](TwoStoreTest &test) { test.insertInSecond(QStringLiteral("Assigned")); },
                                  {QStringLiteral("Earlier")}},
                      RemovalCase{"SavedObjectChanged",
                                  [](TwoStoreTest &test) {
                                      auto object = test.insertInSecond(QStringLiteral("Saved"));
                                      test.save();
                                      object->setValueForKey(QStringLiteral("Changed"), QStringLiteral("title"));
                                  },
                                  {QStringLiteral("Earlier"), QStringLiteral("Saved")}},
                      RemovalCase{"SavedObjectDeleted",
                                  [](TwoStoreTest &test) {
                                      auto object = test.insertInSecond(QStringLiteral("Saved"));
                                      test.save();
                                      test.context->deleteObject(object);
                                  },
                                  {QStringLiteral("Earlier"), QStringLiteral("Saved")}}),
    [](const ::testing::TestParamInfo<RemovalCase> &info) { return std::string(info.param.name); });

// Fails the commit that comes after `commitsToLetThrough` more successful ones, on every connection opened while
// armed; -1 lets every commit through.
std::atomic<int> commitsToLetThrough = -1;

// A result other than 0 makes SQLite roll the commit back. With the counter at 1, the first commit
// takes it to 0 and passes, the second reads 0, takes it to -1 and fails, and later ones pass
// again, so one arming fails one commit.
int failingCommitHook(void *)
{
    int remaining = commitsToLetThrough.load();
    // A failed exchange reloads `remaining`, so commits on several threads each take their own
    // count. On success `remaining` keeps the value from before the decrement, which the return
    // tests.
    while (remaining >= 0 && !commitsToLetThrough.compare_exchange_weak(remaining, remaining - 1)) {
    }
    return remaining == 0 ? 1 : 0;
}

int installFailingCommitHook(sqlite3 *db, const char **, const void *)
{
    sqlite3_commit_hook(db, failingCommitHook, nullptr);
    // Anything else would make the opening of the connection fail.
    return SQLITE_OK;
}

class CommitFailureTest : public TwoStoreTest {
protected:
    void SetUp() override
    {
        // Acts on connections opened from now on in the whole process, so it comes before the
        // stores are added. The counter is still -1, so setting up is not disturbed.
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(installFailingCommitHook));
        TwoStoreTest::SetUp();
    }
    void TearDown() override
    {
        // Reset as well as cancelled: connections already open keep their hook.
        commitsToLetThrough = -1;
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(installFailingCommitHook));
    }
};

TEST_F(CommitFailureTest, SaveWhoseLaterStoreFailsToCommitLeavesNoDuplicatesOnRetry)
{
    auto first = insert("Book", {{QStringLiteral("title"), QStringLiteral("First")}});
    auto other = insertInSecond(QStringLiteral("Second"));
    // Opening a connection commits too: a fetch opens both first.
    EXPECT_EQ(fetch("Item").size(), 2);

    // Lets the first store's commit through and fails the second store's.
    commitsToLetThrough = 1;
    foundation::Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_FALSE(error.isNull());
    commitsToLetThrough = -1;
    // The first store committed: its object is saved for good, under the key it got.
    EXPECT_FALSE(first->objectID().isTemporaryID());
    EXPECT_FALSE(first->isInserted());
    EXPECT_TRUE(other->objectID().isTemporaryID());
    EXPECT_TRUE(context->hasChanges());
    const QUrl firstURI = first->objectID().URIRepresentation();

    save();
    // The retry must not insert the first object again; a second row would show as another "First"
    // below.
    EXPECT_EQ(first->objectID().URIRepresentation(), firstURI);
    EXPECT_FALSE(context->hasChanges());

    context = open();
    EXPECT_EQ(titles(fetch("Item")), QStringList{QStringLiteral("First")});
    context = open(secondPath);
    EXPECT_EQ(titles(fetch("Item")), QStringList{QStringLiteral("Second")});
}

TEST_F(TwoStoreTest, SaveWhoseWriteFailsInALaterStoreWritesNoStore)
{
    auto first = insert("Book", {{QStringLiteral("title"), QStringLiteral("First")}});
    insertInSecond(QStringLiteral("Second"));
    // The second store refuses new rows while the trigger is there.
    const auto runOnSecond = [&](const char *sql) {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(secondPath.toUtf8().constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    };
    // Books are rows of the Item table, so the trigger stops theirs. It fails the insert, before
    // any store commits, which is why the first object keeps its temporary ID, unlike in the test
    // above.
    runOnSecond("CREATE TRIGGER refuse BEFORE INSERT ON Item BEGIN SELECT RAISE(ABORT, 'refused'); END");
    foundation::Error error;
    EXPECT_FALSE(context->save(&error));
    EXPECT_TRUE(first->objectID().isTemporaryID());
    // Counted through a new context, since the old one would also find its unsaved objects.
    EXPECT_EQ(open()->countForFetchRequest(FetchRequest(QStringLiteral("Item")), nullptr), 0);

    runOnSecond("DROP TRIGGER refuse");
    save();
    context = open();
    EXPECT_EQ(titles(fetch("Item")), QStringList{QStringLiteral("First")});
    context = open(secondPath);
    EXPECT_EQ(titles(fetch("Item")), QStringList{QStringLiteral("Second")});
}

} // namespace
