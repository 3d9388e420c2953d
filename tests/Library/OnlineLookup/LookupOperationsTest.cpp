/*
 * Drives the create, update, search and similar-items operations against a local fake catalogue
 * and checks what they leave on the media of a small in-memory document. Each test queues replies
 * on the fake server, builds an operation, runs it on the document's lookup queue, then inspects
 * the medium, the recorded errors or the request body the server received. The fixture ties the
 * parts together: it points the catalogue source at the server's port, paces requests by a virtual
 * clock and registers an index of copies for the document. The catalogue source, that registration
 * and the HTTP client's timeout cap are set outside the fixture object, so set-up, tear-down and
 * the tests themselves have to put them in order.
 */
#include "AmazonCatalogueSource.h"
#include "AmazonRequestThrottle.h"
#include "FakeCatalogueServer.h"
#include "HTTPClient.h"
#include "LibraryDocumentUniqueMediaInterface.h"
#include "ManagedObjectContext.h"
#include "MediumTestSupport.h"
#include "OnlineLookupTestSupport.h"
#include "TWCatalogueMediaTypes.h"
#include "TWCreateMediumOperation.h"
#include "TWFetchDisambiguationsOperation.h"
#include "TWFetchSimilarMediaOperation.h"
#include "TWManagedRatingHolderMedium.h"
#include "TWManagedSearchResultFromStore.h"
#include "TWUpdateMediumOperation.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtNetwork/QTcpServer>
#include <gtest/gtest.h>

namespace {

// Wraps items as a catalogue answer under the given member: the tests use "SearchResult" for
// keyword searches and "ItemsResult" for lookups by ASIN. A negative total leaves TotalResultCount
// out altogether, while 0 would still be written.
QByteArray itemsReply(const QString &member, const QList<QJsonObject> &items, int total = -1)
{
    QJsonArray array;
    for (const QJsonObject &item : items)
        array.append(item);
    QJsonObject result{{"Items", array}};
    if (total >= 0)
        result.insert("TotalResultCount", total);
    return QJsonDocument(QJsonObject{{member, result}}).toJson();
}

// Starts from the same stored item each time and replaces only its ASIN, so two calls with
// different ASINs give items that differ in nothing else.
QJsonObject book(const QString &asin = "0316769177")
{
    QJsonObject item = jsonObjectFromTestData("book.json");
    item.insert("ASIN", asin);
    return item;
}

// The document's index of copies, reduced to what the lookups ask: the media of a store key.
class CopiesIndex : public LibraryDocumentUniqueMediaInterface {
public:
    MediumPtr updatedRatingHolderMediumForAbstractMedium(const MediumPtr &, bool) override { return nullptr; }
    QList<MediumPtr> mediaMatchingAmazonMediaKey(const QString &key, const coredata::ManagedObject *rootShelf,
                                                 const TWManagedObjectClass *) const override
    {
        QList<MediumPtr> matches;
        for (const auto &medium : media) {
            const auto item = std::dynamic_pointer_cast<TWManagedConceptualMedium>(medium);
            // The key must equal the ASIN, a carriage return and the country code, such as
            // "0316769177\rus", so the same ASIN in another country is no match. A null rootShelf
            // accepts media from any shelf; otherwise the shelf must be the very same object.
            if (item && amazonMediaKeyOfKeyValueContainer(foundation::objectValue(medium)) == key &&
                (!rootShelf || item->rootShelf().get() == rootShelf))
                matches.append(medium);
        }
        return matches;
    }
    QString amazonMediaKeyOfKeyValueContainer(const QVariant &container) const override
    {
        const auto object = foundation::sharedObjectInValueAs<TWManagedAbstractMedium>(container);
        // A container that holds no medium gives a null string rather than a key made of the
        // separator alone.
        return object ? object->asin() + "\r" + object->countryCode() : QString();
    }
    void prepareForDeletionOfAbstractMedium(const MediumPtr &) override {}

