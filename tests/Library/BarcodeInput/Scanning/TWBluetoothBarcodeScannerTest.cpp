/*
 * Follows a scanner through its connection life: pairing, linking, querying services and opening
 * the serial channel, then posting lines, losing the channel, retrying and giving up. Each step
 * completes only when settle() or advance() runs the pending work, so a test can look at the state
 * between steps. The wish to be connected is kept apart from the current state and decides whether
 * a failure or a closed channel leads to another attempt three seconds later. The device counts
 * the requests it receives, which shows which steps ran and how often.
 */
#include "BluetoothScannerTestSupport.h"

#include "TWOpticonBluetoothBarcodeScanner.h"
#include "TWSimulatedBluetoothBarcodeScanner.h"

using namespace std::chrono_literals;

namespace {

class BluetoothScanner : public ::testing::Test, public BluetoothScannerFixture {
protected:
    std::shared_ptr<TWBluetoothBarcodeScanner> scannerFor(const std::shared_ptr<bluetooth::InMemoryDevice> &device)
    {
        auto scanner = TWBluetoothBarcodeScanner::initWithDevice(device, device->name(), host);
        EXPECT_TRUE(scanner);
        return scanner;
    }

    // Closed channels stay in the device's list, so the first one still open is the one in use.
    // Gives null when none is open.
    static std::shared_ptr<bluetooth::InMemoryRfcommChannel> openChannel(const bluetooth::InMemoryDevice &device)
    {
        for (const auto &channel : device.channels)
            if (channel->isOpen())
                return channel;
        return nullptr;
    }
};

TEST_F(BluetoothScanner, PairsWithItsFamilysPINThenConnectsStepByStepAndPostsWholeLines)
{
    const auto device = addOpticon(QStringLiteral("00:11:22:33:AB:0C"), QStringLiteral("OPN2002_000123"), false);
    // An unusual channel number shows that the scanner opens the one found by the service query
    // and not a fixed one.
    device->serialPortChannelID = 7;
    const auto scanner = scannerFor(device);
    EXPECT_EQ(scanner->deviceIdentifier(), QStringLiteral("00:11:22:33:AB:0C"));
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    EXPECT_FALSE(scanner->wantsConnection());

    // The state turns to connecting at once, while the device sees its first request only later;
    // the second call has to be stopped by the state alone.
    scanner->attemptConnection();
    scanner->attemptConnection(); // already connecting: ignored
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnecting);
    EXPECT_TRUE(scanner->wantsConnection());
    settle();
    EXPECT_EQ(device->pairingRequests, 1) << "one pairing however often connecting is asked for";
    EXPECT_EQ(device->repliedPINCodes, QList<QByteArray>{"AB C"});
    EXPECT_EQ(device->connectionRequests, 1);
    EXPECT_EQ(device->sdpQueries, 1);
    EXPECT_EQ(device->channelOpenRequests, QList<quint8>{7});
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    ASSERT_TRUE(scanner->rfcommChannel());

    // A code split over two packets, a CR LF pair and the start of the next code.
    const auto channel = openChannel(*device);
    ASSERT_TRUE(channel);
    channel->receive("A97803064");
    EXPECT_TRUE(sightings.isEmpty()) << "only whole lines are handled";
    // Completes "A97803064" to A9780306406157. The LF after the CR ends an empty line, which posts
    // nothing, and "A03600" waits for its remaining digits.
    channel->receive("06157\r\nA03600");
    EXPECT_EQ(sightedBarcodes(), QStringList{QStringLiteral("9780306406157")});
    EXPECT_EQ(sightings.first().scanner, scanner.get());
    channel->receive("0291452\r");
    EXPECT_EQ(sightedBarcodes(), (QStringList{QStringLiteral("9780306406157"), QStringLiteral("036000291452")}));
}

TEST_F(BluetoothScanner, AReadyDeviceGoesStraightToItsSerialChannel)
{
    const auto device = addOpticon();
    // With the link up and the services known, and the device paired already, only the opening of
    // the channel is left to do.
    device->connected = true;
    device->servicesUpdated = true;
    const auto scanner = scannerFor(device);
    scanner->attemptConnection();
    settle();
    // None of the three counts can be negative, so a sum of zero means that none of these steps
    // ran.
    EXPECT_EQ(device->pairingRequests + device->connectionRequests + device->sdpQueries, 0);
    EXPECT_EQ(device->channelOpenRequests.size(), 1);
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
}

