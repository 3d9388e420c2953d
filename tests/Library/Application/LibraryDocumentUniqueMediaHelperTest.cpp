/*
 * Tests a helper that files library items under two text keys, one built from type, title and
 * first creator, the other from store number and country, and that keeps one rating holder per
 * store item. The first two tests check the key functions alone, without a document. The rest
 * share a fixture that opens a real document on emptied stores, changes objects in its context,
 * lets the pending changes be processed and then queries the helper. Some save and reopen as well,
 * because the indexes are also built from stored data at opening. That build finishes through the
 * event loop, so queries about opened data have to wait for the helper to report itself ready.
 */
#include "LibraryDocumentUniqueMediaHelper.h"

#include "FetchRequest.h"
#include "LibraryDataFileLocation.h"
#include "LibraryDocument.h"
#include "ManagedObjectContext.h"
#include "NotificationCenter.h"
#include "PersistentStoreCoordinator.h"
#include "TWDocumentController.h"
#include "TWEntityClassTable.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedITunesRootShelf.h"
#include "TWManagedLibrary.h"
#include "TWManagedObject.h"
#include "TWRecommendationsSourceViewController.h"
#include "TWRootSource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <gtest/gtest.h>

using Helper = LibraryDocumentUniqueMediaHelper;

namespace {

// An invalid QVariant stands for a missing value. It is not the same as an empty string, which is
// a valid QVariant, and the key cases below depend on that difference.
const QVariant nil;

// The three parts are QVariants rather than strings so that a case can leave one out altogether.
// The creators value holds one name per line.
struct UniqueKeyCase {
    const char *name;
    QVariant title, creators, type;
    QString key;
};

// The key is type, title and first creator joined by carriage returns, with no case folding. A
// missing title or creator gets a placeholder while an empty one stays empty, but the type gets
// its placeholder in both situations. For example, creators "Frank Herbert\nX" are cut at the
// newline, giving "Book\rDune\rFrank Herbert".
TEST(LibraryDocumentUniqueMediaKeys, UniqueKeyUsesTypeTitleAndFirstCreatorWithPlaceholders)
{
    const QString cr = QStringLiteral("\r");
    const UniqueKeyCase cases[] = {
        {"all parts", QStringLiteral("Dune"), QStringLiteral("Frank Herbert\nX"), QStringLiteral("Book"),
         QStringLiteral("Book\rDune\rFrank Herbert")},
        {"no second creator", QStringLiteral("Dune"), QStringLiteral("Frank Herbert"), QStringLiteral("Book"),
         QStringLiteral("Book\rDune\rFrank Herbert")},
        {"missing creators", QStringLiteral("Dune"), nil, QStringLiteral("Book"),
         QStringLiteral("Book\rDune\r(*_=no creators=_*)")},
        {"empty creators stay empty", QStringLiteral("Dune"), QString(""), QStringLiteral("Book"),
         QStringLiteral("Book\rDune\r")},
        {"missing title", nil, QStringLiteral("A"), QStringLiteral("Book"),
         QStringLiteral("Book\r(*_=untitled=_*)\rA")},
        {"empty title stays empty", QString(""), QStringLiteral("A"), QStringLiteral("Book"),
         QStringLiteral("Book\r\rA")},
        {"missing type", QStringLiteral("T"), QStringLiteral("A"), nil,
         QStringLiteral("(*_=primordial medium=_*)\rT\rA")},
        {"empty type", QStringLiteral("T"), QStringLiteral("A"), QString(""),
         QStringLiteral("(*_=primordial medium=_*)\rT\rA")},
        {"case is kept", QStringLiteral("dune"), QStringLiteral("frank herbert"), QStringLiteral("Book"),
         QStringLiteral("Book\rdune\rfrank herbert")},
    };
    for (const UniqueKeyCase &c : cases) {
        EXPECT_EQ(Helper::uniqueMediaKeyFromTitle(c.title, c.creators, c.type), c.key) << c.name;
        // The dictionary form must give the same key as the direct call. Missing parts are left
        // out of the map instead of being stored as invalid values, so this also covers looking up
        // a key that is not there; empty strings are valid and do go in.
        QVariantMap container;
        if (c.title.isValid())
            container.insert(QStringLiteral("title"), c.title);
        if (c.creators.isValid())
            container.insert(QStringLiteral("creatorsCompositeString"), c.creators);
        if (c.type.isValid())
            container.insert(QStringLiteral("type"), c.type);
        EXPECT_EQ(Helper::uniqueMediaKeyFromKeyValueContainer(container), c.key) << c.name << " (dictionary)";
    }
    // These are the attributes whose change can alter a unique key, so the set has to match what
    // the key is built from. A set comparison ignores order.
    EXPECT_EQ(Helper::abstractMediumKeysAffectingUniqueMediaKey(),
              (QSet<QString>{"title", "creatorsCompositeString", "type"}));
}

// Unlike the unique key, the store key has no placeholder for a single part: if either the number
// or the country is empty or missing, the whole key becomes one shared invalid key.
TEST(LibraryDocumentUniqueMediaKeys, StoreKeyNeedsBothNumberAndCountry)
{
    const struct {
        QVariant asin, countryCode;
        QString key;
    } cases[] = {
        {QStringLiteral("0441013597"), QStringLiteral("us"), QStringLiteral("0441013597\rus")},
        {QStringLiteral("0441013597"), QString(""), Helper::invalidAmazonMediaKey},
        {QStringLiteral("0441013597"), nil, Helper::invalidAmazonMediaKey},
        {QString(""), QStringLiteral("us"), Helper::invalidAmazonMediaKey},
        {nil, nil, Helper::invalidAmazonMediaKey},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Helper::amazonMediaKeyFromAsin(c.asin, c.countryCode), c.key);
        // Here missing parts are in the map as invalid values, so the lookup finds an entry that
        // holds nothing. The result must still be the invalid key.
        EXPECT_EQ(
            Helper::amazonMediaKeyFromKeyValueContainer(QVariantMap{{"asin", c.asin}, {"countryCode", c.countryCode}}),
            c.key);
    }
    EXPECT_EQ(Helper::invalidAmazonMediaKey, QStringLiteral("(*_=invalid amazon key=_*)"));
}