    // Filled by hand: a medium inserted into the document is not found here until a test appends
    // it.
    QList<MediumPtr> media;
};

// The lookup helper's part the operations use, over the small document: what they ask the user is recorded.
class LookupDocument : public FakeMediumDocument {
public:
    // Records the request instead of opening a sheet, so an operation that gets here does not wait
    // for a user.
    void beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(
        const std::shared_ptr<coredata::ManagedObject> &medium) override
    {
        sheets.append(medium);
    }
    void presentLookupError(const foundation::Error &error) override { presented.append(error); }
    void speakString(const QString &text) override { spoken.append(text); }

    QList<std::shared_ptr<coredata::ManagedObject>> sheets;
    QList<foundation::Error> presented;
    QStringList spoken;
};

// Members are destroyed in reverse order of declaration, so the document and the throttle go
// before the clock value the throttle's lambdas read, and the server goes last.
class LookupOperationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Virtual time: requests still queue one second apart, without the test waiting for it.
        throttle = std::make_unique<AmazonRequestThrottle>(
            [this] { return virtualNow; },
            [this](AmazonRequestThrottle::Clock::time_point until) { virtualNow = std::max(virtualNow, until); });
        // Needs the throttle made just above, because the source is given its raw pointer.
        useCatalogueAt(server.port());
        LibraryDocumentUniqueMediaInterface::setForDocument(&document, &copies);
    }
    // Runs after a failed assertion too. The index is unregistered while it still exists, and the
    // cap is reset because the HTTP client is shared with tests that follow.
    void TearDown() override
    {
        LibraryDocumentUniqueMediaInterface::setForDocument(&document, nullptr);
        TW::HTTPClient::shared().setTimeoutCapForTesting(0);
    }

    // Replaces the source for operations that follow, so a test can switch between a dead port and
    // the live server midway. Both marketplaces lead to the same port, and the throttle is kept,
    // so virtual time runs on across a switch.
    void useCatalogueAt(quint16 port)
    {
        TWCreateMediumOperation::setCatalogueSourceForTesting(std::make_shared<AmazonCatalogueSource>(
            QHash<QString, AmazonMarketplaceInformation>{{"us", testMarketplace("us", port)},
                                                         {"ca", testMarketplace("ca", port)}},
            throttle.get()));
    }

    // The key name also picks the attribute that holds the value: "byEAN" fills ean, and anything
    // else fills asin. Setting creationFetchKeyName marks the item as still awaiting its creation
    // lookup.
    std::shared_ptr<TWManagedPhysicalMedium> scanned(const QString &key, const QString &value)
    {
        auto item = document.insertMedium({{key == "byEAN" ? "ean" : "asin", value}, {"countryCode", "us"}});
        item->setCreationFetchKeyName(key);
        return item;
    }

    // Runs the operation on the document's lookup queue and waits, serving the main thread meanwhile.
    void runOnQueue(const std::shared_ptr<foundation::Operation> &operation)
    {
        // A failed ASSERT leaves only this helper, not the calling test, which goes on to its own
        // checks.
        ASSERT_TRUE(operation);
        document.lookupOperationQueue().addOperation(operation);
        ASSERT_TRUE(FakeMediumDocument::processEventsUntil([&] { return operation->isFinished(); }));
        // One more pass delivers what was posted to the main thread around the moment the
        // operation finished.
        QCoreApplication::processEvents();
    }

    FakeCatalogueServer server{testAccessKeyId, testSecretKey};
    // Begins at the real time but moves only when the throttle asks to wait; the max in that
    // lambda keeps it from running backwards.
    AmazonRequestThrottle::Clock::time_point virtualNow = AmazonRequestThrottle::Clock::now();
    std::unique_ptr<AmazonRequestThrottle> throttle;
    LookupDocument document;
    CopiesIndex copies;
};

} // namespace

