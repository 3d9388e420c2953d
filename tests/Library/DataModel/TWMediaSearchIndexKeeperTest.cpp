/*
 * Tests for the keeper that builds a search index from a library in the background and keeps it in
 * step with later edits. The fixture saves two books, counts the keeper's update notifications,
 * and offers helpers that build, query and edit. A build finishes only after the event loop has
 * run, so tests wait on the counter, whereas an edit to a built index shows up as soon as the
 * context processes its pending changes. Between the start of a build and its notification,
 * queries return no value, which is different from an empty result.
 */
#include "TWMediaSearchIndexKeeper.h"

#include "BusyThreadPool.h"
#include "FetchRequest.h"
#include "LibraryDocumentMediumKeys.h"
#include "MediumTestSupport.h"
#include "NotificationCenter.h"
#include "Predicate.h"
#include "SQLiteStore.h"
#include "TWCustomFieldDescription.h"
#include "TWStoredRowReader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Each test starts with two saved books, a keeper without an index and an update count of zero.
// Tests that need a finished index call build() first.
class TWMediaSearchIndexKeeperTest : public ::testing::Test {
protected:
    // The field comes first, because its property name is the key under which "alpha" is stored.
    // The books are saved before the keeper exists, so a build finds them in the store, and the
    // observer is in place before any build can notify.
    void SetUp() override
    {
        field = std::make_shared<TWCustomFieldDescription>();
        field->setName(QStringLiteral("Shelf code"));
        fields = {field};
        dune = insert({{"title", "Dune"},
                       {"creatorsCompositeString", "Frank Herbert"},
                       {"customAttributesDictionary", QVariantMap{{field->propertyName(), "alpha"}}}});
        messiah = insert({{"title", "Dune Messiah"}, {"creatorsCompositeString", "Frank Herbert"}});
        library.save();
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            LibraryDocumentSearchIndexDidUpdateNotification, &helper,
            [this](const foundation::Notification &) { ++updates; });
        keeper = foundation::makeOwned<TWMediaSearchIndexKeeper>(*library.context, keys, &helper);
    }

    // The observer's lambda increments a member of this fixture, so it must be gone before the
    // fixture is destroyed.
    void TearDown() override { foundation::NotificationCenter::defaultCenter().removeObserver(token); }

    std::shared_ptr<TWManagedObject> insert(const QVariantMap &values)
    {
        QVariantMap withType = values;
        withType.insert(QStringLiteral("type"), QStringLiteral("Book"));
        return document.insertMedium(withType);
    }

    // The argument is a total since SetUp, not a number of further updates. Events are handled in
    // slices of up to 20 ms until the total is reached or ten seconds have passed, and the result
    // says which of the two ended the wait.
    bool waitForUpdates(int expected)
    {
        QElapsedTimer timer;
        timer.start();
        while (updates < expected && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return updates >= expected;
    }

    // Builds the index and waits for it.
    void build()
    {
        // Read before the build starts, so that its notification is counted even when other
        // updates came earlier in the test. A failed wait ends this helper, not the test that
        // called it.
        const int before = updates;
        keeper->createMediaSearchIndexIfNecessary();
        ASSERT_TRUE(waitForUpdates(before + 1));
    }

    // No value, as during a build, is recorded as a failure and then treated as an empty list. A
    // test that expects an empty list therefore still fails if the index could not answer.
    QStringList found(const char *text)
    {
        const auto results = keeper->resultsForMediaSearchQuery(TWMediaSearchQuery(QString::fromUtf8(text)));
        EXPECT_TRUE(results) << text;
        QStringList uuids;
        for (const TWMediaSearchIndexEntry &result : results.value_or(QList<TWMediaSearchIndexEntry>()))
            uuids.append(result.uuidString());
        return uuids;
    }

    // Processing the pending changes is what makes the keeper see the edit. The index is up to
    // date when this returns, with no need to run the event loop.
    void change(const std::shared_ptr<TWManagedObject> &medium, const char *key, const QVariant &value)
    {
        medium->setValueForKey(value, QLatin1String(key));
        library.context->processPendingChanges();
    }

    FakeMediumDocument document;
    TemporaryLibrary &library = document.temporaryLibrary;
    std::shared_ptr<TWCustomFieldDescription> field;
    QList<TWCustomFieldDescriptionPtr> fields;
    // The lambda reads the list on each call, so a field appended to it in the middle of a test is
    // seen by the next caller.
    LibraryDocumentMediumKeys keys{[this] { return fields; }};
    // Only its address matters: the keeper and the observer are both given it, so they agree on
    // the sender.
    int helper = 0; // the notifications' sender
    foundation::NotificationCenter::Token token = 0;
    int updates = 0;
    std::shared_ptr<TWManagedObject> dune;
    std::shared_ptr<TWManagedObject> messiah;
    // Declared last and so released first, before the books, the keys and the library it was made
    // from.
    std::shared_ptr<TWMediaSearchIndexKeeper> keeper;
};

