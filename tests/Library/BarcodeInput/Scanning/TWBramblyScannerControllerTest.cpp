/*
 * Tests how the controller turns the stored list of paired codes into scanners, offers a fresh
 * code while pairing is on, and counts the phones that announce themselves on the network. A test
 * first arranges codes, services or hooks, then calls makePhoneController(), and most then switch
 * pairing with setListenForNewScanners(). Results are read back from the controller, the stored
 * codes and the test's own service directory. PhoneCounting replaces the browsing hook, so that
 * its test can deliver found and removed reports by hand.
 */
#include "PhoneScannerTestSupport.h"

#include "TWBramblyScannerController.h"

#include <QtCore/QFileInfo>

namespace {

using phone_testing::waitFor;
using servicedirectory::FoundService;

// A code of the pairing layout with the given public and secret digits.
ZSPairingCode codeWithDigits(const QString &publicDigits, const QString &secretDigits)
{
    // Public digits land at indexes 3, 6 and 9, secret digits at 4, 7, 10 and 11, and the rest is
    // fixed. Public 123 with secret 4567 gives 991143257367. Three public and four secret digits
    // are needed: at() must stay in range, and a shorter secret would leave fewer than twelve
    // characters for the loop below.
    const QString twelve = QStringLiteral("991") + publicDigits.at(0) + secretDigits.at(0) + u'3' + publicDigits.at(1) +
                           secretDigits.at(1) + u'7' + publicDigits.at(2) + secretDigits.mid(2, 2);
    int sum = 0;
    // The EAN-13 weights are 1 at even indexes and 3 at odd ones. For 991143257367 the sum is 113.
    for (int i = 0; i < 12; ++i)
        sum += twelve.at(i).digitValue() * (i % 2 ? 3 : 1);
    // A sum of 113 ends in 3, so the check digit is 10 - 3 = 7 and the code 9911432573677. The
    // outer % 10 turns the 10 that a sum such as 120 gives into 0, which keeps the code at
    // thirteen digits.
    return *ZSPairingCode::initWithString(twelve + QString::number((10 - sum % 10) % 10));
}

// The controller over the scanners' fixture: fresh codes are the test code, phones ready to pair are seen in memory.
struct BramblyScannerController : BramblyScannerFixture {
    // Compares whole codes, secret digits included, and gives null when no scanner has the code.
    // The shared pointer lets a test look at a scanner after the controller has dropped it.
    std::shared_ptr<TWBramblyScanner> scannerFor(const ZSPairingCode &pairingCode) const
    {
        for (const auto &scanner : phones->bramblyScanners())
            if (scanner->pairingCode() == pairingCode)
                return scanner;
        return nullptr;
    }
};

TEST_F(BramblyScannerController, PairedCodesInTheDefaultsHaveScanners)
{
    const ZSPairingCode first = codeWithDigits(QStringLiteral("123"), QStringLiteral("4567"));
    const ZSPairingCode second = codeWithDigits(QStringLiteral("321"), QStringLiteral("7654"));
    usedCodes = {first, second};
    // The entry that is no code stands between two good ones, so this also shows that it does not
    // stop the later one from being read.
    setPairedCodes({first.codeString(), QStringLiteral("not a code"), second.codeString()});
    makePhoneController();
    ASSERT_EQ(phones->bramblyScanners().size(), 2);
    const auto firstScanner = scannerFor(first);
    ASSERT_TRUE(firstScanner);
    EXPECT_TRUE(firstScanner->isListening());
    ASSERT_TRUE(firstScanner->remoteRequestsMOC());
    EXPECT_TRUE(phones->hasPairedScannerForPairingCodeString(first.codeString()));
    EXPECT_FALSE(phones->hasPairedScannerForPairingCodeString(QString()));

    // Removing a code by any means deletes its scanner and stores at once.
    phones->forgetScannerWithPairingCode(first);
    // Forgetting takes out the one code and leaves the unreadable entry in place, so the list is
    // not simply rewritten from the scanners that remain.
    EXPECT_EQ(pairedCodes(), (QStringList{QStringLiteral("not a code"), second.codeString()}));
    EXPECT_EQ(phones->bramblyScanners(), TWBramblyScannerList{scannerFor(second)});
    // The test still holds a reference to this scanner, so listening has to be ended by the
    // controller's call and not by the scanner's destruction.
    EXPECT_FALSE(firstScanner->isListening());
    EXPECT_FALSE(QFileInfo::exists(storeURL(first, QStringLiteral("Requests")).toLocalFile()));
    // Taken before the list is emptied, since afterwards the controller no longer hands this
    // scanner out.
    const auto secondScanner = scannerFor(second);
    // Here the stored list changes without a call to the controller, which has to follow it at
    // once, as the checks do not wait.
    setPairedCodes({});
    EXPECT_TRUE(phones->bramblyScanners().isEmpty());
    EXPECT_FALSE(secondScanner->isListening());
}

TEST_F(BramblyScannerController, ClosingPairingBeforeAPhoneConnectedLeavesNoTrace)
{
    makePhoneController();
    phones->setListenForNewScanners(true);
    const auto offered = phones->unpairedScannerPairingCode();
    ASSERT_TRUE(offered.has_value());
    // A listening scanner announces itself under two service types, hence two entries for a single
    // offered code.
    ASSERT_TRUE(waitFor([&] { return directory.announcedServices().size() == 2; }));
    EXPECT_EQ(directory.announcedServices().first().txtRecord.value(QStringLiteral("pairingCodePublicString")),
              offered->publicString().toUtf8());

    // No phone has connected, so the offered code must be dropped everywhere: the offer, the
    // announcements, the stored codes and the scanners.
    phones->setListenForNewScanners(false);
    EXPECT_FALSE(phones->unpairedScannerPairingCode().has_value());
    EXPECT_TRUE(directory.announcedServices().isEmpty());
    EXPECT_TRUE(pairedCodes().isEmpty());
    EXPECT_TRUE(phones->bramblyScanners().isEmpty());
}

// Walks the whole pairing path: the port is read from the announcement, a scripted phone connects
// there, completes the handshake with the full code as its key and sends its name. The controller
// then ends pairing by itself, stores the code and lists the scanner.
TEST_F(BramblyScannerController, PhoneThatConnectsWithTheOfferedCodeIsPaired)
{
    makePhoneController();
    phones->setListenForNewScanners(true);
    const auto offered = phones->unpairedScannerPairingCode();
    ASSERT_TRUE(offered.has_value());
    ASSERT_TRUE(waitFor([&] { return !directory.announcedServices().isEmpty(); }));

    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, directory.announcedServices().first().port);
    ASSERT_TRUE(waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    // The peer takes over the socket. Its key is the whole code, secret digits included, which the
    // announced public string alone would not give.
    phone_testing::ScriptedPeer phone(std::move(socket), offered->codeString().toLatin1());
    phone.handshake();
    phone.send(ZSPairedConnection::SetNameCommand, {QStringLiteral("Pocket")});

    // The test does not switch pairing off itself. The checks below follow without another wait,
    // so the stored code, the scanner and the phone's name have to be in place by the time pairing
    // has ended.
    ASSERT_TRUE(waitFor([&] { return !phones->listenForNewScanners(); }));
    EXPECT_EQ(pairedCodes(), QStringList{offered->codeString()});
    ASSERT_EQ(phones->bramblyScanners().size(), 1);
    const auto scanner = phones->bramblyScanners().first();
    EXPECT_EQ(scanner->pairingCode(), *offered);
    EXPECT_EQ(scanner->remoteDeviceName(), QStringLiteral("Pocket"));
    EXPECT_TRUE(scanner->isListening());
    // The phone stays connected to its scanner.
    EXPECT_TRUE(scanner->pairedConnection() && scanner->pairedConnection()->isConnected());
}

TEST_F(BramblyScannerController, FreshCodesAvoidThePublicStringsInUse)
{
    // Paired phones hold every public string.
    QStringList everyPublicString;
    // All 1000 public strings from 000 to 999 are in use with secret 0000, so a draw can be new as
    // a whole code but not by its public string. The padding to three digits turns 42 into 042.
    for (int digits = 0; digits < 1000; ++digits)
        everyPublicString.append(
            codeWithDigits(QStringLiteral("%1").arg(digits, 3, 10, QLatin1Char('0')), QStringLiteral("0000"))
                .codeString());
    // Both draws have the public digits 042. This one equals an entry of the list, while freshDraw
    // differs from that entry in its secret digits and so also in its check digit.
    const ZSPairingCode pairedDraw = codeWithDigits(QStringLiteral("042"), QStringLiteral("0000"));
    const ZSPairingCode freshDraw = codeWithDigits(QStringLiteral("042"), QStringLiteral("1234"));
    struct Case {
        const char *name;
        QList<ZSPairingCode> laterDraws; // after the first 500
        // Empty when the search has to give up.
        std::optional<int> takenDraw;    // counted from 1
    };
    // From draw 501 on, a public string in use no longer matters, but a code that is itself paired
    // is still refused. So freshDraw is taken at 501, or at 502 when pairedDraw comes first.
    const QList<Case> cases{
        {"the 501st draw is taken", {freshDraw}, 501},
        {"a paired code is passed over", {pairedDraw, freshDraw}, 502},
        {"nothing found in time", {pairedDraw}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int draws = 0;
        const auto draw = [&] {
            ++draws;
            // The first 500 draws give freshDraw, which must be turned down because its public
            // string is in use. After that, draw 501 takes entry 0. With a single entry, draw 502
            // gives min(1, 0) = 0, so the last entry repeats and at() stays in range.
            return draws <= 500 ? freshDraw
                                : c.laterDraws.at(std::min<qsizetype>(draws - 501, c.laterDraws.size() - 1));
        };
        const auto code = TWBramblyScannerController::unusedPairingCodeAmong(everyPublicString, draw);
        if (c.takenDraw) {
            ASSERT_TRUE(code.has_value());
            EXPECT_EQ(*code, freshDraw);
            EXPECT_EQ(draws, *c.takenDraw);
        } else {
            EXPECT_FALSE(code.has_value());
            // The search stops after 1500 draws in all, 500 under the strict rule and 1000 under
            // the looser one, so a source that keeps giving paired codes cannot hold it forever.
            EXPECT_EQ(draws, 1500);
        }
    }
    // With no phone paired the first draw is taken.
    EXPECT_EQ(TWBramblyScannerController::unusedPairingCodeAmong({}, [&] { return freshDraw; }), freshDraw);
}

TEST_F(BramblyScannerController, PairingWithoutAFreshCodeOffersNone)
{
    const ZSPairingCode paired = codeWithDigits(QStringLiteral("555"), QStringLiteral("5555"));
    usedCodes = {paired};
    setPairedCodes({paired.codeString()});
    // Every draw gives the one code that is already paired, so both rules of the search refuse it
    // and it ends without a code.
    TWBramblyScannerController::services().randomPairingCode = [paired] { return paired; };
    makePhoneController();
    phones->setListenForNewScanners(true);
    // Pairing mode stays on although there is nothing to offer, so a caller cannot conclude from
    // it that a code exists and has to check the optional.
    EXPECT_TRUE(phones->listenForNewScanners());
    EXPECT_FALSE(phones->unpairedScannerPairingCode().has_value());
    EXPECT_FALSE(phones->addScannerAndPairingCode().has_value());
}

TEST_F(BramblyScannerController, CountOfPhonesReadyToPairFollowsTheNetworkWhilePairing)
{
    const auto phone = [](const QString &name, const QString &type, int interfaceIndex) {
        return FoundService{name, type, QStringLiteral("local"), interfaceIndex, FoundService::Protocol::IPv4};
    };
    const QString shortType = QStringLiteral("_bkscannerclient._tcp");
    const QString longType = QStringLiteral("_bramblyscannerclient._tcp");
    // The phones below differ in name, type or interface, and each such combination counts as a
    // service of its own.
    const FoundService pocket = phone(QStringLiteral("Pocket"), shortType, 2);
    const FoundService pocketLong = phone(QStringLiteral("Pocket"), longType, 2);
    const FoundService pocketElsewhere = phone(QStringLiteral("Pocket"), shortType, 3);
    const FoundService tablet = phone(QStringLiteral("Tablet"), longType, 2);
    const FoundService printer = phone(QStringLiteral("Printer"), QStringLiteral("_ipp._tcp"), 2);

    // Not watched before pairing; what is there already counts once pairing starts.
    directory.addNetworkService(pocket);
    makePhoneController();
    EXPECT_EQ(phones->advertisedClientCount(), 0u);
    phones->setListenForNewScanners(true);
    // This service was there before browsing began, so it has to be reported on start. The wait
    // allows for a report that comes through the event loop.
    ASSERT_TRUE(waitFor([&] { return phones->advertisedClientCount() == 1; }));
    EXPECT_TRUE(phones->isAdvertisedClientAvailable());

    struct Step {
        const char *what;
        std::function<void()> change;
        quint64 count;
    };
    // The steps build on each other, so their order matters: each count is the total left after
    // all the changes so far. When the directory starts again, pocket and pocketLong are still on
    // the network and give 2; the printer is there too but has another type.
    const Step steps[] = {
        {"the same phone under the longer type counts again", [&] { directory.addNetworkService(pocketLong); }, 2},
        {"and on another interface", [&] { directory.addNetworkService(pocketElsewhere); }, 3},
        {"another kind of service does not count", [&] { directory.addNetworkService(printer); }, 3},
        {"leaving one interface", [&] { directory.removeNetworkService(pocketElsewhere); }, 2},
        {"a service never seen leaving", [&] { directory.removeNetworkService(tablet); }, 2},
        {"the directory stopping", [&] { directory.setRunning(false); }, 0},
        {"and starting again", [&] { directory.setRunning(true); }, 2},
        {"the phone leaving altogether",
         [&] {
             directory.removeNetworkService(pocket);
             directory.removeNetworkService(pocketLong);
         },
         0},
        {"another phone coming", [&] { directory.addNetworkService(tablet); }, 1},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Read straight after the change, so the directory's news has to reach the controller
        // within the call.
        EXPECT_EQ(phones->advertisedClientCount(), step.count);
        EXPECT_EQ(phones->isAdvertisedClientAvailable(), step.count > 0);
    }

    // Ending the pairing forgets the count and stops watching.
    phones->setListenForNewScanners(false);
    EXPECT_EQ(phones->advertisedClientCount(), 0u);
    EXPECT_FALSE(phones->isAdvertisedClientAvailable());
    directory.addNetworkService(pocket);
    // Lets queued events run, so that a late report would show up before the count is read.
    QTest::qWait(0);
    EXPECT_EQ(phones->advertisedClientCount(), 0u);
    phones->setListenForNewScanners(true);
    // The tablet from the last step and the pocket phone added just now make 2.
    EXPECT_TRUE(waitFor([&] { return phones->advertisedClientCount() == 2; }));
}

// The counting rules alone, over browsers the test drives.
struct PhoneCounting : BramblyScannerController {
    void SetUp() override
    {
        // The base SetUp runs first, so that nothing done there can overwrite the hook set below.
        BramblyScannerController::SetUp();
        TWBramblyScannerController::services().browseServices = [this](const QString &type, std::function<void()> found,
                                                                       std::function<void()> removed) {
            auto browser = std::make_shared<Browser>(Browser{type, std::move(found), std::move(removed)});
            // The list keeps a weak reference and the caller gets the owning one, so expired()
            // tells whether the controller has let a browser go.
            browsers.append(browser);
            return std::shared_ptr<void>(browser);
        };
    }

    struct Browser {
        QString type;
        std::function<void()> found;
        std::function<void()> removed;
    };
    QList<std::weak_ptr<Browser>> browsers;
};

TEST_F(PhoneCounting, EveryReportCountsNeverBelowZeroAndOnlyWhilePairing)
{
    makePhoneController();
    phones->setListenForNewScanners(true);
    ASSERT_EQ(browsers.size(), 2);
    // Sorted because the order in which the two types are browsed is left open. The expected list
    // has to be in sorted order as well.
    QStringList types{browsers.at(0).lock()->type, browsers.at(1).lock()->type};
    types.sort();
    EXPECT_EQ(types, (QStringList{TWBramblyScannerController::AdvertisedClientServiceType,
                                  TWBramblyScannerController::OverlyLongScanner10AdvertisedClientServiceType}));

    // One phone announced under both types counts twice.
    browsers.at(0).lock()->found();
    EXPECT_TRUE(phones->isAdvertisedClientAvailable());
    browsers.at(1).lock()->found();
    EXPECT_EQ(phones->advertisedClientCount(), 2u);
    // Three removals against a count of 2 must stop at 0; an unsigned count would otherwise wrap
    // round to a huge number. All three come through one browser although the other reported one
    // of the two phones, so the count is shared between them.
    for (int i = 0; i < 3; ++i)
        browsers.at(0).lock()->removed();
    EXPECT_EQ(phones->advertisedClientCount(), 0u);
    EXPECT_FALSE(phones->isAdvertisedClientAvailable());

    browsers.at(1).lock()->found();
    // This reference keeps the browser alive past the end of pairing, so that its callback can
    // still be called below. The other browser has no such holder and must be gone by then.
    const auto oldBrowser = browsers.at(1).lock();
    phones->setListenForNewScanners(false);
    EXPECT_EQ(phones->advertisedClientCount(), 0u);
    EXPECT_FALSE(phones->isAdvertisedClientAvailable());
    EXPECT_TRUE(browsers.at(0).expired());
    // A stopped browser's late news changes nothing.
    oldBrowser->found();
    EXPECT_EQ(phones->advertisedClientCount(), 0u);
}

TEST_F(BramblyScannerController, HandoffDoesNothingAndTheCompanionPageOpens)
{
    makePhoneController();
    // A handoff that carries a pairing code is declined, and the stored codes checked below must
    // stay empty.
    EXPECT_FALSE(phones->libraryContinued({{QStringLiteral("pairingCode"), QStringLiteral("x")}}));
    phones->restoreUserActivityState({});
    EXPECT_TRUE(phones->userActivityForHandoff().isEmpty());
    EXPECT_TRUE(pairedCodes().isEmpty());
    phones->downloadScannerFromAppStore();
    ASSERT_EQ(openedURLs.size(), 1);
    // Compares the path alone, so the test does not depend on the host or the query.
    EXPECT_EQ(openedURLs.first().path(), QStringLiteral("/redirectToScanner"));
}

} // namespace