TEST_F(LookupOperationsTest, AScannedCodeBecomesADescribedItemThatKeepsTheScannedEAN)
{
    server.setReplies({FakeCatalogueServer::json(itemsReply("SearchResult", {book()}, 1))});
    const auto item = scanned("byEAN", "9780316769181");
    const auto operation = TWCreateMediumOperation::initWithConceptualMedium(item);
    EXPECT_EQ(operation->queuePriority(), foundation::Operation::Normal);
    runOnQueue(operation);

    EXPECT_EQ(item->title(), "The Long Road");
    EXPECT_EQ(item->ean(), "9780316769181") << "the catalogue's first EAN names another printing";
    // A cleared key name is the sign of a completed creation lookup; after a failure the name
    // stays, as the failure test checks.
    EXPECT_TRUE(item->creationFetchKeyName().isNull());
    EXPECT_TRUE(item->creationFetchingError().isNull());
    EXPECT_FALSE(item->creationOperation());
    EXPECT_TRUE(item->amazonLastLookupDate().isValid());
    // One answer stamps the general, price and synopsis dates with the same moment, so the three
    // must be equal and not merely valid.
    EXPECT_EQ(item->amazonLastLookupDate(), item->amazonLastPricesLookupDate());
    EXPECT_EQ(item->amazonLastLookupDate(), item->amazonLastSynopsesLookupDate());
    const QJsonObject body = QJsonDocument::fromJson(server.received().last().body).object();
    EXPECT_EQ(body.value("Keywords").toString(), "9780316769181");
    EXPECT_EQ(body.value("SearchIndex").toString(), "All") << "creation lookups are not narrowed by media type";
}

// Takes four kinds of failure through a refresh, an overwrite and a creation lookup on one item,
// then lets a refresh succeed. Each step relies on the previous one having left the item
// unchanged.
TEST_F(LookupOperationsTest, FailedLookupsLeaveTheItemAsItWasWithAReadableErrorAndMayBeRetried)
{
    // Listening lets the system pick a free port; closing it again leaves a port number on which
    // connections are refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 closedPort = closed.serverPort();
    closed.close();
    // The cap of 0.3 seconds is far below the slow reply's 2000 milliseconds, so that case ends as
    // a timeout without a long wait.
    TW::HTTPClient::shared().setTimeoutCapForTesting(0.3);

    FakeCatalogueServer::Reply html{500, "text/html", "<html><body>Internal Server Error</body></html>"};
    FakeCatalogueServer::Reply notJSON{200, "text/plain", "this is not JSON"};
    FakeCatalogueServer::Reply slow = FakeCatalogueServer::json(itemsReply("ItemsResult", {book()}));
    slow.delayMilliseconds = 2000;
    struct Case {
        const char *name;
        QList<FakeCatalogueServer::Reply> replies;
        // When true, the source is pointed at the closed port and the replies are not used.
        bool refused;
    };
    const QList<Case> cases{{"not JSON", {notJSON}, false},
                            {"HTTP 500", {html}, false},
                            {"connection refused", {}, true},
                            {"timeout", {slow}, false}};
    for (const Case &c : cases) {
        const auto item = document.insertMedium({{"asin", "0316769177"},
                                                 {"countryCode", "us"},
                                                 {"title", "My own title"},
                                                 {"coverImageLargeURLString", "http://127.0.0.1/mine.jpg"}});
        document.libraryManagedObjectContext()->processPendingChanges();
        useCatalogueAt(c.refused ? closedPort : server.port());
        if (!c.refused)
            server.setReplies(c.replies);

        // A refresh fails silently and changes nothing.
        runOnQueue(TWUpdateMediumOperation::initWithFetchType("refreshExistingMedia", item, "us"));
        EXPECT_EQ(item->title(), "My own title") << c.name;
        EXPECT_TRUE(item->creatorsCompositeString().isEmpty()) << c.name;
        EXPECT_EQ(item->coverImageLargeURLString(), "http://127.0.0.1/mine.jpg") << c.name;
        EXPECT_TRUE(document.presented.isEmpty()) << c.name;

        // The user's overwrite is told why it failed, in words.
        const auto overwrite = TWUpdateMediumOperation::initWithFetchType("overwriteSpecificMedium", item, "us");
        runOnQueue(overwrite);
        ASSERT_EQ(document.presented.size(), 1) << c.name;
        // takeFirst also empties the list, which the check for a silent refresh in the next case
        // depends on.
        EXPECT_FALSE(document.presented.takeFirst().localizedDescription().isEmpty()) << c.name;
        EXPECT_EQ(item->title(), "My own title") << c.name;
        // A failed lookup must not stamp the date, or the item would look freshly updated.
        EXPECT_FALSE(item->amazonLastLookupDate().isValid()) << c.name;

        // A creation lookup records the error for the history.
        item->setCreationFetchKeyName("byASIN");
        runOnQueue(TWCreateMediumOperation::initWithConceptualMedium(item));
        EXPECT_FALSE(item->creationFetchingError().isNull()) << c.name;
        EXPECT_FALSE(item->creationFetchingError().localizedDescription().isEmpty()) << c.name;
        // The kept key name is what still tells how to look the item up on a retry.
        EXPECT_EQ(item->creationFetchKeyName(), "byASIN") << c.name;
        EXPECT_EQ(item->title(), "My own title") << c.name;

        // Once the catalogue answers again, a refresh succeeds.
        useCatalogueAt(server.port());
        TW::HTTPClient::shared().setTimeoutCapForTesting(0);
        server.setReplies({FakeCatalogueServer::json(itemsReply("ItemsResult", {book()}))});
        runOnQueue(TWUpdateMediumOperation::initWithFetchType("refreshExistingMedia", item, "us"));
        // The creators were empty after the failed refresh, so any text here must come from the
        // new answer.
        EXPECT_FALSE(item->creatorsCompositeString().isEmpty()) << c.name;
        EXPECT_TRUE(item->amazonLastLookupDate().isValid()) << c.name;
        // Restores the short cap for the next case, since the retry lifted it.
        TW::HTTPClient::shared().setTimeoutCapForTesting(0.3);
    }
}

