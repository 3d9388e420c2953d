/*
 * Runs real catalogue lookups over loopback HTTP and checks both ends of them: the request the
 * server recorded, and the items, totals or error left on the operation. The fixture owns the
 * server and the throttles. A test scripts the replies, builds an operation and calls main(),
 * which returns once the lookup is over, so its results can be read straight away. Some tests
 * replace process-wide state (log handler, request clock, secret store, user defaults), and
 * whatever refers to a test's own locals has to be taken out again before that test ends.
 */
#include "AmazonCatalogueSource.h"
#include "AmazonCredentials.h"
#include "AmazonRequestThrottle.h"
#include "FakeCatalogueServer.h"
#include "InMemorySecretStore.h"
#include "OnlineLookupTestSupport.h"
#include "TWAmazonFetchOperation.h"
#include "TWAmazonRequestSigning.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLogIntoWindow.h"
#include "UserDefaults.h"

#include <QtCore/QDateTime>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include "QtWarningGuard.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

using namespace std::chrono_literals;

namespace {

// Builds the JSON the service would send: member is "ItemsResult" for a lookup by id and
// "SearchResult" for a search, and errors is the text of a JSON array. For example,
// itemsReply("SearchResult", {}, 30) gives {"SearchResult":{"Items":[],"TotalResultCount":30}}.
QByteArray itemsReply(const QString &member, const QStringList &fixtures, int total = -1, const QByteArray &errors = {})
{
    QJsonArray items;
    for (const QString &fixture : fixtures)
        items.append(jsonObjectFromTestData(fixture));
    QJsonObject result{{"Items", items}};
    // A total of 0 is written out as a count; a negative one leaves the member out altogether.
    if (total >= 0)
        result.insert("TotalResultCount", total);
    QJsonObject root{{member, result}};
    // The errors go beside the result, not inside it, so one reply can carry items and errors
    // together.
    if (!errors.isEmpty())
        root.insert("Errors", QJsonDocument::fromJson(errors).array());
    return QJsonDocument(root).toJson();
}

// Stands in for the log windows while it lives: the lookup log is on and its lines are kept; every other log is off.
class CapturedLookupLog {
public:
    // The handler is made of two static functions, which have no instance to write to, so the
    // lines live in static storage shared by all instances. Clearing it first keeps lines of an
    // earlier capture out of this one, and it also means that two captures must not be alive at
    // once.
    CapturedLookupLog()
    {
        std::lock_guard lock(mutex());
        lines().clear();
        TW::setLogIntoWindowHandler({&isOn, &append});
    }
    // Puts an empty handler in place; a handler that was set before the capture does not come
    // back.
    ~CapturedLookupLog() { TW::setLogIntoWindowHandler({}); }

    // Hands over the lines and leaves the store empty, so a second call returns just what was
    // logged in between. The log test relies on this to count the lines of its later lookups from
    // zero.
    QStringList takeLines() const
    {
        std::lock_guard lock(mutex());
        return std::exchange(lines(), {});
    }

private:
    static bool isOn(const QString &window) { return window == QLatin1String("amazonLookupLogWindow"); }
    // Checks the window again, so text meant for another log is dropped even when the caller has
    // not asked isOn first. The lock is needed because a lookup may log from a thread other than
    // the one that takes the lines.
    static void append(const QString &window, const QString &text)
    {
        std::lock_guard lock(mutex());
        if (isOn(window))
            lines().append(text);
    }
    // A static inside a function is built on first use, and the language makes that safe between
    // threads, so no order of initialisation has to be kept.
    static std::mutex &mutex()
    {
        static std::mutex instance;
        return instance;
    }
    static QStringList &lines()
    {
        static QStringList instance;
        return instance;
    }
};

// GoogleTest builds a new fixture for each test, so every test starts with a fresh server and
// fresh throttles. Members are destroyed in reverse order, the server last; operations made in a
// test body are gone before any of them.
class FetchOperationTest : public ::testing::Test {
protected:
    FakeCatalogueServer server{testAccessKeyId, testSecretKey};
    // Throttles of the test's own, so that lookups that need not wait for each other do not.
    std::list<AmazonRequestThrottle> throttles;
    // For a test that builds its source by hand. The source gets a pointer, so the throttle has to
    // outlive it, which a fixture member does.
    AmazonRequestThrottle throttle;

