/*
 * Checks when a managed object's lifecycle hooks run, and how models, coordinators and contexts
 * share or refuse data. TestBook writes its hook calls to the file-wide `events` list, which SetUp
 * clears so that a test can compare the whole sequence. SetUp registers TestBook's factory on the
 * fixture's model before it opens the context. The later tests build contexts of their own and use
 * the fixture's to prepare rows or read them back.
 */
#include "CoreDataTestSupport.h"

#include "KeyValueCoding.h"
#include "NotificationCenter.h"

#include <QtCore/QThread>

namespace {

using namespace coredata;

// At file scope because the model's factory makes the books and takes no argument through which a
// test could pass a list. There is no lock: the private queue test fetches only Movie objects,
// which are not TestBooks.
QStringList events;

class TestBook : public ManagedObject {
public:
    void awakeFromInsert() override { events.append(QStringLiteral("awakeFromInsert")); }
    // toLongLong gives 0 for the default rating and for an unset one, so both are repaired to 42,
    // while another rating is left as stored.
    void awakeFromFetch() override
    {
        events.append(QStringLiteral("awakeFromFetch"));
        // Repairs made while waking up are not changes of their own.
        if (valueForKey(QStringLiteral("rating")).toLongLong() == 0)
            setValueForKey(42, QStringLiteral("rating"));
    }
    void willSave() override { events.append(QStringLiteral("willSave")); }
    void didSave() override { events.append(QStringLiteral("didSave")); }
    // Reading the title here shows that the values are still there before the deletion: without
    // them the entry would end at the colon.
    void prepareForDeletion() override
    {
        events.append(QStringLiteral("prepareForDeletion:") + valueForKey(QStringLiteral("title")).toString());
    }
    void willTurnIntoFault() override { events.append(QStringLiteral("willTurnIntoFault")); }
};

class ManagedObjectLifecycleTest : public StoreFixture {
protected:
    void SetUp() override
    {
        events.clear();
        StoreFixture::SetUp();
        // The key is the class name the model gives the Book entity, not the entity's own name.
        model->setObjectFactory(QStringLiteral("TestBook"), [] { return foundation::makeOwned<TestBook>(); });
        context = open();
    }
};

TEST_F(ManagedObjectLifecycleTest, HooksRunInTheirOrder)
{
    auto book = insert("Book", {{QStringLiteral("title"), QStringLiteral("Dune")}});
    EXPECT_TRUE(std::dynamic_pointer_cast<TestBook>(book));
    EXPECT_FALSE(std::dynamic_pointer_cast<TestBook>(insert("Movie")));
    save();
    EXPECT_EQ(events, (QStringList{QStringLiteral("awakeFromInsert"), QStringLiteral("willSave"), QStringLiteral("didSave")}));

    context = open();
    // Cleared after the reopen, so that nothing recorded while the old context is replaced counts
    // as part of the fetch.
    events.clear();
    const auto fetched = fetch("Book");
    ASSERT_EQ(fetched.size(), 1);
    // The book was saved without a rating, so its row holds the default 0; 42 comes from
    // awakeFromFetch, and neither the object nor the context counts it as a change.
    EXPECT_EQ(fetched.first()->valueForKey(QStringLiteral("rating")), QVariant(qint64(42)));
    EXPECT_FALSE(fetched.first()->hasChanges());
    EXPECT_FALSE(context->hasChanges());

    context->refreshObject(fetched.first(), false);
    EXPECT_TRUE(fetched.first()->isFault());
    // Reading a value of the fault loads the row again and so wakes the object a second time.
    EXPECT_EQ(fetched.first()->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Dune")));
    context->deleteObject(fetched.first());
    context->processPendingChanges();
    EXPECT_EQ(events, (QStringList{QStringLiteral("awakeFromFetch"), QStringLiteral("willTurnIntoFault"),
                                   QStringLiteral("awakeFromFetch"), QStringLiteral("prepareForDeletion:Dune")}));
}

TEST_F(ManagedObjectLifecycleTest, AModelCopyCanMakeOtherClasses)
{
    const auto copy = model->copy();
    // Replaces the factory in the copy only. The two checks at the end look from both sides: the
    // copy's context must not make a TestBook, and the original's must still make one.
    copy->setObjectFactory(QStringLiteral("TestBook"), [] { return foundation::makeOwned<ManagedObject>(); });
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(copy);
    ASSERT_TRUE(coordinator->addPersistentStore(InMemoryStoreType, {}, {}, nullptr));
    auto plain = std::make_shared<ManagedObjectContext>();
    plain->setPersistentStoreCoordinator(coordinator);
    EXPECT_FALSE(std::dynamic_pointer_cast<TestBook>(plain->insertNewObjectForEntityForName(QStringLiteral("Book"))));
    EXPECT_TRUE(std::dynamic_pointer_cast<TestBook>(insert("Book")));
}

TEST_F(ManagedObjectLifecycleTest, InMemoryStoreIsSharedByTheCoordinatorsContexts)
{
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    int storesChanged = 0;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        PersistentStoreCoordinatorStoresDidChangeNotification, coordinator.get(),
        [&](const foundation::Notification &) { ++storesChanged; });
    ASSERT_TRUE(coordinator->addPersistentStore(InMemoryStoreType, {}, {}, nullptr));
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(storesChanged, 1);
    auto writer = std::make_shared<ManagedObjectContext>();
    writer->setPersistentStoreCoordinator(coordinator);
    writer->insertNewObjectForEntityForName(QStringLiteral("Movie"))->setValueForKey(QStringLiteral("Alien"), QStringLiteral("title"));
    // The reader sees only what the writer has saved; the rows live in the coordinator's store, as
    // there is no file.
    ASSERT_TRUE(writer->save(nullptr));
    auto reader = std::make_shared<ManagedObjectContext>();
    reader->setPersistentStoreCoordinator(coordinator);
    const auto movies = reader->executeFetchRequest(FetchRequest(QStringLiteral("Movie")), nullptr);
    ASSERT_EQ(movies.size(), 1);
    EXPECT_EQ(movies.first()->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Alien")));
}

TEST_F(ManagedObjectLifecycleTest, ReadOnlyStoreRefusesChanges)
{
    insert("Movie", {{QStringLiteral("title"), QStringLiteral("Kept")}});
    save();
    auto coordinator = std::make_shared<PersistentStoreCoordinator>(model);
    ASSERT_TRUE(coordinator->addPersistentStore(SQLiteStoreType, path, {true}, nullptr));
    auto readOnly = std::make_shared<ManagedObjectContext>();
    readOnly->setPersistentStoreCoordinator(coordinator);
    const auto movies = readOnly->executeFetchRequest(FetchRequest(QStringLiteral("Movie")), nullptr);
    ASSERT_EQ(movies.size(), 1);
    // Changing the object in memory works; the refusal comes with the save.
    movies.first()->setValueForKey(QStringLiteral("Changed"), QStringLiteral("title"));
    foundation::Error error;
    EXPECT_FALSE(readOnly->save(&error));
    EXPECT_FALSE(error.isNull());
    context = open();
    EXPECT_EQ(fetch("Movie").first()->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Kept")));
}

TEST_F(ManagedObjectLifecycleTest, PrivateQueueContextWorksOnItsOwnThread)
{
    insert("Movie", {{QStringLiteral("title"), QStringLiteral("Heat")}});
    save();
    auto background = std::make_shared<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue);
    background->setPersistentStoreCoordinator(context->persistentStoreCoordinator());
    QThread *ranOn = nullptr;
    QString title;
    background->performAndWait([&] {
        ranOn = QThread::currentThread();
        const auto movies = background->executeFetchRequest(FetchRequest(QStringLiteral("Movie")), nullptr);
        // Turned into a string while still on the context's thread, so that no managed object
        // leaves the block.
        title = movies.isEmpty() ? QString() : movies.first()->valueForKey(QStringLiteral("title")).toString();
    });
    EXPECT_NE(ranOn, QThread::currentThread());
    EXPECT_EQ(title, QStringLiteral("Heat"));
    // Work queued with perform runs in order, after the work before it.
    QStringList order;
    background->perform([&] { order.append(QStringLiteral("first")); });
    // Waiting here also keeps `order`, captured by reference, alive until both blocks are done.
    background->performAndWait([&] { order.append(QStringLiteral("second")); });
    EXPECT_EQ(order, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

} // namespace
