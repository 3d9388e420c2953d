/*
 * Tests how a library document looks items up in the store: which country it uses, how lookups are
 * queued and paced, which items can be refreshed, and the sheets that ask for a missing media
 * type. Most tests work on the open document of the fixture and call its helper directly; where
 * lookups are counted, a wrapper takes the place of the catalogue source. Lookups need the main
 * thread to keep running, so the tests wait with qWaitFor instead of blocking. The country is kept
 * in the user defaults and the catalogue source is set statically, so both reach beyond a single
 * helper.
 */
#include "OpenLibraryDocumentFixture.h"

#include "AmazonCatalogueSource.h"
#include "AmazonRequestThrottle.h"
#include "FakeCatalogueServer.h"
#include "LibraryDocumentAmazonHelper.h"
#include "OnlineLookupTestSupport.h"
#include "OperationQueue.h"
#include "TWAmazonFetchOperation.h"
#include "TWCatalogueMediaTypes.h"
#include "TWLibraryHeaderSource.h"
#include "TWLibraryManagedObjectContext.h"
#include "TWManagedLibrary.h"
#include "TWManagedMediaCreationReason.h"
#include "TWManagedPhysicalMedium.h"
#include "TWRootSource.h"
#include "TWUpdateMediumOperation.h"

#include <QtCore/QLocale>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMessageBox>

#include <atomic>
#include <thread>

using namespace std::chrono_literals;

namespace {

const QString countryKey = LibraryDocumentAmazonHelper::TWAmazonCountryCodeDefaultsKey;

// Counts the lookups, and those in progress at once, on their way to the real catalogue client.
class ConcurrencyCountingCatalogue : public CatalogueSource {
public:
    explicit ConcurrencyCountingCatalogue(std::shared_ptr<CatalogueSource> inner) : m_inner(std::move(inner)) {}
    CatalogueResult fetch(const CatalogueQuery &query) override
    {
        ++calls;
        // Takes the count from the increment itself, so each call sees its own value; reading
        // running again later could miss the peak.
        const int now = ++running;
        int seen = maximum.load();
        // Raises maximum without ever lowering it. A failed exchange reloads seen: if this call
        // has now = 2 and another has just stored 3, the loop ends and the 3 stays.
        while (now > seen && !maximum.compare_exchange_weak(seen, now)) {
        }
        CatalogueResult result = m_inner->fetch(query);
        --running;
        return result;
    }
    std::atomic<int> calls{0};
    std::atomic<int> running{0};
    std::atomic<int> maximum{0};

private:
    std::shared_ptr<CatalogueSource> m_inner;
};

// Weights the digits 1 and 3 in turn from the left. For 978000000000 the sum is 9 + 21 + 8 = 38,
// so the check digit is 10 − 8 = 2. The outer remainder turns 10 into 0 when the sum is a multiple
// of ten. The argument must have twelve digits, which is not checked.
QString eanWithCheckDigit(const QString &twelveDigits)
{
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += twelveDigits[i].digitValue() * (i % 2 ? 3 : 1);
    return twelveDigits + QString::number((10 - sum % 10) % 10);
}

struct AmazonHelper : OpenLibraryDocumentFixture {
    LibraryDocumentAmazonHelper &helper() const { return *document->amazonHelper(); }
    TWLibraryManagedObjectContext &context() const { return *document->libraryManagedObjectContext(); }

    // Leaves the type unset, which is the state the media type sheets are for. An empty product
    // group or title is allowed and gives an item with little or nothing to look up.
    std::shared_ptr<TWManagedPhysicalMedium> untypedItem(const QString &title, const QString &productGroup)
    {
        auto medium = std::dynamic_pointer_cast<TWManagedPhysicalMedium>(
            context().insertNewObjectForEntityForName(TWManagedPhysicalMedium::classObject().entityName()));
        medium->setValueForKey(foundation::objectValue(document->library()), "rootShelf");
        medium->setValueForKey(title, "title");
        medium->setValueForKey(productGroup, "amazonProductGroup");
        // Registers the new item and its values now, since the tests hand it to the helper
        // straight away.
        context().processPendingChanges();
        return medium;
    }