TEST_F(LookupOperationsTest, CreationOutcomes)
{
    // QJsonObject::value returns copies, so the changed product group has to be written back level
    // by level, from Classifications to ItemInfo to the item.
    QJsonObject authority = book();
    QJsonObject itemInfo = authority.value("ItemInfo").toObject();
    QJsonObject classifications = itemInfo.value("Classifications").toObject();
    classifications.insert("ProductGroup", QJsonObject{{"DisplayValue", "Authority Non Buyable"}});
    itemInfo.insert("Classifications", classifications);
    authority.insert("ItemInfo", itemInfo);

    server.setReplies({FakeCatalogueServer::json(itemsReply("ItemsResult", {authority}))});
    const auto nonBuyable = scanned("byASIN", "0316769177");
    runOnQueue(TWCreateMediumOperation::initWithConceptualMedium(nonBuyable));
    // An item of this product group is removed from the document rather than filled in or given an
    // error.
    EXPECT_TRUE(nonBuyable->isDeleted());

    // An unknown code is the usual case of nothing found, and says so.
    server.setReplies({FakeCatalogueServer::json(R"({"Errors":[{"Code":"NoResults","Message":"none"}]})")});
    const auto unknown = scanned("byEAN", "9780306406157");
    runOnQueue(TWCreateMediumOperation::initWithConceptualMedium(unknown));
    // The catalogue's own message is "none", so the expected text shows that the user gets the
    // application's wording and not the server's.
    EXPECT_EQ(unknown->creationFetchingError().domain(), TW::TWErrorDomain);
    EXPECT_EQ(unknown->creationFetchingError().code(), 300);
    EXPECT_EQ(unknown->creationFetchingError().localizedDescription(), "No results found.");
}

