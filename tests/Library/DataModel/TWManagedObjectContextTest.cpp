/*
 * Drives a managed object context through autosave, lookup by UUID, automatic deletion and a few
 * fetch helpers, and checks what it saves, logs and answers. The fixture records the context's log
 * lines and the time of each save notification, so a test changes objects, moves the clock and
 * then reads both records. Most timing tests run on the timer's manual clock, which moves only
 * when told to, so save times can be compared in seconds. Lookup tests tell an answer from memory
 * from one of the store by comparing uuidLookupFetchCount before and after the call.
 */
#include "ConventionsTestModel.h"

#include "Exception.h"
#include "NotificationCenter.h"
#include "Predicate.h"
#include "RunLoop.h"
#include "TWDataModelLog.h"
#include "Timer.h"
#include "Uuid.h"

#include <QtCore/QCoreApplication>
#include <QtTest/QTest>

#include <thread>

namespace {

using namespace std::chrono_literals;

// Log lines the context wrote, by window; every log is on.
QList<std::pair<QString, QString>> &loggedLines()
{
    // Static because the log handler is global and outlives a single fixture. The list therefore
    // carries over from one test to the next until SetUp clears it.
    static QList<std::pair<QString, QString>> lines;
    return lines;
}

// The observer is tied to the context that exists when SetUp runs. A test that puts the result of
// open() into `context` gets no entries in saveTimes for the new one, so tests that count saves
// must keep the first context.
class TWManagedObjectContextTest : public ConventionsFixture {
protected:
    void SetUp() override
    {
        // The base class has to run first: the observer below is registered for `context`, which
        // must exist by then.
        ConventionsFixture::SetUp();
        loggedLines().clear();
        // The first function is asked whether a window's log is wanted and accepts each name, so
        // periodic events and automatic deletions arrive in the same list. linesOf separates them
        // again.
        TW::setLogIntoWindowHandler({[](const QString &) { return true; },
                                     [](const QString &window, const QString &text) {
                                         loggedLines().append({window, text});
                                     }});
        // Naming the context as the sender keeps saves of other contexts out of saveTimes. The
        // callback holds `this`, which is why the token is kept for TearDown.
        savedToken = foundation::NotificationCenter::defaultCenter().addObserver(
            coredata::ManagedObjectContextDidSaveNotification,
            static_cast<coredata::ManagedObjectContext *>(context.get()),
            [this](const foundation::Notification &) { saveTimes.append(foundation::Timer::now()); });
    }
    void TearDown() override
    {
        // Removed while the fixture is still alive, since the callback would otherwise write into
        // a destroyed saveTimes. The log handler and the clock mode are global as well, and left
        // as they are they would leak into the next test.
        foundation::NotificationCenter::defaultCenter().removeObserver(savedToken);
        TW::setLogIntoWindowHandler({});
        foundation::Timer::setManualClock(false);
    }

    // Seconds from `start` to each save.
    QList<double> saveSecondsAfter(foundation::Timer::TimePoint start) const
    {
        // The clock's own duration becomes fractional seconds: a save 1700 ms after `start` gives
        // 1.7. Entries keep the order in which the saves happened.
        QList<double> seconds;
        for (const auto &time : saveTimes)
            seconds.append(std::chrono::duration<double>(time - start).count());
        return seconds;
    }

    QStringList linesOf(const QString &window) const
    {
        // Keeps the order in which the lines were written, so first() on the result is the
        // earliest line of that window.
        QStringList lines;
        for (const auto &[name, text] : loggedLines())
            if (name == window)
                lines.append(text);
        return lines;
    }

    void change(const std::shared_ptr<TWManagedObject> &object, int value)
    {
        // Ending the change cycle by hand makes the context notice the change now. Otherwise that
        // would wait for the end of an event loop pass, which a test on the manual clock never
        // reaches.
        object->setValueForKey(value, QStringLiteral("count"));
        context->processPendingChanges();
    }

    void startScaledAutosave()
    {
        // The manual clock comes first, so that times taken from here on are on it. The delays are
        // a tenth of the standard 2 and 10 seconds. Callers that need a clean start save
        // beforehand, because turning autosave on with changes present schedules a save at once.
        foundation::Timer::setManualClock(true);
        context->setAutomaticSaveMinDelay(0.2);
        context->setAutomaticSaveMaxDelay(1.0);
        context->setSavesAutomatically(true);
        // Forgets the save a test made while preparing its objects, so that sizes checked later
        // count from here.
        saveTimes.clear();
    }

