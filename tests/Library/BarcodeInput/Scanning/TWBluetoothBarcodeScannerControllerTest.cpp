/*
 * Checks which Bluetooth devices the controller lists as scanners, when it searches for new ones
 * and when a connection may begin, against a host and devices held in memory. A test prepares the
 * host and devices, calls makeController(), and then uses settle() or advance() to let pending
 * work and timed polls happen. What the controller did is read from counters on the fakes, such as
 * inquiryStarts and pairingRequests, beside its own lists. The last test drives the simulated
 * scanner instead and looks at the barcodes sighted.
 */
#include "BluetoothScannerTestSupport.h"

#include "TWOpticonBluetoothBarcodeScanner.h"
#include "TWSimulatedBluetoothBarcodeScanner.h"

#include <QtWidgets/QLineEdit>

using namespace std::chrono_literals;

namespace {

class BluetoothScannerController : public ::testing::Test, public BluetoothScannerFixture {
protected:
    // Keeps the list's order, so comparing the result checks order and duplicates as well as
    // names.
    static QStringList namesOf(const TWBluetoothBarcodeScannerList &scanners)
    {
        QStringList names;
        for (const auto &scanner : scanners)
            names.append(scanner->deviceName());
        return names;
    }
};

TEST_F(BluetoothScannerController, KeepsOneScannerPerPairedScannerDeviceAndConnectsNone)
{
    const auto opticon = addOpticon();
    // Each of these two fails one condition: the headset is paired but is no scanner, and the
    // cordless one is not paired. Only the Opticon should remain.
    addDevice(QStringLiteral("00:11:22:33:44:01"), QStringLiteral("Headset"), 4, 1, true);
    addDevice(QStringLiteral("00:11:22:33:44:02"), QStringLiteral("Cordless"), 5, 0, false); // not paired
    auto &controller = makeController();
    EXPECT_EQ(TWBluetoothBarcodeScannerController::shared(), &controller);
    EXPECT_TRUE(controller.hostHasBluetooth());
    EXPECT_TRUE(controller.bluetoothIsActive());
    ASSERT_EQ(controller.pairedScannerBluetoothDevices().size(), 1);
    const TWBluetoothBarcodeScannerList scanners = controller.bluetoothBarcodeScanners();
    ASSERT_EQ(namesOf(scanners), QStringList{QStringLiteral("OPN2002_000123")});
    EXPECT_TRUE(std::dynamic_pointer_cast<TWOpticonBluetoothBarcodeScanner>(scanners.first()));
    EXPECT_EQ(controller.bluetoothScannerForDevice(opticon), scanners.first()) << "one object per device";
    settle();
    EXPECT_EQ(opticon->pairingRequests + opticon->connectionRequests + int(opticon->channelOpenRequests.size()), 0)
        << "connections start from the user or the scanner";
}

TEST_F(BluetoothScannerController, WithoutAControllerThereIsNothingAndNoSearch)
{
    // Taken away before makeController(), with a paired scanner present, so the empty list comes
    // from the missing controller and not from a lack of devices.
    host->controller = false;
    addOpticon();
    auto &controller = makeController();
    EXPECT_FALSE(controller.hostHasBluetooth());
    EXPECT_FALSE(controller.bluetoothIsActive());
    EXPECT_TRUE(controller.bluetoothBarcodeScanners().isEmpty());
    controller.startSearchingForUnpairedDevices();
    settle();
    EXPECT_EQ(host->inquiryStarts, 0);
    controller.stopSearchingForUnpairedDevices();
}

TEST_F(BluetoothScannerController, UnpairedScannersLeaveWithinAPollAndNamesAreAskedFor)
{
    const auto opticon = addOpticon();
    const auto nameless = addDevice(QStringLiteral("00:11:22:33:44:03"), QStringLiteral("Cordless"), 5, 0, true);
    // A device without a name is held back from the list: the controller asks once for the name
    // and takes the device in when the answer arrives.
    nameless->nameKnown = false;
    auto &controller = makeController();
    int changes = 0;
    // Observation begins after the first list is built, so `changes` counts later updates only: 1
    // when Cordless joins, 2 when the Opticon leaves.
    const auto observer = controller.observe(QStringLiteral("bluetoothBarcodeScanners"), {},
                                             [&](const foundation::KeyValueChange &) { ++changes; });
    EXPECT_EQ(controller.bluetoothBarcodeScanners().size(), 1);
    EXPECT_EQ(nameless->nameRequests, 1);
    settle(); // the name arrives, and the refresh that follows takes the device in
    EXPECT_EQ(namesOf(controller.bluetoothBarcodeScanners()),
              (QStringList{QStringLiteral("OPN2002_000123"), QStringLiteral("Cordless")}));
    EXPECT_EQ(changes, 1);

    // Held by the test to the end, so the old object stays alive and the last check cannot meet a
    // new object at a reused address.
    const auto scanner = controller.bluetoothScannerForDevice(opticon);
    scanner->attemptConnection();
    settle();
    ASSERT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    opticon->paired = false; // unpaired in the desktop's settings
    // Clearing the flag announces nothing, so a poll has to notice it: after 9 s both are still
    // listed, and at 9 + 1 = 10 s the Opticon is gone.
    advance(9s);
    EXPECT_EQ(controller.bluetoothBarcodeScanners().size(), 2);
    advance(1s);
    EXPECT_EQ(namesOf(controller.bluetoothBarcodeScanners()), QStringList{QStringLiteral("Cordless")});
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(scanner->wantsConnection()) << "disconnected as it left";
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    EXPECT_NE(controller.bluetoothScannerForDevice(opticon), scanner) << "a new object should it come back";
}

TEST_F(BluetoothScannerController, TheSearchIsCountedRepeatsAndOffersWhatItFinds)
{
    const auto found = addOpticon(QStringLiteral("00:11:22:33:AB:0C"), QStringLiteral("OPN2002_000123"), false);
    addDevice(QStringLiteral("00:11:22:33:44:04"), QStringLiteral("Keyboard"), 5, 1, false);
    auto &controller = makeController();
    controller.startSearchingForUnpairedDevices();
    // The second start only raises the count to 2; one inquiry serves both callers, so
    // inquiryStarts stays at 1.
    controller.startSearchingForUnpairedDevices();
    EXPECT_EQ(controller.searchForUnpairedDevicesRefcount(), 2u);
    settle();
    EXPECT_EQ(host->inquiryStarts, 1);
    EXPECT_EQ(namesOf(controller.discoveredScanners()), QStringList{QStringLiteral("OPN2002_000123")});
    EXPECT_TRUE(controller.bluetoothBarcodeScanners().isEmpty()) << "not paired";
    EXPECT_EQ(found->pairingRequests, 0) << "nothing is paired until the user picks it";

    advance(9900ms);
    EXPECT_EQ(host->inquiryStarts, 1);
    advance(100ms);
    EXPECT_EQ(host->inquiryStarts, 2) << "an inquiry every 10 s after the last";
    EXPECT_EQ(controller.discoveredScanners().size(), 1) << "found again, listed once";

    // Stops count down: 2 to 1 leaves the search running, 1 to 0 ends it and clears what was
    // found.
    controller.stopSearchingForUnpairedDevices();
    EXPECT_EQ(host->inquiryStops, 0);
    controller.stopSearchingForUnpairedDevices();
    EXPECT_EQ(host->inquiryStops, 1);
    EXPECT_TRUE(controller.discoveredScanners().isEmpty());
    controller.stopSearchingForUnpairedDevices(); // unbalanced: ignored
    EXPECT_EQ(controller.searchForUnpairedDevicesRefcount(), 0u);
    // Twice the 10 s interval, so a repeat timer left running would have raised inquiryStarts
    // above 2.
    advance(20s);
    EXPECT_EQ(host->inquiryStarts, 2);
}

TEST_F(BluetoothScannerController, PairingAChosenScannerKeepsItsObjectOnceItIsPaired)
{
    const auto found = addOpticon(QStringLiteral("00:11:22:33:AB:0C"), QStringLiteral("OPN2002_000123"), false);
    auto &controller = makeController();
    controller.startSearchingForUnpairedDevices();
    settle();
    ASSERT_EQ(controller.discoveredScanners().size(), 1);
    const auto chosen = controller.discoveredScanners().first();
    // Pairing moves the same object from the found list to the paired list, so whoever holds
    // `chosen` keeps a working scanner, and ending the search afterwards must not drop it.
    controller.pairDiscoveredScanner(chosen);
    settle();
    // The PIN matches the last two bytes of the device's address, with a space for the leading
    // zero: AB and 0C give "AB C".
    EXPECT_EQ(found->repliedPINCodes, QList<QByteArray>{"AB C"});
    EXPECT_EQ(chosen->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    EXPECT_EQ(controller.bluetoothBarcodeScanners(), TWBluetoothBarcodeScannerList{chosen});
    EXPECT_TRUE(controller.discoveredScanners().isEmpty());
    controller.stopSearchingForUnpairedDevices();
    EXPECT_EQ(controller.bluetoothBarcodeScanners(), TWBluetoothBarcodeScannerList{chosen}) << "paired: kept";
    EXPECT_EQ(chosen->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
}

TEST_F(BluetoothScannerController, AScannerFoundButNeverPairedGoesWithTheSearch)
{
    const auto found = addOpticon(QStringLiteral("00:11:22:33:AB:0C"), QStringLiteral("OPN2002_000123"), false);
    found->expectedPINCode = "0000"; // the PIN it asks for is not the one we know: it never pairs
    auto &controller = makeController();
    controller.startSearchingForUnpairedDevices();
    settle();
    // A weak pointer, so the test does not keep the object alive itself and expired() can show
    // that the controller let go. The lock() calls below rely on the controller holding it until
    // the search stops.
    const std::weak_ptr<TWBluetoothBarcodeScanner> chosen = controller.discoveredScanners().value(0);
    controller.pairDiscoveredScanner(chosen.lock());
    settle();
    EXPECT_EQ(chosen.lock()->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    controller.stopSearchingForUnpairedDevices();
    settle();
    EXPECT_TRUE(chosen.expired());
    const int attempts = found->pairingRequests;
    advance(10s);
    EXPECT_EQ(found->pairingRequests, attempts) << "no pairing goes on behind the user's back";
}

TEST_F(BluetoothScannerController, PowerChangesAreHeardAtOnceAndFailedInquiriesLogged)
{
    auto &controller = makeController();
    QList<bool> heard;
    const auto observer =
        controller.observe(QStringLiteral("bluetoothIsActive"), {},
                           [&](const foundation::KeyValueChange &) { heard.append(controller.bluetoothIsActive()); });
    host->setPoweredOn(false);
    EXPECT_FALSE(controller.bluetoothIsActive());
    // Matched by a stop before the power returns, so no search request is left over when the
    // failing inquiry is tried below.
    controller.startSearchingForUnpairedDevices();
    EXPECT_EQ(host->inquiryStarts, 0) << "no search while Bluetooth is off";
    controller.stopSearchingForUnpairedDevices();
    host->setPoweredOn(true);
    EXPECT_TRUE(controller.bluetoothIsActive());
    EXPECT_FALSE(heard.isEmpty());
    EXPECT_EQ(heard.last(), true);

    host->inquiryStartStatus = bluetooth::StatusError;
    // Created before the start because the failure is logged during that call: no settle() comes
    // between.
    LogCapture log;
    controller.startSearchingForUnpairedDevices();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Bluetooth device inquiry bluetooth::InMemoryHost failed to start (error code %1)")
                         .arg(bluetooth::StatusError)))
        << qPrintable(log.lines().join(QLatin1Char('\n')));
    controller.stopSearchingForUnpairedDevices();
}

TEST_F(BluetoothScannerController, TheSimulatedScannerScansOnlyWhilePairedAndConnected)
{
    auto &controller = makeController();
    QLineEdit field(QStringLiteral("9780306406157"));
    // The code to scan is the field's text. While the scanner is unpaired, neither this nor the
    // connection request has an effect.
    controller.simulateScanningFromControl(&field);
    controller.connectSimulatedScanner();
    settle();
    EXPECT_TRUE(sightings.isEmpty());
    EXPECT_TRUE(controller.bluetoothBarcodeScanners().isEmpty());

    controller.setSimulatedScannerPaired(true);
    const auto simulated = controller.simulatedScanner();
    EXPECT_EQ(controller.bluetoothBarcodeScanners(), TWBluetoothBarcodeScannerList{simulated});
    EXPECT_EQ(simulated->deviceIdentifier(), QStringLiteral("TWSimulatedBluetoothBarcodeScanner"));
    controller.simulateScanningFromControl(&field);
    settle();
    EXPECT_TRUE(sightings.isEmpty()) << "not connected";

    controller.connectSimulatedScanner();
    EXPECT_EQ(simulated->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnecting);
    advance(2s);
    EXPECT_EQ(simulated->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    controller.simulateScanningFromControl(&field);
    settle();
    EXPECT_EQ(sightedBarcodes(), QStringList{QStringLiteral("9780306406157")});
    EXPECT_EQ(sightings.first().scanner, simulated.get());

    controller.disconnectSimulatedScanner();
    advance(400ms);
    EXPECT_EQ(simulated->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    // Ten more seconds give a reconnect timer the chance to fire, which shows that a requested
    // disconnect stays in force.
    advance(10s);
    EXPECT_EQ(simulated->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected) << "no retry";
}

} // namespace
