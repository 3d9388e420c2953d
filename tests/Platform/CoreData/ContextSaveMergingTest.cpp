/*
 * Checks what a main-queue context does when another context on its coordinator saves: changed,
 * deleted and inserted objects show up in it and are announced, while its own unsaved values stay.
 * The fixture's observer gathers the announcements in heard and oldValuesHeard. The merging tests
 * save through saveInWorker, wait with waitForMerge, then compare the gathered lists and the
 * objects held since SetUp. The last test checks that a context's own save does not come back to
 * it as a merge.
 */
#include "CoreDataTestSupport.h"

#include "Dispatch.h"
#include "KeyValueCoding.h"
#include "NotificationCenter.h"

#include <QtCore/QThread>
#include <QtTest/QTest>

namespace {

using namespace coredata;

// A main-queue context and a private-queue worker on one coordinator, with a shelf of three books both have read.
class ContextSaveMergingTest : public StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        shelf = insert("Shelf", {{QStringLiteral("name"), QStringLiteral("All")}});
        shelf->setValueForKey(foundation::objectValue(shelf), QStringLiteral("library"));
        // The uuidString takes the starting title and then stays the same, so a book can still be
        // found after its title has changed.
        for (const QString &title : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")})
            books.append(insert("Book", {{QStringLiteral("title"), title},
                                         {QStringLiteral("uuidString"), title},
                                         {QStringLiteral("shelf"), foundation::objectValue(shelf)}}));
        save();
        worker = std::make_shared<ManagedObjectContext>(ManagedObjectContext::ConcurrencyType::PrivateQueue);
        // Sharing the coordinator is what lets a save in the worker reach the main context.
        worker->setPersistentStoreCoordinator(context->persistentStoreCoordinator());
        // Naming the context as sender keeps the worker's own notifications out of the record.
        // Registering after the save above leaves out what that save announced.
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            ManagedObjectContextObjectsDidChangeNotification, context.get(),
            [this](const foundation::Notification &notification) {
                heard.append(notification.userInfo);
                // One notification off the main thread turns this false for the rest of the test.
                onMainThread = onMainThread && foundation::isMainThread();
                // The old values are read during the notification because they belong to the
                // current event and could not be collected afterwards.
                for (const QVariant &object : notification.userInfo.value(UpdatedObjectsKey).toList())
                    oldValuesHeard.append(
                        foundation::sharedObjectInValueAs<ManagedObject>(object)->changedValuesForCurrentEvent());
            });
    }

    // The callback captures the fixture, so it has to be removed before the fixture is destroyed.
    void TearDown() override { foundation::NotificationCenter::defaultCenter().removeObserver(token); }

    // Runs `work` on the worker with its copy of each book (by title) and saves there.
    void saveInWorker(const std::function<void(ManagedObjectContext &, QHash<QString, ManagedObjectPtr> &)> &work)
    {
        // The call returns after the block has finished, which keeps the captured references valid
        // and means that the save is done by then. The merge into the main context still has to
        // come through the event loop.
        worker->performAndWait([&] {
            QHash<QString, ManagedObjectPtr> theirs;
            // Fetching inside the block gives objects that belong to the worker, not those of the
            // main context in books. The key is the uuidString, so it is the title from SetUp even
            // if the title has changed since.
            for (const auto &book : testing_support::fetchObjects(*worker, QStringLiteral("Book")))
                theirs.insert(book->valueForKey(QStringLiteral("uuidString")).toString(), book);
            work(*worker, theirs);
            testing_support::saveContext(*worker);
        });
    }

    bool waitForMerge()
    {
        // Returns at the first recorded notification, whatever change it carries, or gives false
        // after five seconds. The waiting itself runs the events that deliver the merge.
        return QTest::qWaitFor([&] { return !heard.isEmpty(); }, 5000);
    }

    // The books' titles and the shelves' names.
    QStringList titlesUnder(const QString &key) const
    {
        QStringList titles;
        for (const QVariantMap &userInfo : heard)
            for (const QVariant &value : userInfo.value(key).toList()) {
                const auto object = foundation::sharedObjectInValueAs<ManagedObject>(value);
                const bool isShelf = object->entity()->name() == u"Shelf";
                // The title is read now, not when the notification came, so an updated book is
                // listed under its new title.
                titles.append(
                    object->valueForKey(isShelf ? QStringLiteral("name") : QStringLiteral("title")).toString());
            }
        // Sorting makes the result independent of the order in the notification. Duplicates stay
        // in, so an object announced twice under one key would fail the comparison.
        titles.sort();
        return titles;
    }

    ManagedObjectPtr shelf;
    // Objects of the main context in the order One, Two, Three, so books[1] is the one whose
    // uuidString is Two.
    QList<ManagedObjectPtr> books;
    std::shared_ptr<ManagedObjectContext> worker;
    foundation::NotificationCenter::Token token = 0;
    QList<QVariantMap> heard;
    // One map for each updated object in each notification, not one for each notification.
    QList<QVariantMap> oldValuesHeard;
    bool onMainThread = true;
};

