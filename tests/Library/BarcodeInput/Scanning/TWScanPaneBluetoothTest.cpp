/*
 * Drives the scan pane's Bluetooth kind as a user would, against in-memory devices and a simulated
 * host. A test prepares its devices or host, makes the controller, then switches the pane to
 * Bluetooth, and reads the outcome from the row titles, the kind button's overlay colour and the
 * row menu. Simulated time moves on with advance() and pending work is let through with settle(),
 * so a passing state such as Connecting… can be checked before the next one replaces it. Changes
 * made on the host or a device must reach the pane without any call that refreshes it.
 */
#include "BluetoothScannerTestSupport.h"
#include "ScanPaneTestSupport.h"

#include "TWBaseboardButtonCell.h"
#include "TWBluetoothBarcodeScannerPairingViewController.h"

#include <QtTest/QTest>
#include <QtTest/qtestmouse.h>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

using namespace std::chrono_literals;

namespace {

// Joins the pane's fixture with the Bluetooth one. The using-declaration makes the plain name
// controller mean the Bluetooth fixture's member throughout the tests.
class ScanPaneBluetooth : public ScanPane, public BluetoothScannerFixture {
protected:
    using BluetoothScannerFixture::controller;

    void TearDown() override
    {
        closeWindow(); // before the controller whose scanners it lists
        controller.reset();
        ScanPane::TearDown();
    }

    // Returns the first channel still open, or null if there is none. Closed channels can stay in
    // the device's list, so the tests ask again after a reconnect instead of keeping an earlier
    // pointer.
    std::shared_ptr<bluetooth::InMemoryRfcommChannel> openChannelOf(const bluetooth::InMemoryDevice &device)
    {
        for (const auto &channel : device.channels)
            if (channel->isOpen())
                return channel;
        return nullptr;
    }
};

TEST_F(ScanPaneBluetooth, APickedScannerPairsConnectsDeliversItemsAndReconnectsByItself)
{
    // Added as not yet paired, so the pane starts with no row for it and pairing has something to
    // discover.
    const auto found = addOpticon(QStringLiteral("00:11:22:33:AB:0C"), QStringLiteral("OPN2002_000123"), false);
    makeController();
    showScannerKind(TWScannerTypeBluetooth);
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().isEmpty());
    EXPECT_FALSE(kindButtonOverlay(TWScannerTypeBluetooth).isValid());

    pane->addScannerButtonClicked();
    ASSERT_TRUE(pane->bluetoothScannerPairingPopoverShown());
    TWBluetoothBarcodeScannerPairingViewController *pairing = pane->bluetoothScannerPairingViewController();
    ASSERT_TRUE(pairing);
    advance(5s);
    ASSERT_EQ(pairing->discoveredScannerTitles().size(), 1);
    QTest::mouseClick(pairing->pairButtonForRow(0), Qt::LeftButton);
    settle();
    // The last two octets of the address, AB and 0C, give "AB C": the leading zero of 0C turns
    // into a space. The list holds one entry, so the device was answered exactly once.
    EXPECT_EQ(found->repliedPINCodes, QList<QByteArray>{"AB C"}) << "the PIN made from the address";
    EXPECT_FALSE(pane->bluetoothScannerPairingPopoverShown()) << "the new row ends the pairing";
    // A count left above zero would mean that the closed popover still keeps the search for
    // devices going.
    EXPECT_EQ(controller->searchForUnpairedDevicesRefcount(), 0u);
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(), QStringList{QStringLiteral("Opticon OPN2002 — Connected")});
    EXPECT_EQ(kindButtonOverlay(TWScannerTypeBluetooth),
              TWScanPaneViewController::overlayColorForStatusImageNames({TWStatusImageNameAvailable}));

    openChannelOf(*found)->receive("A9780306406157\r");
    auto items = document->physicalMedia();
    ASSERT_EQ(items.size(), 1);
    const auto reason = reasonOf(items.first());
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->reasonType(), TWCreationReasonTypeBluetoothScanner);
    EXPECT_EQ(reason->originIdentifier(), QStringLiteral("00:11:22:33:AB:0C"));
    EXPECT_EQ(reason->localizedName(), QStringLiteral("OPN2002_000123"));

    host->setPoweredOn(false);
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(),
              QStringList{QStringLiteral("Opticon OPN2002 — Bluetooth is off")});
    EXPECT_EQ(kindButtonOverlay(TWScannerTypeBluetooth),
              TWScanPaneViewController::overlayColorForStatusImageNames({TWStatusImageNameUnavailable}));
    // Time alone must not start a connection attempt while Bluetooth is off, so the row reads the
    // same after ten seconds.
    advance(10s);
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(),
              QStringList{QStringLiteral("Opticon OPN2002 — Bluetooth is off")});

    host->setPoweredOn(true);
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(), QStringList{QStringLiteral("Opticon OPN2002 — Connecting…")});
    // The row said Connecting… as soon as the power returned; the attempt itself needs this time
    // to finish.
    advance(3s);
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(), QStringList{QStringLiteral("Opticon OPN2002 — Connected")})
        << "reconnected without the user";
    openChannelOf(*found)->receive("A036000291452\r");
    EXPECT_EQ(ownedCount(), 2);
}