TEST_F(BluetoothScanner, AScannerOutOfReachIsRetriedEveryThreeSecondsWithoutALogLine)
{
    const auto device = addOpticon();
    // A scanner that is switched off is an everyday case, so unlike the failures further down it
    // ends as disconnected and leaves the log empty.
    device->switchedOn = false;
    const auto scanner = scannerFor(device);
    LogCapture log;
    scanner->attemptConnection();
    settle();
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    EXPECT_TRUE(scanner->wantsConnection());
    EXPECT_EQ(device->connectionRequests, 1);
    EXPECT_TRUE(log.lines().isEmpty()) << qPrintable(log.lines().join(QLatin1Char('\n')));

    // One millisecond short of the interval nothing may happen; the next millisecond brings the
    // second request.
    advance(2999ms);
    EXPECT_EQ(device->connectionRequests, 1);
    advance(1ms);
    EXPECT_EQ(device->connectionRequests, 2);

    device->switchedOn = true;
    // The third request comes six seconds after the first failure and succeeds. The ten seconds
    // after it would have room for three more, so a count that stays at three shows that the retry
    // timer has stopped.
    advance(3s);
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    advance(10s);
    EXPECT_EQ(device->connectionRequests, 3) << "no attempts once connected";
}

TEST_F(BluetoothScanner, GivingUpWhileConnectingEndsTheAttemptWithoutARetry)
{
    const auto device = addOpticon();
    const auto scanner = scannerFor(device);
    scanner->attemptConnection();
    // The attempt is already marked as connecting but its first request has not gone out, so
    // disconnecting now must keep the rest of the chain from running.
    scanner->disconnect();
    settle();
    EXPECT_FALSE(scanner->wantsConnection());
    EXPECT_EQ(device->connectionRequests, 0) << "the chain stops at its next step";
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    advance(10s);
    EXPECT_EQ(device->connectionRequests, 0);
    EXPECT_TRUE(device->channelOpenRequests.isEmpty());

    scanner->attemptConnection(); // a new attempt is possible again
    settle();
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
}