// Adds the operation to the queue directly instead of using runOnQueue, because the deletion has
// to happen while the operation is still running.
TEST_F(LookupOperationsTest, AnItemDeletedWhileItsLookupRunsStaysDeleted)
{
    FakeCatalogueServer::Reply delayed = FakeCatalogueServer::json(itemsReply("ItemsResult", {book()}));
    // Holds the answer back long enough for the deletion to fall between request and reply.
    delayed.delayMilliseconds = 300;
    server.setReplies({delayed});
    const auto item = scanned("byASIN", "0316769177");
    const auto operation = TWCreateMediumOperation::initWithConceptualMedium(item);
    document.lookupOperationQueue().addOperation(operation);
    // Once the server has the request the lookup is truly under way; deleting sooner could test an
    // operation that had not yet started.
    ASSERT_TRUE(FakeMediumDocument::processEventsUntil([&] { return server.received().size() == 1; }));
    item->managedObjectContext()->deleteObject(item);
    item->managedObjectContext()->processPendingChanges();
    ASSERT_TRUE(FakeMediumDocument::processEventsUntil([&] { return operation->isFinished(); }));
    EXPECT_TRUE(item->isDeleted());
    EXPECT_FALSE(item->managedObjectContext() && !item->isDeleted());
    // The scanned item never had a title, so "The Long Road" here would mean the late answer was
    // written to a deleted object.
    EXPECT_TRUE(item->title().isEmpty());
    EXPECT_FALSE(item->creationOperation());
}

TEST_F(LookupOperationsTest, RefreshReachesTwinsInTheSameLibraryOnly)
{
    const QVariantMap key{{"asin", "0316769177"}, {"countryCode", "us"}, {"title", "Old"}};
    const auto first = document.insertMedium(key);
    const auto second = document.insertMedium(key);
    // Both copies share one ASIN and country code and so one media key, which is how the index can
    // give the second when asked about the first.
    for (const auto &medium : {first, second})
        copies.media.append(medium);
    const auto operation = TWUpdateMediumOperation::initWithFetchType("refreshExistingMedia", first, "ca");
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->queuePriority(), foundation::Operation::Low);
    // The caller passes "ca" but the item carries "us", so the two sources of the country can be
    // told apart.
    EXPECT_EQ(operation->countryCode(), "us") << "the item's own marketplace comes first";
    EXPECT_EQ(operation->fetchKeyName(), "byASIN");
    // The start date is already set when the operation is made, before it is queued.
    EXPECT_TRUE(first->amazonLastPricesStartLookupDate().isValid());
    server.setReplies({FakeCatalogueServer::json(itemsReply("ItemsResult", {book()}))});
    runOnQueue(operation);
    EXPECT_EQ(first->title(), "The Long Road");
    // The second medium was never handed to the operation, so its new title shows the answer was
    // spread to the twin.
    EXPECT_EQ(second->title(), "The Long Road");
}

TEST_F(LookupOperationsTest, UpdatesNeedAKeyAndLookUpByKeywordsLast)
{
    const auto nothing = document.insertMedium();
    // With no ASIN, EAN or title there is nothing to ask for, and the factory returns null;
    // callers must check before queueing.
    EXPECT_FALSE(TWUpdateMediumOperation::initWithFetchType("refreshExistingMedia", nothing, "us"));
    const auto titled = document.insertMedium({{"title", "Dune"}, {"type", TW::TWBookMediaType}});
    const auto operation = TWUpdateMediumOperation::initWithFetchType("refreshExistingMedia", titled, "ca");
    ASSERT_TRUE(operation);
    // Keywords are the fall-back here, as the item has a title but neither an ASIN nor an EAN.
    EXPECT_EQ(operation->fetchKeyName(), "byKeywords");
    server.setReplies({FakeCatalogueServer::json(itemsReply("SearchResult", {book()}, 1))});
    runOnQueue(operation);
    const QJsonObject body = QJsonDocument::fromJson(server.received().last().body).object();
    EXPECT_TRUE(body.value("Keywords").toString().contains("Dune"));
    // Unlike a creation lookup, which sends "All", an update narrows the search by media type.
    EXPECT_EQ(body.value("SearchIndex").toString(), "Books") << "the item's type, read when the update was made";
}