    quint64 savedToken = 0;
    // One entry for each did-save notification. A save that raises or fails adds none.
    QList<foundation::Timer::TimePoint> saveTimes;
};

} // namespace

TEST_F(TWManagedObjectContextTest, StartsWithTheStandardDelaysAndNoAutosave)
{
    EXPECT_FALSE(context->savesAutomatically());
    EXPECT_EQ(context->automaticSaveMinDelay(), 2.0);
    EXPECT_EQ(context->automaticSaveMaxDelay(), 10.0);
    // The text between prefix and suffix holds the object's address, which differs from run to
    // run, so only the two ends are compared.
    EXPECT_TRUE(context->description().startsWith(QStringLiteral("<TWManagedObjectContext 0x")));
    EXPECT_TRUE(context->description().endsWith(QStringLiteral(": (no name)>")));
    context->setName(QStringLiteral("MainContext"));
    EXPECT_TRUE(context->description().endsWith(QStringLiteral(": MainContext>")));
    // With autosave off, even a finished change cycle leaves neither a timer nor a deadline
    // behind.
    insert("Probe");
    context->processPendingChanges();
    EXPECT_FALSE(context->hasScheduledSave());
    EXPECT_FALSE(context->saveDeadline());
}

// Two limits work together: each change restarts the 0.2 s quiet delay, and the first change of a
// period fixes a deadline 1.0 s ahead. Changes come 0.1 s apart, so the quiet delay never runs out
// and the deadline saves at 1.0. Later changes open a new period; the last one is at 1.5, and the
// quiet delay ends at 1.7, before the new deadline.
TEST_F(TWManagedObjectContextTest, BurstOfChangesSavesAtTheDeadlineAndShortlyAfterTheLastChange)
{
    // Inserted and saved while autosave is still off, so the period starts with step 0 of the loop
    // and not with the insertion.
    const auto probe = insert("Probe");
    save();
    startScaledAutosave();
    const auto start = foundation::Timer::now();
    for (int step = 0; step <= 15; ++step) { // a change every 0.1 s for 1.5 s
        change(probe, step);
        foundation::Timer::advanceManualClock(100ms);
    }
    // The loop leaves the clock at 1.6 s. Two more seconds pass the expected save at 1.7 and leave
    // time for a third save, which must not come.
    foundation::Timer::advanceManualClock(2s);

    const QList<double> seconds = saveSecondsAfter(start);
    ASSERT_EQ(seconds.size(), 2);
    EXPECT_NEAR(seconds[0], 1.0, 0.01);
    EXPECT_NEAR(seconds[1], 1.5 + 0.2, 0.01);
    EXPECT_FALSE(context->hasChanges());
    EXPECT_FALSE(context->saveDeadline());

    const QStringList periodic = linesOf(TW::periodicEventsLogWindow);
    ASSERT_FALSE(periodic.isEmpty());
    // The deadline is announced when the first change opens the period, before the timer line for
    // the quiet delay. The description contains the address, so the expected text is built at run
    // time.
    EXPECT_EQ(periodic.first(),
              QStringLiteral("-[%1 saveSoon] Deadline for next save in 1.0 seconds").arg(context->description()));
    EXPECT_TRUE(periodic.contains(
        QStringLiteral("-[%1 saveSoon] Save timer scheduled for 0.2 seconds").arg(context->description())));
}

TEST_F(TWManagedObjectContextTest, SingleChangeSavesAfterTheQuietDelay)
{
    const auto probe = insert("Probe");
    save();
    startScaledAutosave();
    const auto start = foundation::Timer::now();
    change(probe, 1);
    EXPECT_TRUE(context->hasScheduledSave());
    foundation::Timer::advanceManualClock(150ms);
    EXPECT_TRUE(saveTimes.isEmpty());
    foundation::Timer::advanceManualClock(100ms);
    ASSERT_EQ(saveTimes.size(), 1);
    EXPECT_NEAR(saveSecondsAfter(start).first(), 0.2, 0.01);
}