// A library document opened on fresh stores, with items put into its context.
struct UniqueMediaIndex : ::testing::Test {
    // Opens the documents. As a fixture member it is destroyed only after TearDown has run, so it
    // is still there when the document is closed.
    TWDocumentController controller;
    LibraryDocument *document = nullptr;

    void SetUp() override
    {
        // The stores lie at fixed URLs, so what an earlier test saved would otherwise show up in
        // this one. SQLite can keep side files next to the database, hence the inner loop over
        // each possible file. The result of remove is ignored because a file that does not exist
        // is the normal case on a first run.
        for (const QUrl &store : {LibraryDocument::libraryDatabaseURL(), LibraryDocument::iTunesLibraryDatabaseURL()})
            for (const QUrl &url : LibraryDataFileLocation::possibleConstituentURLsOfSQLiteDatabaseAtURL(store))
                QFile::remove(url.toLocalFile());
        reopen();
    }
    void TearDown() override { closeDocument(); }
    // May be called with no document open, which is the case on the first reopen, and may be
    // called repeatedly since the pointer is cleared.
    void closeDocument()
    {
        if (document)
            document->close();
        document = nullptr;
        // Delivers pending deleteLater requests at once, for all receivers. Without it, objects
        // scheduled for deletion during the close could still be alive when the next document
        // opens on the same files.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Opens without waiting for the indexes, which a worker builds.
    void reopenUnready()
    {
        // The old document has to let go of the stores before another one opens them.
        closeDocument();
        foundation::Error error;
        // The cast gives null both when opening fails and when the controller returns some other
        // kind of document; the assertion below catches either.
        document = dynamic_cast<LibraryDocument *>(controller.openUntitledDocument(&error));
        ASSERT_NE(document, nullptr) << error.debugDescription().toStdString();
    }
    // Runs the event loop in slices of up to 20 ms until the helper is ready, and gives up after
    // 20 seconds so that a build that never finishes fails the test instead of hanging it.
    // Blocking here without processing events would not do, as the result arrives through the
    // loop.
    void waitUntilReady()
    {
        QElapsedTimer timer;
        timer.start();
        while (!helper().isReady() && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(helper().isReady());
    }
    void reopen()
    {
        reopenUnready();
        waitUntilReady();
    }
    void save()
    {
        foundation::Error error;
        ASSERT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
    }
    // Goes through the current document on each call, so the result follows a reopen. Do not keep
    // this reference, or the context's, across closeDocument.
    Helper &helper() { return *document->uniqueMediaHelper(); }
    TWLibraryManagedObjectContext &context() { return *document->libraryManagedObjectContext(); }

    // Inserts without saving or settling, so the helper's indexes need not know the item until the
    // caller has settled. With no root shelf given, the rootShelf value is left as the entity sets
    // it, which is what the rating holders in these tests use.
    Helper::MediumPtr insert(const QString &entity, const QVariantMap &values,
                             const std::shared_ptr<coredata::ManagedObject> &rootShelf = nullptr)
    {
        auto medium = std::dynamic_pointer_cast<TWManagedObject>(context().insertNewObjectForEntityForName(entity));
        for (auto it = values.begin(); it != values.end(); ++it)
            medium->setValueForKey(it.value(), it.key());
        if (rootShelf)
            medium->setValueForKey(foundation::objectValue(rootShelf), QStringLiteral("rootShelf"));
        return medium;
    }
    // Having the document's library as root shelf is what makes an item count as owned here, and
    // owned items with a valid store key get a rating holder even when unrated.
    Helper::MediumPtr insertOwned(const QVariantMap &values)
    {
        return insert(QStringLiteral("PhysicalMedium"), values, document->library());
    }
    // Two passes: the helper's own changes are handled in the pass after the one that made them.
    void settle()
    {
        context().processPendingChanges();
        context().processPendingChanges();
    }
    // Changes the stored library behind the document's back, as another version of the program might have left
    // it: the document is closed, the edit saved through a context of its own, and the document opened again.
    void editStoredLibrary(const std::function<void(coredata::ManagedObjectContext &)> &edit)
    {
        closeDocument();
        {
            // The inner block ends the life of this coordinator and context before reopen runs, so
            // that two sets of objects do not work on the same file at once. The helper belongs to
            // the closed document and therefore does not react to these edits; they are first met
            // when the document is opened again.
            auto coordinator = std::make_shared<coredata::PersistentStoreCoordinator>(
                TWLibraryManagedObjectContext::managedObjectModel());
            foundation::Error error;
            ASSERT_TRUE(coordinator->addPersistentStore(
                coredata::SQLiteStoreType, LibraryDocument::libraryDatabaseURL().toLocalFile(), {}, &error))
                << error.debugDescription().toStdString();
            auto stored = std::make_shared<coredata::ManagedObjectContext>();
            stored->setPersistentStoreCoordinator(coordinator);
            edit(*stored);
            ASSERT_TRUE(stored->save(&error)) << error.debugDescription().toStdString();
        }
        reopen();
    }
    // Reads from the context passed in, not from the fixture's, because it is used while the
    // document is closed.
    static QList<Helper::MediumPtr> storedMedia(coredata::ManagedObjectContext &stored, const QString &entity)
    {
        foundation::Error error;
        QList<Helper::MediumPtr> media;
        for (const auto &object : stored.executeFetchRequest(coredata::FetchRequest(entity), &error))
            media.append(std::dynamic_pointer_cast<TWManagedObject>(object));
        return media;
    }
    // Finds an object again in the current context after a reopen, when pointers from the earlier
    // context no longer serve. It fetches the whole entity and compares values one by one,
    // returning the first match or null.
    Helper::MediumPtr fetchOne(const QString &entity, const QString &key, const QVariant &value)
    {
        foundation::Error error;
        for (const auto &object : context().executeFetchRequest(coredata::FetchRequest(entity), &error))
            if (object->valueForKey(key) == value)
                return std::dynamic_pointer_cast<TWManagedObject>(object);
        return nullptr;
    }
    // Counts the holders in the context rather than asking the helper, so duplicates that share a
    // key are counted separately.
    qint64 ratingHolderCount()
    {
        foundation::Error error;
        return context().countForFetchRequest(coredata::FetchRequest(QStringLiteral("RatingHolderMedium")), &error);
    }
};

// Takes the creators as the part that varies; title and type are fixed, so items made from it
// share a unique key exactly when their first creator lines agree.
const QVariantMap dune(const char *creators)
{
    return {{"title", "Dune"}, {"creatorsCompositeString", QString::fromUtf8(creators)}, {"type", "Book"}};
}

// Covers filing, filtering by shelf, refiling and removal within one open document, along with the
// notifications sent on the way.
TEST_F(UniqueMediaIndex, CopiesWithTheSameFirstCreatorAreFoundTogether)
{
    int uniqueChanges = 0;
    const LibraryDocumentInterface *sender = document;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        Helper::uniqueMediaDidChangeNotification, sender,
        [&uniqueChanges](const foundation::Notification &) { ++uniqueChanges; });
    // The second creators X and Y differ, but only the first line enters the key, so both copies
    // are filed together.
    const auto first = insertOwned(dune("Frank Herbert\nX"));
    const auto second = insertOwned(dune("Frank Herbert\nY"));
    const auto untitledAuthor = insertOwned({{"title", "Notes"}, {"type", "Book"}});
    settle();
    // The callback refers to a local counter, so it is taken off before the test can end. The
    // check is for at least one notification because changes may be announced in one batch or
    // several.
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_GE(uniqueChanges, 1);

    const QString key = Helper::uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(first));
    const Helper::MediaSet found = helper().mediaMatchingUniqueMediaKey(key);
    EXPECT_EQ(found.size(), 2);
    EXPECT_TRUE(found.contains(first) && found.contains(second));
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(key, document->library().get()).size(), 2);
    EXPECT_TRUE(helper().mediaMatchingUniqueMediaKey(key, document->iTunesRootShelf().get()).isEmpty())
        << "members all elsewhere: nothing, not an empty match";
    EXPECT_TRUE(Helper::uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(untitledAuthor))
                    .endsWith(QStringLiteral("(*_=no creators=_*)")));

    // A changed title files the item anew; a deleted one leaves.
    foundation::Error error;
    // After the save both items are stored objects, so what follows is an update and a deletion
    // rather than changes to unsaved insertions.
    ASSERT_TRUE(context().save(&error));
    second->setValueForKey(QStringLiteral("Dune Messiah"), QStringLiteral("title"));
    settle();
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(key), Helper::MediaSet{first});
    context().deleteObject(first);
    settle();
    EXPECT_TRUE(helper().mediaMatchingUniqueMediaKey(key).isEmpty());
    // The recommendations source listens to the same changes. Three batches were settled above:
    // the insertions, the new title and the deletion, so at least three notifications are
    // expected.
    EXPECT_GE(document->rootSource()->libraryHeaderSource()->recommendationsSource()->changeNotificationsReceived(), 3);
}