    // Builds a lookup without running it, so that a test can still set the page or media type.
    // Both marketplaces point at the same server, so the country shows in the request's
    // Marketplace member and not in where the request arrives.
    std::shared_ptr<TWAmazonFetchOperation> operation(const QString &fetchType, const QString &keyName,
                                                      const QString &keyValue, const QString &countryCode = "us",
                                                      AmazonRequestThrottle *sharedThrottle = nullptr)
    {
        QHash<QString, AmazonMarketplaceInformation> marketplaces{{"us", testMarketplace("us", server.port())},
                                                                  {"ca", testMarketplace("ca", server.port())}};
        // Without a shared throttle each call appends a new one, so successive lookups are not
        // held a second apart. A std::list is used because its elements stay where they are as it
        // grows; the sources keep pointers to them.
        auto fetch = std::make_shared<TWAmazonFetchOperation>(
            fetchType, countryCode,
            std::make_shared<AmazonCatalogueSource>(marketplaces,
                                                    sharedThrottle ? sharedThrottle : &throttles.emplace_back()));
        fetch->setFetchKeyName(keyName);
        fetch->setFetchKeyValue(keyValue);
        return fetch;
    }

    // Scripts the replies before main() sends the request, then returns the finished operation.
    // Setting the replies afterwards would leave the request to be answered by whatever was
    // scripted earlier.
    std::shared_ptr<TWAmazonFetchOperation> run(const QString &fetchType, const QString &keyName,
                                                const QString &keyValue,
                                                const QList<FakeCatalogueServer::Reply> &replies)
    {
        server.setReplies(replies);
        auto fetch = operation(fetchType, keyName, keyValue);
        fetch->main();
        return fetch;
    }

    // Gives an empty object when nothing has arrived, since last() may not be called on an empty
    // list. The expectations then fail on missing values instead of stopping the program.
    QJsonObject lastBody() const
    {
        const auto received = server.received();
        return received.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(received.last().body).object();
    }
};

} // namespace

TEST_F(FetchOperationTest, GetItemsByASINCarriesTheSignedRequestAndMapsTheItem)
{
    const auto fetch = run(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "byASIN", "0316769177",
                           {FakeCatalogueServer::json(itemsReply("ItemsResult", {"book.json"}))});
    const auto received = server.received();
    // An ASSERT, because the lines below index the first request and would read past the end if
    // none had come.
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].problems.isEmpty()) << received[0].problems.join(", ").toStdString();
    EXPECT_EQ(received[0].path, "/paapi5/getitems");
    // The port belongs in the Host header because it is not the default one for HTTP, and the
    // server checks the signature over the headers it receives.
    EXPECT_EQ(received[0].header("Host"), "127.0.0.1:" + QByteArray::number(server.port()));
    EXPECT_EQ(lastBody().value("ItemIds").toArray(), QJsonArray{"0316769177"});
    // The marketplace name comes from the country, not from the address contacted, which here is
    // loopback.
    EXPECT_EQ(lastBody().value("Marketplace").toString(), QStringLiteral("www.amazon.com"));

    ASSERT_TRUE(fetch->fetchedItemsDictionaries());
    ASSERT_EQ(fetch->fetchedItemsDictionaries()->size(), 1);
    EXPECT_EQ(fetch->fetchedItemsDictionaries()->first().value("title").toString(), QStringLiteral("The Long Road"));
    EXPECT_FALSE(fetch->error());
}