// The save timer does not fire while the run loop is in modal panel mode. Two seconds pass both
// the quiet delay and the deadline without a save, and the second change then saves from within
// its own change cycle, still inside the modal block.
TEST_F(TWManagedObjectContextTest, ModalSessionHoldsTheSaveAndALaterChangeSavesAtOnce)
{
    const auto probe = insert("Probe");
    save();
    startScaledAutosave();
    {
        // The mode lasts as long as this object, so the checks for the immediate save have to stay
        // inside the block.
        foundation::RunLoop::ModeScope modal(foundation::RunLoop::Mode::ModalPanel);
        change(probe, 1);
        foundation::Timer::advanceManualClock(2s);
        EXPECT_TRUE(saveTimes.isEmpty());
        // The deadline has passed: the next change saves without waiting for the timer.
        change(probe, 2);
        EXPECT_EQ(saveTimes.size(), 1);
        EXPECT_FALSE(context->hasChanges());
    }
    EXPECT_TRUE(
        linesOf(TW::periodicEventsLogWindow)
            .contains(
                QStringLiteral("-[%1 saveSoon] Deadline has passed, saving immediately").arg(context->description())));
}

// The change cycle ends while autosave is off and schedules nothing, so the scheduled save can
// only come from switching autosave on. The maximum delay stays at its standard 10 s, which leaves
// the 0.2 s quiet delay to decide.
TEST_F(TWManagedObjectContextTest, TurningAutosaveOnWithChangesSchedulesASave)
{
    foundation::Timer::setManualClock(true);
    insert("Probe");
    context->processPendingChanges();
    context->setAutomaticSaveMinDelay(0.2);
    context->setSavesAutomatically(true);
    EXPECT_TRUE(context->hasScheduledSave());
    foundation::Timer::advanceManualClock(300ms);
    EXPECT_EQ(saveTimes.size(), 1);
}

// The one autosave test here on the real clock. qWaitFor runs the event loop, which both ends the
// change cycle and fires the timer. The 10000 ms are an upper bound for slow machines; the wait
// stops as soon as a save is recorded.
TEST_F(TWManagedObjectContextTest, AutosaveTimerFiresFromTheEventLoop)
{
    context->setAutomaticSaveMinDelay(0.05);
    context->setAutomaticSaveMaxDelay(1.0);
    context->setSavesAutomatically(true);
    insert("Probe");
    // No explicit change cycle: the end of the event loop's pass runs it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !saveTimes.isEmpty(); }, 10000));
    EXPECT_FALSE(context->hasChanges());
}