// A rating travels from the edited copy to the holder and from there to the other copy with the
// same store key. Two copies share a single holder.
TEST_F(UniqueMediaIndex, RatingOneCopyRatesTheHolderAndTheOtherCopies)
{
    const QVariantMap item{{"title", "Dune"}, {"type", "Book"}, {"asin", "0441013597"}, {"countryCode", "us"}};
    const auto first = insertOwned(item);
    const auto second = insertOwned(item);
    settle();
    const QString key = Helper::amazonMediaKeyFromAsin(QStringLiteral("0441013597"), QStringLiteral("us"));
    const Helper::MediumPtr ratingHolder = helper().ratingHolderForAmazonMediaKey(key);
    ASSERT_TRUE(ratingHolder) << "an owned item with a valid store key always has a holder";
    EXPECT_EQ(ratingHolderCount(), 1);

    first->setValueForKey(4.0, QStringLiteral("rating"));
    settle();
    EXPECT_DOUBLE_EQ(ratingHolder->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(second->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);

    // Closer than the threshold: neither the holder nor the other copy moves.
    first->setValueForKey(4.03, QStringLiteral("rating"));
    // The step from 4.0 to 4.03 is too small to be passed on, so the holder and the second copy
    // stay at 4.0 while the first keeps its own value.
    settle();
    EXPECT_DOUBLE_EQ(ratingHolder->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);
    EXPECT_DOUBLE_EQ(second->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);

    const Helper::MediaSet copies = helper().mediaMatchingAmazonMediaKey(key, document->library().get());
    EXPECT_EQ(copies.size(), 2);
}

// Shows the two ways an item goes without a holder: it is unrated and belongs to a friend, or it
// has no valid store key even though it is owned.
TEST_F(UniqueMediaIndex, FriendsUnratedItemGetsNoHolderAndItemsWithoutANumberGetNone)
{
    const auto friendLibrary = insert(QStringLiteral("Friend"), {{"firstName", "Jo"}});
    // A friend's library is its own root shelf. The pointer is cast to the base type first, the
    // same type that insert wraps when it sets a root shelf.
    friendLibrary->setValueForKey(
        foundation::objectValue(std::static_pointer_cast<coredata::ManagedObject>(friendLibrary)),
        QStringLiteral("rootShelf"));
    insert(QStringLiteral("PhysicalMedium"),
           {{"title", "Emma"}, {"asin", "B000000001"}, {"countryCode", "gb"}, {"rating", 0.0}}, friendLibrary);
    // Items always have a country (the default marketplace), so only a missing number makes a key invalid.
    const auto noNumber = insertOwned({{"title", "Persuasion"}, {"countryCode", "gb"}});
    settle();
    // A rating of 0.0 counts as no rating, so the friend's item earns no holder.
    EXPECT_FALSE(helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000001"), QStringLiteral("gb"))));
    EXPECT_EQ(ratingHolderCount(), 0);
    // Items without a valid store key are still indexed, all under the invalid key. Only the item
    // without a number is there, since the friend's item has both parts.
    EXPECT_EQ(helper().mediaMatchingAmazonMediaKey(Helper::invalidAmazonMediaKey), Helper::MediaSet{noNumber});

    // Rated, the friend's item earns one.
    insert(QStringLiteral("PhysicalMedium"),
           {{"title", "Emma"}, {"asin", "B000000002"}, {"countryCode", "gb"}, {"rating", 3.0}}, friendLibrary);
    settle();
    EXPECT_TRUE(helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000002"), QStringLiteral("gb"))));
}

// Opening a library tidies its holders. Of the four stored here one survives: one of the two
// duplicates goes, as do the unrated holder without copies and the one with an invalid key.
TEST_F(UniqueMediaIndex, OpeningKeepsOneHolderPerStoreItemAndDropsSuperfluousOnes)
{
    const QVariantMap rated{{"asin", "B000000100"},
                            {"countryCode", "us"},
                            {"rating", 3.0},
                            {"type", "Book"},
                            {"amazonProductGroup", "Book"}};
    insert(QStringLiteral("RatingHolderMedium"), rated);
    insert(QStringLiteral("RatingHolderMedium"), rated);
    insert(QStringLiteral("RatingHolderMedium"), {{"asin", "B000000101"}, {"countryCode", "us"}}); // unrated, no copies
    insert(QStringLiteral("RatingHolderMedium"), {{"asin", ""}, {"countryCode", "us"}, {"rating", 2.0}}); // invalid key
    foundation::Error error;
    ASSERT_TRUE(context().save(&error)) << error.debugDescription().toStdString();
    reopen();

    EXPECT_EQ(ratingHolderCount(), 1);
    const Helper::MediumPtr kept = helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000100"), QStringLiteral("us")));
    ASSERT_TRUE(kept);
    EXPECT_FALSE(kept->isDeleted());
    // The surviving holder is the only one in the group "Book", so its type wins. A null group and
    // a group with no holders both give an empty string.
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("Book")), QStringLiteral("Book"));
    EXPECT_TRUE(helper().mostCommonMediaTypeForAmazonProductGroup(QString()).isEmpty());
    EXPECT_TRUE(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("Toy")).isEmpty());
}