// A keyword search can return items that merely mention the code, so the operation filters them.
// Of the three items here only the book stays, although its dictionary shows another code,
// 9780316769174, under "ean": the match is not limited to the code that the dictionary ends up
// with.
TEST_F(FetchOperationTest, SearchByEANKeepsOnlyItemsCarryingTheCode)
{
    const auto fetch =
        run(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "byEAN", "9780316769181",
            {FakeCatalogueServer::json(itemsReply("SearchResult", {"movie.json", "book.json", "music.json"}, 25))});
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1);
    EXPECT_TRUE(received[0].problems.isEmpty()) << received[0].problems.join(", ").toStdString();
    EXPECT_EQ(received[0].path, "/paapi5/searchitems");
    const QJsonObject body = lastBody();
    EXPECT_EQ(body.value("Keywords").toString(), QStringLiteral("9780316769181"));
    EXPECT_EQ(body.value("ItemCount").toInt(), 10);
    EXPECT_EQ(body.value("ItemPage").toInt(), 1);
    EXPECT_EQ(body.value("SearchIndex").toString(), QStringLiteral("All"));

    ASSERT_TRUE(fetch->fetchedItemsDictionaries());
    ASSERT_EQ(fetch->fetchedItemsDictionaries()->size(), 1);
    EXPECT_EQ(fetch->fetchedItemsDictionaries()->first().value("asin").toString(), QStringLiteral("0316769177"));
    // The totals come from the service's count and not from the filtered list: one item is kept,
    // yet 25 results are reported, which at 10 to a page round up to 3 pages.
    EXPECT_EQ(fetch->totalResults(), 25);
    EXPECT_EQ(fetch->totalPages(), 3);
}

TEST_F(FetchOperationTest, QueryChoosesTheRequest)
{
    // One reply serves every lookup in this test, since the last scripted reply repeats. It suits
    // a search only, but for the other lookups the test looks at the request alone.
    server.setReplies({FakeCatalogueServer::json(itemsReply("SearchResult", {}, 30))});
    auto keywords = operation(TWAmazonFetchOperation::TWFetchTypeFetchDisambiguatingMedia, "byKeywords", "dune");
    // The page index counts from 0 and the service's ItemPage from 1, so index 2 is sent as 3. The
    // total of 30 fills exactly 3 pages of 10, with no fourth, empty one.
    keywords->setFetchPageIndex(2);
    keywords->setMediaType(TW::TWBookMediaType);
    keywords->main();
    EXPECT_EQ(lastBody().value("ItemPage").toInt(), 3);
    EXPECT_EQ(lastBody().value("SearchIndex").toString(), QStringLiteral("Books"));
    EXPECT_EQ(keywords->totalPages(), 3);

    // A search for a code ignores page and media type: index 5 would otherwise go out as page 6,
    // and the show type would narrow the index. It asks for page 1 of "All" instead.
    auto ean = operation(TWAmazonFetchOperation::TWFetchTypeRefreshExistingMedia, "byEAN", "123", "ca");
    ean->setFetchPageIndex(5);
    ean->setMediaType(TW::TWiTunesShowMediaType);
    ean->main();
    EXPECT_EQ(lastBody().value("ItemPage").toInt(), 1);
    EXPECT_EQ(lastBody().value("SearchIndex").toString(), QStringLiteral("All"));
    EXPECT_EQ(lastBody().value("Marketplace").toString(), QStringLiteral("www.amazon.ca"));

    // For basic attributes the "byEAN" value is sent as an item id to getitems, where the fetch
    // types above turn the same key name into a search.
    operation(TWAmazonFetchOperation::TWFetchTypeFetchBasicAttributes, "byEAN", "9780316769174")->main();
    EXPECT_EQ(server.received().last().path, "/paapi5/getitems");
    EXPECT_EQ(lastBody().value("ItemIds").toArray(), QJsonArray{"9780316769174"});
    for (const auto &received : server.received())
        EXPECT_TRUE(received.problems.isEmpty()) << received.problems.join(", ").toStdString();

    // Lookups that send nothing leave every result unset.
    const qsizetype sent = server.received().size();
    // Four separate reasons to send nothing: two fetch types without a request, a key name that is
    // not known, and an empty key value. None of them counts as an error.
    for (const auto &fetch : {operation(TWAmazonFetchOperation::TWFetchTypeFetchSimilarMedia, "byASIN", "B1"),
                              operation(TWAmazonFetchOperation::TWFetchTypeFetchSynopses, "byASIN", "B1"),
                              operation(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "byTitle", "B1"),
                              operation(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "byASIN", "")}) {
        fetch->main();
        EXPECT_FALSE(fetch->fetchedItemsDictionaries());
        EXPECT_FALSE(fetch->error());
        EXPECT_EQ(fetch->totalResults(), 0);
    }
    EXPECT_EQ(server.received().size(), sent);
}

