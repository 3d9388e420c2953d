/*
 * Exercises the library's managed object context against a temporary library on disk: model, store
 * metadata, lookups, singletons and the handling of failed saves. Tests insert objects through the
 * fixture's library, save, and reopen it where a result has to come from the files and not from
 * memory. The failure tests build a second context over the same two store files and install a
 * presenter that answers the alert, which has to be in place before saveAndRaiseOnError runs. That
 * presenter and the manual clock are shared by the whole process, so they are put back after each
 * test.
 */
#include "DataModelTestSupport.h"

#include "Exception.h"
#include "PersistentStoreCoordinator.h"
#include "ProcessTermination.h"
#include "TWEntityClassTable.h"
#include "Timer.h"

#include <QtCore/QFileInfo>
#include <QtTest/QTest>

namespace {

class TWLibraryManagedObjectContextTest : public ::testing::Test {
protected:
    // Both settings are static and would outlive the fixture: a presenter left behind would answer
    // the next test's alerts, and a manual clock would hold back its timers.
    void TearDown() override
    {
        TWLibraryManagedObjectContext::setSaveFailureAlertPresenter(nullptr);
        foundation::Timer::setManualClock(false);
    }

    // A context whose saves fail: both stores are opened read-only.
    std::shared_ptr<TWLibraryManagedObjectContext> unsavableContext()
    {
        // Writes the library out first, so that both store files hold its content when the second
        // coordinator opens them.
        library.save();
        auto coordinator =
            std::make_shared<coredata::PersistentStoreCoordinator>(TWLibraryManagedObjectContext::managedObjectModel());
        coredata::PersistentStoreCoordinator::StoreOptions readOnly;
        readOnly.readOnly = true;
        for (const QString &path : {library.userStorePath(), library.mediaLibraryStorePath()}) {
            foundation::Error error;
            // An EXPECT and not an ASSERT, because a fatal assertion returns without a value and
            // so can't be used in a function that returns one.
            EXPECT_TRUE(coordinator->addPersistentStore(coredata::SQLiteStoreType, path, readOnly, &error));
        }
        auto context = foundation::makeOwned<TWLibraryManagedObjectContext>(nullptr, nullptr);
        context->setPersistentStoreCoordinator(coordinator);
        // A pending insertion gives the save something to write to the read-only stores.
        context->insertNewObjectForEntityForName(QStringLiteral("Sort"));
        return context;
    }

    // The fields stand in the order of the presenter's arguments, so the lambda below can fill an
    // Alert from a plain braced list.
    struct Alert {
        QString title, message;
        QStringList buttons;
    };
    // Answers every save-failure alert with `choice`, recording what it showed.
    std::shared_ptr<QList<Alert>> answerAlerts(TWSaveFailureAlertChoice choice)
    {
        // The list is shared between the presenter and the caller. The presenter's copy of the
        // pointer keeps it alive when a test ignores the returned one, as the crash report and
        // quit tests do.
        auto alerts = std::make_shared<QList<Alert>>();
        TWLibraryManagedObjectContext::setSaveFailureAlertPresenter(
            [alerts, choice](const QString &title, const QString &message, const QStringList &buttons) {
                alerts->append({title, message, buttons});
                return choice;
            });
        return alerts;
    }

    TemporaryLibrary library;
};

} // namespace