TEST_F(TWMediaSearchIndexKeeperTest, QueriesDuringTheBuildAnswerNothingUntilTheUpdate)
{
    // Keep every worker busy so the build cannot start before the query.
    BusyThreadPool busy;

    keeper->createMediaSearchIndexIfNecessary();
    // An index counts as present from the moment its build is requested, even though it cannot
    // answer yet.
    EXPECT_TRUE(keeper->hasIndex());
    EXPECT_FALSE(keeper->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("dune"))));
    EXPECT_EQ(updates, 0);

    busy.release();
    ASSERT_TRUE(waitForUpdates(1));
    EXPECT_EQ(found("herbert").size(), 2);
    EXPECT_EQ(found("messiah"), QStringList{messiah->uuidString()});
}

// An update must take out the terms of the old value as well as add the new ones, or an item would
// still be found by a title it no longer has.
TEST_F(TWMediaSearchIndexKeeperTest, ChangesReplaceTheItemsOldTerms)
{
    build();
    const int before = updates;
    change(messiah, "title", QStringLiteral("Children of Dune"));
    EXPECT_EQ(updates, before + 1);
    EXPECT_TRUE(found("messiah").isEmpty());
    EXPECT_EQ(found("children"), QStringList{messiah->uuidString()});
    const TWMediaSearchIndex index = keeper->indexSnapshot();
    // With its last entry gone, the term itself leaves the index.
    EXPECT_FALSE(index.containsTerm(QStringLiteral("messiah")));
    // One entry comes from "Dune" and one from the new title "Children of Dune"; a leftover from
    // "Dune Messiah" would make it three.
    EXPECT_EQ(index.entriesForTerm(QStringLiteral("dune")).size(), 2);

    // The custom field's old value goes with the change too.
    EXPECT_EQ(found("alpha"), QStringList{dune->uuidString()});
    change(dune, "customAttributesDictionary", QVariantMap{{field->propertyName(), "beta"}});
    EXPECT_TRUE(found("alpha").isEmpty());
    EXPECT_EQ(found("beta"), QStringList{dune->uuidString()});
    // Clearing the whole dictionary has to remove the field's term too, although the field's own
    // key is never set to null.
    change(dune, "customAttributesDictionary", QVariant());
    EXPECT_TRUE(found("beta").isEmpty());
}

// The title does not change here, so the index must react to the type alone. The search with the
// old type shows that the entry was moved and not merely added a second time.
TEST_F(TWMediaSearchIndexKeeperTest, ATypeChangeMovesTheItemToItsNewType)
{
    build();
    EXPECT_EQ(found("messiah type:books"), QStringList{messiah->uuidString()});
    change(messiah, "type", QStringLiteral("Movie"));
    EXPECT_TRUE(found("messiah type:books").isEmpty());
    EXPECT_EQ(found("messiah type:movies"), QStringList{messiah->uuidString()});
}

TEST_F(TWMediaSearchIndexKeeperTest, DeletingRemovesEveryEntryOfTheItem)
{
    build();
    const QString uuid = dune->uuidString();
    // Makes the zero after the deletion mean something: the item did have entries.
    ASSERT_GT(keeper->indexSnapshot().entryCountOfItem(uuid), 0);
    library.context->deleteObject(dune);
    library.context->processPendingChanges();
    EXPECT_EQ(keeper->indexSnapshot().entryCountOfItem(uuid), 0);
    EXPECT_EQ(found("herbert"), QStringList{messiah->uuidString()});
}