// Follows the tally of types within one product group through insertion, edit and deletion. It
// starts with two Video against one Music.
TEST_F(UniqueMediaIndex, MostCommonTypeFollowsTheHoldersOfAGroup)
{
    // Each holder needs its own number so that the holders stand for different store items and
    // each counts once in the tally.
    const auto holder = [this](const char *asin, const char *type) {
        return insert(
            QStringLiteral("RatingHolderMedium"),
            {{"asin", asin}, {"countryCode", "us"}, {"rating", 4.0}, {"type", type}, {"amazonProductGroup", "DVD"}});
    };
    holder("D000000001", "Video");
    holder("D000000002", "Video");
    const auto changing = holder("D000000003", "Music");
    settle();
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("DVD")), QStringLiteral("Video"));
    foundation::Error error;
    ASSERT_TRUE(context().save(&error));
    // The edit must take one from Music as well as add one to Video. That makes 3 to 0, and the
    // two new holders bring it to 3 Video against 2 Music.
    changing->setValueForKey(QStringLiteral("Video"), QStringLiteral("type"));
    holder("D000000004", "Music");
    holder("D000000005", "Music");
    settle();
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("DVD")), QStringLiteral("Video"))
        << "3 to 2";
    // The deleted holder now counts as Video, not as the Music it was created with. Removing it
    // leaves 2 Video, and the new holder makes 3 Music, so the winner changes.
    context().deleteObject(changing);
    holder("D000000006", "Music");
    settle();
    EXPECT_EQ(helper().mostCommonMediaTypeForAmazonProductGroup(QStringLiteral("DVD")), QStringLiteral("Music"))
        << "2 to 3";
}