TEST_F(TWLibraryManagedObjectContextTest, ModelHasAClassAndAFetchByUuidTemplateForEveryEntity)
{
    const auto model = TWLibraryManagedObjectContext::managedObjectModel();
    ASSERT_TRUE(model);
    // Asking twice has to give the same model instance, not an equal copy.
    EXPECT_EQ(model, TWLibraryManagedObjectContext::managedObjectModel());
    const auto shelfTemplate = model->fetchRequestTemplate(QStringLiteral("fetchUUIDStringFromShelf"));
    ASSERT_TRUE(shelfTemplate);
    EXPECT_EQ(shelfTemplate->entityName, QStringLiteral("Shelf"));

    for (const coredata::EntityDescription *entity : model->entities()) {
        const std::string name = entity->name().toStdString();
        const auto fetchTemplate = model->fetchRequestTemplate(QStringLiteral("fetchUUIDStringFrom") + entity->name());
        // Fatal, because the next line reads through the pointer; the streamed name tells which
        // entity stopped the loop.
        ASSERT_TRUE(fetchTemplate) << name;
        EXPECT_EQ(fetchTemplate->entityName, entity->name()) << name;
        EXPECT_TRUE(TWEntityClassTable::entryForClassName(entity->managedObjectClassName())) << name;
        const TWManagedObjectClass *objectClass = TWManagedObjectClass::classForEntity(entity);
        // This entity has its template and its table entry but no class object, so the loop moves
        // on before the checks that read through objectClass.
        if (entity->name() == QStringLiteral("ITunesTrack")) {
            EXPECT_FALSE(objectClass);
            continue;
        }
        ASSERT_TRUE(objectClass) << name;
        EXPECT_TRUE(entity->attribute(QStringLiteral("uuidString"))) << name;
        EXPECT_TRUE(entity->attribute(QStringLiteral("lastModificationDate"))) << name;
        // A class answers its own entity, or for an entity of no name of its own, an ancestor's (or none).
        const coredata::EntityDescription *classEntity = model->entity(objectClass->entityName());
        if (!objectClass->entityName().isEmpty())
            EXPECT_TRUE(classEntity && entity->isKindOfEntity(classEntity)) << name;
    }
    // The loop above would pass over a model that had lost entities, even over an empty one. These
    // names pin the entities that must exist.
    for (const char *name :
         {"AbstractMedium", "ConceptualMedium", "PhysicalMedium", "WishlistMedium", "SearchResultFromStore", "Synopsis",
          "UserSynopsis", "CoverImageDataHolder", "MediaCreationReason", "Shelf", "Library", "YourShelf",
          "AllMediaOfATypeShelf", "BorrowedItemsShelf", "HeaderSource", "Sort", "Loan"})
        EXPECT_TRUE(model->entity(QString::fromLatin1(name))) << name;
}

TEST_F(TWLibraryManagedObjectContextTest, DeletingAnItemKeepsItsCoverAndSynopsesForUndo)
{
    const auto item = library.insert(QStringLiteral("PhysicalMedium"));
    const auto cover = library.insert(QStringLiteral("CoverImageDataHolder"));
    const auto synopsis = library.insert(QStringLiteral("Synopsis"));
    item->setValueForKey(foundation::objectValue(cover), QStringLiteral("coverImageDataHolder"));
    item->addObjectToRelationship(synopsis, QStringLiteral("amazonSynopses"));
    // Saved before the deletion, so that what gets deleted is a stored item with stored
    // relationships and not a pending insertion.
    library.save();
    library.context->deleteObject(item);
    library.save();
    EXPECT_FALSE(cover->isDeleted());
    EXPECT_FALSE(synopsis->isDeleted());
    // Left without their item, they go with the sweep when the library opens next.
    library.context->deleteDanglingManagedObjects();
    // Checked without a further save: the sweep marks the objects as deleted in the context
    // straight away.
    EXPECT_TRUE(cover->isDeleted());
    EXPECT_TRUE(synopsis->isDeleted());
}

TEST_F(TWLibraryManagedObjectContextTest, MainStoreIsTheLibraryDatabaseAndKeepsItsUuid)
{
    ASSERT_TRUE(library.context->storeForMetadata());
    // Compares the file name alone, since the folder belongs to the temporary library.
    EXPECT_EQ(QFileInfo(library.context->storeForMetadata()->path()).fileName(), TWUserLibrarySQLFileName);
    const QString uuid = library.context->uuidString();
    EXPECT_FALSE(uuid.isEmpty());
    EXPECT_EQ(library.context->metadata().value(coredata::StoreUUIDKey).toString(), uuid);
    library.save();
    // After reopening, the identifier has to come from the store's file; one made up afresh for
    // each opening would differ here.
    library.reopen();
    EXPECT_EQ(library.context->uuidString(), uuid);
    EXPECT_EQ(library.context->name(), QStringLiteral("MainContext"));
    EXPECT_FALSE(library.context->libraryDocument());
}

