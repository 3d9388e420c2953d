/*
 * Tests how a medium takes over catalogue data, keeps the user's edits and answers requests to
 * open, match or delete it. The merge tests start from a first download, change the item, feed it
 * a second dictionary and compare the outcome; the stored network dictionary is the reference that
 * tells an edit from a downloaded value. A derived fixture puts a fake catalogue behind the
 * creation operation, so a lookup runs from scheduling through the event loop to a filled, failed
 * or deleted item. The product group map must be set before an item receives data, since the type
 * is derived from it.
 */
#include "MediumTestSupport.h"

#include "CatalogueSource.h"
#include "PropertyList.h"
#include "PropertyListSerialization.h"
#include "TWCatalogueMediaTypes.h"
#include "TWCreateMediumOperation.h"
#include "TWFetchedItemMedia.h"
#include "TWManagedSearchResultFromStore.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>

namespace {

// These are attribute keys, not values: in a dictionary, {title, ...} names the attribute to set.
const QString title = QStringLiteral("title");
const QString subtitle = QStringLiteral("subtitle");

// Fixture with a fresh document for each test, since GoogleTest constructs a new fixture object
// every time. Items, undo history and product group map therefore never carry over from one test
// to the next.
class TWManagedConceptualMediumTest : public ::testing::Test {
protected:
    // An owned book as the creation lookup left it.
    std::shared_ptr<TWManagedPhysicalMedium> downloadedBook()
    {
        auto book = document.insertMedium();
        // The revert sets the attributes and also stores the same values as the last download, so
        // straight afterwards nothing counts as edited by the user. The subtitle is deliberately
        // present but empty, which the merge treats differently from a downloaded text.
        book->revertAttributesFromItemDictionary(
            {{title, QStringLiteral("Dune")},
             {subtitle, QStringLiteral("")},
             {QStringLiteral("amazonProductGroup"), QStringLiteral("Book")},
             {QStringLiteral("coverImageLargeURLString"), QStringLiteral("https://covers.example/dune-large.jpg")}});
        return book;
    }

    // Gives the medium a stored cover by linking a new holder object to it. The holder must be
    // linked before the merge under test, because the merge decides what to do with the cover by
    // whether data is there.
    std::shared_ptr<TWManagedObject> insertCoverHolder(const std::shared_ptr<TWManagedAbstractMedium> &medium)
    {
        auto holder = document.temporaryLibrary.insert(QStringLiteral("CoverImageDataHolder"));
        medium->setValueForKey(foundation::objectValue(holder), QStringLiteral("coverImageDataHolder"));
        return holder;
    }

    FakeMediumDocument document;