// Checks the indexes built from stored data rather than from live changes. Three items share one
// unique key: a wishlist item and a physical one in the library, and a physical one with a friend.
// That gives 3 without a filter, 2 for the library shelf and 1 for the wishlist class.
TEST_F(UniqueMediaIndex, OpeningFilesStoredItemsByKeyShelfAndClass)
{
    const auto wished = insert(QStringLiteral("WishlistMedium"), dune("Frank Herbert"), document->library());
    insertOwned(dune("Frank Herbert\nBrian Herbert"));
    const auto friendLibrary = insert(QStringLiteral("Friend"), {{"firstName", "Jo"}});
    friendLibrary->setValueForKey(
        foundation::objectValue(std::static_pointer_cast<coredata::ManagedObject>(friendLibrary)),
        QStringLiteral("rootShelf"));
    insert(QStringLiteral("PhysicalMedium"), dune("Frank Herbert"), friendLibrary);
    insertOwned({{"title", "Emma"}, {"type", "Book"}, {"asin", "B000000003"}, {"countryCode", "gb"}});
    save();
    // Read before reopening because the object belongs to the context about to be closed. The uuid
    // is stored, so it identifies the same item afterwards.
    const QString wishedUUID = wished->uuidString();
    reopen();

    const QString key = Helper::uniqueMediaKeyFromTitle(QStringLiteral("Dune"), QStringLiteral("Frank Herbert"),
                                                        QStringLiteral("Book"));
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(key).size(), 3);
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(key, document->library().get()).size(), 2);
    // A null shelf means any shelf, so only the class narrows the result. The filter takes a class
    // name, which differs from the entity name used for inserting.
    const Helper::MediaSet wishlist = helper().mediaMatchingUniqueMediaKey(
        key, nullptr, TWEntityClassTable::classObjectForClassName(QStringLiteral("TWManagedWishlistMedium")));
    ASSERT_EQ(wishlist.size(), 1);
    EXPECT_EQ(wishlist.first()->uuidString(), wishedUUID);
    const QString storeKey = Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000003"), QStringLiteral("gb"));
    EXPECT_EQ(helper()
                  .mediaMatchingAmazonMediaKey(
                      storeKey, document->library().get(),
                      TWEntityClassTable::classObjectForClassName(QStringLiteral("TWManagedPhysicalMedium")))
                  .size(),
              1);
    EXPECT_TRUE(helper().ratingHolderForAmazonMediaKey(storeKey)) << "the holder made for the owned item was kept";
}