// An explicit save that fails must not leave the autosave state half way: deadline and timer go,
// the unsaved changes stay, and the next change counts its own full period.
TEST_F(TWManagedObjectContextTest, FailedSaveRaisesClearsTheDeadlineAndKeepsTheChanges)
{
    startScaledAutosave();
    insert("Strict"); // its required "code" is missing
    context->processPendingChanges();
    ASSERT_TRUE(context->saveDeadline());
    // Shorter than the 0.2 s quiet delay, so the timer has not fired yet and the call below is the
    // first attempt to save.
    foundation::Timer::advanceManualClock(100ms);
    try {
        context->saveAndRaiseOnError();
        FAIL() << "the save should have failed";
    } catch (const foundation::Exception &exception) {
        EXPECT_EQ(exception.name(), TWManagedObjectContextSaveDidFailException);
        const QString text = exception.userInfo().value(QStringLiteral("simplifiedDescription")).toString();
        EXPECT_EQ(exception.reason(), text);
        EXPECT_TRUE(text.contains(QStringLiteral("from table “Strict”"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("with key “code”"))) << text.toStdString();
        // A single invalid object gives its own error directly. Two of them are wrapped in a
        // multiple-errors error, as ValidationErrorsBecomeReadableText shows.
        EXPECT_EQ(exception.userInfo().value(QStringLiteral("error")).value<foundation::Error>().code(),
                  coredata::ValidationMissingMandatoryPropertyError);
    }
    // A deadline kept after the failure would pass in time, and a passed deadline makes the next
    // change save at once, into the same error again.
    EXPECT_FALSE(context->saveDeadline());
    EXPECT_FALSE(context->hasScheduledSave());
    EXPECT_TRUE(context->hasChanges());

    // The next change starts a new period.
    const auto probe = insert("Probe");
    // The manual clock stands still between this line and the change cycle, so the deadline can be
    // compared exactly. The first period would have ended 1.0 s after the start; this one ends at
    // 1.1 s, which shows that the old deadline was not reused.
    const auto now = foundation::Timer::now();
    context->processPendingChanges();
    ASSERT_TRUE(context->saveDeadline());
    EXPECT_EQ(*context->saveDeadline(), now + 1s);
}

// Here an exception thrown from the object's own save hook leaves save(), instead of an error
// being returned through the pointer. The deadline must be cleared on this path too.
TEST_F(TWManagedObjectContextTest, SaveThatRaisesLeavesAutomaticSavingWorking)
{
    const auto probe = insert("Probe");
    save();
    startScaledAutosave();
    change(probe, 1);
    TestProbe::raisesInWillSave = true;
    foundation::Error error;
    EXPECT_THROW(context->save(&error), foundation::Exception);
    // The flag is static and so shared by all probes. Left on, it would make the later save in
    // this test raise as well.
    TestProbe::raisesInWillSave = false;
    EXPECT_FALSE(context->saveDeadline());
    EXPECT_TRUE(context->hasChanges());

    // The next change schedules a save again, and it goes through.
    change(probe, 2);
    EXPECT_TRUE(context->hasScheduledSave());
    foundation::Timer::advanceManualClock(300ms);
    // One entry: the raising attempt posted no did-save notification, and the timer's save 0.2 s
    // after the second change did.
    EXPECT_EQ(saveTimes.size(), 1);
    EXPECT_FALSE(context->hasChanges());
}

// Each nested error of a multiple-errors error becomes one line, so two objects without a code
// give two lines. An error that is not about validation is reduced to its description and its code
// in brackets, here "Broken (42)".
TEST_F(TWManagedObjectContextTest, ValidationErrorsBecomeReadableText)
{
    insert("Strict");
    insert("Strict");
    foundation::Error error;
    ASSERT_FALSE(context->save(&error));
    ASSERT_EQ(error.code(), coredata::ValidationMultipleErrorsError);
    const QStringList lines = TWManagedObjectContext::simplifiedDescriptionFromValidationError(error).split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    for (const QString &line : lines) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("Object ["))) << line.toStdString();
        EXPECT_TRUE(line.endsWith(QStringLiteral(" (1570)” with key “code”"))) << line.toStdString();
    }
    const foundation::Error plain(QStringLiteral("Domain"), 42,
                                  {{foundation::LocalizedDescriptionKey, QStringLiteral("Broken")}});
    EXPECT_EQ(TWManagedObjectContext::simplifiedDescriptionFromValidationError(plain), QStringLiteral("Broken (42)"));
}

// A deleted object must vanish from lookups at once, before the change cycle, after it and after
// the save, although the store still holds its row until the save.
TEST_F(TWManagedObjectContextTest, DeletedObjectUuidAnswersNothingAndAfterTheSaveWithoutAFetch)
{
    const auto probe = insert("Probe");
    const auto other = insert("Probe");
    save();
    const QString uuid = probe->uuidString();
    EXPECT_EQ(context->managedObjectWithUUIDString(uuid, entity("Probe")), probe);

    context->deleteObject(probe);
    EXPECT_FALSE(context->managedObjectWithUUIDString(uuid, entity("Probe")));
    context->processPendingChanges();
    EXPECT_FALSE(context->managedObjectWithUUIDString(uuid, entity("Probe")));
    // Build the saved-UUID set, then save.
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe")));
    save();

    // Both lookups below miss in the saved-UUID set: the save took the deleted UUID out, and the
    // fresh one was never in. A miss there is final, so the store is not asked.
    const quint64 fetches = context->uuidLookupFetchCount();
    EXPECT_FALSE(context->managedObjectWithUUIDString(uuid, entity("Probe")));
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe")));
    EXPECT_EQ(context->uuidLookupFetchCount(), fetches);
    EXPECT_EQ(context->managedObjectWithUUIDString(other->uuidString(), entity("Probe")), other);
}