    // Compares only the beginning, because the label of the add button ends with the media type
    // chosen at the moment. Gives null when no button matches.
    static QAbstractButton *buttonTitled(QMessageBox *alert, const QString &prefix)
    {
        for (QAbstractButton *button : alert->buttons())
            if (button->text().startsWith(prefix))
                return button;
        return nullptr;
    }
};

} // namespace

TEST(LibraryDocumentAmazonHelperCountry, StoredAndGuessedCountriesAreMarketplaces)
{
    struct Case {
        const char *stored; // null: nothing stored
        const char *locale;
        const char *expected;
    };
    // A stored country is kept only if it is a marketplace: "ca" stays even in a US locale, while
    // "de" and the empty string become "us" without a look at the Canadian locale. The locale is
    // used only when nothing is stored, and a German one ends at "us" as well.
    const Case cases[] = {
        {"ca", "en_US", "ca"},    {"de", "en_CA", "us"},    {"", "en_CA", "us"},
        {nullptr, "en_CA", "ca"}, {nullptr, "de_DE", "us"},
    };
    auto &defaults = foundation::UserDefaults::standard();
    for (const Case &c : cases) {
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        if (c.stored)
            defaults.setObjectForKey(QString::fromLatin1(c.stored), countryKey);
        else
            defaults.removeObjectForKey(countryKey);
        // Made after the locale and the stored value are in place, so that both are there whenever
        // the helper reads them.
        LibraryDocumentAmazonHelper helper;
        EXPECT_EQ(helper.defaultCountryCode(), QString::fromLatin1(c.expected)) << c.stored << " " << c.locale;
        EXPECT_EQ(defaults.stringForKey(countryKey), QString::fromLatin1(c.expected)) << "written back";
        // A code that is no marketplace is replaced by "us"; it neither leaves the previous
        // country in place nor gets stored as given.
        helper.setDefaultCountryCode("mx");
        EXPECT_EQ(helper.defaultCountryCode(), "us");
    }
    // The default locale and the stored country belong to the whole process, so both are put back
    // for later tests.
    QLocale::setDefault(QLocale::system());
    defaults.removeObjectForKey(countryKey);
}

TEST_F(AmazonHelper, CountryMenusListEveryMarketplaceByNameWithTheDefaultChosen)
{
    helper().setDefaultCountryCode("ca");
    QComboBox popUp;
    // An entry left from before, which filling the menu has to remove; the count below would
    // otherwise be one too high.
    popUp.addItem("stale");
    helper().populateCountryPopUpButton(&popUp);
    ASSERT_EQ(popUp.count(), TWAmazonFetchOperation::availableAmazonISOCountryCodes().size());
    // Strictly ascending, which also rules out a name listed twice.
    for (int i = 1; i < popUp.count(); ++i)
        EXPECT_LT(QString::localeAwareCompare(popUp.itemText(i - 1), popUp.itemText(i)), 0);
    // The data of an entry is the country code that the program works with, while its text is the
    // host name shown to the user.
    EXPECT_EQ(popUp.currentData().toString(), "ca");
    EXPECT_EQ(popUp.currentText(), TWAmazonFetchOperation::displayHostnameForCountryCode("ca"));
    EXPECT_FALSE(popUp.itemIcon(0).isNull());
}