// An edit files the item under its new key; which attribute changed decides which index moves it.
TEST_F(UniqueMediaIndex, EditsMoveItemsBetweenKeysAndDeletionsRemoveThem)
{
    // Each case edits one attribute and states which of the two keys should change as a result. A
    // new second creator alters the stored string but neither key, so the item must stay where it
    // was in both indexes.
    const struct {
        const char *name;
        const char *key;
        QVariant value;
        bool movesUniquely, movesInStore;
    } cases[] = {
        {"title", "title", QStringLiteral("Dune Messiah"), true, false},
        {"first creator", "creatorsCompositeString", QStringLiteral("Brian Herbert\nFrank Herbert"), true, false},
        {"second creator only", "creatorsCompositeString", QStringLiteral("Frank Herbert\nKevin Anderson"), false,
         false},
        {"type", "type", QStringLiteral("Audiobook"), true, false},
        {"store number", "asin", QStringLiteral("B000000099"), false, true},
        {"store country", "countryCode", QStringLiteral("gb"), false, true},
    };
    for (const auto &c : cases) {
        // Every case starts from a new item with the same values, and the previous one is deleted
        // and saved at the end of the loop, so no case sees another's edit.
        const auto medium = insertOwned({{"title", "Dune"},
                                         {"creatorsCompositeString", "Frank Herbert\nBrian Herbert"},
                                         {"type", "Book"},
                                         {"asin", "0441013597"},
                                         {"countryCode", "us"}});
        settle();
        const QString uniqueKey = Helper::uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
        const QString storeKey = Helper::amazonMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
        const auto holds = [&medium](const Helper::MediaSet &media) { return media.contains(medium); };
        ASSERT_TRUE(holds(helper().mediaMatchingUniqueMediaKey(uniqueKey))) << c.name;
        ASSERT_TRUE(holds(helper().mediaMatchingAmazonMediaKey(storeKey))) << c.name;
        // Saved so that the edit below is a change to a stored item, not part of its insertion.
        save();

        medium->setValueForKey(c.value, QString::fromLatin1(c.key));
        settle();
        const QString newUniqueKey = Helper::uniqueMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
        const QString newStoreKey = Helper::amazonMediaKeyFromKeyValueContainer(foundation::objectValue(medium));
        EXPECT_EQ(newUniqueKey != uniqueKey, c.movesUniquely) << c.name;
        EXPECT_EQ(newStoreKey != storeKey, c.movesInStore) << c.name;
        EXPECT_TRUE(holds(helper().mediaMatchingUniqueMediaKey(newUniqueKey))) << c.name;
        EXPECT_TRUE(holds(helper().mediaMatchingAmazonMediaKey(newStoreKey))) << c.name;
        // The old key is checked only when the key has changed; otherwise old and new are the same
        // and the item rightly remains there.
        if (c.movesUniquely)
            EXPECT_FALSE(holds(helper().mediaMatchingUniqueMediaKey(uniqueKey))) << c.name;
        if (c.movesInStore) {
            EXPECT_FALSE(holds(helper().mediaMatchingAmazonMediaKey(storeKey))) << c.name;
            EXPECT_TRUE(helper().ratingHolderForAmazonMediaKey(newStoreKey)) << c.name << ": owned, so held anew";
        }

        // Deletion has to clear the item from both indexes, under the keys it has after the edit
        // rather than those it was inserted with.
        context().deleteObject(medium);
        settle();
        EXPECT_FALSE(holds(helper().mediaMatchingUniqueMediaKey(newUniqueKey))) << c.name;
        EXPECT_FALSE(holds(helper().mediaMatchingAmazonMediaKey(newStoreKey))) << c.name;
        save();
    }
}