// A UUID alone is not enough for a match: the object's entity must be the requested one or descend
// from it. A SubProbe answers for Probe, an Owner does not. The overloads taking an entity, a
// class object and a C++ type follow the same rule.
TEST_F(TWManagedObjectContextTest, LookupAnswersOnlyForTheEntityOrItsSubentities)
{
    const auto sub = insert("SubProbe");
    const auto owner = insert("Owner");
    save();
    EXPECT_EQ(context->managedObjectWithUUIDString(sub->uuidString(), entity("Probe")), sub);
    EXPECT_EQ(context->managedObjectWithUUIDString(sub->uuidString(), entity("SubProbe")), sub);
    EXPECT_FALSE(context->managedObjectWithUUIDString(owner->uuidString(), entity("Probe")));
    EXPECT_EQ(context->managedObjectWithUUIDString(owner->uuidString(),
                                                   *TWManagedObjectClass::classForEntity(entity("Owner"))),
              owner);
    EXPECT_EQ(context->managedObjectWithUUIDString<TestProbe>(sub->uuidString()), sub);

    // The same through the store, in a context that has not met the objects.
    context = open();
    // Only presence is checked here, because the new context makes its own objects and pointers
    // from the old one would not compare equal.
    EXPECT_TRUE(context->managedObjectWithUUIDString(sub->uuidString(), entity("Probe")));
    EXPECT_FALSE(context->managedObjectWithUUIDString(owner->uuidString(), entity("Probe")));
    EXPECT_FALSE(context->managedObjectWithUUIDString(QString(), entity("Probe")));
}

TEST_F(TWManagedObjectContextTest, ManyUuidsAreFoundInTheirOrderWithOneFetchForThoseNotHeld)
{
    const auto probe = insert("Probe");
    const auto sub = insert("SubProbe");
    const auto owner = insert("Owner");
    const auto deleted = insert("Probe");
    save();
    // Mixes the cases: a sub-entity, an unknown UUID, an object of another entity, a plain match,
    // a deleted object and an empty string. For Probe only the first and the fourth remain, in the
    // order of this list and not of insertion.
    const QStringList uuids{sub->uuidString(),   foundation::uuidString(), owner->uuidString(),
                            probe->uuidString(), deleted->uuidString(),    QString()};
    context->deleteObject(deleted);
    context->processPendingChanges();

    // Held objects come from the index; only the unknown UUID is asked of the store.
    quint64 fetches = context->uuidLookupFetchCount();
    EXPECT_EQ(context->managedObjectsWithUUIDStrings(uuids, TestProbe::classObject()),
              (QList<std::shared_ptr<TWManagedObject>>{sub, probe}));
    EXPECT_EQ(context->uuidLookupFetchCount(), fetches + 1);
    // Carries the deletion into the store; without it the new context below would still find the
    // deleted probe there.
    save();

    // A context that has not met the objects fetches them together.
    context = open();
    // The counter belongs to a context, so it is read again after the change of context.
    fetches = context->uuidLookupFetchCount();
    const auto found = context->managedObjectsWithUUIDStrings<TestProbe>(uuids);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0]->uuidString(), sub->uuidString());
    EXPECT_EQ(found[1]->uuidString(), probe->uuidString());
    EXPECT_EQ(context->uuidLookupFetchCount(), fetches + 1);
}

// One save both removes and adds the same UUID. The saved-UUID set must end up containing it, or
// later lookups would take a stored object for unknown.
TEST_F(TWManagedObjectContextTest, ReinsertedUuidIsFoundAndStaysKnownAfterTheSave)
{
    const auto probe = insert("Probe", {{"title", QStringLiteral("Dune")}});
    save();
    const QString uuid = probe->uuidString();
    const TWAttributeDictionary dictionary = probe->attributeDictionary();
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe"))); // builds the set

    // Delete and undo in one save: the new object carries the old UUID.
    context->deleteObject(probe);
    context->processPendingChanges();
    // Comes after the deletion on purpose: while a live object has the UUID, the same call updates
    // that object instead of making a new one.
    const auto again = TestProbe::classObject().insertManagedObjectWithAttributeDictionary(dictionary, *context);
    ASSERT_TRUE(again);
    EXPECT_NE(again, probe);
    EXPECT_EQ(context->managedObjectWithUUIDString(uuid, entity("Probe")), again);
    save();
    EXPECT_EQ(context->managedObjectWithUUIDString(uuid, entity("Probe")), again);

    // With no live object the saved-UUID set still knows the UUID, so the store is asked.
    std::weak_ptr<TWManagedObject> weakAgain = again;
    const_cast<std::shared_ptr<TWManagedObject> &>(again).reset();
    ASSERT_TRUE(weakAgain.expired());
    const quint64 fetches = context->uuidLookupFetchCount();
    const auto fetched = context->managedObjectWithUUIDString(uuid, entity("Probe"));
    ASSERT_TRUE(fetched);
    EXPECT_EQ(fetched->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("Dune")));
    EXPECT_EQ(context->uuidLookupFetchCount(), fetches + 1);
}