// Each row scripts one reply and says what becomes of it. An item list that is missing (-1)
// differs from one that is empty (0): the first means that the reply gave no usable answer, the
// second that the service answered without items.
TEST_F(FetchOperationTest, RepliesBecomeItemsOrErrors)
{
    using Reply = FakeCatalogueServer::Reply;
    Reply html{500, "text/html", "<html><body><h1>Internal Server Error</h1></body></html>"};
    Reply reset;
    reset.resetConnection = true;
    // A valid reply that comes late, to show that main() waits for it and does not give up or
    // return early.
    Reply slow = FakeCatalogueServer::json(itemsReply("ItemsResult", {"game.json"}));
    slow.delayMilliseconds = 400;
    struct Case {
        const char *name;
        const char *keyName;
        Reply reply;
        int items;           // -1: no item list at all
        QString errorDomain; // empty: no error
        qint64 errorCode;
        QString inDescription;
    };
    // Under TWErrorDomain, 401 is the operation's own code and not the HTTP status: it results
    // from a reply with status 200 as well as from one with 429. The description lists the
    // service's codes joined by commas. "NoResults" alone is no error for a search, and errors
    // that come beside an item do not make the lookup fail. The two InvalidSignature replies share
    // status 401, but the expired one becomes 402 with a hint about the clock. A page that is not
    // JSON takes its HTTP status as the code, here 500.
    const Case cases[] = {
        {"search without results",
         "byKeywords",
         FakeCatalogueServer::json(R"({"Errors":[{"Code":"NoResults","Message":"No results."}]})"),
         0,
         {},
         0,
         {}},
        {"get items without results", "byASIN",
         FakeCatalogueServer::json(
             R"({"Errors":[{"Code":"NoResults","Message":"x"},{"Code":"InvalidParameterValue","Message":"y"}]})"),
         0, TW::TWErrorDomain, 401, "NoResults, InvalidParameterValue"},
        {"items with errors",
         "byASIN",
         FakeCatalogueServer::json(
             itemsReply("ItemsResult", {"game.json"}, -1, R"([{"Code":"ItemNotAccessible","Message":"z"}])")),
         1,
         {},
         0,
         {}},
        {"throttled", "byASIN",
         FakeCatalogueServer::json(
             R"({"__type":"com.amazon.paapi5#TooManyRequestsException","Errors":[{"Code":"TooManyRequests","Message":"The request was denied due to request throttling."}]})",
             429),
         0, TW::TWErrorDomain, 401, "TooManyRequests"},
        {"clock skew", "byASIN",
         FakeCatalogueServer::json(
             R"({"__type":"com.amazon.paapi5#UnrecognizedClientException","Errors":[{"Code":"InvalidSignature","Message":"Signature expired: 20150830T123600Z is now earlier than 20150830T124600Z."}]})",
             401),
         -1, TW::TWErrorDomain, 402, "clock"},
        {"unauthorised", "byASIN",
         FakeCatalogueServer::json(
             R"({"Errors":[{"Code":"InvalidSignature","Message":"The request has not been correctly signed."}]})", 401),
         0, TW::TWErrorDomain, 401, "InvalidSignature"},
        {"html error page", "byASIN", html, -1, "TWAmazonErrorDomain", 500, "HTTP 500"},
        {"empty body", "byASIN", FakeCatalogueServer::json({}), -1, "TWAmazonErrorDomain", -1, "empty"},
        {"reset connection", "byASIN", reset, -1, "NSURLErrorDomain", -1005, {}},
        {"slow reply", "byASIN", slow, 1, {}, 0, {}},
    };
    for (const Case &testCase : cases) {
        const auto fetch =
            run(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, testCase.keyName, "B00X", {testCase.reply});
        const auto items = fetch->fetchedItemsDictionaries();
        // Maps an unset list to -1, so that one number covers unset, empty and filled.
        EXPECT_EQ(items ? int(items->size()) : -1, testCase.items) << testCase.name;
        const foundation::Error error = fetch->error();
        EXPECT_EQ(error.domain(), testCase.errorDomain) << testCase.name;
        // Code and description are compared only for rows that expect an error; for the others the
        // empty domain already says that there is none.
        if (!testCase.errorDomain.isEmpty()) {
            EXPECT_EQ(error.code(), testCase.errorCode) << testCase.name;
            EXPECT_TRUE(error.localizedDescription().contains(testCase.inDescription))
                << testCase.name << ": " << error.localizedDescription().toStdString();
        }
    }
}