TEST_F(TWLibraryManagedObjectContextTest, MetadataWritesScheduleASaveOnlyWhenTheyChangeSomething)
{
    // With the clock driven by hand, a scheduled save can't fire between a metadata write and the
    // check that it is pending.
    foundation::Timer::setManualClock(true);
    const auto &context = library.context;
    context->setSavesAutomatically(true);
    const QString key = QStringLiteral("TWOldestRequiredAppVersion");
    EXPECT_FALSE(context->objectForMetadataKey(key).isValid());

    context->setObjectForMetadataKey(QStringLiteral("v3.2"), key);
    EXPECT_EQ(context->objectForMetadataKey(key), QVariant(QStringLiteral("v3.2")));
    EXPECT_TRUE(context->hasScheduledSave());
    // An explicit save also clears the pending one, which gives the next two checks a clean start.
    library.save();

    // Writing the value already there and removing a key that isn't there both leave the metadata
    // as it was, so neither may schedule a save.
    context->setObjectForMetadataKey(QStringLiteral("v3.2"), key);
    EXPECT_FALSE(context->hasScheduledSave());
    context->removeObjectForMetadataKey(QStringLiteral("TWNoSuchKey"));
    EXPECT_FALSE(context->hasScheduledSave());

    // Written by a save with no object changes.
    library.reopen();
    EXPECT_EQ(library.context->objectForMetadataKey(key), QVariant(QStringLiteral("v3.2")));
    // Automatic saving was switched on for the context used before the reopening, so it is
    // switched on again here.
    library.context->setSavesAutomatically(true);
    // An invalid QVariant removes the key instead of storing an empty value, and as a real change
    // it does schedule a save.
    library.context->setObjectForMetadataKey(QVariant(), key);
    EXPECT_FALSE(library.context->metadata().contains(key));
    EXPECT_TRUE(library.context->hasScheduledSave());
    library.save();
    library.reopen();
    EXPECT_FALSE(library.context->metadata().contains(key));
}

TEST_F(TWLibraryManagedObjectContextTest, CoverLoadingContextSharesTheCoordinator)
{
    const auto &cover = library.context->managedObjectContextForCoverLoading();
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->concurrencyType(), coredata::ManagedObjectContext::ConcurrencyType::PrivateQueue);
    std::shared_ptr<coredata::PersistentStoreCoordinator> seen;
    // A private-queue context may be used only on its own queue. Capturing seen by reference works
    // because performAndWait returns after the block has run.
    cover->performAndWait([&] { seen = cover->persistentStoreCoordinator(); });
    EXPECT_EQ(seen, library.context->persistentStoreCoordinator());
    EXPECT_FALSE(cover->savesAutomatically());
}

TEST_F(TWLibraryManagedObjectContextTest, FoundObjectsStayInMemory)
{
    QString uuid;
    {
        // The inner scope drops the test's own reference to the shelf before the library is
        // reopened.
        const auto shelf = library.insert(QStringLiteral("Shelf"), {{"name", QStringLiteral("Fiction")}});
        uuid = shelf->uuidString();
        library.save();
    }
    library.reopen();
    // The returned pointer is a temporary that dies at the end of this statement, so the weak
    // pointer stays valid only if something besides the test holds the object.
    std::weak_ptr<TWManagedObject> found = library.context->managedObjectWithUUIDString(
        uuid, library.context->persistentStoreCoordinator()->managedObjectModel()->entity(QStringLiteral("Shelf")));
    EXPECT_FALSE(found.expired());
    const quint64 fetches = library.context->uuidLookupFetchCount();
    EXPECT_TRUE(library.context->managedObjectWithUUIDString(
        uuid, library.context->persistentStoreCoordinator()->managedObjectModel()->entity(QStringLiteral("Shelf"))));
    // An unchanged fetch count shows that the second lookup was answered from memory.
    EXPECT_EQ(library.context->uuidLookupFetchCount(), fetches);
}