    // Only "Book" maps to a type by default. A test that needs another group adds it first; an
    // unmapped group leads to no type on a revert and to an unchanged type on an update.
    void SetUp() override { document.productGroups = {{QStringLiteral("Book"), TW::TWBookMediaType}}; }
};

// A field counts as edited when its current value differs from a non-empty value in the last
// download. Example: "Dune" was downloaded and the user made it "Dune (my copy)", so a refresh
// with "Dune: Deluxe" leaves the user's title. Without the edit, current and downloaded value are
// both "Dune" and the new title goes in.
TEST_F(TWManagedConceptualMediumTest, MergeKeepsWhatTheUserChangedSinceTheLastDownload)
{
    struct Case {
        const char *name;
        std::function<void(TWManagedPhysicalMedium &)> userEdit;
        QVariantMap refresh;
        QString expectedTitle;
        QString expectedSubtitle;
    };
    // An explicit null in an answer is not the same as a missing key. In a merge it leaves the
    // attribute alone, while in a revert it clears it, as the product group test shows.
    const QVariant null = foundation::propertyListNull();
    // The last row is the surprising one: the download held an empty subtitle, so there is no
    // reference value to protect, and "typed by the user" gives way to "The Novel".
    const QList<Case> cases = {
        {"edited title is kept",
         [](auto &book) { book.setTitle(QStringLiteral("Dune (my copy)")); },
         {{title, QStringLiteral("Dune: Deluxe")}},
         QStringLiteral("Dune (my copy)"),
         QString("")},
        {"untouched title is replaced",
         [](auto &) {},
         {{title, QStringLiteral("Dune: Deluxe")}},
         QStringLiteral("Dune: Deluxe"),
         QString("")},
        {"null changes nothing", [](auto &) {}, {{title, null}, {subtitle, null}}, QStringLiteral("Dune"), QString("")},
        {"field empty in the last download takes the new value",
         [](auto &book) { book.setSubtitle(QStringLiteral("typed by the user")); },
         {{subtitle, QStringLiteral("The Novel")}},
         QStringLiteral("Dune"),
         QStringLiteral("The Novel")},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto book = downloadedBook();
        testCase.userEdit(*book);
        // The flag true marks a complete answer, so the stored dictionary is replaced as a whole.
        // In the subtitle row the refresh has no title: the book still shows "Dune", but its
        // stored dictionary no longer contains a title.
        book->updateAttributesFromItemDictionary(testCase.refresh, true);
        EXPECT_EQ(book->title(), testCase.expectedTitle);
        EXPECT_EQ(book->subtitle(), testCase.expectedSubtitle);
        // The refresh is the new reference for later merges, whatever was kept.
        EXPECT_EQ(book->networkDictionary().value(title), testCase.refresh.value(title, QVariant()));
    }

    // A key never downloaded before always takes the new value.
    auto book = downloadedBook();
    // The value comes first and the key second. This key was not in the first download, so the
    // merge has nothing to compare "Gollancz" with and takes "Ace".
    book->setValueForKey(QStringLiteral("Gollancz"), QStringLiteral("publishersCompositeString"));
    book->updateAttributesFromItemDictionary({{QStringLiteral("publishersCompositeString"), QStringLiteral("Ace")}});
    EXPECT_EQ(book->valueForKey(QStringLiteral("publishersCompositeString")).toString(), QStringLiteral("Ace"));
}

// A merge is not a user action and must not appear in the undo menu. It also removes an earlier
// lookup error, yet leaves the fetch key name, so the lookup still counts as owed after a plain
// refresh.
TEST_F(TWManagedConceptualMediumTest, MergeRecordsNoUndoAndClearsTheErrorButNotTheOwedLookup)
{
    auto book = downloadedBook();
    book->setCreationFetchKeyName(QStringLiteral("byEAN"));
    book->setCreationFetchingError(foundation::Error(TW::TWErrorDomain, 300));
    // Setting up the book may have registered undo actions; they are dropped here so that anything
    // found afterwards can only come from the merge.
    document.undoManager()->removeAllActions();
    book->updateAttributesFromItemDictionary({{title, QStringLiteral("Children of Dune")}});
    EXPECT_FALSE(document.undoManager()->canUndo());
    EXPECT_TRUE(book->creationFetchingError().isNull());
    EXPECT_EQ(book->creationFetchKeyName(), QStringLiteral("byEAN"));
}

// The cover data belongs to the address it was loaded from. When the merge changes the address
// from dune-large.jpg to dune-new.jpg, the old data would show the wrong picture, so the holder is
// unlinked. A custom cover with data is exempt from this.
TEST_F(TWManagedConceptualMediumTest, NewCoverAddressDropsTheCoverUnlessItIsCustom)
{
    const QVariantMap newCover{
        {QStringLiteral("coverImageLargeURLString"), QStringLiteral("https://covers.example/dune-new.jpg")}};
    auto book = downloadedBook();
    insertCoverHolder(book);
    book->updateAttributesFromItemDictionary(newCover);
    EXPECT_FALSE(book->coverImageDataHolder());
    EXPECT_EQ(book->coverImageLargeURLString(), QStringLiteral("https://covers.example/dune-new.jpg"));

    auto custom = downloadedBook();
    const auto holder = insertCoverHolder(custom);
    custom->setCoverImageIsCustom(true);
    // The address now differs from the downloaded dune-large.jpg, so the ordinary edit rule
    // applies to it and the catalogue's new address is refused, while flag and data stay as they
    // are.
    custom->setCoverImageLargeURLString(QStringLiteral("https://elsewhere.example/mine.jpg"));
    custom->updateAttributesFromItemDictionary(newCover);
    EXPECT_TRUE(custom->coverImageDataHolder());
    EXPECT_TRUE(custom->coverImageIsCustom());
    // A custom cover's address counts as the user's edit.
    EXPECT_EQ(custom->coverImageLargeURLString(), QStringLiteral("https://elsewhere.example/mine.jpg"));

    // Without any cover data a "custom" flag means nothing, so the catalogue's cover comes back.
    auto noData = downloadedBook();
    noData->setCoverImageIsCustom(true);
    noData->updateAttributesFromItemDictionary(newCover);
    EXPECT_FALSE(noData->coverImageIsCustom());
    EXPECT_EQ(noData->coverImageLargeURLString(), QStringLiteral("https://covers.example/dune-new.jpg"));
}

// Group and type can drift apart on an update: an unknown group is stored, but the type keeps its
// last mapped value. Here "DVD" turns the book into a movie, and "Unheard Of" then changes the
// group alone.
TEST_F(TWManagedConceptualMediumTest, ProductGroupSetsTheTypeOnlyWhenItMaps)
{
    document.productGroups.insert(QStringLiteral("DVD"), TW::TWMovieMediaType);
    auto book = downloadedBook();
    EXPECT_EQ(book->type(), TW::TWBookMediaType);
    book->updateAttributesFromItemDictionary({{QStringLiteral("amazonProductGroup"), QStringLiteral("DVD")}});
    EXPECT_EQ(book->type(), TW::TWMovieMediaType);
    book->updateAttributesFromItemDictionary({{QStringLiteral("amazonProductGroup"), QStringLiteral("Unheard Of")}});
    EXPECT_EQ(book->amazonProductGroup(), QStringLiteral("Unheard Of"));
    EXPECT_EQ(book->type(), TW::TWMovieMediaType);
    // A revert takes the type from the group, none for an unknown group; a null value clears.
    book->revertAttributesFromItemDictionary({{QStringLiteral("amazonProductGroup"), QStringLiteral("Unheard Of")},
                                              {title, foundation::propertyListNull()}});
    EXPECT_TRUE(book->type().isNull());
    EXPECT_EQ(book->title(), QString(""));
}

// The second argument decides how the stored download changes. With false the new keys are added
// to it, so title and price are both there; with true the answer takes its place and the title
// disappears from it.
TEST_F(TWManagedConceptualMediumTest, PartialAnswersAddToTheStoredDownloadAndCompleteOnesReplaceIt)
{
    auto book = downloadedBook();
    book->updateAttributesFromItemDictionary({{QStringLiteral("price"), QStringLiteral("$9.99")}}, false);
    QVariantMap stored = book->networkDictionary();
    EXPECT_EQ(stored.value(title).toString(), QStringLiteral("Dune"));
    EXPECT_EQ(stored.value(QStringLiteral("price")).toString(), QStringLiteral("$9.99"));
    // Keys that are no attributes of the medium are filtered out before storing, so
    // "notAnAttribute" does not show up among the stored keys.
    book->updateAttributesFromItemDictionary(
        {{QStringLiteral("price"), QStringLiteral("$8.99")}, {QStringLiteral("notAnAttribute"), 1}}, true);
    stored = book->networkDictionary();
    EXPECT_EQ(stored.keys(), QStringList{QStringLiteral("price")});
}

// The dictionary is kept as bytes in a binary property list, which begins with the marker
// "bplist00". Reading must cope with any bytes, while writing insists on values a property list
// can hold.
TEST_F(TWManagedConceptualMediumTest, NetworkDictionaryIsABinaryPropertyListAndBadDataIsRemoved)
{
    auto book = downloadedBook();
    const QByteArray data = book->networkDictionaryData();
    ASSERT_TRUE(data.startsWith("bplist00"));

    // An independent reader agrees on the stored values.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("network.plist"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
    // The file is closed before the other process starts, so that buffered bytes are on disk when
    // Python reads them.
    file.close();
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import plistlib,sys; d=plistlib.load(open(sys.argv[1],'rb'),"
                                 "fmt=plistlib.FMT_BINARY); print(d['title'], d['subtitle']=='')"),
                  path});
    // The comparison is skipped when Python cannot be started, takes longer than 20 seconds or
    // exits with an error, so a machine without python3 does not fail the test. The expected "Dune
    // True" is the title followed by the result of comparing the subtitle with an empty string.
    if (python.waitForFinished(20000) && python.exitCode() == 0)
        EXPECT_EQ(python.readAllStandardOutput().trimmed(), QByteArray("Dune True"));

    // Three kinds of bad data: the right marker followed by rubbish (8 + 2 + 8 = 18 bytes), text
    // without the marker, and a well-formed property list whose root is an array instead of a
    // dictionary. Each one reads as an empty dictionary and does not stay stored.
    for (const QByteArray &bad : {QByteArray("bplist00\xff\xff garbage", 18), QByteArray("not a plist at all"),
                                  foundation::PropertyListSerialization::dataWithPropertyList(
                                      QVariantList{1, 2}, foundation::PropertyListFormat::Binary)}) {
        book->setNetworkDictionaryData(bad);
        EXPECT_TRUE(book->networkDictionary().isEmpty());
        EXPECT_TRUE(book->networkDictionaryData().isEmpty()) << "bad data is removed";
    }

    // A QUrl is not a property list type, so the setter throws instead of storing a dictionary
    // that could not be written. Addresses have to be passed as strings.
    EXPECT_THROW(book->setNetworkDictionary({{title, QVariant::fromValue(QUrl(QStringLiteral("https://x")))}}),
                 foundation::Exception);
}