// Three threads share one throttle, which has to let them through at least a second apart. A
// jumping wall clock must not shorten or stretch that spacing, so the throttle is given a steady
// clock while the request dates are taken from the one that runs backwards.
TEST_F(FetchOperationTest, ConcurrentFetchesLeaveOneSecondApartWhateverTheWallClockDoes)
{
    // The wall clock runs backwards an hour per reading; only the request dates may notice.
    std::atomic<int> readings = 0;
    const QDateTime base = QDateTime::currentDateTimeUtc();
    // The counter is atomic because all three threads may ask for the date. Successive readings
    // lie one, two and three hours before base, so a spacing computed from them would go wrong at
    // once.
    TW::TWSetAmazonRequestClock([&] { return base.addSecs(-3600 * ++readings); });
    server.setReplies({FakeCatalogueServer::json(itemsReply("ItemsResult", {"game.json"}))});

    // The throttle reads the clock last when it lets a thread through: that reading is the thread's release.
    std::mutex readingsMutex;
    std::map<std::thread::id, AmazonRequestThrottle::Clock::time_point> releases;
    // Each reading overwrites the thread's previous one, so once a thread is done the map holds
    // its last reading. The lock is needed because three threads write to the same map.
    AmazonRequestThrottle recordingThrottle([&] {
        const auto now = AmazonRequestThrottle::Clock::now();
        std::lock_guard lock(readingsMutex);
        releases[std::this_thread::get_id()] = now;
        return now;
    });
    // That reading was made on the test's own thread; left in, it would be a fourth entry and fail
    // the count of 3 below.
    releases.clear(); // the reading that set up the throttle

    const auto start = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<TWAmazonFetchOperation>> fetches;
    std::vector<std::thread> threads;
    for (int index = 0; index < 3; ++index) {
        fetches.push_back(operation(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "byASIN", "B00X", "us",
                                    &recordingThrottle));
        // The thread holds its own shared pointer, copied on this thread, so it does not touch the
        // vector, which may still move its elements as it grows.
        threads.emplace_back([fetch = fetches.back()] { fetch->main(); });
    }
    for (auto &thread : threads)
        thread.join();
    // The clock refers to locals of this test, so it has to go before they do, but not before the
    // threads have joined. It is also placed ahead of the first ASSERT, which would leave the
    // function early.
    TW::TWSetAmazonRequestClock(nullptr);

    std::vector<AmazonRequestThrottle::Clock::time_point> released;
    for (const auto &release : releases)
        released.push_back(release.second);
    // The map is ordered by thread id, which says nothing about time. Only after sorting do
    // neighbours show the gaps, for example 0, 1000 and 2000 ms.
    std::sort(released.begin(), released.end());
    ASSERT_EQ(released.size(), 3u);
    // The first lookup has nothing to wait for; this bound would catch a throttle that delays it
    // by a full second as well.
    EXPECT_LT(released[0] - start, 500ms);
    EXPECT_GE(released[1] - released[0], 1000ms);
    EXPECT_GE(released[2] - released[1], 1000ms);

    auto received = server.received();
    ASSERT_EQ(received.size(), 3);
    std::sort(received.begin(), received.end(), [](const auto &a, const auto &b) { return a.arrival < b.arrival; });
    // The spacing is measured at the releases: between a release and the arrival lie the network stack's threads,
    // whose delay on a loaded machine can be longer than any tolerance on the arrivals.
    EXPECT_LT(received[2].arrival - start, 4s);
    for (const auto &request : received)
        EXPECT_TRUE(request.problems.isEmpty()) << request.problems.join(", ").toStdString();
    // An unset list is counted as an empty one, so a failed lookup shows up as a size of 0.
    for (const auto &fetch : fetches)
        EXPECT_EQ(fetch->fetchedItemsDictionaries().value_or(QList<QVariantMap>()).size(), 1);
}

