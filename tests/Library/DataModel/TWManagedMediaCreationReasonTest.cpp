/*
 * Tests that a creation reason exists once for each pair of type and origin, however often it is
 * asked for. A request goes through a remembered last reason, then a fetch in the given context,
 * and inserts a new object only if both fail. The tests move between these paths by asking for
 * another reason in between, deleting, saving and reopening, or using a second context or thread.
 * They also check what is fixed at creation and what follows from the type.
 */
#include "DataModelTestSupport.h"

#include "TWManagedMediaCreationReason.h"

#include <QtCore/QThread>

namespace {

using Reason = TWManagedMediaCreationReason;

// Each test gets its own temporary library, so the counts of stored reasons start at zero.
class CreationReasonTest : public ::testing::Test {
protected:
    // Passes the library's current context at the time of the call, so the helper keeps working
    // after a reopen has replaced it.
    std::shared_ptr<Reason> reason(const QString &type, const QString &origin = {}, const QVariantMap &attributes = {},
                                   const QString &name = {})
    {
        return Reason::fetchOrInsertReasonWithType(type, origin, attributes, name, *library.context);
    }
    qint64 storedReasons() { return library.fetch(QStringLiteral("MediaCreationReason")).size(); }

    TemporaryLibrary library;
};

// Type and origin together form the key: two scanners of the same type get two reasons, while
// asking again for the same scanner returns the very same object.
TEST_F(CreationReasonTest, OneReasonPerTypeAndOrigin)
{
    const auto usb = reason(TWCreationReasonTypeUSBScanner, QStringLiteral("scanner-1"));
    ASSERT_TRUE(usb);
    EXPECT_EQ(reason(TWCreationReasonTypeUSBScanner, QStringLiteral("scanner-1")), usb);
    const auto otherScanner = reason(TWCreationReasonTypeUSBScanner, QStringLiteral("scanner-2"));
    EXPECT_NE(otherScanner, usb);
    // Back to the first after another one was cached: found by fetch this time.
    EXPECT_EQ(reason(TWCreationReasonTypeUSBScanner, QStringLiteral("scanner-1")), usb);

    // No origin and the empty origin are the same.
    const auto none = Reason::fetchOrInsertReasonWithType(TWCreationReasonTypeNewEmpty, QString(), *library.context);
    EXPECT_EQ(none->originIdentifier(), "");
    // The missing origin is stored as an empty string, not as null. Otherwise a search for ""
    // would miss a reason created without an origin, and a duplicate would appear.
    EXPECT_FALSE(none->primitiveValueForKey(QStringLiteral("originIdentifier")).isNull());
    EXPECT_EQ(reason(TWCreationReasonTypeNewEmpty, QStringLiteral("")), none);
    // Three remain from all the calls so far: scanner-1, scanner-2 and the one without an origin.
    EXPECT_EQ(storedReasons(), 3);

    // The same holds across a save and a new session.
    library.save();
    library.reopen();
    const auto again = reason(TWCreationReasonTypeUSBScanner, QStringLiteral("scanner-1"));
    EXPECT_EQ(again->uuidString(), usb->uuidString());
    EXPECT_EQ(storedReasons(), 3);
}

// Name and attributes are not part of the key. They are written when the reason is inserted, and a
// later request with other values gets the existing reason unchanged.
TEST_F(CreationReasonTest, NamesAndAttributesAreThoseOfTheFirstCreation)
{
    const auto named = reason(TWCreationReasonTypeBluetoothScanner, QStringLiteral("aa:bb"),
                              {{QStringLiteral("battery"), QStringLiteral("low")}}, QStringLiteral("Pocket Scanner"));
    EXPECT_EQ(named->localizedName(), "Pocket Scanner");
    EXPECT_EQ(named->originAttributes().value(QStringLiteral("battery")).toString(), "low");

    // With neither a name nor an origin given, the name falls back to a marker text that contains
    // the type.
    const auto unnamed = reason(TWCreationReasonTypeImportFromFile);
    EXPECT_EQ(unnamed->localizedName(), "UNLOCALIZED REASON TWCreationReasonTypeImportFromFile");
    EXPECT_TRUE(unnamed->primitiveValueForKey(QStringLiteral("originAttributes")).isNull()) << "no empty dictionary";

    // Later attributes and names for an existing pair are ignored.
    const auto later = reason(TWCreationReasonTypeBluetoothScanner, QStringLiteral("aa:bb"),
                              {{QStringLiteral("battery"), QStringLiteral("full")}}, QStringLiteral("Renamed"));
    EXPECT_EQ(later, named);
    EXPECT_EQ(later->localizedName(), "Pocket Scanner");
    EXPECT_EQ(later->originAttributes().value(QStringLiteral("battery")).toString(), "low");

    library.save();
    library.reopen();
    const auto reread = reason(TWCreationReasonTypeBluetoothScanner, QStringLiteral("aa:bb"));
    EXPECT_EQ(reread->localizedName(), "Pocket Scanner");
}

// The three flags depend on the type alone. Each row asks for a reason without an origin, so every
// type gets exactly one object.
TEST_F(CreationReasonTest, HistorySpeechAndPromptFollowTheType)
{
    struct Case {
        QString type;
        bool showInHistory;
        bool speaks;
        bool prompts;
    };
    // The rows are grouped by behaviour: four types stay out of the history, the upgrade type is
    // shown but neither speaks nor prompts, the next three do everything, and the rest prompt
    // silently.
    const Case cases[] = {
        {TWCreationReasonTypeITunes, false, false, false},
        {TWCreationReasonTypeFriendLibrary, false, false, false},
        {TWCreationReasonTypeSampleItem, false, false, false},
        {TWCreationReasonTypeUserRequestedDuplicate, false, false, false},
        {TWCreationReasonTypeUpgradedFromEarlierVersion, true, false, false},
        {TWCreationReasonTypeBluetoothScanner, true, true, true},
        {TWCreationReasonTypeQTCaptureDevice, true, true, true},
        {TWCreationReasonTypeUSBScanner, true, true, true},
        {TWCreationReasonTypeAddFromRecommendations, true, false, true},
        {TWCreationReasonTypeAddFromWishlist, true, false, true},
        {TWCreationReasonTypeAppleScript, true, false, true},
        {TWCreationReasonTypeDebugPanel, true, false, true},
        {TWCreationReasonTypeBramblyScanner, true, false, true},
        {TWCreationReasonTypeDraggedIn, true, false, true},
        {TWCreationReasonTypeImportFromFile, true, false, true},
        {TWCreationReasonTypeManualAcquire, true, false, true},
        {TWCreationReasonTypeNewEmpty, true, false, true},
    };
    for (const Case &each : cases) {
        const auto created = reason(each.type);
        ASSERT_TRUE(created) << each.type.toStdString();
        EXPECT_EQ(created->reasonType(), each.type);
        EXPECT_EQ(created->showInHistory(), each.showInHistory) << each.type.toStdString();
        EXPECT_EQ(created->shouldSpeakOnCreation(), each.speaks) << each.type.toStdString();
        EXPECT_EQ(created->shouldPromptToSetMediaTypeForCreatedMediaWithUnmappedProductGroup(), each.prompts)
            << each.type.toStdString();
    }
    // The stored flag is what a new session reads.
    library.save();
    library.reopen();
    EXPECT_FALSE(reason(TWCreationReasonTypeSampleItem)->showInHistory());
    // The count equals the number of rows because the types are all different and the request just
    // above found its stored reason instead of adding one.
    EXPECT_EQ(storedReasons(), qint64(std::size(cases)));
}

// The deleted reason was also the last one used, so it is the one a cache would return. It must be
// passed over even though the deletion has not been saved yet.
TEST_F(CreationReasonTest, ADeletedReasonIsNotFoundAgain)
{
    const auto first = reason(TWCreationReasonTypeDraggedIn);
    const QString uuid = first->uuidString();
    library.context->deleteObject(first);
    const auto second = reason(TWCreationReasonTypeDraggedIn);
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_NE(second->uuidString(), uuid);
    EXPECT_FALSE(second->isDeleted());
}

// A managed object belongs to one context and must not be handed to another. The remembered reason
// is therefore skipped when the context differs.
TEST_F(CreationReasonTest, CachedReasonIsOnlyReusedInItsOwnContext)
{
    const auto mine = reason(TWCreationReasonTypeAppleScript);
    // Without this save the second context could not find the reason in the files and would insert
    // its own, with a different UUID.
    library.save();
    // Another context on the same files, as a worker would have: it finds the stored reason, not this one.
    const auto otherContext = library.open();
    const auto theirs = Reason::fetchOrInsertReasonWithType(TWCreationReasonTypeAppleScript, QString(), *otherContext);
    ASSERT_TRUE(theirs);
    EXPECT_NE(theirs.get(), mine.get());
    EXPECT_EQ(theirs->managedObjectContext(), otherContext.get());
    EXPECT_EQ(theirs->uuidString(), mine->uuidString());
}

// The date can be read, but the stored attribute stays null, before and after saving.
TEST_F(CreationReasonTest, ModificationDateIsNeverStored)
{
    const auto created = reason(TWCreationReasonTypeManualAcquire);
    EXPECT_TRUE(created->lastModificationDate().isValid());
    EXPECT_TRUE(created->primitiveValueForKey(QStringLiteral("lastModificationDate")).isNull());
    library.save();
    library.reopen();
    const auto reread = library.fetch(QStringLiteral("MediaCreationReason"));
    ASSERT_EQ(reread.size(), 1);
    EXPECT_TRUE(reread.first()->primitiveValueForKey(QStringLiteral("lastModificationDate")).isNull());
    // Fetching the reason again must not mark the context as changed, or opening a library would
    // already ask for a save.
    EXPECT_FALSE(library.context->hasChanges());
}

} // namespace