TEST_F(AmazonHelper, TwentyCodesRunTwoAtATimeThrottledAndHoldTheDocumentOpen)
{
    FakeCatalogueServer server(testAccessKeyId, testSecretKey);
    FakeCatalogueServer::Reply reply = FakeCatalogueServer::json(R"({"SearchResult":{"TotalResultCount":0}})");
    // Longer than the 50 ms of a scaled throttle second, so that one lookup is still waiting for
    // its answer when the next may start. Without this overlap the highest count of concurrent
    // lookups could stay at one.
    reply.delayMilliseconds = 120;
    server.setReplies({reply});
    // One throttle second lasts 50 ms here, so the test sees the pacing without waiting twenty seconds.
    static constexpr int scale = 20;
    const auto start = AmazonRequestThrottle::Clock::now();
    const auto scaledNow = [start] { return start + (AmazonRequestThrottle::Clock::now() - start) * scale; };
    // The wait is worked out in throttle time and divided by the scale before sleeping: 400 ms
    // remaining become 20 ms of real sleep. A moment already past causes no sleep at all.
    AmazonRequestThrottle throttle(scaledNow, [scaledNow](AmazonRequestThrottle::Clock::time_point until) {
        const auto remaining = until - scaledNow();
        if (remaining > remaining.zero())
            std::this_thread::sleep_for(remaining / scale);
    });
    // The counter is wrapped around the real client, so each request still passes through the
    // throttle and over a connection to the fake server.
    auto catalogue = std::make_shared<ConcurrencyCountingCatalogue>(std::make_shared<AmazonCatalogueSource>(
        QHash<QString, AmazonMarketplaceInformation>{{"us", testMarketplace("us", server.port())}}, &throttle));
    TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);

    EXPECT_FALSE(helper().holdsOperationsInProgressToken());
    EXPECT_TRUE(document->sourcesWithOperationsInProgress().isEmpty());
    const auto reason =
        TWManagedMediaCreationReason::fetchOrInsertReasonWithType(TWCreationReasonTypeUSBScanner, {}, context());
    QList<std::shared_ptr<TWManagedConceptualMedium>> media;
    // Pads the counter to two digits, giving twenty different codes, so no lookup can be answered
    // by that of another item.
    for (int i = 0; i < 20; ++i)
        media.append(document->lookupNewUnknownMediumWithNumericIdentifierString(
            eanWithCheckDigit(QStringLiteral("9780000000%1").arg(i, 2, 10, QLatin1Char('0'))), "us", reason));
    ASSERT_EQ(media.size(), 20);

    // One request at the server proves that the queue is working, so the token must be held by
    // now.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.received().size() >= 1; }, 5000));
    EXPECT_TRUE(helper().holdsOperationsInProgressToken());
    // Quitting now would ask first: the library has work running.
    EXPECT_TRUE(document->sourcesWithOperationsInProgress().contains(document->rootSource()->libraryHeaderSource()));

    ASSERT_TRUE(QTest::qWaitFor([&] { return helper().lookupOperationQueue().operationCount() == 0; }, 30000));
    const auto received = server.received();
    // One request per code, with none dropped or repeated. Twenty arrivals leave nineteen gaps,
    // which is what the next check multiplies by the interval.
    ASSERT_EQ(received.size(), 20);
    // Measured at the server, a busy machine may deliver two paced requests close together, but never all of them
    // sooner than the throttle lets them go.
    EXPECT_GE(received.last().arrival - received.first().arrival,
              (received.size() - 1) * (AmazonRequestThrottle::interval / scale) - 5ms);
    // Tests for equality rather than for an upper limit, since a queue that ran its lookups one by
    // one would satisfy a limit as well.
    EXPECT_EQ(catalogue->maximum.load(), LibraryDocumentAmazonHelper::maximumConcurrentLookups);
    // The server answered each request with zero results. The items still exist, and each carries
    // the failure as its error.
    for (const auto &medium : media)
        EXPECT_EQ(medium->creationFetchingError().code(), 300);

    // Waited for separately, as the token may be given up a little after the queue has become
    // empty.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !helper().holdsOperationsInProgressToken(); }, 5000));
    EXPECT_TRUE(document->sourcesWithOperationsInProgress().isEmpty());
}

