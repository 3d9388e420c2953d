/*
 * Tests media search on a real library document opened on fresh stores: when the index is built,
 * how it follows changes and what queries answer meanwhile. A query returns no value while the
 * index is being built and a list, possibly empty, once it can answer. The helper announces new
 * index contents with a notification, which the fixture counts in updates and waits for by running
 * the event loop. Each test calls open() itself, because a test that uses the manual clock has to
 * set it before the document starts its timer.
 */
#include "LibraryDocumentSearchHelper.h"

#include "BusyThreadPool.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocument.h"
#include "LibraryDocumentMediumKeys.h"
#include "NotificationCenter.h"
#include "TWCustomFieldDescription.h"
#include "TWDocumentController.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedConceptualMedium.h"
#include "TWManagedLibrary.h"
#include "TWMediaSearchIndexKeeper.h"
#include "Timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThreadPool>
#include <gtest/gtest.h>

namespace {

using MediumPtr = std::shared_ptr<TWManagedConceptualMedium>;
using MediaList = QList<MediumPtr>;

// The tests write the custom field descriptions directly into the library's metadata under this
// key.
const QString customFieldsMetadataKey = QStringLiteral("TWCustomAttributesDictionaryKey");

// A library document opened on fresh stores, counting the search helper's index notifications.
struct LibraryDocumentSearchHelperTest : ::testing::Test {
    TWDocumentController controller;
    // Null until open() succeeds, and reset by a test that closes the document itself, so that
    // TearDown does not close it again.
    LibraryDocument *document = nullptr;
    LibraryDocumentSearchHelper *helper = nullptr;
    foundation::NotificationCenter::Token token = 0;
    int updates = 0;

    void SetUp() override
    {
        // Each store consists of several possible files. All are removed before opening, so items
        // left by an earlier run cannot turn up in the results.
        for (const QUrl &store : {LibraryDocument::libraryDatabaseURL(), LibraryDocument::iTunesLibraryDatabaseURL()})
            for (const QUrl &url : LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(store))
                QFile::remove(url.toLocalFile());
    }
    void TearDown() override
    {
        // The observer captures this and goes first, so nothing posted while closing is counted.
        foundation::NotificationCenter::defaultCenter().removeObserver(token);
        if (document)
            document->close();
        // Qt carries out deleteLater only from an event loop, and none runs here. Sending these
        // events by hand destroys the objects while the controller still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        foundation::Timer::setManualClock(false);
    }
    void open()
    {
        foundation::Error error;
        document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        ASSERT_NE(document, nullptr) << error.debugDescription().toStdString();
        helper = document->searchHelper();
        ASSERT_NE(helper, nullptr);
        ASSERT_NE(helper->mediaSearchIndexKeeper(), nullptr);
        // Used as the sender filter, so only this helper's notifications count.
        const LibraryDocumentSearchHelper *sender = helper;
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocumentSearchIndexDidUpdateNotification, sender,
            [this](const foundation::Notification &) { ++updates; });
    }
    TWLibraryManagedObjectContext &context() { return *document->libraryManagedObjectContext(); }

    MediumPtr insertOwned(const QVariantMap &values)
    {
        auto medium = std::dynamic_pointer_cast<TWManagedConceptualMedium>(
            context().insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium")));
        medium->setValueForKey(QStringLiteral("Book"), QStringLiteral("type"));
        // setValueForKey takes the value first and the key second, the reverse of the map's order.
        for (auto value = values.cbegin(); value != values.cend(); ++value)
            medium->setValueForKey(value.value(), value.key());
        // Putting the item on the library's root shelf is what makes it owned.
        medium->setValueForKey(
            foundation::objectValue(std::static_pointer_cast<coredata::ManagedObject>(document->library())),
            QStringLiteral("rootShelf"));
        // Processed at once, so the insertion is already known to whatever watches the context
        // when the test goes on.
        context().processPendingChanges();
        return medium;
    }

    // The number expected is a total since open(), not an increment, so callers wanting one more
    // pass updates + 1. Events are handled during the wait, because a plain sleep would hold up
    // work queued for this thread. It gives up after 20 seconds.
    bool waitForUpdates(int expected)
    {
        QElapsedTimer timer;
        timer.start();
        while (updates < expected && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return updates >= expected;
    }
    // The results once the index answers, asking again after each update as the search field does.
    MediaList found(const QString &searchString)
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // Read before the query, so an update that arrives while it runs is still noticed by
            // the wait below.
            const int before = updates;
            // Having a value is what counts here: an empty list is a full answer and ends the loop
            // too.
            if (const auto results = helper->resultsForMediaSearchString(searchString))
                return *results;
            if (!waitForUpdates(before + 1))
                break;
        }
        // The empty list returned below could pass for a search without matches, so the failure is
        // recorded here.
        ADD_FAILURE() << "the index never answered " << searchString.toStdString();
        return {};
    }
    void setCustomFieldsMetadata(const QVariant &stored)
    {
        context().setObjectForMetadataKey(stored, customFieldsMetadataKey);
    }
};

