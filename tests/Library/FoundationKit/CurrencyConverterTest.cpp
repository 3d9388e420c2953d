/*
 * Drives a currency converter through price parsing, rate lookup, conversion, display and the
 * refresh of its rates over HTTP. A test makes its own settings store, which points the converter
 * at a loopback server, builds a converter on that store and the bundled rates, then compares
 * results with exact expected values. Refresh tests first set the server's reply, then run the
 * update on a worker thread while the main thread pumps events. They judge the outcome by the
 * rates, the stored values, the number of requests and the notifications. Display results follow
 * the default QLocale, a process-wide setting that the fixture sets and restores.
 */
#include "CurrencyConverter.h"
#include "BKCurrency.h"
#include "LoopbackHttpServer.h"

#include <Dispatch.h>
#include <NotificationCenter.h>
#include <UserDefaults.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// TEST_DATA_DIR has to be a string literal defined by the build, because it is joined to the file
// name at compile time.
const QString BundledRates = QStringLiteral(TEST_DATA_DIR "/currency-rates.plist");

// Wraps the given elements as they are, so an empty argument gives a well-formed reply that holds
// no conversions.
QByteArray conversionReply(const QByteArray &conversions)
{
    return "<?xml version='1.0'?><response><result><list>" + conversions + "</list></result></response>";
}

// Nothing is escaped here. One test relies on that to pass a CDATA section as the target, so that
// a text with slashes reaches the converter through valid XML.
QByteArray conversion(const QByteArray &from, const QByteArray &to, const QByteArray &amount,
                      const QByteArray &converted)
{
    return "<conversion><from>" + from + "</from><to>" + to + "</to><amount>" + amount + "</amount><convertedamount>" +
           converted + "</convertedamount></conversion>";
}

class CurrencyConverterTest : public ::testing::Test {
protected:
    // The display currency and its number format come from the default locale. Without a fixed
    // en_US the expected "$1,234.50" would depend on the machine that runs the tests.
    void SetUp() override { QLocale::setDefault(QLocale(QStringLiteral("en_US"))); }
    void TearDown() override { QLocale::setDefault(previousLocale); }

    // Each call counts up and so names a new file, defaults-1.conf, then defaults-2.conf. Stores
    // made within one test therefore share no rates or timestamps. The caller owns the store and
    // declares it before the converter that is built on it, so the converter is destroyed first.
    std::unique_ptr<foundation::UserDefaults> makeDefaults()
    {
        auto defaults =
            std::make_unique<foundation::UserDefaults>(folder.filePath(QStringLiteral("defaults-%1.conf").arg(++made)));
        defaults->setObjectForKey(server.url(QStringLiteral("/dgw")), BK::CurrencyConverter::ServiceURLKey);
        return defaults;
    }