TEST_F(ScanPaneBluetooth, RowsAreNamedApartAndTheButtonShowsTheBestStatus)
{
    const auto first = addOpticon(QStringLiteral("00:11:22:33:44:01"), QStringLiteral("OPN2002_111"));
    const auto second = addOpticon(QStringLiteral("00:11:22:33:44:02"), QStringLiteral("OPN2002_222"));
    addDevice(QStringLiteral("00:11:22:33:44:03"), QStringLiteral("Flic Cordless"), 5, 0, true);
    // Done before the controller is made, so that the later attempt on this scanner ends in
    // Connection error.
    second->serialPortChannelID.reset(); // it cannot connect
    makeController();
    showScannerKind(TWScannerTypeBluetooth);
    // Rows come in the order of their titles, not of the addresses: the Flic has the highest
    // address and stands first. Its generic name is unique here, so it is kept, while the two
    // Opticons fall back to device names.
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(),
              (QStringList{QStringLiteral("Microvision Flic — Disconnected"),
                           QStringLiteral("OPN2002_111 — Disconnected"), QStringLiteral("OPN2002_222 — Disconnected")}))
        << "one generic name shared by two: their device names";
    EXPECT_EQ(kindButtonOverlay(TWScannerTypeBluetooth),
              TWScanPaneViewController::overlayColorForStatusImageNames({TWStatusImageNameUnavailable}));

    const TWBluetoothBarcodeScannerList scanners = controller->bluetoothBarcodeScanners();
    for (const auto &scanner : scanners)
        if (scanner->deviceName() == QLatin1String("OPN2002_222"))
            scanner->attemptConnection();
    settle();
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().contains(QStringLiteral("OPN2002_222 — Connection error")));
    // A failed scanner and a disconnected one give the same overlay, so the button does not change
    // here.
    EXPECT_EQ(kindButtonOverlay(TWScannerTypeBluetooth),
              TWScanPaneViewController::overlayColorForStatusImageNames({TWStatusImageNameUnavailable}));

    // The action menu of the first Opticon row connects it; a connected row outshines a failed one.
    QMenu *menu = pane->actionMenuForScannerRow(1);
    ASSERT_TRUE(menu);
    // Separators are written as "-" so that one comparison covers the texts, their order and the
    // grouping.
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Connect"), QStringLiteral("-"),
                                  QStringLiteral("Open Bluetooth Settings…")}));
    // Connecting… is checked before settle() runs, since the attempt completes during that call.
    menu->actions().first()->trigger();
    delete menu;
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().contains(QStringLiteral("OPN2002_111 — Connecting…")));
    settle();
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().contains(QStringLiteral("OPN2002_111 — Connected")));
    EXPECT_EQ(kindButtonOverlay(TWScannerTypeBluetooth),
              TWScanPaneViewController::overlayColorForStatusImageNames({TWStatusImageNameAvailable}));

    // A menu is built for the state its row has at that moment, so a new one is requested after
    // connecting. The test deletes each menu it gets.
    menu = pane->actionMenuForScannerRow(1);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Disconnect"));
    // The settings entry goes first, while the row is still connected; the Disconnect entry of the
    // same menu follows.
    menu->actions().last()->trigger();
    EXPECT_EQ(host->settingsOpened, 1);
    menu->actions().first()->trigger();
    delete menu;
    settle();
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().contains(QStringLiteral("OPN2002_111 — Disconnected")));
    // One channel in the list shows that the whole round of connecting and disconnecting opened a
    // single channel, which is now closed.
    EXPECT_EQ(first->channels.size(), 1);
    EXPECT_FALSE(first->channels.first()->isOpen());

    // With Bluetooth off only the settings are offered; without them, no menu at all.
    host->setPoweredOn(false);
    menu = pane->actionMenuForScannerRow(1);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->actions().size(), 1);
    delete menu;
    host->settingsInstalled = false;
    EXPECT_EQ(pane->actionMenuForScannerRow(1), nullptr);
}

TEST_F(ScanPaneBluetooth, WithoutBluetoothThePaneSaysSoAndOffersNoPairing)
{
    // Set before the controller is made, so the pane meets a computer without Bluetooth from the
    // start.
    host->controller = false;
    makeController();
    showScannerKind(TWScannerTypeBluetooth);
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().isEmpty());
    bool said = false;
    // A label counts only if it is visible, because a hidden one with the right text would tell
    // the user nothing.
    for (QLabel *label : pane->view()->findChildren<QLabel *>())
        said = said ||
               (label->isVisible() && label->text() == QStringLiteral("Bluetooth is not available on this computer."));
    EXPECT_TRUE(said);
    const auto buttons = pane->view()->findChildren<QPushButton *>();
    const auto add = std::find_if(buttons.cbegin(), buttons.cend(), [](QPushButton *button) {
        return button->text() == QStringLiteral("Pair Bluetooth scanner…");
    });
    ASSERT_NE(add, buttons.cend());
    EXPECT_FALSE((*add)->isEnabled());
}

} // namespace