TEST_F(LookupOperationsTest, SearchPagesContinueTheOrderOfResultsShown)
{
    // The page index counts from 0 and the catalogue's ItemPage from 1, so index 1 is sent as 2;
    // shown is the number of results already listed.
    struct Case {
        quint64 pageIndex;
        quint64 shown;
        int itemPageSent;
    };
    for (const Case c : {Case{0, 0, 1}, Case{1, 10, 2}}) {
        // Distinct ASINs keep the two results apart, and the total of 25 is larger than the page
        // so that paging has something to work out.
        server.setReplies(
            {FakeCatalogueServer::json(itemsReply("SearchResult", {book("A000000001"), book("A000000002")}, 25))});
        auto operation =
            std::make_shared<TWFetchDisambiguationsOperation>(QString(), "us", document.libraryManagedObjectContext());
        operation->setFetchKeyName("byKeywords");
        operation->setFetchKeyValue("long road");
        operation->setFetchPageIndex(c.pageIndex);
        // Gives the offset for the order values: with 10 already shown, the new results get 10 and
        // 11.
        operation->setPreviousDisambiguationCount(c.shown);
        EXPECT_EQ(operation->queuePriority(), foundation::Operation::High);
        runOnQueue(operation);
        const QJsonObject body = QJsonDocument::fromJson(server.received().last().body).object();
        EXPECT_EQ(body.value("ItemPage").toInt(), c.itemPageSent);
        EXPECT_TRUE(operation->fetchingError().isNull());
        // At ten results to a page, 25 results fill two pages and part of a third.
        EXPECT_EQ(operation->totalPages(), 3u);
        EXPECT_EQ(operation->totalResults(), 25u);
        const auto results = operation->disambiguations();
        ASSERT_EQ(results.size(), 2);
        QList<qint64> orders;
        for (const auto &result : results)
            orders.append(result->valueForKey("order").toLongLong());
        // The results are not assumed to come in order, so the values are sorted and only their
        // set is compared.
        std::sort(orders.begin(), orders.end());
        EXPECT_EQ(orders, (QList<qint64>{qint64(c.shown), qint64(c.shown) + 1}));
    }
}

TEST_F(LookupOperationsTest, ASimilarItemsRefreshWithoutAnAnswerKeepsWhatIsThere)
{
    const auto holder = std::dynamic_pointer_cast<TWManagedRatingHolderMedium>(
        document.libraryManagedObjectContext()->insertNewObjectForEntityForName("RatingHolderMedium"));
    ASSERT_TRUE(holder);
    // Without a store number the factory returns null, as the update operation does for an item
    // with no key.
    EXPECT_FALSE(TWFetchSimilarMediaOperation::initWitRatingHolderMedium(holder)) << "no store number yet";
    // The value comes first and the attribute name second.
    holder->setValueForKey("0316769177", "asin");
    holder->setValueForKey("us", "countryCode");
    holder->setValueForKey("Rated", "title");
    const auto operation = TWFetchSimilarMediaOperation::initWitRatingHolderMedium(holder);
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->queuePriority(), foundation::Operation::Low);
    runOnQueue(operation);
    // The operation runs and finishes with an error of its own, without sending a request.
    EXPECT_TRUE(server.received().isEmpty()) << "the catalogue has no similar-items request";
    EXPECT_FALSE(operation->fetchingError().isNull());
    EXPECT_TRUE(operation->similarItemsDictionaries().isEmpty());
    // The error must not cost the holder its data: it keeps its title and stays in the document.
    EXPECT_EQ(holder->title(), "Rated");
    EXPECT_FALSE(holder->isDeleted());
}
