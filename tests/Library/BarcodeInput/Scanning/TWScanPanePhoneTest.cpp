/*
 * Tests the scan pane's phone kind with a test phone that talks to the desktop through a socket.
 * Paired codes are stored before the phone controller is made, and the pane is switched to the
 * phone kind after that. What arrives from the phone takes effect later, so the tests wait for
 * rows or the popover to change, while clicks and menu actions are checked at once. The pairing
 * popover and the controller's listening for new phones must start and end together, however the
 * popover is closed.
 */
#include "PhoneScannerTestSupport.h"
#include "ScanPaneTestSupport.h"

#include "TWBarcodeView.h"
#include "TWBaseboardButtonCell.h"
#include "TWBramblyScannerPairingViewController.h"

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

using phone_testing::waitFor;

// Joins the pane's fixture with the phone bench. The pane is set up first, and at the end it is
// destroyed before the phones are torn down: a pane closed with its popover open still ends the
// pairing on the phone controller, which must exist at that time.
class ScanPanePhone : public ScanPane, public PhoneScannerBench {
protected:
    void SetUp() override
    {
        ScanPane::SetUp();
        setUpPhones();
    }

    void TearDown() override
    {
        closeWindow(); // before the controller whose scanners it lists
        pane.reset();
        tearDownPhones();
        ScanPane::TearDown();
    }

    // The colour expected when one status is the only one present, as with a single paired phone.
    static QColor overlayFor(const QString &statusImageName)
    {
        return TWScanPaneViewController::overlayColorForStatusImageNames({statusImageName});
    }

    // Finds the button by its text and gives null if none matches, so a test asserts the result
    // before clicking.
    QPushButton *addButton() const
    {
        const auto buttons = pane->view()->findChildren<QPushButton *>();
        const auto add = std::find_if(buttons.cbegin(), buttons.cend(), [](QPushButton *button) {
            return button->text() == QStringLiteral("Pair iPhone scanner…");
        });
        return add != buttons.cend() ? *add : nullptr;
    }

    // Waits until the rows equal the titles in full, including their order; a partial match does
    // not end the wait.
    bool rowsAre(const QStringList &titles) const
    {
        return waitFor([&] { return pane->scannerRowTitlesForSelectedType() == titles; });
    }
};

TEST_F(ScanPanePhone, APairedPhoneShowsItsNameAndWhetherItIsConnectedOrSyncing)
{
    // The code is in place before the controller is made, so a row is listed though no phone has
    // connected yet.
    setPairedCodes({phone_testing::TestCode});
    makePhoneController();
    showScannerKind(TWScannerTypePhone);
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(), QStringList{QStringLiteral("Brambly Scanner — Disconnected")})
        << "a phone that has not told its name";
    EXPECT_EQ(kindButtonOverlay(TWScannerTypePhone), overlayFor(TWStatusImageNameUnavailable));
    for (QLabel *label : pane->view()->findChildren<QLabel *>())
        EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("not available")))
            << label->text().toStdString();

    auto phone = connectPhone(QStringLiteral("Pocket"));
    ASSERT_TRUE(phone);
    ASSERT_TRUE(rowsAre({QStringLiteral("Pocket — Connected")}));
    EXPECT_EQ(kindButtonOverlay(TWScannerTypePhone), overlayFor(TWStatusImageNameAvailable));

    // The phone has scanned: the desktop asks for its changes and waits for them.
    const QVariantMap bundle = changeBundleWithOneScan();
    // Announces a checkpoint the desktop does not have, and the desktop answers by requesting the
    // changes. The row reads Syncing… from that request until the bundle arrives, and the button
    // stays at available, as a syncing phone is still connected.
    phone->send(ZSPairedConnection::CheckpointDidChangeCommand,
                {bundle.value(ZSChangeBundle::CurrentCheckpointUuidStringKey)});
    ASSERT_TRUE(phone->receiveCommand(ZSPairedConnection::RequestChangeBundleCommand));
    ASSERT_TRUE(rowsAre({QStringLiteral("Pocket — Syncing…")}));
    EXPECT_EQ(kindButtonOverlay(TWScannerTypePhone), overlayFor(TWStatusImageNameAvailable));
    phone->send(ZSPairedConnection::ReceiveChangeBundleCommand, {bundle});
    ASSERT_TRUE(rowsAre({QStringLiteral("Pocket — Connected")}));

    // The phone drops the connection without unpairing, so its row stays and keeps the name
    // learned earlier.
    phone->socket().disconnectFromHost();
    ASSERT_TRUE(rowsAre({QStringLiteral("Pocket — Disconnected")}));
    EXPECT_EQ(kindButtonOverlay(TWScannerTypePhone), overlayFor(TWStatusImageNameUnavailable));
}