TEST_F(BluetoothScanner, EveryFailureIsLoggedEndsInItsStateAndIsRetried)
{
    // Each row spoils one thing on a device that would otherwise connect, roughly in the order of
    // the steps. Trouble with pairing, or a channel somebody else holds, ends as disconnected; the
    // other failures end as failed. RFCOMM server channels run from 1 to 30, so 0 and 31 are
    // refused although reading the record succeeded, which is why the message reports error 0.
    const struct {
        const char *what;
        std::function<void(bluetooth::InMemoryDevice &)> breakIt;
        TWBluetoothBarcodeScannerConnectionState state;
        // Only a fragment of the message: the "<" at its end, where present, begins the scanner's
        // description, whose object address differs from run to run.
        QString logged;
    } cases[] = {
        {"wrong PIN", [](auto &device) { device.expectedPINCode = "1234"; },
         TWBluetoothBarcodeScannerConnectionStateDisconnected, QStringLiteral("Pairing failed for <")},
        {"pairing cannot start", [](auto &device) { device.pairingStartStatus = bluetooth::StatusError; },
         TWBluetoothBarcodeScannerConnectionStateDisconnected,
         QStringLiteral("(error code %1)").arg(bluetooth::StatusError)},
        {"link refused", [](auto &device) { device.connectionCompleteStatus = bluetooth::StatusError; },
         TWBluetoothBarcodeScannerConnectionStateFailed, QStringLiteral("Connection failed for <")},
        {"service query cannot start", [](auto &device) { device.sdpStartStatus = bluetooth::StatusError; },
         TWBluetoothBarcodeScannerConnectionStateFailed, QStringLiteral("Service query failed for <")},
        {"no serial port", [](auto &device) { device.serialPortChannelID.reset(); },
         TWBluetoothBarcodeScannerConnectionStateFailed,
         QStringLiteral("has no serial port service record, unable to connect")},
        {"channel 0", [](auto &device) { device.serialPortChannelID = 0; },
         TWBluetoothBarcodeScannerConnectionStateFailed,
         QStringLiteral("encountered error (0) accessing serial channel")},
        {"channel 31", [](auto &device) { device.serialPortChannelID = 31; },
         TWBluetoothBarcodeScannerConnectionStateFailed,
         QStringLiteral("encountered error (0) accessing serial channel")},
        {"record unreadable", [](auto &device) { device.serialPortChannelIDStatus = bluetooth::StatusError; },
         TWBluetoothBarcodeScannerConnectionStateFailed,
         QStringLiteral("encountered error (%1) accessing serial channel").arg(bluetooth::StatusError)},
        {"channel in use", [](auto &device) { device.channelOpenStartStatus = bluetooth::StatusExclusiveAccess; },
         TWBluetoothBarcodeScannerConnectionStateDisconnected,
         QStringLiteral("was already in use, we'll try again later")},
        {"channel cannot open", [](auto &device) { device.channelOpenStartStatus = bluetooth::StatusError; },
         TWBluetoothBarcodeScannerConnectionStateFailed,
         QStringLiteral("encountered error (%1) opening serial channel").arg(bluetooth::StatusError)},
        {"channel refused", [](auto &device) { device.channelOpenCompleteStatus = bluetooth::StatusError; },
         TWBluetoothBarcodeScannerConnectionStateFailed,
         QStringLiteral("failed to open serial channel (error code %1)").arg(bluetooth::StatusError)},
    };
    int index = 0;
    for (const auto &example : cases) {
        ++index;
        // Every row gets its own address and name, 00:11:22:33:44:01 with OPN2002_1 for the first,
        // so that devices of earlier rows cannot be mistaken for this one. It starts unpaired so
        // that the pairing failures can occur.
        const auto device = addOpticon(QStringLiteral("00:11:22:33:44:%1").arg(index, 2, 10, QLatin1Char('0')),
                                       QStringLiteral("OPN2002_%1").arg(index), false);
        device->expectedPINCode.clear();
        // Has to follow the line above, or the wrong PIN set by the first row would be wiped out
        // again.
        example.breakIt(*device);
        const auto scanner = scannerFor(device);
        LogCapture log;
        scanner->attemptConnection();
        settle();
        EXPECT_EQ(scanner->connectionState(), example.state) << example.what;
        EXPECT_TRUE(log.contains(example.logged))
            << example.what << ": " << qPrintable(log.lines().join(QLatin1Char('\n')));
        // The closing quote and bracket belong to the match; without them OPN2002_1 would also be
        // found in a message about OPN2002_10.
        EXPECT_TRUE(log.contains(QStringLiteral("“OPN2002_%1”>").arg(index)))
            << example.what << ": named by its device";
        EXPECT_EQ(scanner->rfcommChannel(), nullptr) << example.what;

        // Counting starts after the first attempt has failed, so only retries are seen. The
        // comparison adds 1 for each change to connecting and 0 for other changes.
        int attempts = 0;
        const auto observer = scanner->observe(QStringLiteral("connectionState"), {}, [&](const auto &) {
            attempts += scanner->connectionState() == TWBluetoothBarcodeScannerConnectionStateConnecting;
        });
        advance(2900ms);
        EXPECT_EQ(attempts, 0) << example.what;
        advance(100ms);
        EXPECT_EQ(attempts, 1) << example.what << ": tried again after 3 s";
        // The cause is still there, so the retry runs through the same steps and ends in the same
        // state.
        EXPECT_EQ(scanner->connectionState(), example.state) << example.what;
        // Withdraws the wish to connect, so this scanner does not go on retrying while the next
        // row is tested.
        scanner->disconnect();
        settle();
    }
}

TEST_F(BluetoothScanner, AClosedChannelDropsTheLinkAndIsReopenedWhileWanted)
{
    const auto device = addOpticon();
    const auto scanner = scannerFor(device);
    scanner->attemptConnection();
    settle();
    ASSERT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    // The scanner reacts within this call: it lets go of the channel and asks the device to drop
    // the link without waiting for settle().
    openChannel(*device)->closeFromDevice();
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    EXPECT_EQ(scanner->rfcommChannel(), nullptr);
    EXPECT_EQ(device->disconnectionRequests, 1);
    advance(3s);
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    // The closed channel is still listed next to its replacement, so two means exactly one
    // reopening.
    EXPECT_EQ(device->channels.size(), 2);
}