// The lookup value is built from the attributes according to the key name. A null result means
// there is nothing to look up with.
TEST_F(TWManagedConceptualMediumTest, FetchKeyValues)
{
    struct Case {
        QVariantMap values;
        QString keyName;
        QString expected; // null: no value
    };
    const QString byKeywords = QStringLiteral("byKeywords");
    const QString byASIN = QStringLiteral("byASIN");
    const QString byEAN = QStringLiteral("byEAN");
    // Keywords are quoted one by one; creators alone turn "A\nB" into "A,B", but next to a title
    // the line break stays. For byASIN a stored ASIN is used as it is, otherwise an ISBN stands
    // in: 9780441013593 loses its 978 prefix and gets the ISBN-10 check digit, giving 0441013597.
    // The country "cn" yields nothing from an ISBN. For byEAN the EAN wins over the ISBN, and a
    // ten-digit ISBN is passed on without conversion. An unknown key name yields null.
    const QList<Case> cases = {
        {{{title, QStringLiteral("Dune")},
          {QStringLiteral("creatorsCompositeString"), QStringLiteral("Frank Herbert")}},
         byKeywords,
         QStringLiteral("\"Dune\" \"Frank Herbert\"")},
        {{{QStringLiteral("creatorsCompositeString"), QStringLiteral("A\nB")}}, byKeywords, QStringLiteral("\"A,B\"")},
        {{{title, QStringLiteral("Dune")}}, byKeywords, QStringLiteral("\"Dune\"")},
        {{{title, QStringLiteral("X")}, {QStringLiteral("creatorsCompositeString"), QStringLiteral("A\nB")}},
         byKeywords,
         QStringLiteral("\"X\" \"A\nB\"")},
        {{}, byKeywords, QString()},
        {{{QStringLiteral("isbn"), QStringLiteral("0441013597")},
          {QStringLiteral("countryCode"), QStringLiteral("us")}},
         byASIN,
         QStringLiteral("0441013597")},
        {{{QStringLiteral("isbn"), QStringLiteral("9780441013593")},
          {QStringLiteral("countryCode"), QStringLiteral("gb")}},
         byASIN,
         QStringLiteral("0441013597")},
        {{{QStringLiteral("isbn"), QStringLiteral("0441013597")},
          {QStringLiteral("countryCode"), QStringLiteral("cn")}},
         byASIN,
         QString()},
        {{{QStringLiteral("asin"), QStringLiteral("B000FC0SIM")}}, byASIN, QStringLiteral("B000FC0SIM")},
        {{{QStringLiteral("isbn"), QStringLiteral("0441013597")}}, byEAN, QStringLiteral("0441013597")},
        {{{QStringLiteral("ean"), QStringLiteral("9780441013593")}, {QStringLiteral("isbn"), QStringLiteral("x")}},
         byEAN,
         QStringLiteral("9780441013593")},
        {{{QStringLiteral("ean"), QStringLiteral("9780441013593")}}, QStringLiteral("byMagic"), QString()},
    };
    for (const Case &testCase : cases) {
        auto medium = document.insertMedium(testCase.values);
        const QString value = medium->fetchKeyValueForKeyName(testCase.keyName);
        EXPECT_EQ(value, testCase.expected) << testCase.keyName.toStdString() << " " << value.toStdString();
        // Qt treats a null QString and an empty one as equal, so the comparison above would accept
        // "" where null is expected. This check tells them apart.
        EXPECT_EQ(value.isNull(), testCase.expected.isNull());
    }
}