TEST_F(LibraryDocumentSearchHelperTest, IndexIsBuiltThreeSecondsAfterOpeningAndKeptCurrent)
{
    // Has to precede open(), which starts the three-second timer.
    foundation::Timer::setManualClock(true);
    open();
    const MediumPtr dune = insertOwned({{"title", "Dune"}, {"creatorsCompositeString", "Frank Herbert"}});
    const MediumPtr emma = insertOwned({{"title", "Emma"}, {"creatorsCompositeString", "Jane Austen"}});

    foundation::Timer::advanceManualClock(std::chrono::milliseconds(2900));
    EXPECT_FALSE(helper->mediaSearchIndexKeeper()->hasIndex()) << "not before three seconds";
    // 2900 + 100 ms reach the three seconds. The index exists as soon as the timer fires, but its
    // contents arrive only with the first update.
    foundation::Timer::advanceManualClock(std::chrono::milliseconds(100));
    EXPECT_TRUE(helper->mediaSearchIndexKeeper()->hasIndex());
    ASSERT_TRUE(waitForUpdates(1));

    // Case does not matter, and creators are searched as well as titles.
    EXPECT_EQ(found(QStringLiteral("emma")), MediaList{emma});
    EXPECT_EQ(found(QStringLiteral("Herbert")), MediaList{dune});
    EXPECT_EQ(found(QStringLiteral("persuasion")), MediaList{});

    // Items changed, added and deleted after the build reach the index without a rebuild.
    emma->setValueForKey(QStringLiteral("Persuasion"), QStringLiteral("title"));
    const MediumPtr sense =
        insertOwned({{"title", "Sense and Sensibility"}, {"creatorsCompositeString", "Jane Austen"}});
    // Together with the renaming and the insertion above, this covers the three kinds of change in
    // one go.
    context().deleteObject(dune);
    context().processPendingChanges();
    EXPECT_EQ(found(QStringLiteral("emma")), MediaList{});
    EXPECT_EQ(found(QStringLiteral("persuasion")), MediaList{emma});
    EXPECT_EQ(found(QStringLiteral("herbert")), MediaList{});
    const MediaList austen = found(QStringLiteral("austen"));
    EXPECT_EQ(austen.size(), 2);
    EXPECT_TRUE(austen.contains(emma) && austen.contains(sense));
}

TEST_F(LibraryDocumentSearchHelperTest, AnIndexBuiltBeforeTheTimerIsKeptByIt)
{
    foundation::Timer::setManualClock(true);
    open();
    const MediumPtr dune = insertOwned({{"title", "Dune"}});
    // Asks for the index without waiting for the timer, which is still pending.
    helper->createMediaSearchIndexIfNecessary();
    ASSERT_TRUE(waitForUpdates(1));
    foundation::Timer::advanceManualClock(std::chrono::seconds(3));
    QCoreApplication::processEvents();
    // A second build would have posted again and raised the count to 2.
    EXPECT_EQ(updates, 1) << "the timed build finds the index there";
    EXPECT_EQ(found(QStringLiteral("dune")), MediaList{dune});
}

TEST_F(LibraryDocumentSearchHelperTest, QueryWhileTheIndexIsBuiltAnswersNothingThenResults)
{
    open();
    const MediumPtr dune = insertOwned({{"title", "Dune"}, {"creatorsCompositeString", "Frank Herbert"}});
    insertOwned({{"title", "Emma"}, {"creatorsCompositeString", "Jane Austen"}});
    {
        // Keeps the thread pool occupied until the end of this block, so the build cannot finish
        // between the query and the checks.
        BusyThreadPool busy;
        EXPECT_FALSE(helper->resultsForMediaSearchString(QStringLiteral("dune")))
            << "the first query starts the build and must not wait for it";
        // The index is registered as soon as its build is requested, even though it cannot answer
        // yet.
        EXPECT_TRUE(helper->mediaSearchIndexKeeper()->hasIndex());
        EXPECT_EQ(updates, 0);
    }
    ASSERT_TRUE(waitForUpdates(1));
    // Asks the helper directly instead of using found(), so one query after the update has to be
    // enough.
    const auto results = helper->resultsForMediaSearchString(QStringLiteral("dune"));
    ASSERT_TRUE(results);
    EXPECT_EQ(*results, MediaList{dune});
}