    // Refreshes on a worker thread, as the application does, while the main loop serves the loopback server and
    // delivers the notification.
    bool refresh(BK::CurrencyConverter &converter)
    {
        // Written by the worker and read here only after wait() has returned, so the two threads
        // do not touch it at the same time.
        bool stored = false;
        std::unique_ptr<QThread> worker(
            QThread::create([&] { stored = converter.updateCurrencyConversionRatesIfNecessary(); }));
        worker->start();
        const QDeadlineTimer deadline(20000);
        // The main thread must keep handling events while the worker runs, since the loopback
        // server answers from this loop. The deadline of 20 seconds ends the pumping, not the
        // worker.
        while (!worker->isFinished() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // The worker's closure refers to locals of this frame, so the thread has to end before the
        // method returns.
        worker->wait();
        // One more pass delivers what the worker queued just before it finished, such as the
        // change notification. Without it a test could count the notifications too early.
        QCoreApplication::processEvents();
        return stored;
    }

    // Initialised when the fixture is constructed, which is before SetUp runs, so it holds the
    // default locale from before the change.
    const QLocale previousLocale;
    QTemporaryDir folder;
    int made = 0;
    LoopbackHttpServer server;
};

TEST_F(CurrencyConverterTest, ReadsPriceTexts)
{
    // The expectations show how separators are told apart. In "1.234,56" the last separator
    // differs from the first and is the decimal one, while in "1.234.567" it repeats, so both dots
    // group thousands. "1,234" is read as 1234, but "12.5" as 12.5, because one digit cannot be a
    // thousands group.
    auto defaults = makeDefaults();
    BK::CurrencyConverter converter(*defaults, BundledRates);
    const struct {
        QString price;
        double amount;
        QString code;
        bool ok = true;
    } cases[] = {
        {"$12.99", 12.99, "USD"},
        {"EUR 12,99", 12.99, "EUR"},
        {"1.234,56", 1234.56, "???"},
        {"1,234", 1234, "???"},
        {"1.234.567", 1234567, "???"},
        {"12.5", 12.5, "???"},
        {"$1,234.5", 1234.5, "USD"},
        {"0.125", 125, "???"}, // three digits after a separator are a thousands group
        {"CDN$ 10.00", 10, "CAD"},
        {"£3.50", 3.5, "GBP"},
        {"\u00A51,200", 1200, "JPY"},
        {"\uFFE5500", 500, "JPY"},
        {"GBP .99", 0.99, "GBP"},
        {"EUR 12,99 incl. VAT", 12.99, "EUR"},
        // Spaces and apostrophes group thousands, but only before three digits.
        {"1 234,56 zł", 1234.56, "???"},
        {"1\u00A0234,56 zł", 1234.56, "???"},
        {"1\u202F234\u202F567,5", 1234567.5, "???"},
        {"CHF 1'234.50", 1234.5, "CHF"},
        {"CHF 1\u2019234.50", 1234.5, "CHF"},
        {"12 99", 12, "???"},
        {"EUR 12,99 1234", 12.99, "EUR"},
        // A known currency's minor digits decide how many digits a decimal point may have.
        {"KWD 1.250", 1.25, "KWD"},
        {"KWD 1,250.500", 1250.5, "KWD"},
        {"BHD 0.125", 0.125, "BHD"},
        {"KWD 1.250.000", 1250000, "KWD"},
        {"EUR 1.250", 1250, "EUR"},
        {"$1.250", 1250, "USD"},
        // Minus signs, on either side of the currency.
        {"-3.00", -3, "???"},
        {"-$3.00", -3, "USD"},
        {"$-3.00", -3, "USD"},
        {"USD -3.00", -3, "USD"},
        {"\u22123,50", -3.5, "???"},
        {"abc", 0, "???", false},
        {"EUR", 0, "???", false},
        {"", 0, "???", false},
        {"$" + QString(400, u'9'), 0, "USD", false}, // beyond a double
    };
    for (const auto &c : cases) {
        QString code;
        // Starts as the opposite of the expected value, so a call that leaves the flag unwritten
        // fails the check below.
        bool ok = !c.ok;
        EXPECT_DOUBLE_EQ(converter.valueAndCurrencyCode(c.price, &code, &ok), c.amount) << c.price.toStdString();
        EXPECT_EQ(code, c.code) << c.price.toStdString();
        EXPECT_EQ(ok, c.ok) << c.price.toStdString();
        // The code pointer may be null and the flag may be omitted, and the amount must stay the
        // same.
        EXPECT_DOUBLE_EQ(converter.valueAndCurrencyCode(c.price, nullptr), c.amount);
    }
}

TEST_F(CurrencyConverterTest, KeepsOnlyUsableRatesFromTheBundledFile)
{
    auto defaults = makeDefaults();
    BK::CurrencyConverter converter(*defaults, BundledRates);
    // Rates are dollars for one unit of the currency. The whole map is compared, so an unusable
    // entry that slipped in from the file would fail here just as a missing one would.
    EXPECT_EQ(converter.rates(), (QVariantMap{{"CAD", 0.75}, {"EUR", 1.1}, {"JPY", 0.007}, {"GBP", 2.0}}));
    // The dollar has the rate 1 without an entry in the map. The rate 0 means that there is none,
    // so callers must check for it before dividing.
    EXPECT_EQ(converter.rateForCurrencyCode(QStringLiteral("USD")), 1);
    EXPECT_EQ(converter.rateForCurrencyCode(QStringLiteral("???")), 0);
    EXPECT_EQ(converter.rateForCurrencyCode(QStringLiteral("ZAR")), 0);
}

TEST_F(CurrencyConverterTest, StoredRatesComeBeforeTheBundledOnes)
{
    auto defaults = makeDefaults();
    // The stored map replaces the bundled one as a whole: CAD, JPY and GBP are gone, not merged
    // in. The "BAD" entry is dropped because its value is no number, and the remaining entry still
    // counts.
    defaults->setObjectForKey(QVariantMap{{"EUR", 1.5}, {"BAD", QStringLiteral("x")}}, BK::CurrencyConverter::RatesKey);
    BK::CurrencyConverter converter(*defaults, BundledRates);
    EXPECT_EQ(converter.rates(), (QVariantMap{{"EUR", 1.5}}));
}

TEST_F(CurrencyConverterTest, ConvertsToDollarsAndToTheLocalCurrency)
{
    auto defaults = makeDefaults();
    BK::CurrencyConverter converter(*defaults, BundledRates);
    // Amounts are multiplied by the rate: 10 CAD × 0.75 = 7.5 and 10 EUR × 1.1 = 11. Texts without
    // a known rate or currency pass through with their number unchanged.
    EXPECT_DOUBLE_EQ(converter.valueInUnitedStatesDollars(QStringLiteral("CDN$ 10.00")), 7.5);
    EXPECT_DOUBLE_EQ(converter.valueInUnitedStatesDollars(QStringLiteral("EUR 10")), 11);
    EXPECT_DOUBLE_EQ(converter.valueInUnitedStatesDollars(QStringLiteral("$3")), 3);
    EXPECT_DOUBLE_EQ(converter.valueInUnitedStatesDollars(QStringLiteral("ZAR 7")), 7); // no rate: unconverted
    EXPECT_DOUBLE_EQ(converter.valueInUnitedStatesDollars(QStringLiteral("12.5")), 12.5);

    EXPECT_EQ(converter.displayCurrencyCode(), QStringLiteral("USD"));
    EXPECT_EQ(converter.displayCurrencySymbol(), QStringLiteral("$"));
    EXPECT_DOUBLE_EQ(converter.valueInLocalCurrency(QStringLiteral("EUR 10")), 11);
    EXPECT_EQ(converter.stringValueInPreferredDisplayCurrency(1234.5), QStringLiteral("$1,234.50"));

    // The same converter is used again after the switch, which shows that the locale is looked up
    // on each call and not kept from construction. Conversion to the local currency divides by its
    // rate: 11 dollars / 1.1 = 10 euros.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    EXPECT_EQ(converter.displayCurrencyCode(), QStringLiteral("EUR"));
    EXPECT_DOUBLE_EQ(converter.valueInLocalCurrency(QStringLiteral("$11")), 10);
    EXPECT_EQ(converter.stringValueInPreferredDisplayCurrency(1234.5), QStringLiteral("1.234,50\u00A0€"));
    QString code;
    converter.valueAndCurrencyCode(QStringLiteral("€ 5"), &code);
    EXPECT_EQ(code, QStringLiteral("EUR"));

    QLocale::setDefault(QLocale(QStringLiteral("sv_SE"))); // no rate for the krona
    // With no rate for the locale's own currency the display falls back to dollars, so 10 euros
    // show as 11.
    EXPECT_EQ(converter.displayCurrencyCode(), QStringLiteral("USD"));
    EXPECT_DOUBLE_EQ(converter.valueInLocalCurrency(QStringLiteral("EUR 10")), 11);
}

TEST_F(CurrencyConverterTest, TheProcessConverterReadsThroughTheFreeFunctions)
{
    // The free functions take no store or rates, so only dollar texts are used here. Their rate is
    // 1, which keeps the results independent of the rates that the process-wide converter holds.
    QString code;
    EXPECT_DOUBLE_EQ(BK::valueAndCurrencyCode(QStringLiteral("$12.99"), &code), 12.99);
    EXPECT_EQ(code, QStringLiteral("USD"));
    EXPECT_DOUBLE_EQ(BK::valueInUnitedStatesDollars(QStringLiteral("$12.99")), 12.99);
    EXPECT_EQ(BK::stringValueInPreferredDisplayCurrency(QStringLiteral("$12.99")), QStringLiteral("$12.99"));
    EXPECT_EQ(BK::stringValueInPreferredDisplayCurrency(2.5), QStringLiteral("$2.50"));
}

TEST_F(CurrencyConverterTest, RefreshStoresCheckedRatesAndTellsTheMainThread)
{
    auto defaults = makeDefaults();
    BK::CurrencyConverter converter(*defaults, BundledRates);
    // Of the four conversions two are usable. The one from GBP is skipped because its source is
    // not USD, and the last because its target is empty. Neither spoils the usable ones.
    server.setReply(200, conversionReply(conversion("USD", "EUR", "1", "0.8") +
                                         "<conversion><from>USD</from><to>JPY</to><amount>1</amount>"
                                         "<convertedamount>100</convertedamount><convertedamount>125</convertedamount>"
                                         "</conversion>" +
                                         conversion("GBP", "CHF", "1", "2") + conversion("USD", "", "1", "2")));
    int notifications = 0;
    bool onMainThread = false;
    auto &center = foundation::NotificationCenter::defaultCenter();
    // The callback holds references to the two locals above, so the observer has to be removed
    // before this test returns.
    const auto token = center.addObserver(BK::BKCurrencyConversionRatesDidChangeNotification, nullptr,
                                          [&](const foundation::Notification &) {
                                              ++notifications;
                                              onMainThread = foundation::isMainThread();
                                          });
    // Set back by one second, so that a stored timestamp which has lost its fraction of a second
    // still compares as not earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);

    EXPECT_TRUE(refresh(converter));
    // Must be fatal, since taking the front of an empty list below would be undefined.
    ASSERT_EQ(server.requests().size(), 1);
    const LoopbackHttpServer::Request &request = server.requests().front();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/dgw?imei=9d7e05fa6c31b8e2&apptype=finance");
    EXPECT_EQ(request.headers.value("content-type"), "text/xml");
    EXPECT_EQ(request.headers.value("x-client-id"), "IMSI=9d7e05fa6c31b8e2");
    EXPECT_TRUE(request.body.startsWith("<?xml version='1.0' encoding='utf-8'?><request "));
    EXPECT_TRUE(request.body.contains("type='convertcurrency'><from/><to/><amount/></query></request>"));

    // The reply says what one dollar buys, and the rate kept is the inverse: 1 / 0.8 = 1.25 for
    // the euro and 1 / 125 = 0.008 for the yen.
    EXPECT_DOUBLE_EQ(converter.rateForCurrencyCode(QStringLiteral("EUR")), 1.25);
    EXPECT_DOUBLE_EQ(converter.rateForCurrencyCode(QStringLiteral("JPY")), 0.008); // the last amount counts
    EXPECT_DOUBLE_EQ(converter.rateForCurrencyCode(QStringLiteral("CAD")), 0.75);  // kept from before
    EXPECT_EQ(converter.rateForCurrencyCode(QStringLiteral("CHF")), 0);
    const QVariantMap stored = defaults->objectForKey(BK::CurrencyConverter::RatesKey).toMap();
    EXPECT_DOUBLE_EQ(stored.value("EUR").toDouble(), 1.25);
    const QDateTime timestamp = defaults->objectForKey(BK::CurrencyConverter::TimestampKey).toDateTime();
    EXPECT_GE(timestamp, before);
    // One refresh sends one notification, although two rates changed. It was caused on the worker
    // thread but must arrive on the main one.
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(onMainThread);

    // Within 12 hours nothing is sent, by this converter or by the next run's.
    EXPECT_FALSE(refresh(converter));
    // A second converter on the same store knows nothing of the first one's refresh, so only the
    // stored timestamp can hold it back.
    BK::CurrencyConverter nextRun(*defaults, BundledRates);
    EXPECT_FALSE(refresh(nextRun));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(notifications, 1);
    center.removeObserver(token);
}

TEST_F(CurrencyConverterTest, RefreshesAgainAfterTwelveHours)
{
    auto defaults = makeDefaults();
    // 13 hours lie beyond the 12 hour limit and the 11 hours used further down lie within it, so
    // the two halves enclose the limit from both sides.
    defaults->setObjectForKey(QDateTime::currentDateTimeUtc().addSecs(-13 * 3600), BK::CurrencyConverter::TimestampKey);
    server.setReply(200, conversionReply(conversion("USD", "EUR", "1", "0.5")));
    BK::CurrencyConverter converter(*defaults, BundledRates);
    EXPECT_TRUE(refresh(converter));
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_DOUBLE_EQ(converter.rateForCurrencyCode(QStringLiteral("EUR")), 2);

    // Needs a store of its own, because the refresh above has just written a new timestamp to the
    // first one.
    auto recent = makeDefaults();
    recent->setObjectForKey(QDateTime::currentDateTimeUtc().addSecs(-11 * 3600), BK::CurrencyConverter::TimestampKey);
    BK::CurrencyConverter recentConverter(*recent, BundledRates);
    EXPECT_FALSE(refresh(recentConverter));
    EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(CurrencyConverterTest, AnUnusableReplyChangesNothing)
{
    // Qt's number parsing accepts "nan" and "inf", so those rows need a check for finite values
    // beyond a successful parse. The last row carries a perfectly good body, so only its status
    // 500 can cause the rejection.
    const struct {
        const char *name;
        int status;
        QByteArray body;
    } cases[] = {
        {"zero converted amount", 200, conversionReply(conversion("USD", "EUR", "1", "0"))},
        {"zero amount", 200, conversionReply(conversion("USD", "EUR", "0", "0.8"))},
        {"negative", 200, conversionReply(conversion("USD", "EUR", "1", "-0.8"))},
        {"not a number", 200, conversionReply(conversion("USD", "EUR", "one", "0.8"))},
        {"nan", 200, conversionReply(conversion("USD", "EUR", "nan", "0.8"))},
        {"infinite", 200, conversionReply(conversion("USD", "EUR", "inf", "0.8"))},
        {"other source currency", 200, conversionReply(conversion("GBP", "EUR", "1", "0.8"))},
        {"empty target", 200, conversionReply(conversion("USD", "", "1", "0.8"))},
        {"target not a code", 200, conversionReply(conversion("USD", "<![CDATA[../x]]>", "1", "0.8"))},
        {"no conversions", 200, conversionReply("")},
        {"not XML", 200, "rates: EUR=0.8"},
        {"empty", 200, ""},
        {"server error", 500, conversionReply(conversion("USD", "EUR", "1", "0.8"))},
    };
    int notifications = 0;
    auto &center = foundation::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(BK::BKCurrencyConversionRatesDidChangeNotification, nullptr,
                                          [&](const foundation::Notification &) { ++notifications; });
    for (const auto &c : cases) {
        // A new store and converter for each row keep one failed attempt from suppressing the
        // request of the next row.
        auto defaults = makeDefaults();
        BK::CurrencyConverter converter(*defaults, BundledRates);
        const QVariantMap before = converter.rates();
        server.setReply(c.status, c.body);
        EXPECT_FALSE(refresh(converter)) << c.name;
        EXPECT_EQ(converter.rates(), before) << c.name;
        EXPECT_FALSE(defaults->hasUserValueForKey(BK::CurrencyConverter::RatesKey)) << c.name;
        // With no timestamp stored, the second refresh below can only be held back by something
        // the converter remembers itself.
        EXPECT_FALSE(defaults->hasUserValueForKey(BK::CurrencyConverter::TimestampKey)) << c.name;
        // The failed attempt is not repeated during this run.
        EXPECT_FALSE(refresh(converter)) << c.name;
    }
    // The 13 rows refresh twice each, yet 13 requests arrive: one for each converter and none for
    // its second try.
    EXPECT_EQ(server.requests().size(), std::size(cases));
    EXPECT_EQ(notifications, 0);
    center.removeObserver(token);
}

TEST_F(CurrencyConverterTest, AnUnreachableOrUnusableServiceIsOnlyLogged)
{
    for (const QString &address : {QStringLiteral("http://127.0.0.1:1/dgw"), QStringLiteral("ftp://127.0.0.1/dgw"),
                                   QStringLiteral("not a url")}) {
        auto defaults = makeDefaults();
        // Overwrites the loopback address that makeDefaults stored. The three values are a port
        // where nothing is expected to listen, a scheme other than HTTP and a text that is no URL.
        // Each must give a plain false and leave no timestamp.
        defaults->setObjectForKey(address, BK::CurrencyConverter::ServiceURLKey);
        BK::CurrencyConverter converter(*defaults, BundledRates);
        EXPECT_FALSE(refresh(converter)) << address.toStdString();
        EXPECT_FALSE(defaults->hasUserValueForKey(BK::CurrencyConverter::TimestampKey));
    }
}

} // namespace