// Changes made before the indexes are ready must be merged with what the build read from the
// store. One item is renamed, one deleted and one added in that interval.
TEST_F(UniqueMediaIndex, ChangesMadeWhileTheIndexesAreBuiltAreKept)
{
    const auto renamed = insertOwned({{"title", "Dune"}, {"type", "Book"}});
    const auto deleted = insertOwned({{"title", "Emma"}, {"type", "Book"}});
    save();
    const QString renamedUUID = renamed->uuidString();
    const QString deletedUUID = deleted->uuidString();
    // From here to waitUntilReady the test does not run the event loop, so the finished indexes
    // cannot arrive before the changes are made.
    reopenUnready();
    ASSERT_FALSE(helper().isReady()) << "the indexes arrive through the event loop";

    // The items are looked up again by uuid, as the pointers from before the reopen belong to the
    // closed document's context.
    fetchOne(QStringLiteral("PhysicalMedium"), QStringLiteral("uuidString"), renamedUUID)
        ->setValueForKey(QStringLiteral("Dune Messiah"), QStringLiteral("title"));
    context().deleteObject(fetchOne(QStringLiteral("PhysicalMedium"), QStringLiteral("uuidString"), deletedUUID));
    const auto added =
        insertOwned({{"title", "Persuasion"}, {"type", "Book"}, {"asin", "B000000004"}, {"countryCode", "gb"}});
    // Has the context report the three changes while the helper is still not ready. Left until
    // after the wait, they would be ordinary live changes and the test would not cover the merge.
    context().processPendingChanges();
    waitUntilReady();

    // The items here have no creators, so an invalid value is passed and yields the same
    // placeholder as theirs.
    const auto keyOf = [](const char *title) {
        return Helper::uniqueMediaKeyFromTitle(QString::fromLatin1(title), QVariant(), QStringLiteral("Book"));
    };
    // An index taken straight from the store would still list "Dune" and "Emma" and would lack the
    // other two.
    EXPECT_TRUE(helper().mediaMatchingUniqueMediaKey(keyOf("Dune")).isEmpty());
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(keyOf("Dune Messiah")).size(), 1);
    EXPECT_TRUE(helper().mediaMatchingUniqueMediaKey(keyOf("Emma")).isEmpty());
    EXPECT_EQ(helper().mediaMatchingUniqueMediaKey(keyOf("Persuasion"), document->library().get()),
              Helper::MediaSet{added});
    EXPECT_TRUE(helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000004"), QStringLiteral("gb"))))
        << "the owned item added meanwhile got its holder";
}