TEST_F(TWMediaSearchIndexKeeperTest, TheBuildReadsTheStoreOffTheMainContextAndKeepsItsUnsavedChanges)
{
    const QString chapterhouse = insert({{"title", "Chapterhouse"}})->uuidString();
    library.save();
    // The library opened again: no item is in memory yet.
    const auto context = library.open();
    // Replaces the keeper from SetUp, which worked on the first context, with one on the reopened
    // library.
    keeper = foundation::makeOwned<TWMediaSearchIndexKeeper>(*context, keys, &helper);
    // Fetching brings the object into the reopened context, which is needed to edit or delete it
    // there. Chapterhouse is deliberately not fetched, so the build has to find it in the store.
    const auto titled = [&](const char *title) {
        coredata::FetchRequest request(QStringLiteral("ConceptualMedium"));
        request.setPredicate(foundation::Predicate::comparisonPredicate(
            foundation::Expression::expressionForKeyPath(QStringLiteral("title")),
            foundation::Expression::expressionForConstantValue(QString::fromUtf8(title)),
            foundation::Predicate::Operator::EqualTo));
        const auto media = context->executeFetchRequest(request, nullptr);
        return media.isEmpty() ? nullptr : media.first();
    };
    // Unsaved: a new item, a changed one and a deleted one; the store still holds them as they were.
    const auto children = context->insertNewObjectForEntityForName(QStringLiteral("PhysicalMedium"));
    children->setValueForKey(QStringLiteral("Children of Dune"), QStringLiteral("title"));
    const auto emperor = titled("Dune Messiah");
    ASSERT_TRUE(emperor);
    emperor->setValueForKey(QStringLiteral("God Emperor"), QStringLiteral("title"));
    context->deleteObject(titled("Dune"));
    context->processPendingChanges();
    // Taken after the edits, so that the count already includes the objects they brought in and
    // any rise comes from the build.
    const qsizetype registered = context->registeredObjects().size();

    build();
    // The stored rows were read through a context of the build's own: none was brought into this one.
    EXPECT_EQ(context->registeredObjects().size(), registered);
    const auto uuidOf = [](const std::shared_ptr<coredata::ManagedObject> &medium) {
        return medium->valueForKey(QStringLiteral("uuidString")).toString();
    };
    EXPECT_EQ(found("chapterhouse"), QStringList{chapterhouse});
    EXPECT_EQ(found("children"), QStringList{uuidOf(children)});
    EXPECT_EQ(found("emperor"), QStringList{uuidOf(emperor)});
    // The store still says "Dune Messiah", but the unsaved title replaces the stored one instead
    // of joining it.
    EXPECT_TRUE(found("messiah").isEmpty());
    EXPECT_TRUE(found("alpha").isEmpty());
    // Two stored titles contain the word, but one book is deleted and the other renamed in memory,
    // which leaves the new, unsaved item.
    EXPECT_EQ(found("dune"), QStringList{uuidOf(children)});
}

TEST_F(TWMediaSearchIndexKeeperTest, StoredRowsAreSearchedAsTheirItems)
{
    // The build reads rows, updates read objects: both must give the index the same dictionary.
    const TWMediaSearchQuery::MediumKeyTiers tiers =
        TWMediaSearchQuery::mediumKeySetsToSearchForAnonymousTermsWithLibraryDocument(keys);
    QStringList indexedKeys = TWMediaSearchQuery::keysOfIndexedAttributeDictionaries(tiers);
    ASSERT_TRUE(indexedKeys.contains(field->propertyName()));
    QHash<QString, QVariantMap> rowDictionaries;
    foundation::Error error;
    const TWStoredRowReader rows(*library.context->persistentStoreCoordinator(),
                                 TWStoredRowReader::Stores::FilesAndMemory);
    // The << appends to indexedKeys itself, so the comparison further down covers
    // customAttributesDictionary as well.
    ASSERT_TRUE(rows.visitRows(
        QStringLiteral("ConceptualMedium"), indexedKeys << QStringLiteral("customAttributesDictionary"),
        [&](const QString &, const coredata::RowReference &row, const coredata::RowValues &values) {
            const QVariantMap dictionary = TWMediaSearchIndexKeeper::searchableAttributeDictionaryOfRow(row, values);
            rowDictionaries.insert(dictionary.value(QStringLiteral("uuidString")).toString(), dictionary);
            return true;
        },
        &error));
    // Rows without a UUID would share one key in the hash, so a count of two also shows that both
    // rows carried their own.
    ASSERT_EQ(rowDictionaries.size(), 2);
    for (const auto &medium : {dune, messiah}) {
        const QVariantMap fromObject = TWMediaSearchIndexKeeper::searchableAttributeDictionary(*medium);
        const QVariantMap fromRow = rowDictionaries.value(medium->uuidString());
        for (const QString &key : std::as_const(indexedKeys))
            EXPECT_EQ(fromRow.value(key), fromObject.value(key)) << key.toStdString();
    }
    // Two missing values would also compare equal above. This makes sure the field's value really
    // was lifted out of the nested dictionary and put under the field's own key.
    EXPECT_EQ(rowDictionaries.value(dune->uuidString()).value(field->propertyName()), QStringLiteral("alpha"));
}

TEST_F(TWMediaSearchIndexKeeperTest, OnlySearchedKeysUpdateTheIndex)
{
    build();
    const int before = updates;
    change(dune, "pages", 412);
    // The page count is in no search tier, so editing it must not cost an update.
    EXPECT_EQ(updates, before);
    const auto added = insert({{"title", "Heretics of Dune"}});
    library.context->processPendingChanges();
    EXPECT_EQ(updates, before + 1);
    EXPECT_EQ(found("heretics"), QStringList{added->uuidString()});
    library.save();
    change(added, "subtitle", QStringLiteral("Sandworms"));
    // The save in between adds no update: the total is exactly one for the insertion and one for
    // the subtitle.
    EXPECT_EQ(updates, before + 2);
    EXPECT_EQ(found("sandworms"), QStringList{added->uuidString()});
}