TEST_F(TWLibraryManagedObjectContextTest, SingletonMayPointAtItself)
{
    bool isNew = false;
    // The value stands for the object being examined, so the key asks for a library whose
    // rootShelf is that library itself.
    const QVariantMap keys{{"rootShelf", TWEvaluatedObjectValue()}};
    const auto library1 =
        library.context->singletonManagedObjectWithEntityName(QStringLiteral("Library"), keys, &isNew);
    ASSERT_TRUE(library1);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(library1->objectForRelationship(QStringLiteral("rootShelf")), library1);
    // A library whose root shelf is another object is not the one.
    const auto friendsShelf = library.insert(QStringLiteral("Library"));
    friendsShelf->setValueForKey(foundation::objectValue(library1), QStringLiteral("rootShelf"));
    // Two Library objects exist now and both have library1 as root shelf, but only library1 is its
    // own, so it must be found again and nothing created.
    EXPECT_EQ(library.context->singletonManagedObjectWithEntityName(QStringLiteral("Library"), keys, &isNew), library1);
    EXPECT_FALSE(isNew);
    library.save();
    const QString uuid = std::dynamic_pointer_cast<TWManagedObject>(library1)->uuidString();
    library.reopen();
    const auto again = std::dynamic_pointer_cast<TWManagedObject>(
        library.context->singletonManagedObjectWithEntityName(QStringLiteral("Library"), keys, &isNew));
    ASSERT_TRUE(again);
    EXPECT_FALSE(isNew);
    EXPECT_EQ(again->uuidString(), uuid);
}

TEST_F(TWLibraryManagedObjectContextTest, SaveFailureContinueAnywayKeepsTheChanges)
{
    const auto context = unsavableContext();
    const auto alerts = answerAlerts(TWSaveFailureAlertChoice::ContinueAnyway);
    context->saveAndRaiseOnError();
    EXPECT_TRUE(context->hasChanges());
    // Fatal, because the next line takes the first element of the list.
    ASSERT_EQ(alerts->size(), 1);
    const Alert &alert = alerts->first();
    EXPECT_EQ(alert.title, QStringLiteral("Brambly Library is Confused"));
    EXPECT_EQ(alert.buttons, (QStringList{"Create Crash Report", "Continue Anyway", "Quit"}));
    EXPECT_TRUE(
        alert.message.startsWith(QStringLiteral("I apologize, but I have become confused, and am in kind of a bad "
                                                "state. I can't save your very latest changes, and I recommend you "
                                                "restart me to get me back into a normal state.\n\nHere is my "
                                                "debugging information. Please report this part to <")))
        << alert.message.toStdString();
    // The marker is five characters long, so the description starts at colon + 5. A message longer
    // than that has at least one character of description.
    const qsizetype colon = alert.message.indexOf(QStringLiteral(">:\n\n "));
    ASSERT_GT(colon, 0);
    EXPECT_GT(alert.message.size(), colon + 5); // the description follows
    // A leftover %@ would mean that a placeholder of the message's format had not been filled in.
    EXPECT_FALSE(alert.message.contains(QStringLiteral("%@")));
}

TEST_F(TWLibraryManagedObjectContextTest, SaveFailureCreateCrashReportRaisesAgain)
{
    const auto context = unsavableContext();
    answerAlerts(TWSaveFailureAlertChoice::CreateCrashReport);
    try {
        context->saveAndRaiseOnError();
        // Reached only if the save returns normally. An exception of an unrelated type passes the
        // handler below, and googletest reports it as a failure.
        FAIL() << "expected the save failure to be raised again";
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.name(), TWManagedObjectContextSaveDidFailException);
        EXPECT_FALSE(exception.userInfo().value(QStringLiteral("simplifiedDescription")).toString().isEmpty());
    }
}

TEST_F(TWLibraryManagedObjectContextTest, SaveFailureQuitEndsTheProcessWithStatusOne)
{
    // The child runs this test again up to here and answers the alert with Quit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process, so quitting doesn't end the test run. If the alert
    // failed to quit, the closing exit would give status 0 where 1 is expected.
    EXPECT_EXIT(
        {
            const auto context = unsavableContext();
            answerAlerts(TWSaveFailureAlertChoice::Quit);
            context->saveAndRaiseOnError();
            std::exit(0); // not reached when the alert quits
        },
        ::testing::ExitedWithCode(1), "");
}

TEST_F(TWLibraryManagedObjectContextTest, UnsavedChangesHoldOffSuddenTermination)
{
    // Blocks that earlier saves left for the main queue to lift go first.
    QTest::qWait(50);
    // The count belongs to the whole process, so the test compares against this reading and not
    // against zero.
    const int before = power::ProcessTermination::suddenTerminationDisabledCount();
    library.insert(QStringLiteral("Sort"));
    EXPECT_EQ(power::ProcessTermination::suddenTerminationDisabledCount(), before + 1);
    library.save();
    // The block ends once the main queue has run what was queued behind the save.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return power::ProcessTermination::suddenTerminationDisabledCount() == before; }, 5000));
}
