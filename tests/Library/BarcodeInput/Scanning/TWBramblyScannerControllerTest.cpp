#include "BramblyScannerTestSupport.h"

#include "TWBramblyScannerController.h"

#include <QtCore/QFileInfo>

namespace {

using phone_testing::waitFor;

// A code of the pairing layout with the given public and secret digits.
ZSPairingCode codeWithDigits(const QString &publicDigits, const QString &secretDigits)
{
    const QString twelve = QStringLiteral("991") + publicDigits.at(0) + secretDigits.at(0) + u'3' + publicDigits.at(1) +
                           secretDigits.at(1) + u'7' + publicDigits.at(2) + secretDigits.mid(2, 2);
    int sum = 0;
    for (int i = 0; i < 12; ++i)
        sum += twelve.at(i).digitValue() * (i % 2 ? 3 : 1);
    return *ZSPairingCode::initWithString(twelve + QString::number((10 - sum % 10) % 10));
}

struct BramblyScannerController : BramblyScannerFixture {
    void SetUp() override
    {
        BramblyScannerFixture::SetUp();
        foundation::UserDefaults::standard().removeObjectForKey(
            TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
        TWBramblyScannerController::Services &services = TWBramblyScannerController::services();
        services.browseServices = [this](const QString &type, std::function<void()> found,
                                         std::function<void()> removed) {
            auto browser = std::make_shared<Browser>(Browser{type, std::move(found), std::move(removed)});
            browsers.append(browser);
            return std::shared_ptr<void>(browser);
        };
        services.openURL = [this](const QUrl &url) { openedURLs.append(url); };
    }

    void TearDown() override
    {
        controller.reset();
        for (const ZSPairingCode &used : usedCodes)
            removeStores(used);
        foundation::UserDefaults::standard().removeObjectForKey(
            TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
        TWBramblyScannerController::resetServices();
        BramblyScannerFixture::TearDown();
    }

    static QStringList pairedCodes()
    {
        return foundation::UserDefaults::standard().stringArrayForKey(
            TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
    }
    static void setPairedCodes(const QStringList &codes)
    {
        foundation::UserDefaults::standard().setObjectForKey(
            codes, TWBramblyScannerController::TWBramblyScannerPairedCodesKey);
    }
    std::shared_ptr<TWBramblyScanner> scannerFor(const ZSPairingCode &pairingCode) const
    {
        for (const auto &scanner : controller->bramblyScanners())
            if (scanner->pairingCode() == pairingCode)
                return scanner;
        return nullptr;
    }

    struct Browser {
        QString type;
        std::function<void()> found;
        std::function<void()> removed;
    };
    QList<std::weak_ptr<Browser>> browsers;
    QList<QUrl> openedURLs;
    QList<ZSPairingCode> usedCodes;
    std::unique_ptr<TWBramblyScannerController> controller;
};

TEST_F(BramblyScannerController, PairedCodesInTheDefaultsHaveScanners)
{
    const ZSPairingCode first = codeWithDigits(QStringLiteral("123"), QStringLiteral("4567"));
    const ZSPairingCode second = codeWithDigits(QStringLiteral("321"), QStringLiteral("7654"));
    usedCodes = {first, second};
    setPairedCodes({first.codeString(), QStringLiteral("not a code"), second.codeString()});
    controller = std::make_unique<TWBramblyScannerController>();
    ASSERT_EQ(controller->bramblyScanners().size(), 2);
    const auto firstScanner = scannerFor(first);
    ASSERT_TRUE(firstScanner);
    EXPECT_TRUE(firstScanner->isListening());
    ASSERT_TRUE(firstScanner->remoteRequestsMOC());
    EXPECT_TRUE(controller->hasPairedScannerForPairingCodeString(first.codeString()));
    EXPECT_FALSE(controller->hasPairedScannerForPairingCodeString(QString()));

    // Removing a code by any means deletes its scanner and stores at once.
    controller->forgetScannerWithPairingCode(first);
    EXPECT_EQ(pairedCodes(), (QStringList{QStringLiteral("not a code"), second.codeString()}));
    EXPECT_EQ(controller->bramblyScanners(), TWBramblyScannerList{scannerFor(second)});
    EXPECT_FALSE(firstScanner->isListening());
    EXPECT_FALSE(QFileInfo::exists(storeURL(first, QStringLiteral("Requests")).toLocalFile()));
    const auto secondScanner = scannerFor(second);
    setPairedCodes({});
    EXPECT_TRUE(controller->bramblyScanners().isEmpty());
    EXPECT_FALSE(secondScanner->isListening());
}

TEST_F(BramblyScannerController, ClosingPairingBeforeAPhoneConnectedLeavesNoTrace)
{
    controller = std::make_unique<TWBramblyScannerController>();
    controller->setListenForNewScanners(true);
    const auto offered = controller->unpairedScannerPairingCode();
    ASSERT_TRUE(offered.has_value());
    usedCodes = {*offered};
    ASSERT_TRUE(waitFor([&] { return directory.announcedServices().size() == 2; }));
    EXPECT_EQ(directory.announcedServices().first().txtRecord.value(QStringLiteral("pairingCodePublicString")),
              offered->publicString().toUtf8());

    controller->setListenForNewScanners(false);
    EXPECT_FALSE(controller->unpairedScannerPairingCode().has_value());
    EXPECT_TRUE(directory.announcedServices().isEmpty());
    EXPECT_TRUE(pairedCodes().isEmpty());
    EXPECT_TRUE(controller->bramblyScanners().isEmpty());
}

TEST_F(BramblyScannerController, PhoneThatConnectsWithTheOfferedCodeIsPaired)
{
    controller = std::make_unique<TWBramblyScannerController>();
    controller->setListenForNewScanners(true);
    const auto offered = controller->unpairedScannerPairingCode();
    ASSERT_TRUE(offered.has_value());
    usedCodes = {*offered};
    ASSERT_TRUE(waitFor([&] { return !directory.announcedServices().isEmpty(); }));

    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, directory.announcedServices().first().port);
    ASSERT_TRUE(waitFor([&] { return socket->state() == QAbstractSocket::ConnectedState; }));
    phone_testing::ScriptedPeer phone(std::move(socket), offered->codeString().toLatin1());
    phone.handshake();
    phone.send(ZSPairedConnection::SetNameCommand, {QStringLiteral("Pocket")});

    ASSERT_TRUE(waitFor([&] { return !controller->listenForNewScanners(); }));
    EXPECT_EQ(pairedCodes(), QStringList{offered->codeString()});
    ASSERT_EQ(controller->bramblyScanners().size(), 1);
    const auto scanner = controller->bramblyScanners().first();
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
    for (int digits = 0; digits < 1000; ++digits)
        everyPublicString.append(
            codeWithDigits(QStringLiteral("%1").arg(digits, 3, 10, QLatin1Char('0')), QStringLiteral("0000"))
                .codeString());
    const ZSPairingCode pairedDraw = codeWithDigits(QStringLiteral("042"), QStringLiteral("0000"));
    const ZSPairingCode freshDraw = codeWithDigits(QStringLiteral("042"), QStringLiteral("1234"));
    struct Case {
        const char *name;
        QList<ZSPairingCode> laterDraws; // after the first 500
        std::optional<int> takenDraw;    // counted from 1
    };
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
    TWBramblyScannerController::services().randomPairingCode = [paired] { return paired; };
    controller = std::make_unique<TWBramblyScannerController>();
    controller->setListenForNewScanners(true);
    EXPECT_TRUE(controller->listenForNewScanners());
    EXPECT_FALSE(controller->unpairedScannerPairingCode().has_value());
    EXPECT_FALSE(controller->addScannerAndPairingCode().has_value());
}

TEST_F(BramblyScannerController, CountsPhonesReadyToPairWhilePairing)
{
    controller = std::make_unique<TWBramblyScannerController>();
    usedCodes = {};
    controller->setListenForNewScanners(true);
    usedCodes.append(*controller->unpairedScannerPairingCode());
    ASSERT_EQ(browsers.size(), 2);
    QStringList types{browsers.at(0).lock()->type, browsers.at(1).lock()->type};
    types.sort();
    EXPECT_EQ(types, (QStringList{TWBramblyScannerController::AdvertisedClientServiceType,
                                  TWBramblyScannerController::OverlyLongScanner10AdvertisedClientServiceType}));

    // One phone announced under both types counts twice.
    browsers.at(0).lock()->found();
    EXPECT_TRUE(controller->isAdvertisedClientAvailable());
    browsers.at(1).lock()->found();
    EXPECT_EQ(controller->advertisedClientCount(), 2u);
    for (int i = 0; i < 3; ++i)
        browsers.at(0).lock()->removed();
    EXPECT_EQ(controller->advertisedClientCount(), 0u);
    EXPECT_FALSE(controller->isAdvertisedClientAvailable());

    browsers.at(1).lock()->found();
    const auto oldBrowser = browsers.at(1).lock();
    controller->setListenForNewScanners(false);
    EXPECT_EQ(controller->advertisedClientCount(), 0u);
    EXPECT_FALSE(controller->isAdvertisedClientAvailable());
    EXPECT_TRUE(browsers.at(0).expired());
    // A stopped browser's late news changes nothing.
    oldBrowser->found();
    EXPECT_EQ(controller->advertisedClientCount(), 0u);
}

TEST_F(BramblyScannerController, HandoffDoesNothingAndTheCompanionPageOpens)
{
    controller = std::make_unique<TWBramblyScannerController>();
    EXPECT_FALSE(controller->libraryContinued({{QStringLiteral("pairingCode"), QStringLiteral("x")}}));
    controller->restoreUserActivityState({});
    EXPECT_TRUE(controller->userActivityForHandoff().isEmpty());
    EXPECT_TRUE(pairedCodes().isEmpty());
    controller->downloadScannerFromAppStore();
    ASSERT_EQ(openedURLs.size(), 1);
    EXPECT_EQ(openedURLs.first().path(), QStringLiteral("/redirectToScanner"));
}

} // namespace