TEST_F(LibraryDocumentSearchHelperTest, CustomFieldsAreReadFromTheLibraryMetadataOnEveryUse)
{
    open();
    // Fetched once and used throughout: the changes below must show through this same object
    // without reopening the document.
    const LibraryDocumentMediumKeys *keys = document->mediumKeys();
    ASSERT_NE(keys, nullptr);
    EXPECT_TRUE(keys->customFields().isEmpty()) << "a new library has none";

    const QString uuid = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    // An item stores a custom value under the prefix followed by the field's UUID, so the
    // description has to carry that UUID to match it.
    const QString fieldKey = TWCustomFieldDescription::TWCustomFieldKeyPrefix + uuid;
    const MediumPtr dune = insertOwned({{"title", "Dune"}, {fieldKey, "zanzibar"}});
    EXPECT_EQ(found(QStringLiteral("zanzibar")), MediaList{}) << "the value of an unknown field is not searched";

    // Entries that cannot key any item's values are not fields.
    setCustomFieldsMetadata(QVariantMap{
        {fieldKey, QVariantMap{{"UUIDString", uuid}, {"name", "Shelf code"}}},
        {"__user__not-a-dictionary", QStringLiteral("Loose text")},
        {"__user__no-uuid", QVariantMap{{"name", "Nameless"}}},
        {"__user__bad-uuid", QVariantMap{{"UUIDString", "12345"}, {"name", "Broken"}}},
    });
    // Of the four entries, one is not a dictionary, one has no UUID and one has a malformed UUID,
    // which leaves the first.
    ASSERT_EQ(keys->customFields().size(), 1);
    EXPECT_EQ(keys->customFields().first()->name(), QStringLiteral("Shelf code"));
    EXPECT_EQ(keys->customFieldKeys(), QStringList{fieldKey});
    EXPECT_TRUE(keys->interestingAttributeKeysSeparatedByMarkers().contains(fieldKey));
    EXPECT_EQ(keys->localizedNameForKeyPath(fieldKey), QStringLiteral("Shelf code"));
    EXPECT_EQ(found(QStringLiteral("zanzibar")), MediaList{dune}) << "a new field is searched from the next query";

    // A null value removes the descriptions. The field's name then falls back to the key itself.
    setCustomFieldsMetadata(QVariant());
    EXPECT_TRUE(keys->customFields().isEmpty());
    EXPECT_EQ(keys->localizedNameForKeyPath(fieldKey), fieldKey);
    // The item still holds the value; it just no longer belongs to a known field.
    EXPECT_EQ(found(QStringLiteral("zanzibar")), MediaList{});

    // Stored metadata may have the wrong type altogether and is then read as no fields.
    setCustomFieldsMetadata(QStringLiteral("not a dictionary"));
    EXPECT_TRUE(keys->customFields().isEmpty());
}

TEST_F(LibraryDocumentSearchHelperTest, ClosingDuringABuildPostsNothingAndLaterQueriesFindNothing)
{
    foundation::Timer::setManualClock(true);
    open();
    insertOwned({{"title", "Dune"}});
    {
        // Holds the build back, so the document is closed while it is still under way.
        BusyThreadPool busy;
        EXPECT_FALSE(helper->resultsForMediaSearchString(QStringLiteral("dune")));
        document->close();
        EXPECT_EQ(helper->mediaSearchIndexKeeper(), nullptr);
        // The helper is still queried after closing. It must answer an empty list and not "no
        // value", which would leave a caller waiting for an update that never comes.
        const auto afterClose = helper->resultsForMediaSearchString(QStringLiteral("dune"));
        ASSERT_TRUE(afterClose) << "nothing is being built any more, so there is nothing to wait for";
        EXPECT_TRUE(afterClose->isEmpty());
    }
    // The abandoned build finishes; the timer would have come due meanwhile.
    QThreadPool::globalInstance()->waitForDone();
    // Five seconds pass the timer's three, so a timer that survived closing would fire here.
    foundation::Timer::advanceManualClock(std::chrono::seconds(5));
    QCoreApplication::processEvents();
    // Delivers whatever the finished build may have queued for this thread.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(updates, 0);
    // Already closed above, so TearDown must leave it alone.
    document = nullptr;
}

} // namespace