TEST_F(ScanPanePhone, ThePopoverPairsWhileShownAndClosesWhenAPhoneHasPaired)
{
    makePhoneController();
    showScannerKind(TWScannerTypePhone);
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().isEmpty());
    QPushButton *add = addButton();
    ASSERT_TRUE(add);
    ASSERT_TRUE(add->isEnabled());

    // Opening and closing without a phone turns pairing on and off again.
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(pane->bramblyScannerPairingPopoverShown());
    EXPECT_TRUE(phones->listenForNewScanners());
    ASSERT_TRUE(pane->bramblyScannerPairingViewController());
    EXPECT_EQ(pane->bramblyScannerPairingViewController()->barcodeView()->eanString(), phone_testing::TestCode);
    // The same button that opened the popover closes it when clicked again, and listening stops
    // with it.
    pane->addScannerButtonClicked();
    EXPECT_FALSE(pane->bramblyScannerPairingPopoverShown());
    EXPECT_FALSE(phones->listenForNewScanners());
    EXPECT_TRUE(directory.announcedServices().isEmpty()) << "no code left announced";

    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_TRUE(pane->bramblyScannerPairingPopoverShown());
    ASSERT_TRUE(phones->listenForNewScanners());
    auto phone = connectPhone(QStringLiteral("Pocket"));
    ASSERT_TRUE(phone);
    // Nothing is clicked here: a completed pairing must close the popover by itself, stop the
    // listening and store the code.
    ASSERT_TRUE(waitFor([&] { return !pane->bramblyScannerPairingPopoverShown(); })) << "the phone has paired";
    EXPECT_FALSE(phones->listenForNewScanners());
    EXPECT_EQ(pairedCodes(), QStringList{phone_testing::TestCode});
    EXPECT_EQ(pane->scannerRowTitlesForSelectedType(), QStringList{QStringLiteral("Pocket — Connected")});
}

TEST_F(ScanPanePhone, APaneClosedWithThePopoverOpenEndsThePairing)
{
    makePhoneController();
    showScannerKind(TWScannerTypePhone);
    pane->addScannerButtonClicked();
    ASSERT_TRUE(phones->listenForNewScanners());
    // The popover is left open on purpose, so destroying the pane is what has to stop the
    // listening.
    closeWindow();
    pane.reset();
    EXPECT_FALSE(phones->listenForNewScanners());
}

TEST_F(ScanPanePhone, UnpairingFromTheRowMenuForgetsThePhone)
{
    setPairedCodes({phone_testing::TestCode});
    makePhoneController();
    showScannerKind(TWScannerTypePhone);
    ASSERT_EQ(pane->scannerRowTitlesForSelectedType().size(), 1);
    const int beepsBefore = beeps;
    // The one row has index 0, so 1 is just past the end: the pane gives no menu and beeps once.
    EXPECT_EQ(pane->actionMenuForScannerRow(1), nullptr) << "no such row";
    EXPECT_EQ(beeps, beepsBefore + 1);

    QMenu *menu = pane->actionMenuForScannerRow(0);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("Unpair Scanner"));
    // The phone is not connected at this point, so unpairing has to work from the stored code
    // alone. With the last phone gone, the list is empty and the button loses its overlay.
    menu->actions().first()->trigger();
    delete menu;
    EXPECT_TRUE(pairedCodes().isEmpty());
    EXPECT_TRUE(pane->scannerRowTitlesForSelectedType().isEmpty());
    EXPECT_FALSE(kindButtonOverlay(TWScannerTypePhone).isValid());
}

} // namespace