// A lookup cannot survive closing the library. An item that still has a fetch key name but no
// error was interrupted, so on loading it is given a cancellation error, which the user may retry.
// An item with a recorded error keeps that error, and one without a fetch key name gets none.
TEST_F(TWManagedConceptualMediumTest, LookupOwedAtReopeningBecomesCancelledAndRetryable)
{
    auto owed = document.insertMedium({{QStringLiteral("asin"), QStringLiteral("0441013597")}});
    owed->setCreationFetchKeyName(QStringLiteral("byASIN"));
    auto failed = document.insertMedium({{title, QStringLiteral("Nothing like it")}});
    failed->setCreationFetchKeyName(QStringLiteral("byKeywords"));
    failed->setCreationFetchingError(foundation::Error(TW::TWErrorDomain, 300));
    auto settled = document.insertMedium();
    // The identifiers are taken now because reopening gives a new context with its own objects;
    // the same items have to be found there by UUID.
    const QString owedUUID = owed->uuidString();
    const QString failedUUID = failed->uuidString();
    const QString settledUUID = settled->uuidString();
    document.temporaryLibrary.save();

    auto context = document.temporaryLibrary.reopen();
    const auto find = [&](const QString &uuid) {
        return context->managedObjectWithUUIDString<TWManagedConceptualMedium>(uuid);
    };
    const auto reopenedOwed = find(owedUUID);
    ASSERT_TRUE(reopenedOwed);
    const foundation::Error error = reopenedOwed->creationFetchingError();
    EXPECT_EQ(error.domain(), QStringLiteral("NSCocoaErrorDomain"));
    EXPECT_EQ(error.code(), 3072);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("The operation was cancelled."));
    EXPECT_TRUE(reopenedOwed->creationOfferRetryToUser());
    EXPECT_EQ(reopenedOwed->creationFetchingErrorLocalizedDescription(),
              QStringLiteral("Error: The operation was cancelled."));
    // If the error set on loading counted as a change, merely opening a library would leave it
    // with something to save.
    EXPECT_FALSE(reopenedOwed->hasChanges()) << "marking an interrupted lookup is no edit";

    const auto reopenedFailed = find(failedUUID);
    EXPECT_EQ(reopenedFailed->creationFetchingError().code(), 300);
    EXPECT_FALSE(reopenedFailed->creationOfferRetryToUser());

    const auto reopenedSettled = find(settledUUID);
    EXPECT_TRUE(reopenedSettled->creationFetchKeyName().isNull());
    EXPECT_TRUE(reopenedSettled->valueForKey(QStringLiteral("creationFetchKeyName")).isNull());
    EXPECT_TRUE(reopenedSettled->creationFetchingError().isNull());
    EXPECT_FALSE(reopenedSettled->creationOfferRetryToUser());
    EXPECT_TRUE(reopenedSettled->creationFetchingErrorLocalizedDescription().isNull());

    // The retry offer by kind of failure.
    struct Retry {
        foundation::Error error;
        bool offered;
    };
    // Whether a retry is offered depends on domain and code together: in the same TWErrorDomain,
    // 403 offers it and 402 does not. One item is enough for all rows, as each error replaces the
    // one before.
    for (const Retry &retry : {Retry{foundation::Error(QStringLiteral("NSURLErrorDomain"), -1009), true},
                               Retry{foundation::Error(TW::TWErrorDomain, 403), true},
                               Retry{foundation::Error(TW::TWErrorDomain, 402), false},
                               Retry{foundation::Error(QStringLiteral("NSCocoaErrorDomain"), 3072), true}}) {
        reopenedFailed->setCreationFetchingError(retry.error);
        EXPECT_EQ(reopenedFailed->creationOfferRetryToUser(), retry.offered)
            << retry.error.debugDescription().toStdString();
    }
}