TEST_F(FetchOperationTest, MissingCredentialsFailWithAClearErrorAndSendNothing)
{
    auto store = std::make_shared<InMemorySecretStore>();
    // Has to be in place before the first lookup, which then finds no secret key in it; the same
    // store receives the key further down.
    AmazonCredentials::setSecretStore(store);
    // Empties all three credentials of the marketplace, so they have to come from the defaults and
    // the secret store.
    const auto withoutCredentials =
        testMarketplace("us", server.port()).withCredentials(QString(), QString(), QString());
    auto source = std::make_shared<AmazonCatalogueSource>(
        QHash<QString, AmazonMarketplaceInformation>{{"us", withoutCredentials}}, &throttle);
    // Built by hand, because operation() uses marketplaces that come with credentials.
    TWAmazonFetchOperation fetch(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "us", source);
    fetch.setFetchKeyName("byASIN");
    fetch.setFetchKeyValue("B00X");
    fetch.main();
    EXPECT_EQ(fetch.error().domain(), TW::TWErrorDomain);
    EXPECT_TRUE(fetch.error().localizedRecoverySuggestion().contains("Preferences"));
    EXPECT_TRUE(server.received().isEmpty());

    // The same lookup succeeds once the user has entered them.
    auto &defaults = foundation::UserDefaults::standard();
    // The access key id and partner tag go into the user defaults, the secret key into the secret
    // store. All three are needed before a request can be signed.
    defaults.setObjectForKey(testAccessKeyId, AmazonCredentials::accessKeyIdDefaultsKey("us"));
    defaults.setObjectForKey(testPartnerTag, AmazonCredentials::partnerTagDefaultsKey("us"));
    ASSERT_TRUE(AmazonCredentials::setSecretKey("us", testSecretKey, nullptr));
    server.setReplies({FakeCatalogueServer::json(itemsReply("ItemsResult", {"game.json"}))});
    // Uses the same source as the failed lookup. That it now succeeds shows that the source does
    // not hold on to the missing credentials but looks for them again.
    TWAmazonFetchOperation retry(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "us", source);
    retry.setFetchKeyName("byASIN");
    retry.setFetchKeyValue("B00X");
    retry.main();
    EXPECT_FALSE(retry.error());
    ASSERT_EQ(server.received().size(), 1);
    EXPECT_TRUE(server.received()[0].problems.isEmpty()) << server.received()[0].problems.join(", ").toStdString();
    // The standard defaults are shared by the whole process, so entries left behind would give
    // later tests credentials they do not expect.
    defaults.removeObjectForKey(AmazonCredentials::accessKeyIdDefaultsKey("us"));
    defaults.removeObjectForKey(AmazonCredentials::partnerTagDefaultsKey("us"));
    defaults.removeObjectForKey(AmazonCredentials::secretKeyStoredDefaultsKey("us"));
}

// Needs no server and hence no fixture, as nothing is sent. "uk" is turned into "gb" when the
// operation is constructed.
TEST(FetchOperationSetupTest, InitialiserAndQueryKeys)
{
    TWAmazonFetchOperation fetch(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "uk",
                                 std::make_shared<AmazonCatalogueSource>());
    EXPECT_EQ(fetch.countryCode(), QStringLiteral("gb"));
    EXPECT_EQ(TWAmazonFetchOperation::writableQueryKeys(),
              (QSet<QString>{"fetchKeyName", "fetchKeyValue", "mediaType", "fetchPageIndex"}));
    // "other" is not among the writable keys; it is passed over and does not keep the remaining
    // entries from being set.
    fetch.setValuesForKeysWithDictionary({{"fetchKeyName", "byKeywords"}, {"fetchPageIndex", 4}, {"other", 1}});
    EXPECT_EQ(fetch.fetchKeyName(), QStringLiteral("byKeywords"));
    EXPECT_EQ(fetch.fetchPageIndex(), 4);
    // "gb" has no marketplace: the lookup says so instead of silently finding nothing.
    fetch.setFetchKeyValue("dune");
    fetch.main();
    EXPECT_FALSE(fetch.fetchedItemsDictionaries());
    EXPECT_EQ(fetch.error().domain(), TW::TWErrorDomain);
}