namespace {

// The last reason is remembered per thread, so a worker neither receives the main thread's object
// nor replaces it.
TEST_F(CreationReasonTest, EachThreadRemembersItsOwnLastReason)
{
    library.save();
    const auto mainReason = reason(TWCreationReasonTypeUSBScanner);
    // The worker shares the store coordinator but has its own queue, so its block runs on another
    // thread, which the comparison of the threads below confirms.
    auto worker = foundation::makeOwned<TWManagedObjectContext>(TWManagedObjectContext::ConcurrencyType::PrivateQueue);
    worker->setPersistentStoreCoordinator(library.context->persistentStoreCoordinator());

    std::shared_ptr<Reason> first, second;
    QThread *workerThread = nullptr;
    // The call returns only when the block has finished, so capturing local variables by reference
    // is valid and the results can be checked right after it.
    worker->performAndWait([&] {
        workerThread = QThread::currentThread();
        first = Reason::fetchOrInsertReasonWithType(TWCreationReasonTypeUSBScanner, QString(), *worker);
        second = Reason::fetchOrInsertReasonWithType(TWCreationReasonTypeUSBScanner, QString(), *worker);
    });
    ASSERT_TRUE(first);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->managedObjectContext(), worker.get());
    EXPECT_NE(first.get(), mainReason.get());
    EXPECT_NE(workerThread, QThread::currentThread());

    // The main thread's memory is untouched by the worker's.
    EXPECT_EQ(reason(TWCreationReasonTypeUSBScanner), mainReason);
    // The worker's objects are released on its own queue, before the context itself goes away at
    // the end of the test.
    worker->performAndWait([&] { first.reset(), second.reset(); });
}

} // namespace