// Answers every lookup with the configured result and remembers the queries.
class FakeCatalogue : public CatalogueSource {
public:
    // The lock keeps the query list intact when lookups come from several threads. Tests access
    // the members without it, so they set the result before scheduling and read the queries after
    // the operation has gone.
    CatalogueResult fetch(const CatalogueQuery &query) override
    {
        std::lock_guard lock(mutex);
        queries.append(query);
        return result;
    }
    std::mutex mutex;
    CatalogueResult result;
    QList<CatalogueQuery> queries;
};

// Adds a replaceable catalogue to the medium fixture. The base SetUp runs first, so the product
// group map is in place before a lookup can deliver anything.
class TWCreateMediumOperationTest : public TWManagedConceptualMediumTest {
protected:
    void SetUp() override
    {
        TWManagedConceptualMediumTest::SetUp();
        TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);
    }
    // The source is set through a static function and would outlive this fixture, so it is taken
    // out again; otherwise later tests would still use this test's catalogue.
    void TearDown() override { TWCreateMediumOperation::setCatalogueSourceForTesting(nullptr); }

    // Follows the order a lookup needs: the code to look up, then the key name that marks the
    // lookup as owed, then scheduling. Scheduling earlier would do nothing, because it requires
    // both.
    std::shared_ptr<TWManagedPhysicalMedium> scannedItem()
    {
        auto item = document.insertMedium({{QStringLiteral("ean"), QStringLiteral("9780441013593")}});
        item->setCreationFetchKeyName(QStringLiteral("byEAN"));
        item->scheduleCreationOperation();
        return item;
    }

    std::shared_ptr<FakeCatalogue> catalogue = std::make_shared<FakeCatalogue>();
};

// The scanned code is what the user holds in hand, so the differing EAN of the found edition must
// not overwrite it. The other values come from the first dictionary, the second one is ignored,
// and success clears the fetch key name.
TEST_F(TWCreateMediumOperationTest, FirstResultFillsTheItemAndKeepsTheScannedCode)
{
    catalogue->result.itemDictionaries =
        QList<QVariantMap>{{{title, QStringLiteral("Dune")},
                            {QStringLiteral("ean"), QStringLiteral("9780340960196")},
                            {QStringLiteral("amazonProductGroup"), QStringLiteral("Book")}},
                           {{title, QStringLiteral("Second result")}}};
    auto item = scannedItem();
    // The operation is already visible right after scheduling, and the item lets go of it only
    // while events are processed. That makes its disappearance a usable signal that the result has
    // been applied.
    ASSERT_TRUE(item->creationOperation());
    ASSERT_TRUE(FakeMediumDocument::processEventsUntil([&] { return !item->creationOperation(); }));
    EXPECT_EQ(item->title(), QStringLiteral("Dune"));
    EXPECT_EQ(item->ean(), QStringLiteral("9780441013593"));
    EXPECT_EQ(item->type(), TW::TWBookMediaType);
    EXPECT_TRUE(item->creationFetchKeyName().isNull());
    EXPECT_TRUE(item->amazonLastLookupDate().isValid());
    ASSERT_EQ(catalogue->queries.size(), 1);
    EXPECT_EQ(catalogue->queries.first().fetchKeyName, QStringLiteral("byEAN"));
    EXPECT_EQ(catalogue->queries.first().fetchKeyValue, QStringLiteral("9780441013593"));
}