TEST_F(AmazonHelper, UpdatesAreQueuedOnlyForItemsThatCanBeLookedUp)
{
    // Without a title, a number or a group there is nothing to search by, so no operation is made
    // and the queue stays empty.
    const auto nothing = untypedItem(QString(), QString());
    EXPECT_FALSE(helper().scheduledOperationToUpdateMedium(nothing));
    EXPECT_EQ(helper().lookupOperationQueue().operationCount(), 0);

    const auto withNumber = untypedItem("Dune", QString());
    withNumber->setValueForKey("0441013597", "asin");
    // The catalogue of these tests finds nothing; a refresh fails silently.
    const auto operation = helper().scheduledOperationToUpdateMedium(withNumber);
    ASSERT_TRUE(operation);
    EXPECT_EQ(operation->fetchType(), "refreshExistingMedia");
    // Low priority lets waiting lookups of normal priority start before a refresh.
    EXPECT_EQ(operation->queuePriority(), foundation::Operation::Low);
    // Its reply is applied on the main thread, which must keep running meanwhile.
    EXPECT_TRUE(QTest::qWaitFor([&] { return operation->isFinished(); }, 10000));

    // The scripting "refetch" command goes the same way.
    const auto catalogue = std::make_shared<ConcurrencyCountingCatalogue>(std::make_shared<OfflineCatalogue>());
    // Installed only after the first refresh has finished, so that its request is not counted with
    // those of the script commands.
    TWCreateMediumOperation::setCatalogueSourceForTesting(catalogue);
    nothing->handleRefetchScriptCommand();
    withNumber->handleRefetchScriptCommand();
    EXPECT_TRUE(QTest::qWaitFor([&] { return helper().lookupOperationQueue().operationCount() == 0; }, 10000));
    EXPECT_EQ(catalogue->calls.load(), 1) << "only the item with a store number asked the catalogue";
}

TEST_F(AmazonHelper, MediaTypeSheetsComeInArrivalOrderAndDecideLaterDropsTheRest)
{
    // Groups of their own: a type chosen for one group may be taken up by other items of that group.
    const auto first = untypedItem("First", "Odd Group");
    const auto second = untypedItem("Second", "Second Group");
    const auto typedMeanwhile = untypedItem("Typed", "Typed Group");
    const auto third = untypedItem("Third", "Third Group");
    const auto fourth = untypedItem("Fourth", "Fourth Group");
    // Five requests, but one sheet at a time: the first item gets it at once and the others wait
    // in line.
    for (const auto &medium : {first, second, typedMeanwhile, third, fourth})
        helper().beginSheetToSetMediaTypeForAbstractMediumWithUnmappedProductGroup(medium);
    // Typed while it is still waiting, so its turn must pass without a sheet.
    typedMeanwhile->setValueForKey(QString(TW::TWBookMediaType), "type");

    QMessageBox *alert = helper().mediaTypeAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->text().startsWith("Choose media type for ")) << alert->text().toStdString();
    EXPECT_TRUE(alert->text().contains("First"));
    EXPECT_TRUE(alert->informativeText().contains("“Odd Group”"));
    auto *popUp = alert->findChild<QComboBox *>();
    ASSERT_TRUE(popUp);
    EXPECT_EQ(popUp->count(), TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes().size());
    // Moves away from the first entry, so the button's label has to change and the type stored
    // later can only come from this choice.
    popUp->setCurrentIndex(1);
    QAbstractButton *add = buttonTitled(alert, "Add as ");
    ASSERT_TRUE(add);
    EXPECT_EQ(add->text(), "Add as " + popUp->itemText(1)) << "the button follows the pop-up";
    add->click();
    // Lets the answered sheet finish and the next one open. The alert is fetched again after each
    // answer, because the old pointer belongs to a sheet that may be gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(first->type(), TWManagedPhysicalMedium::bramblyLibraryNativeMediaTypes().at(1));

    // The next in arrival order; the item typed in the meantime is skipped later.
    alert = helper().mediaTypeAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->text().contains("Second"));
    buttonTitled(alert, "Add as ")->click();
    QCoreApplication::processEvents();
    alert = helper().mediaTypeAlert();
    ASSERT_TRUE(alert);
    // Follows directly on the second item, which shows that the one typed meanwhile was skipped.
    EXPECT_TRUE(alert->text().contains("Third")) << alert->text().toStdString();

    // Puts off the whole line and not just this item: the fourth never gets a sheet, and both it
    // and the third stay without a type. The types chosen earlier are not affected.
    buttonTitled(alert, "Decide Later")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(helper().mediaTypeAlert());
    EXPECT_FALSE(helper().hasMediaTypeQueue());
    EXPECT_TRUE(third->type().isEmpty());
    EXPECT_TRUE(fourth->type().isEmpty());
}