TEST_F(ContextSaveMergingTest, AnotherContextsSaveIsMergedAndAnnouncedOnTheMainThread)
{
    QStringList titleChanges;
    // Key-value observers must also hear of a merged value, once and with both the old and the new
    // title.
    books[0]->addObserver(QStringLiteral("title"),
                          foundation::KeyValueObservingOption::Old | foundation::KeyValueObservingOption::New,
                          [&](const foundation::KeyValueChange &change) {
                              titleChanges.append(change.oldValue.toString() + u'>' + change.newValue.toString());
                          });
    // One save carries an update, a deletion and an insertion, so a single merge has to deal with
    // all three.
    saveInWorker([](ManagedObjectContext &worker, QHash<QString, ManagedObjectPtr> &theirs) {
        theirs.value(QStringLiteral("One"))->setValueForKey(QStringLiteral("Uno"), QStringLiteral("title"));
        worker.deleteObject(theirs.value(QStringLiteral("Three")));
        auto added = worker.insertNewObjectForEntityForName(QStringLiteral("Book"));
        added->setValueForKey(QStringLiteral("Four"), QStringLiteral("title"));
        // The shelf is reached through the worker's own book, since the fixture's shelf belongs to
        // the main context.
        added->setValueForKey(theirs.value(QStringLiteral("One"))->valueForKey(QStringLiteral("shelf")),
                              QStringLiteral("shelf"));
    });
    ASSERT_TRUE(waitForMerge());
    EXPECT_TRUE(onMainThread);

    EXPECT_EQ(books[0]->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Uno")));
    EXPECT_EQ(titleChanges, QStringList{QStringLiteral("One>Uno")});
    EXPECT_TRUE(books[2]->isDeleted());
    EXPECT_EQ(titlesUnder(DeletedObjectsKey), QStringList{QStringLiteral("Three")});
    EXPECT_EQ(titlesUnder(InsertedObjectsKey), QStringList{QStringLiteral("Four")});
    // The shelf counts as updated although its name is the same, because its items lost Three and
    // gained Four.
    EXPECT_EQ(titlesUnder(UpdatedObjectsKey), (QStringList{QStringLiteral("All"), QStringLiteral("Uno")}));
    // Observers filtering on what changed see the old values of the merged keys.
    EXPECT_TRUE(std::any_of(oldValuesHeard.cbegin(), oldValuesHeard.cend(), [](const QVariantMap &old) {
        return old.value(QStringLiteral("title")) == QVariant(QStringLiteral("One"));
    }));
    // Merged values come from the store and must not count as unsaved changes, or the next save
    // would write them again.
    EXPECT_FALSE(context->hasChanges());

    // The shelf's members and a fetch both follow the store.
    QStringList members;
    for (const auto &book : shelf->objectsForRelationship(QStringLiteral("items")))
        members.append(book->valueForKey(QStringLiteral("title")).toString());
    members.sort();
    EXPECT_EQ(members, (QStringList{QStringLiteral("Four"), QStringLiteral("Two"), QStringLiteral("Uno")}));
    EXPECT_EQ(fetch("Book").size(), 3);
}

TEST_F(ContextSaveMergingTest, UnsavedChangesOfTheMainContextWinOverMergedValues)
{
    // Left unsaved on purpose, so that the worker's new title for the same book meets a pending
    // change.
    books[1]->setValueForKey(QStringLiteral("Mine"), QStringLiteral("title"));
    saveInWorker([](ManagedObjectContext &, QHash<QString, ManagedObjectPtr> &theirs) {
        theirs.value(QStringLiteral("Two"))->setValueForKey(QStringLiteral("Dos"), QStringLiteral("title"));
        // The rating has no pending change in the main context, so it is taken over while the
        // title is not: the choice is made for each key, not for the whole object.
        theirs.value(QStringLiteral("Two"))->setValueForKey(5, QStringLiteral("rating"));
    });
    ASSERT_TRUE(waitForMerge());

    EXPECT_EQ(books[1]->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Mine")));
    EXPECT_EQ(books[1]->valueForKey(QStringLiteral("rating")).toInt(), 5);
    EXPECT_TRUE(books[1]->hasChanges());
    // The merged rating must not appear here, as the following save would otherwise treat it as
    // the main context's own change.
    EXPECT_EQ(books[1]->changedValues().keys(), QStringList{QStringLiteral("title")});

    // Saving writes only the main context's own change over what the worker saved.
    save();
    // A new context reads the store rather than the objects in memory. The lookup goes by
    // uuidString because the title is now Mine.
    context = open();
    const auto stored = fetch("Book", QStringLiteral("uuidString == 'Two'"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first()->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Mine")));
    EXPECT_EQ(stored.first()->valueForKey(QStringLiteral("rating")).toInt(), 5);
}

TEST_F(ContextSaveMergingTest, TheMainContextsOwnSaveIsNotMergedBackIntoIt)
{
    books[0]->setValueForKey(QStringLiteral("Uno"), QStringLiteral("title"));
    save();
    // The edit and the save may announce changes of their own, so the record counts from here on.
    heard.clear();
    // Whatever the save queued on the main queue has run once this does.
    bool drained = false;
    foundation::dispatchAsyncMain([&] { drained = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return drained; }, 5000));
    EXPECT_TRUE(heard.isEmpty());
}

} // namespace