// A library left with owned items that lack a holder, and a holder whose copy was rated elsewhere.
TEST_F(UniqueMediaIndex, OpeningGivesStoredCopiesTheirHoldersAndOneRating)
{
    // Two copies share a store key but only the first is rated, so that the rating has to reach
    // the second one.
    const QVariantMap rated{
        {"title", "Dune"}, {"type", "Book"}, {"asin", "0441013597"}, {"countryCode", "us"}, {"rating", 4.0}};
    QVariantMap unrated = rated;
    unrated.remove(QStringLiteral("rating"));
    insertOwned(rated);
    insertOwned(unrated);
    insertOwned({{"title", "Emma"}, {"type", "Book"}, {"asin", "B000000005"}, {"countryCode", "gb"}});
    // Settling creates the holders for both store keys, and saving stores them, so the edit below
    // has one to delete and one to leave out of step.
    settle();
    save();
    // Removes the holder of the two copies, and rates "Emma" without touching its holder. Setting
    // the primitive value writes the attribute without the usual change notices.
    editStoredLibrary([](coredata::ManagedObjectContext &stored) {
        for (const auto &holder : storedMedia(stored, QStringLiteral("RatingHolderMedium")))
            if (holder->valueForKey(QStringLiteral("asin")) == QStringLiteral("0441013597"))
                stored.deleteObject(holder);
        for (const auto &medium : storedMedia(stored, QStringLiteral("PhysicalMedium")))
            if (medium->valueForKey(QStringLiteral("title")) == QStringLiteral("Emma"))
                medium->setPrimitiveValueForKey(3.0, QStringLiteral("rating"));
    });

    // Opening has to make the missing holder anew and give it the 4.0 found among the copies.
    const Helper::MediumPtr made = helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("0441013597"), QStringLiteral("us")));
    ASSERT_TRUE(made) << "owned copies get a holder at opening";
    EXPECT_DOUBLE_EQ(made->valueForKey(QStringLiteral("rating")).toDouble(), 4.0);
    for (const auto &copy : helper().mediaMatchingAmazonMediaKey(
             Helper::amazonMediaKeyFromAsin(QStringLiteral("0441013597"), QStringLiteral("us"))))
        EXPECT_DOUBLE_EQ(copy->valueForKey(QStringLiteral("rating")).toDouble(), 4.0) << "the unrated copy takes it";
    const Helper::MediumPtr kept = helper().ratingHolderForAmazonMediaKey(
        Helper::amazonMediaKeyFromAsin(QStringLiteral("B000000005"), QStringLiteral("gb")));
    ASSERT_TRUE(kept);
    EXPECT_DOUBLE_EQ(kept->valueForKey(QStringLiteral("rating")).toDouble(), 3.0)
        << "the holder takes its copy's rating";
    // One holder was made and one kept, one for each of the two store keys.
    EXPECT_EQ(ratingHolderCount(), 2);
}

} // namespace
