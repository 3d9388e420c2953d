/*
 * Drives the content of the Bluetooth pairing popover through opening, searching, pairing and
 * closing, with time moved by hand and devices held in memory. Opening starts a five-second delay,
 * after which the popover takes one reference on the controller's search for unpaired devices;
 * closing it or switching Bluetooth off must give that reference back. The tests compare this
 * count with the visible page and the list of scanners. The content works on a controller it does
 * not own, so the controller has to be made first and released last.
 */
#include "BluetoothScannerTestSupport.h"

#include "ReferenceImage.h"
#include "TWBluetoothBarcodeScannerPairingViewController.h"

#include <QtTest/QTest>
#include <QtTest/qtestmouse.h>
#include <QtWidgets/QPushButton>

using namespace std::chrono_literals;

namespace {

class BluetoothPairingPopover : public ::testing::Test, public BluetoothScannerFixture {
protected:
    void SetUp() override
    {
        // Text is measured and drawn with these fonts, so they have to be in place before the
        // widget is built for the image comparison to hold.
        testing_support::useReferenceFonts();
        found = addOpticon(QStringLiteral("00:11:22:33:AB:0C"), QStringLiteral("OPN2002_000123"), false);
        addDevice(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Flic Cordless"), 5, 0, false);
        makeController();
        content = std::make_unique<TWBluetoothBarcodeScannerPairingViewController>(controller.get());
    }

    // The content was given a raw pointer to the controller, so it is destroyed here, before the
    // fixture's own members go.
    void TearDown() override { content.reset(); }

    std::unique_ptr<TWBluetoothBarcodeScannerPairingViewController> content;
    std::shared_ptr<bluetooth::InMemoryDevice> found;
};

TEST_F(BluetoothPairingPopover, SearchesFromFiveSecondsAfterOpeningUntilItCloses)
{
    content->popoverWillShow();
    EXPECT_EQ(content->tabViewIdentifier(), QStringLiteral("discovery"));
    // 4900 ms and then 100 ms more land exactly on the five-second mark, which pins the delay from
    // both sides.
    advance(4900ms);
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 0u);
    EXPECT_FALSE(content->searchingForDevices());
    advance(100ms);
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 1u);
    EXPECT_TRUE(content->searchingForDevices());
    EXPECT_EQ(content->discoveredScannerTitles(), (QStringList{QStringLiteral("OPN2002_000123 — Opticon OPN2002"),
                                                               QStringLiteral("Flic Cordless — Microvision Flic")}));
    advance(30s); // every poll tells the popover again that Bluetooth is on
    // Still one: a repeated report that Bluetooth is on must not take a second reference, because
    // closing gives back just one.
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 1u);
    content->popoverWillClose();
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 0u);
    EXPECT_FALSE(content->searchingForDevices());
    EXPECT_TRUE(content->discoveredScannerTitles().isEmpty());
}

TEST_F(BluetoothPairingPopover, ClosedWithinFiveSecondsItNeverSearches)
{
    content->popoverWillShow();
    advance(3s);
    content->popoverWillClose();
    // Thirteen seconds in total, well past the moment the search would have begun, so the pending
    // delay must have been cancelled by closing.
    advance(10s);
    EXPECT_EQ(host->inquiryStarts, 0);
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 0u);
}

TEST_F(BluetoothPairingPopover, BluetoothOffShowsItsPageAndPausesTheSearch)
{
    content->popoverWillShow();
    advance(5s);
    ASSERT_TRUE(content->searchingForDevices());
    // Nothing advances the clock after this, so the page and the search have to follow the power
    // change at once.
    host->setPoweredOn(false);
    EXPECT_EQ(content->tabViewIdentifier(), QStringLiteral("bluetoothDisabled"));
    EXPECT_FALSE(content->searchingForDevices());
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 0u);
    auto *settings = content->findChild<QPushButton *>(QStringLiteral("openBluetoothPreferencesButton"));
    ASSERT_TRUE(settings);
    QTest::mouseClick(settings, Qt::LeftButton);
    EXPECT_EQ(host->settingsOpened, 1);

    host->setPoweredOn(true);
    EXPECT_EQ(content->tabViewIdentifier(), QStringLiteral("discovery"));
    EXPECT_TRUE(content->searchingForDevices()) << "the delay has passed already";
    content->popoverWillClose();
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 0u);
}

TEST_F(BluetoothPairingPopover, WithoutDesktopSettingsThereIsNoButtonForThem)
{
    // The popover from SetUp() was built with the settings in their earlier state, so it is
    // replaced by one made after the change.
    content.reset();
    host->settingsInstalled = false;
    content = std::make_unique<TWBluetoothBarcodeScannerPairingViewController>(controller.get());
    auto *settings = content->findChild<QPushButton *>(QStringLiteral("openBluetoothPreferencesButton"));
    ASSERT_TRUE(settings);
    // isHidden() tells whether the button itself was hidden; isVisible() would be false in either
    // case, as the popover is never shown here.
    EXPECT_TRUE(settings->isHidden());
}

TEST_F(BluetoothPairingPopover, PairsOnlyTheScannerTheUserPicks)
{
    content->popoverWillShow();
    advance(5s);
    ASSERT_EQ(content->discoveredScannerTitles().size(), 2);
    QPushButton *pair = content->pairButtonForRow(0);
    ASSERT_TRUE(pair);
    QTest::mouseClick(pair, Qt::LeftButton);
    // The button is looked at only before settle(), since its row leaves the list once pairing
    // succeeds.
    EXPECT_FALSE(pair->isEnabled()) << "while pairing";
    EXPECT_EQ(content->discoveredScannerTitles().first(),
              QStringLiteral("OPN2002_000123 — Opticon OPN2002 — Pairing…"));
    settle();
    // The PIN comes from the end of the address, AB:0C, with the leading zero replaced by a space.
    EXPECT_EQ(found->repliedPINCodes, QList<QByteArray>{"AB C"});
    EXPECT_EQ(content->discoveredScannerTitles(), QStringList{QStringLiteral("Flic Cordless — Microvision Flic")})
        << "paired: no longer offered";
    // The last device is the Flic added second in SetUp(); it was discovered too but must not be
    // asked to pair.
    EXPECT_EQ(host->devices.last()->pairingRequests, 0);
    content->popoverWillClose();
}

TEST_F(BluetoothPairingPopover, ListsTwoDiscoveredScanners)
{
    content->popoverWillShow();
    advance(5s);
    ASSERT_EQ(content->discoveredScannerTitles().size(), 2);
    // Drawn before closing, because closing empties the list and the picture would show no
    // scanners.
    const QImage drawn = testing_support::renderWidget(*content, QSize(320, 200));
    content->popoverWillClose();
    EXPECT_TRUE(testing_support::matchesReferenceImage(
        drawn, QStringLiteral(TEST_DATA_DIR "/TWBluetoothBarcodeScannerPairing-discovered.png")));
}

} // namespace