// Checks the lookup log line by line, with the text and order it has for a search that brings both
// an item and an error, then for a lost connection and for a lookup that sends nothing.
TEST_F(FetchOperationTest, LookupLogFollowsTheStepsWithoutCredentialSecrets)
{
    const CapturedLookupLog log;
    // Carries an item and an error at once, so that the item line and the error line are both
    // written.
    const QByteArray replyBody = itemsReply(
        "SearchResult", {"book.json"}, 11, R"([{"Code":"ItemNotAccessible","Message":"One item is not accessible."}])");
    server.setReplies({FakeCatalogueServer::json(replyBody)});
    auto fetch = operation(TWAmazonFetchOperation::TWFetchTypeFetchDisambiguatingMedia, "byKeywords", "long road");
    fetch->setMediaType(TW::TWBookMediaType);
    fetch->setFetchPageIndex(1);
    fetch->main();
    ASSERT_EQ(server.received().size(), 1);
    // A copy of the request as it arrived, against which the logged body and, at the end, the
    // signature are compared.
    const FakeCatalogueServer::Received sent = server.received().first();

    const QStringList lines = log.takeLines();
    ASSERT_EQ(lines.size(), 7) << lines.join("\n---\n").toStdString();
    EXPECT_EQ(lines[0], "main() mediaType:" + TW::TWBookMediaType +
                            " fetchType:fetchDisambiguatingMedia fetchKeyName:byKeywords fetchKeyValue:long road "
                            "fetchPageIndex:1 countryCode:us");
    EXPECT_TRUE(lines[1].startsWith("main() Created signed URLRequest \nHEADERS\nContent-Encoding: amz-1.0\n"))
        << lines[1].toStdString();
    // The Authorization value is masked, while the body has to appear exactly as it was sent.
    EXPECT_TRUE(lines[1].endsWith("\nAuthorization: (masked)\nBODY\n" + QString::fromUtf8(sent.body)))
        << lines[1].toStdString();
    EXPECT_EQ(lines[2], QStringLiteral("main() URLSession returns 200 - “Status”"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("main() URLSession return headers\n“")) &&
                lines[3].contains("\nContent-Length: " + QString::number(replyBody.size()) + "\n") &&
                lines[3].endsWith(QStringLiteral("”")))
        << lines[3].toStdString();
    EXPECT_EQ(lines[4],
              QStringLiteral("main() us: Fetch for http://127.0.0.1:%1/paapi5/searchitems returns %2 bytes:\n")
                      .arg(server.port())
                      .arg(replyBody.size()) +
                  QString::fromUtf8(replyBody));
    EXPECT_TRUE(lines[5].startsWith("main() us: itemDictionaries: {\n") && lines[5].contains("The Long Road") &&
                lines[5].endsWith("\n}"))
        << lines[5].toStdString();
    EXPECT_TRUE(lines[6].startsWith("main() us: ERRORS: {\n") && lines[6].contains("ItemNotAccessible") &&
                lines[6].contains("One item is not accessible.") && lines[6].endsWith("\n}"))
        << lines[6].toStdString();

    // A transport failure is logged as such; a lookup that sends nothing logs its query alone, unset texts empty.
    FakeCatalogueServer::Reply reset;
    reset.resetConnection = true;
    server.setReplies({reset});
    // The failed lookup logs its query, the request and the error, and the one without key name
    // and value just its query, which makes the four lines expected below.
    operation(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "byASIN", "B00X")->main();
    operation(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, {}, {})->main();
    const QStringList failed = log.takeLines();
    ASSERT_EQ(failed.size(), 4) << failed.join("\n---\n").toStdString();
    EXPECT_TRUE(failed[1].startsWith("main() Created signed URLRequest \nHEADERS\n"));
    EXPECT_TRUE(failed[2].startsWith("main() URLSession returned ERROR: ") && failed[2].contains("Code=-1005"))
        << failed[2].toStdString();
    EXPECT_EQ(failed[3], "main() mediaType: fetchType:fetchScannedMedium fetchKeyName: fetchKeyValue: fetchPageIndex:0 "
                         "countryCode:us");

    // The signature would let anyone who reads the log replay the request; the secret key signs every request.
    const QString signature = QString::fromLatin1(sent.header("Authorization")).section("Signature=", 1);
    // A SHA-256 signature is 64 hexadecimal digits. Without this check a wrongly cut text would be
    // found in no line, and the loop below would prove nothing.
    ASSERT_EQ(signature.size(), 64);
    for (const QString &line : lines + failed) {
        EXPECT_FALSE(line.contains(testSecretKey)) << line.toStdString();
        EXPECT_FALSE(line.contains(signature)) << line.toStdString();
    }
}