// An empty answer is a failure of its own kind with code 300, not a success without data. The item
// stays in the library and carries the error.
TEST_F(TWCreateMediumOperationTest, FailuresAreRecordedAndNonBuyableItemsDeleted)
{
    catalogue->result.itemDictionaries = QList<QVariantMap>();
    auto nothingFound = scannedItem();
    ASSERT_TRUE(FakeMediumDocument::processEventsUntil([&] { return !nothingFound->creationOperation(); }));
    EXPECT_EQ(nothingFound->creationFetchingError().domain(), TW::TWErrorDomain);
    EXPECT_EQ(nothingFound->creationFetchingError().code(), 300);
    EXPECT_EQ(nothingFound->creationFetchingError().localizedDescription(), QStringLiteral("No results found."));
    // Unlike after a success, the key name remains, so the item still records which lookup it is
    // waiting for.
    EXPECT_EQ(nothingFound->creationFetchKeyName(), QStringLiteral("byEAN"));

    // The product group alone decides here: an item found in this group is removed again instead
    // of being filled.
    catalogue->result.itemDictionaries =
        QList<QVariantMap>{{{QStringLiteral("amazonProductGroup"), QStringLiteral("Authority Non Buyable")}}};
    auto authority = scannedItem();
    ASSERT_TRUE(FakeMediumDocument::processEventsUntil([&] { return authority->isDeleted(); }));
}

// Scheduling does nothing without a fetch key name or without a value for it. The first item has
// an EAN but owes no lookup; the second owes one by EAN but has no EAN.
TEST_F(TWCreateMediumOperationTest, SchedulingNeedsAnOwedLookupAndAValueAndDeletionCancels)
{
    auto nothingOwed = document.insertMedium({{QStringLiteral("ean"), QStringLiteral("9780441013593")}});
    nothingOwed->scheduleCreationOperation();
    EXPECT_FALSE(nothingOwed->creationOperation());

    auto noValue = document.insertMedium();
    noValue->setCreationFetchKeyName(QStringLiteral("byEAN"));
    noValue->scheduleCreationOperation();
    EXPECT_FALSE(noValue->creationOperation());

    // Saving a new item that owes a lookup queues it once.
    auto saved = document.insertMedium({{QStringLiteral("asin"), QStringLiteral("0441013597")}});
    saved->setCreationFetchKeyName(QStringLiteral("byASIN"));
    document.temporaryLibrary.save();
    const auto operation = saved->creationOperation();
    ASSERT_TRUE(operation);
    saved->scheduleCreationOperation();
    EXPECT_EQ(saved->creationOperation(), operation) << "a live lookup is not queued twice";

    auto deleted = scannedItem();
    const auto running = deleted->creationOperation();
    ASSERT_TRUE(running);
    // Deleting the item cancels its running lookup and drops the reference to it, so a late answer
    // has no item left to fill.
    ASSERT_TRUE(deleted->userRequestsDeleteWithUndo(true));
    EXPECT_TRUE(running->isCancelled());
    EXPECT_FALSE(deleted->creationOperation());
    // Both lookups are given time to finish before the fixture removes the catalogue they work
    // with.
    FakeMediumDocument::processEventsUntil([&] { return operation->isFinished() && running->isFinished(); });
}

// The three sizes are sorted so that length is the smallest and height the largest: width 9,
// height 1, length 6 become length 1, width 6, height 9. This happens only if all three still
// equal the download.
TEST_F(TWManagedConceptualMediumTest, BoxDimensionsAreReorderedOnlyWhileTheyHoldDownloadedValues)
{
    const QVariantMap box{{QStringLiteral("boxWidthInInches"), 9.0},
                          {QStringLiteral("boxHeightInInches"), 1.0},
                          {QStringLiteral("boxLengthInInches"), 6.0}};
    auto untouched = document.insertMedium();
    untouched->revertAttributesFromItemDictionary(box);
    untouched->updatePhysicalSizeIfNeeded();
    EXPECT_EQ(untouched->boxLengthInInches(), 1.0);
    EXPECT_EQ(untouched->boxWidthInInches(), 6.0);
    EXPECT_EQ(untouched->boxHeightInInches(), 9.0);
    // The reordered values are the downloaded ones now, so a refresh with them changes nothing further.
    EXPECT_EQ(untouched->networkDictionary().value(QStringLiteral("boxHeightInInches")).toDouble(), 9.0);

    auto edited = document.insertMedium();
    edited->revertAttributesFromItemDictionary(box);
    // One changed side is enough to stop the sorting. With height 2 against the downloaded 1, the
    // other two keep their places as well, since moving them would mix the user's measurement with
    // reordered ones.
    edited->setBoxHeightInInches(2.0);
    edited->updatePhysicalSizeIfNeeded();
    EXPECT_EQ(edited->boxWidthInInches(), 9.0);
    EXPECT_EQ(edited->boxHeightInInches(), 2.0);
    EXPECT_EQ(edited->boxLengthInInches(), 6.0);
}