TEST_F(BluetoothScanner, DisconnectingClosesTheChannelForGood)
{
    const auto device = addOpticon();
    const auto scanner = scannerFor(device);
    scanner->attemptConnection();
    settle();
    // Fetched before disconnecting, because openChannel() skips a channel that has been closed.
    const auto channel = openChannel(*device);
    scanner->disconnect();
    // The close request goes out at once; the state is checked only after settle(), when the
    // closing has been carried through.
    EXPECT_EQ(channel->closeRequests, 1);
    settle();
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    advance(10s);
    EXPECT_EQ(device->channels.size(), 1) << "no reconnection";
}

TEST_F(BluetoothScanner, TakesIncomingChannelsOfItsOwnDeviceOnly)
{
    const auto device = addOpticon();
    const auto other = addOpticon(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("OPN2002_999"));
    const auto scanner = scannerFor(device);
    // attemptConnection() is not called in this test, so the scanner must have been listening for
    // incoming channels since it was made. This one belongs to another address and is left alone.
    host->openIncomingChannel(other);
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateDisconnected);
    EXPECT_FALSE(scanner->wantsConnection());

    const auto incoming = host->openIncomingChannel(device);
    EXPECT_EQ(scanner->connectionState(), TWBluetoothBarcodeScannerConnectionStateConnected);
    // Taking the channel also records the wish to be connected, just as if attemptConnection() had
    // been called.
    EXPECT_TRUE(scanner->wantsConnection());
    EXPECT_EQ(scanner->rfcommChannel(), incoming);
    incoming->receive("A9780306406157\r");
    EXPECT_EQ(sightedBarcodes(), QStringList{QStringLiteral("9780306406157")});
}

TEST_F(BluetoothScanner, SignalStrengthFollowsTheRSSI)
{
    const auto device = addOpticon();
    const auto scanner = scannerFor(device);
    // The rows fit 1 + rssi × 3/128, held between 0.1 and 1. For -16 that is 1 - 0.375 = 0.625 and
    // for -38 it is 0.109375, while -39 would give about 0.086 and is raised to 0.1. An
    // unavailable reading gives 0, below the lowest real strength.
    const struct {
        int rssi;
        float strength;
    } cases[] = {{-32, 0.25f}, {0, 1.0f},        {20, 1.0f},    {-100, 0.1f},
                 {-39, 0.1f},  {-38, 0.109375f}, {-16, 0.625f}, {bluetooth::RSSIUnavailable, 0.0f}};
    for (const auto &example : cases) {
        device->rssi = example.rssi;
        EXPECT_FLOAT_EQ(scanner->signalStrength(), example.strength) << example.rssi;
    }
    // A simulated scanner is made from a name alone, with no device whose signal could be read.
    EXPECT_FLOAT_EQ(TWSimulatedBluetoothBarcodeScanner::initWithName(QStringLiteral("x"))->signalStrength(), 0.0f);
}

TEST_F(BluetoothScanner, TextWithoutLineBreaksIsDroppedOnceItGrowsTooLong)
{
    const auto device = addOpticon();
    const auto scanner = scannerFor(device);
    scanner->attemptConnection();
    settle();
    const auto channel = openChannel(*device);
    // Both runs consist of digits, so whatever was kept of them would be posted as a barcode when
    // the CR arrives. The 300 characters together have to exceed the limit, and the line after
    // them must still be read normally.
    channel->receive(QByteArray(150, '7'));
    channel->receive(QByteArray(150, '8'));
    channel->receive("\rA9780306406157\r");
    EXPECT_EQ(sightedBarcodes(), QStringList{QStringLiteral("9780306406157")}) << "the overlong text is gone";
}

TEST_F(BluetoothScanner, TheDescriptionNamesTheClassTheObjectAndTheDevice)
{
    const auto scanner = scannerFor(addOpticon());
    const QString description = scanner->description();
    // Start and end are checked separately because the object's address between them changes with
    // every run.
    EXPECT_TRUE(description.startsWith(QStringLiteral("<TWOpticonBluetoothBarcodeScanner: 0x")))
        << qPrintable(description);
    EXPECT_TRUE(description.endsWith(QStringLiteral(" “OPN2002_000123”>"))) << qPrintable(description);
}

} // namespace