// Each UUID is given up by one object and taken by the other in the same save. Removing old UUIDs
// after adding new ones would drop both from the saved-UUID set, though the store has them.
TEST_F(TWManagedObjectContextTest, TwoObjectsSwapUuidsInOneSave)
{
    auto first = insert("Probe", {{"title", QStringLiteral("first")}});
    auto second = insert("Probe", {{"title", QStringLiteral("second")}});
    save();
    const QString a = first->uuidString(), b = second->uuidString();
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe"))); // builds the set
    // Parks the first object on a third UUID so that the two never share one. After the three
    // steps "second" has `a` and "first" has `b`.
    first->setUuidString(QStringLiteral("00000000-0000-0000-0000-000000000000"));
    second->setUuidString(a);
    first->setUuidString(b);
    save();
    first.reset();
    second.reset();
    // Only the saved-UUID set and the store can answer now.
    const auto foundA = context->managedObjectWithUUIDString(a, entity("Probe"));
    const auto foundB = context->managedObjectWithUUIDString(b, entity("Probe"));
    ASSERT_TRUE(foundA && foundB);
    EXPECT_EQ(foundA->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("second")));
    EXPECT_EQ(foundB->valueForKey(QStringLiteral("title")), QVariant(QStringLiteral("first")));
}

// The probe itself is valid, but the Strict object makes the whole save fail. Its UUID must not
// enter the saved-UUID set.
TEST_F(TWManagedObjectContextTest, FailedSaveLeavesTheSavedUuidSetAsTheStoresAre)
{
    save();
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe"))); // builds the set
    QString uuid;
    {
        const auto probe = insert("Probe");
        uuid = probe->uuidString();
        insert("Strict");
        foundation::Error error;
        ASSERT_FALSE(context->save(&error));
    }
    context->reset(); // the unsaved object is gone; the stores never had it
    const quint64 fetches = context->uuidLookupFetchCount();
    EXPECT_FALSE(context->managedObjectWithUUIDString(uuid, entity("Probe")));
    // Had the failed save added the UUID, the lookup would have gone to the store and raised the
    // count.
    EXPECT_EQ(context->uuidLookupFetchCount(), fetches);
}

// The first unknown UUID costs the fetches that build the set, the second costs none. That makes a
// later rise of the count a sign that the index was dropped and built again.
TEST_F(TWManagedObjectContextTest, StoreChangesDropTheIndex)
{
    const auto probe = insert("Probe");
    save();
    const QString uuid = probe->uuidString();
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe")));
    const quint64 built = context->uuidLookupFetchCount();
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe")));
    EXPECT_EQ(context->uuidLookupFetchCount(), built);

    // Adding a store rebuilds the set on the next miss.
    foundation::Error error;
    ASSERT_TRUE(context->persistentStoreCoordinator()->addPersistentStore(
        coredata::SQLiteStoreType, folder.filePath(QStringLiteral("second.sqlite")), {}, &error));
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe")));
    EXPECT_GT(context->uuidLookupFetchCount(), built);

    // Setting the coordinator again drops the map too; saved objects are still found through the store.
    // (also when called through the object store's context class)
    coredata::ManagedObjectContext &plain = *context;
    plain.setPersistentStoreCoordinator(context->persistentStoreCoordinator());
    const quint64 before = context->uuidLookupFetchCount();
    // The probe is still alive and the very same object comes back, yet the count rises: with the
    // map gone, the context has to go through the store to reach it.
    EXPECT_EQ(context->managedObjectWithUUIDString(uuid, entity("Probe")), probe);
    EXPECT_GT(context->uuidLookupFetchCount(), before);
}