// A reply is refused as soon as it is known to exceed the cap, either from its announced length or
// from the bytes counted so far. A reply of exactly the cap is still accepted.
TEST_F(FetchOperationTest, OversizedRepliesAreCutOffAsTheyArrive)
{
    // 32 MiB, that is 33,554,432 bytes.
    constexpr qint64 cap = qint64(32) * 1024 * 1024;
    const QByteArray emptyResult = R"({"ItemsResult":{"Items":[]}})";
    // The filler is spaces, which JSON allows after the value, so a padded reply stays valid and
    // only its size can cause a refusal. The result text takes 28 bytes, so at the cap 33,554,404
    // spaces follow it.
    const auto reply = [&](qint64 fillerSize, qint64 announcedLength) {
        FakeCatalogueServer::Reply reply = FakeCatalogueServer::json(emptyResult);
        reply.fillerSize = fillerSize;
        reply.announcedLength = announcedLength;
        return reply;
    };
    struct Case {
        const char *name;
        FakeCatalogueServer::Reply reply;
        bool refused;
        qint64 mostBytesSent; // 0: no bound
    };
    // The bound of 16 caps is 512 MiB, half of the 1 GiB that the second row offers. The last two
    // rows differ by a single byte and fix the limit from both sides.
    const Case cases[] = {
        // Only the announced length can tell: the body that follows is small and a valid reply.
        {"announced beyond the cap", reply(0, qint64(64) * 1024 * 1024 * 1024), true, 0},
        // Only the running count can tell. The client stops at the cap; what the network layer below has taken in
        // by the time the abort reaches it varies with the machine's load, but stays far short of the end.
        {"unannounced far beyond the cap", reply(32 * cap, -2), true, 16 * cap},
        {"announced at the cap", reply(cap - emptyResult.size(), -1), false, 0},
        {"unannounced at the cap", reply(cap - emptyResult.size(), -2), false, 0},
        {"unannounced one byte beyond the cap", reply(cap - emptyResult.size() + 1, -2), true, 0},
    };
    // A server that closes its end while the cut-off abort is on its way makes Qt's network layer report the
    // reply's error a second time, which it refuses with a warning; which comes first depends on the machine's load.
    const testing_support::ExpectQtWarning racingAbort(QStringLiteral("this method must only be called once"));
    for (const Case &testCase : cases) {
        const auto fetch =
            run(TWAmazonFetchOperation::TWFetchTypeFetchScannedMedium, "byASIN", "B00X", {testCase.reply});
        if (testCase.refused) {
            EXPECT_EQ(fetch->error().domain(), QStringLiteral("NSURLErrorDomain")) << testCase.name;
            EXPECT_EQ(fetch->error().code(), -1103) << testCase.name;
            EXPECT_FALSE(fetch->fetchedItemsDictionaries()) << testCase.name;
        } else {
            EXPECT_FALSE(fetch->error()) << testCase.name << ": " << fetch->error().debugDescription().toStdString();
            ASSERT_TRUE(fetch->fetchedItemsDictionaries()) << testCase.name;
            EXPECT_TRUE(fetch->fetchedItemsDictionaries()->isEmpty()) << testCase.name;
        }
        if (testCase.mostBytesSent > 0)
            EXPECT_LT(server.lastReplyBytesSent(), testCase.mostBytesSent) << testCase.name;
    }
}