TEST_F(TWMediaSearchIndexKeeperTest, SlowUpdatesAndFaultsDiscardTheIndex)
{
    build();
    // The limit is in seconds. No elapsed time is below a negative limit, so the very next update
    // counts as too slow.
    keeper->setUpdateTimeLimit(-1);
    testing::internal::CaptureStderr();
    change(dune, "title", QStringLiteral("Arrakis"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(keeper->hasIndex());
    EXPECT_NE(log.find("index update time (-1.0s) exceeded, discarding search index"), std::string::npos) << log;

    keeper->setUpdateTimeLimit(2);
    build();
    // The new title was still unsaved when the index was discarded, and the rebuild picks it up
    // all the same.
    EXPECT_EQ(found("arrakis"), QStringList{dune->uuidString()});
    // Refreshing without merging drops unsaved values, so the title is saved first.
    library.save();
    // A change reported for an object that is now a fault cannot be read: the index goes, the next query rebuilds.
    library.context->refreshObject(dune, false);
    library.context->processPendingChanges();
    ASSERT_TRUE(dune->isFault());
    EXPECT_FALSE(keeper->hasIndex());
    keeper->createMediaSearchIndexIfNecessary();
    EXPECT_TRUE(keeper->hasIndex());

    // No wait since the request, so the first call drops an index whose build was only just
    // started. The second finds none and must do nothing.
    keeper->discardMediaSearchIndex();
    keeper->discardMediaSearchIndex();
    EXPECT_FALSE(keeper->hasIndex());
}

TEST_F(TWMediaSearchIndexKeeperTest, FieldsDefinedLaterAreSearched)
{
    build();
    auto later = std::make_shared<TWCustomFieldDescription>();
    later->setName(QStringLiteral("Room"));
    fields.append(later);
    change(messiah, "customAttributesDictionary", QVariantMap{{later->propertyName(), "gamma"}});
    // The first query after the change starts a new build; it answers when the build is done.
    const int before = updates;
    std::optional<QList<TWMediaSearchIndexEntry>> results =
        keeper->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("gamma")));
    // Either no value or an empty list is accepted as the first answer. In both cases the new
    // build must notify before the query is repeated.
    if (!results || results->isEmpty()) {
        ASSERT_TRUE(waitForUpdates(before + 1));
        results = keeper->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("gamma")));
    }
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1);
    EXPECT_EQ(results->first().uuidString(), messiah->uuidString());
}

TEST_F(TWMediaSearchIndexKeeperTest, AQueryNeverWaitsForABuildEvenWhenTheFieldsChanged)
{
    auto later = std::make_shared<TWCustomFieldDescription>();
    later->setName(QStringLiteral("Room"));
    change(messiah, "customAttributesDictionary", QVariantMap{{later->propertyName(), "gamma"}});

    BusyThreadPool busy;
    keeper->createMediaSearchIndexIfNecessary();
    // Appended after the build was requested, so the keys in use by that build and the current
    // ones differ when the query arrives.
    fields.append(later);

    // Lets the build go on later, so a query that waits for it comes back only after the release.
    std::atomic<bool> released = false;
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Set before the release, so a query that was held up until the workers came free is
        // certain to see true. It is atomic because two threads use it.
        released = true;
        busy.release();
    });
    const auto whileBuilding = keeper->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("gamma")));
    // Must be read before the join, after which the flag is true in any case.
    const bool answeredWhileBuilding = !released;
    // Joined ahead of the checks, since a std::thread destroyed while still joinable terminates
    // the program.
    releaser.join();
    EXPECT_TRUE(answeredWhileBuilding);
    EXPECT_FALSE(whileBuilding);

    // After the build's notification the next query rebuilds for the new field; it answers once that is done.
    ASSERT_TRUE(waitForUpdates(1));
    std::optional<QList<TWMediaSearchIndexEntry>> results =
        keeper->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("gamma")));
    if (!results || results->isEmpty()) {
        // Totals again: the first update belongs to the build that was held back, the second to
        // the rebuild with the new field.
        ASSERT_TRUE(waitForUpdates(2));
        results = keeper->resultsForMediaSearchQuery(TWMediaSearchQuery(QStringLiteral("gamma")));
    }
    ASSERT_TRUE(results);
    ASSERT_EQ(results->size(), 1);
    EXPECT_EQ(results->first().uuidString(), messiah->uuidString());
}

} // namespace