// One typed or scanned string is compared with whatever numbers the item has, across the formats
// that can stand for the same product, and with its UUID.
TEST_F(TWManagedConceptualMediumTest, MatchesTypedAndScannedNumbers)
{
    auto book = document.insertMedium({{QStringLiteral("asin"), QStringLiteral("0441013597")}});
    auto dvd = document.insertMedium({{QStringLiteral("ean"), QStringLiteral("0012569593428")}});
    auto bare = document.insertMedium();
    struct Case {
        std::shared_ptr<TWManagedPhysicalMedium> medium;
        QString typed;
        bool matches;
    };
    // A ten-character input must match the ASIN completely, so 044101359X fails on its last
    // character. A 13-digit input is reduced to the nine digits after the prefix: 9780441013594
    // and 9790441013599 both give 044101359, the body of 0441013597. Five more digits after an
    // EAN, as in 978044101359351095, are ignored, but 11 digits fit no format. A 12-digit UPC
    // equals the EAN with a leading zero. Empty input matches nothing.
    const QList<Case> cases = {
        {book, QStringLiteral("0441013597"), true},
        {book, QStringLiteral("9780441013593"), true},
        {book, QStringLiteral("978044101359351095"), true},
        {book, QStringLiteral("044101359X"), false},
        {book, QStringLiteral("9780441013594"), true}, // the check digit is not compared
        {book, QStringLiteral("9790441013599"), true}, // nor the prefix: only the ISBN body counts
        {book, QStringLiteral("97904410135"), false},
        {book, QStringLiteral("9780441172719"), false},
        {book, QString(), false},
        {dvd, QStringLiteral("012569593428"), true}, // the UPC of the same code
        {dvd, QStringLiteral("0012569593428"), true},
        {dvd, QStringLiteral("0441013597"), false},
        {bare, QStringLiteral("0441013597"), false},
    };
    for (const Case &testCase : cases)
        EXPECT_EQ(testCase.medium->matchesNumericIdentifierString(testCase.typed), testCase.matches)
            << testCase.typed.toStdString();
    // The UUID works even for the item without any numbers. Letter case does not matter, but all
    // 36 characters are needed; 35 do not match as a prefix.
    for (const auto &medium : {book, dvd, bare}) {
        EXPECT_TRUE(medium->matchesNumericIdentifierString(medium->uuidString().toLower()));
        EXPECT_FALSE(medium->matchesNumericIdentifierString(medium->uuidString().left(35)));
    }
}

// The library an item belongs to decides what the user may do with it. A refused deletion returns
// false and leaves neither a deleted item nor an undo action behind.
TEST_F(TWManagedConceptualMediumTest, FriendsItemsAreNeitherEditableNorDeletableButDraggable)
{
    auto friendLibrary = document.temporaryLibrary.insert(QStringLiteral("Friend"));
    auto theirs = document.insertMedium({{title, QStringLiteral("Borrowed idea")}}, friendLibrary);
    auto mine = document.insertMedium();
    EXPECT_TRUE(mine->isInUsersPersonalLibrary());
    EXPECT_TRUE(mine->isEditableByUser());
    EXPECT_TRUE(mine->isDeletableByUser());
    EXPECT_FALSE(theirs->isInUsersPersonalLibrary());
    EXPECT_FALSE(theirs->valueForKey(QStringLiteral("isEditableByUser")).toBool());
    EXPECT_FALSE(theirs->isDeletableByUser());
    EXPECT_TRUE(theirs->isDraggableByUser());
    EXPECT_FALSE(theirs->userRequestsDeleteWithUndo(true));
    EXPECT_FALSE(theirs->isDeleted());
    EXPECT_FALSE(document.undoManager()->canUndo());
}