TEST_F(TWManagedObjectContextTest, StoreAddedOnAnotherThreadDropsTheIndexOnTheContextsQueue)
{
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe"))); // builds the set
    const quint64 built = context->uuidLookupFetchCount();

    std::thread adder([this] {
        EXPECT_TRUE(context->persistentStoreCoordinator()->addPersistentStore(
            coredata::SQLiteStoreType, folder.filePath(QStringLiteral("second.sqlite")), {}, nullptr));
    });
    // Joining first guarantees that the store has been added, so the old answer below is due to
    // the pending drop and not to a thread that is still running.
    adder.join();
    // The index is the main thread's: it still answers from the old set until the main queue drops it.
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe")));
    EXPECT_EQ(context->uuidLookupFetchCount(), built);
    // Runs what was queued for the main thread, the drop of the index included. Without this pass
    // the next lookup would again leave the count unchanged.
    QCoreApplication::processEvents();
    EXPECT_FALSE(context->managedObjectWithUUIDString(foundation::uuidString(), entity("Probe")));
    EXPECT_GT(context->uuidLookupFetchCount(), built);
}

// An object whose required relationship becomes nil is deleted during the change cycle, and the
// consequences are followed within that same cycle. Part needs an assembly, Assembly needs an
// owner, while a probe may do without one.
TEST_F(TWManagedObjectContextTest, UnmetRequiredRelationshipsDeleteInOneChangeCycle)
{
    const auto owner = insert("Owner");
    const auto assembly = insert("Assembly", {{"owner", foundation::objectValue(owner)}});
    const auto part = insert("Part", {{"assembly", foundation::objectValue(assembly)}});
    const auto loosePart = insert("Part", {{"assembly", foundation::objectValue(assembly)}});
    const auto probe = insert("Probe", {{"owner", foundation::objectValue(owner)}});
    save();

    loosePart->setValueForKey(QVariant(), QStringLiteral("assembly"));
    context->processPendingChanges();
    EXPECT_TRUE(loosePart->isDeleted());
    EXPECT_FALSE(part->isDeleted());

    // The owner's deletion leaves the assembly without its required owner, and the part in turn without its assembly.
    context->deleteObject(owner);
    context->processPendingChanges();
    EXPECT_TRUE(assembly->isDeleted());
    EXPECT_TRUE(part->isDeleted());
    EXPECT_FALSE(probe->isDeleted()); // its owner is optional
    save();
    EXPECT_TRUE(fetch("Part").isEmpty());
    EXPECT_TRUE(fetch("Assembly").isEmpty());

    const QStringList deletions = linesOf(TW::automaticDeletionsLogWindow);
    // The loose part, then the assembly and its part. The owner was deleted by the test itself and
    // is not logged. The first line belongs to the loose part, whose cycle ran earlier.
    ASSERT_EQ(deletions.size(), 3);
    EXPECT_TRUE(
        deletions.first().startsWith(context->description() + QStringLiteral(" Deleting object <TWTestPart: 0x")))
        << deletions.first().toStdString();
    EXPECT_TRUE(
        deletions.first().endsWith(QStringLiteral("> due to required relationship assembly taking value (null)")))
        << deletions.first().toStdString();
}

// The first pass takes the unowned probe, the SubProbe and the owner without an assembly. Only
// then has `chained` lost its owner, so a second pass is needed. The kept owner stays because an
// assembly refers to it, and it keeps its probe in turn.
TEST_F(TWManagedObjectContextTest, DanglingSweepRepeatsUntilAPassDeletesNothing)
{
    // Probes are owned by their bins and their owner; owners by their assemblies.
    const auto bin = insert("Bin");
    const auto inBin = insert("Probe");
    inBin->addObjectToRelationship(bin, QStringLiteral("bins"));
    const auto keptOwner = insert("Owner");
    const auto assembly = insert("Assembly", {{"owner", foundation::objectValue(keptOwner)}});
    const auto owned = insert("Probe", {{"owner", foundation::objectValue(keptOwner)}});
    const auto dangling = insert("Probe");
    const auto sub = insert("SubProbe");
    // Owned only by an owner that falls in the first pass, so it falls in the second.
    const auto chainOwner = insert("Owner");
    const auto chained = insert("Probe", {{"owner", foundation::objectValue(chainOwner)}});
    save();

    context->deleteDanglingManagedObjects();
    for (const auto &gone : {dangling, sub, chainOwner, chained})
        EXPECT_TRUE(gone->isDeleted()) << gone->entityName().toStdString();
    for (const auto &kept : {inBin, owned, keptOwner, bin, assembly})
        EXPECT_FALSE(kept->isDeleted()) << kept->entityName().toStdString();
    save();
    EXPECT_EQ(fetch("Probe").size(), 2);
    const QStringList lines = linesOf(TW::automaticDeletionsLogWindow);
    EXPECT_TRUE(lines.contains(
        QStringLiteral("%1 Deleting 1 dangling objects of entity SubProbe").arg(context->description())));
    EXPECT_TRUE(
        lines.contains(QStringLiteral("%1 Deleting 1 dangling objects of entity Owner").arg(context->description())));

    // Nothing dangles any more: a further sweep changes nothing.
    context->deleteDanglingManagedObjects();
    // The save above left the context clean, so a single further deletion would show here.
    EXPECT_FALSE(context->hasChanges());
}

// The key values serve twice: to search for an existing object and, if there is none, to fill in
// the new one. The second call finds the first object although it has not been saved.
TEST_F(TWManagedObjectContextTest, SingletonIsFetchedOrInserted)
{
    bool isNew = false;
    const QVariantMap keys{{"name", QStringLiteral("Ann")}};
    const auto first = context->singletonManagedObjectWithEntityName(QStringLiteral("Owner"), keys, &isNew);
    ASSERT_TRUE(first);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(first->valueForKey(QStringLiteral("name")), QVariant(QStringLiteral("Ann")));
    const auto second = context->singletonManagedObjectWithEntityName(QStringLiteral("Owner"), keys, &isNew);
    EXPECT_EQ(second, first);
    // The flag still held true from the first call, so this shows that it is written on a hit too.
    EXPECT_FALSE(isNew);
    save();
    context = open();
    EXPECT_EQ(std::dynamic_pointer_cast<TWManagedObject>(
                  context->singletonManagedObjectWithEntityName(QStringLiteral("Owner"), keys, &isNew))
                  ->uuidString(),
              std::dynamic_pointer_cast<TWManagedObject>(first)->uuidString());
    // The last argument forbids insertion: with no match the result is empty and the flag is
    // false.
    EXPECT_FALSE(context->singletonManagedObjectWithEntityName(QStringLiteral("Owner"),
                                                               {{"name", QStringLiteral("Bob")}}, &isNew, false));
    EXPECT_FALSE(isNew);
    // Sub-entities are not singletons of their parent entity.
    insert("SubProbe", {{"title", QStringLiteral("x")}});
    EXPECT_FALSE(context->singletonManagedObjectWithEntityName(QStringLiteral("Probe"),
                                                               {{"title", QStringLiteral("x")}}, nullptr, false));
}

// Turns a fetch request into a test for objects in memory. Entity and predicate must both match,
// and the values are read at evaluation time, so the same predicate rejects the probe once its
// title is "Emma".
TEST_F(TWManagedObjectContextTest, PredicateWithFetchRequestTestsEntityAndPredicate)
{
    const auto probe = insert("Probe", {{"title", QStringLiteral("Dune")}});
    const auto sub = insert("SubProbe", {{"title", QStringLiteral("Dune")}});
    const auto owner = insert("Owner");
    coredata::FetchRequest request(QStringLiteral("Probe"));
    request.setPredicate(
        foundation::Predicate::predicateWithFormat(QStringLiteral("title == %@"), {QStringLiteral("Dune")}));
    const auto predicate = TWManagedObjectContext::predicateWithFetchRequest(&request);
    ASSERT_TRUE(predicate);
    EXPECT_TRUE(predicate->evaluateWithObject(foundation::objectValue(probe)));
    EXPECT_TRUE(predicate->evaluateWithObject(foundation::objectValue(sub)));
    EXPECT_FALSE(predicate->evaluateWithObject(foundation::objectValue(owner)));
    probe->setValueForKey(QStringLiteral("Emma"), QStringLiteral("title"));
    EXPECT_FALSE(predicate->evaluateWithObject(foundation::objectValue(probe)));
    // The predicate is made anew after this change. The SubProbe still has the right title and now
    // fails on its entity alone.
    request.setIncludesSubentities(false);
    EXPECT_FALSE(
        TWManagedObjectContext::predicateWithFetchRequest(&request)->evaluateWithObject(foundation::objectValue(sub)));
    EXPECT_FALSE(TWManagedObjectContext::predicateWithFetchRequest(nullptr));
}