// Covers which address an item offers and which of the two actions, opening or revealing, accepts
// it. The scheme decides first; for files, revealing also needs the file to exist.
TEST_F(TWManagedConceptualMediumTest, LinksOpenOnlyForSafeSchemes)
{
    QList<std::pair<QUrl, bool>> requests;
    // The handler records the request instead of starting another application. It accepts
    // everything, so a false result below comes from the medium's own decision.
    TWManagedConceptualMedium::setAssociatedURLHandlerForTesting([&](const QUrl &url, bool reveal) {
        requests.append({url, reveal});
        return true;
    });
    QTemporaryDir folder;
    const QString filePath = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(filePath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The ISBN is preferred to the ASIN for the reader address, hence 0441013597 at the end of the
    // path and not B000FC0SIM. A book without numbers has no address, nor does a movie that has
    // just an ASIN.
    auto bookWithISBN = document.insertMedium({{QStringLiteral("type"), TW::TWBookMediaType},
                                               {QStringLiteral("isbn"), QStringLiteral("0441013597")},
                                               {QStringLiteral("asin"), QStringLiteral("B000FC0SIM")}});
    const QUrl reader = bookWithISBN->bestAssociatedURL();
    EXPECT_EQ(reader.scheme(), QStringLiteral("https"));
    EXPECT_TRUE(reader.path().endsWith(QStringLiteral("/gp/reader/0441013597")));
    EXPECT_TRUE(document.insertMedium({{QStringLiteral("type"), TW::TWBookMediaType}})->bestAssociatedURL().isEmpty());
    EXPECT_TRUE(document
                    .insertMedium({{QStringLiteral("type"), TW::TWMovieMediaType},
                                   {QStringLiteral("asin"), QStringLiteral("B000FC0SIM")}})
                    ->bestAssociatedURL()
                    .isEmpty());

    struct Case {
        QString link;
        bool opens;
        bool reveals;
    };
    // Web and mail links open but cannot be revealed, as they have no place in the file system.
    // The existing file does both. The missing file is still passed on for opening, but not for
    // revealing.
    const QList<Case> cases = {
        {QStringLiteral("https://example.org/dune"), true, false},
        {QStringLiteral("mailto:a@example.org"), true, false},
        {QUrl::fromLocalFile(filePath).toString(), true, true},
        {QStringLiteral("javascript:alert(1)"), false, false},
        {QStringLiteral("smb://server/share"), false, false},
        {QStringLiteral("file:///no/such/file"), true, false},
    };
    for (const Case &testCase : cases) {
        requests.clear();
        auto medium = document.insertMedium();
        // Writes the stored value directly, so the link reaches the opening code in exactly this
        // form.
        medium->setPrimitiveValueForKey(testCase.link, QStringLiteral("associatedURL"));
        EXPECT_EQ(medium->openBestAssociatedURL(), testCase.opens) << testCase.link.toStdString();
        EXPECT_EQ(medium->revealInFinderBestAssociatedURL(), testCase.reveals) << testCase.link.toStdString();
        for (const auto &[url, reveal] : requests)
            EXPECT_EQ(url.toString(), testCase.link);
    }

    // A friend's file link is never followed.
    auto friendLibrary = document.temporaryLibrary.insert(QStringLiteral("Friend"));
    auto theirs = document.insertMedium({}, friendLibrary);
    theirs->setPrimitiveValueForKey(QUrl::fromLocalFile(filePath).toString(), QStringLiteral("associatedURL"));
    requests.clear();
    EXPECT_FALSE(theirs->openBestAssociatedURL());
    EXPECT_FALSE(theirs->revealInFinderBestAssociatedURL());
    EXPECT_TRUE(requests.isEmpty());
    theirs->setPrimitiveValueForKey(QStringLiteral("https://example.org/theirs"), QStringLiteral("associatedURL"));
    EXPECT_TRUE(theirs->openBestAssociatedURL());
    // The handler refers to the local request list, so it is removed before that list goes out of
    // scope.
    TWManagedConceptualMedium::setAssociatedURLHandlerForTesting({});
}

// Search results are filled from the same kind of dictionaries as owned items, but their identity
// is their own: a "uuidString" in the answer must not become the UUID of the new object.
TEST_F(TWManagedConceptualMediumTest, StoreResultsFromItemDictionariesTakeOrderAndTypeButNoIdentity)
{
    const QList<QVariantMap> items = {
        {{title, QStringLiteral("Dune")},
         {QStringLiteral("amazonProductGroup"), QStringLiteral("Book")},
         {QStringLiteral("uuidString"), QStringLiteral("00000000-0000-0000-0000-000000000001")},
         {QStringLiteral("rootShelf"), QStringLiteral("no")}},
        {{title, QStringLiteral("Dune Messiah")}, {QStringLiteral("amazonProductGroup"), QStringLiteral("Mystery")}},
    };
    const auto results = TW::setOfAbstractMediaFromFetchedItemsDictionaries(
        TWManagedSearchResultFromStore::classObject(), items, *document.temporaryLibrary.context, 20);
    ASSERT_EQ(results.size(), 2);
    const auto first = std::dynamic_pointer_cast<TWManagedSearchResultFromStore>(results[0]);
    const auto second = std::dynamic_pointer_cast<TWManagedSearchResultFromStore>(results[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->title(), QStringLiteral("Dune"));
    EXPECT_NE(first->uuidString(), QStringLiteral("00000000-0000-0000-0000-000000000001"));
    // Counting starts at the given 20 and goes up by one per dictionary, so results keep the order
    // of the answer and can follow on from an earlier batch.
    EXPECT_EQ(first->order(), 20.0);
    EXPECT_EQ(second->order(), 21.0);
    EXPECT_EQ(first->type(), TW::TWBookMediaType);
    EXPECT_TRUE(second->type().isNull());
    // Results are never deleted by the user; they go by themselves.
    EXPECT_TRUE(first->userRequestsDeleteWithUndo(true));
    // The request reports success although nothing was deleted, so a caller must not take true as
    // proof that the object is gone.
    EXPECT_FALSE(first->isDeleted());
}

} // namespace
