/*
 * Checks what sets the Opticon and Microvision scanner families apart: which devices each accepts,
 * which PIN it pairs with and how it turns received bytes into barcode sightings. Devices, host
 * and channels live in memory, so a test feeds bytes through receive() and reads the outcome from
 * the sightings and the channel's written list. The line tests start with connected(), which has
 * to run settle() before a channel can exist. The Microvision pairing code sits in the shared user
 * defaults, so it outlives a test unless it is removed.
 */
#include "BluetoothScannerTestSupport.h"

#include "TWMicrovisionBluetoothBarcodeScanner.h"
#include "TWOpticonBluetoothBarcodeScanner.h"
#include "UserDefaults.h"

namespace {

class BluetoothScannerFamilies : public ::testing::Test, public BluetoothScannerFixture {
protected:
    // Runs even when an ASSERT has ended the test early, so a pairing code set halfway through
    // cannot change the PIN seen by a later test.
    void TearDown() override
    {
        foundation::UserDefaults::standard().removeObjectForKey(TWMicrovisionBluetoothBarcodeScannerPairingCodeKey);
    }

    // A connected scanner of the device's family and its open channel.
    std::pair<std::shared_ptr<TWBluetoothBarcodeScanner>, std::shared_ptr<bluetooth::InMemoryRfcommChannel>>
    connected(const std::shared_ptr<bluetooth::InMemoryDevice> &device)
    {
        device->expectedPINCode.clear();
        auto scanner = TWBluetoothBarcodeScanner::initWithDevice(device, device->name(), host);
        if (!scanner)
            return {};
        scanner->attemptConnection();
        settle();
        // The last channel is the newest one. A null channel means the attempt did not get that
        // far, which is why callers assert on it before feeding it. Returning the scanner as well
        // lets the caller keep it alive meanwhile.
        return {scanner, device->channels.isEmpty() ? nullptr : device->channels.last()};
    }
};

TEST_F(BluetoothScannerFamilies, TheFamilyIsChosenByDeviceClassAndName)
{
    enum Family { None, Opticon, Microvision };
    // Class and name must both fit. Opticon needs class 1/5 and the exact prefix "OPN2002_",
    // underscore and case included. Microvision needs 5/0 and a name that ends in "Cordless",
    // contains "LaserChamp", or starts with twelve digits, a dot and three digits; the near misses
    // change one of these at a time. "123456789012.345FLIC" shows that the Flic name is chosen
    // regardless of case, while "cordless" shows that the family match does respect case.
    const struct {
        const char *name;
        int major;
        int minor;
        Family family;
        const char *genericName;
    } cases[] = {
        {"OPN2002_123", 1, 5, Opticon, "Opticon OPN2002"},
        {"OPN2002_", 1, 5, Opticon, "Opticon OPN2002"},
        {"OPN2002123", 1, 5, None, nullptr},
        {"opn2002_123", 1, 5, None, nullptr},
        {"OPN2002_123", 5, 0, None, nullptr},
        {"OPN2002_123", 1, 4, None, nullptr},
        {"Flic Cordless", 5, 0, Microvision, "Microvision Flic"},
        {"Cordless", 5, 0, Microvision, "Microvision RoV"},
        {"cordless", 5, 0, None, nullptr},
        {"Cordless ", 5, 0, None, nullptr},
        {"My LaserChamp 2", 5, 0, Microvision, "Microvision RoV"},
        {"laserchamp", 5, 0, None, nullptr},
        {"123456789012.345 x", 5, 0, Microvision, "Microvision RoV"},
        {"123456789012.345", 5, 0, Microvision, "Microvision RoV"},
        {"123456789012.345FLIC", 5, 0, Microvision, "Microvision Flic"},
        {"x123456789012.345", 5, 0, None, nullptr},
        {"12345678901.345", 5, 0, None, nullptr},
        {"123456789012-345", 5, 0, None, nullptr},
        {"Flic Cordless", 1, 5, None, nullptr},
        {"Flic Cordless", 5, 1, None, nullptr},
        {"Headset", 4, 1, None, nullptr},
    };
    for (const auto &example : cases) {
        const QString name = QString::fromUtf8(example.name);
        const auto device = std::make_shared<bluetooth::InMemoryDevice>(QStringLiteral("00:11:22:33:44:55"), name,
                                                                        example.major, example.minor);
        // supportsDevice() and initWithDevice() have to agree, so that a device reported as
        // supported also yields a scanner.
        EXPECT_EQ(TWBluetoothBarcodeScanner::supportsDevice(*device, name), example.family != None) << example.name;
        const auto scanner = TWBluetoothBarcodeScanner::initWithDevice(device, name, host);
        switch (example.family) {
        case None:
            EXPECT_EQ(scanner, nullptr) << example.name;
            EXPECT_EQ(TWBluetoothBarcodeScanner::concreteClassForDevice(*device, name), nullptr) << example.name;
            // Moves on to the next row, whereas break only leaves the switch; the checks below
            // would dereference the null scanner and its null generic name.
            continue;
        case Opticon:
            EXPECT_TRUE(std::dynamic_pointer_cast<TWOpticonBluetoothBarcodeScanner>(scanner)) << example.name;
            break;
        case Microvision:
            EXPECT_TRUE(std::dynamic_pointer_cast<TWMicrovisionBluetoothBarcodeScanner>(scanner)) << example.name;
            break;
        }
        ASSERT_TRUE(scanner) << example.name;
        EXPECT_EQ(scanner->genericName(), QString::fromUtf8(example.genericName)) << example.name;
        EXPECT_EQ(scanner->deviceName(), name);
    }
    // A family asked directly for another family's device makes nothing.
    const auto flic = std::make_shared<bluetooth::InMemoryDevice>(QStringLiteral("00:11:22:33:44:55"),
                                                                  QStringLiteral("Flic Cordless"), 5, 0);
    EXPECT_EQ(TWOpticonBluetoothBarcodeScanner::initWithDevice(flic, flic->name(), host), nullptr);
    EXPECT_TRUE(TWMicrovisionBluetoothBarcodeScanner::initWithDevice(flic, flic->name(), host));
}

TEST_F(BluetoothScannerFamilies, PINsComeFromTheAddressOrTheFactorySetting)
{
    // The PIN is the last two address bytes in upper-case hex, each padded to two places with a
    // space instead of a zero. For 01:FF that gives " 1" and "FF", so " 1FF". An address that
    // cannot be parsed gives no PIN at all.
    const struct {
        const char *address;
        std::optional<QString> pin;
    } opticon[] = {
        {"00:11:22:33:AB:0C", QStringLiteral("AB C")},
        {"00:11:22:33:01:FF", QStringLiteral(" 1FF")},
        {"00:11:22:33:00:00", QStringLiteral(" 0 0")},
        {"00:11:22:33:ab:cd", QStringLiteral("ABCD")},
        {"not an address", std::nullopt},
    };
    for (const auto &example : opticon) {
        const bluetooth::InMemoryDevice device(QString::fromLatin1(example.address), QStringLiteral("OPN2002_1"), 1, 5);
        EXPECT_EQ(TWOpticonBluetoothBarcodeScanner::pairingCodeForDevice(device), example.pin) << example.address;
    }

    const bluetooth::InMemoryDevice flic(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Flic Cordless"), 5, 0);
    EXPECT_EQ(TWMicrovisionBluetoothBarcodeScanner::pairingCodeForDevice(flic), QStringLiteral("0000"));
    // The fallback was read just before, so this also shows that the setting is looked up on each
    // call and not remembered from the first one.
    foundation::UserDefaults::standard().setObjectForKey(QStringLiteral("1234"),
                                                         TWMicrovisionBluetoothBarcodeScannerPairingCodeKey);
    EXPECT_EQ(TWMicrovisionBluetoothBarcodeScanner::pairingCodeForDevice(flic), QStringLiteral("1234"));
    // A letter among the digits or a fifth character makes the stored code unusable, and the
    // fallback is used in its place.
    for (const char *unusable : {"12a4", "12345", ""}) {
        foundation::UserDefaults::standard().setObjectForKey(QString::fromLatin1(unusable),
                                                             TWMicrovisionBluetoothBarcodeScannerPairingCodeKey);
        EXPECT_EQ(TWMicrovisionBluetoothBarcodeScanner::pairingCodeForDevice(flic), QStringLiteral("0000")) << unusable;
    }

    // The scanner answers the pairing's request with its family's PIN.
    const auto device = addDevice(QStringLiteral("00:11:22:33:44:56"), QStringLiteral("Cordless"), 5, 0, false);
    device->expectedPINCode = "0000";
    const auto scanner = TWBluetoothBarcodeScanner::initWithDevice(device, device->name(), host);
    scanner->attemptConnection();
    settle();
    EXPECT_EQ(device->repliedPINCodes, QList<QByteArray>{"0000"});
    EXPECT_TRUE(device->paired);
}

TEST_F(BluetoothScannerFamilies, AMicrovisionLineIsAcknowledgedEveryTimeAndPostedOnce)
{
    const auto [scanner, channel] =
        connected(addDevice(QStringLiteral("00:11:22:33:44:57"), QStringLiteral("Flic Cordless"), 5, 0, true));
    ASSERT_TRUE(channel);
    // The start of text arrives on its own, so the scanner must keep it until the rest of the line
    // follows.
    channel->receive("\x02");
    channel->receive("9780306406157ABCD\r\n97803");
    EXPECT_EQ(sightedBarcodes(), QStringList{QStringLiteral("9780306406157")});
    // The last four characters of the line are its acknowledgement code: "9780306406157ABCD"
    // splits into the barcode and "ABCD", and the answer is that code followed by the ACK byte
    // 0x06. The unfinished "97803" gets no answer yet.
    EXPECT_EQ(channel->written, QList<QByteArray>{"ABCD\x06"});

    // Joined with the "97803" left over from before, this completes "9780306406157ABCD", the same
    // text as the first line.
    channel->receive("06406157ABCD\r"); // a line without its start of text
    EXPECT_EQ(channel->written.size(), 1);
    // The literal is split because a hex escape takes in every hex digit that follows it;
    // "\x029780" would be read as one oversized character.
    channel->receive("\x02"
                     "9780306406157ABCD\r"); // the scanner repeats the line it did not hear back on
    EXPECT_EQ(sightedBarcodes(), QStringList{QStringLiteral("9780306406157")}) << "a repeat is not posted";
    EXPECT_EQ(channel->written.size(), 2) << "but acknowledged again";

    channel->receive("\x02"
                     "036000291452ABCD\r");
    EXPECT_EQ(sightedBarcodes().last(), QStringLiteral("036000291452")) << "the same code with another barcode";
    // ABCD now stands for 036000291452, so the first barcode counts as new again and becomes the
    // third sighting. Only the latest barcode is remembered for a code.
    channel->receive("\x02"
                     "9780306406157ABCD\r");
    EXPECT_EQ(sightedBarcodes().size(), 3) << "the mapping was replaced";
}

TEST_F(BluetoothScannerFamilies, MicrovisionLinesWithoutAPayloadGetNoAnswer)
{
    const auto [scanner, channel] =
        connected(addDevice(QStringLiteral("00:11:22:33:44:58"), QStringLiteral("Cordless"), 5, 0, true));
    ASSERT_TRUE(channel);
    // More than four characters must follow the last start of text: "WXYZ" is all code and is
    // ignored, while "7WXYZ" leaves the barcode "7". In the row with two starts, "111" is
    // discarded and "42QRST" splits into "42" and "QRST".
    const struct {
        QByteArray line;
        const char *barcode; // none: ignored and not acknowledged
        QByteArray written;
    } cases[] = {
        {"9780306406157ABCD", nullptr, {}},     // no start of text
        {"9780306406157ABCD\x02", nullptr, {}}, // nothing after it
        {"\x02WXYZ", nullptr, {}},              // only an acknowledgement code
        {"\x02"
         "7WXYZ",
         "7", "WXYZ\x06"}, // a one-character code
        {"\x02"
         "111\x02"
         "42QRST",
         "42", "QRST\x06"}, // the last start of text counts
        {"", nullptr, {}},
    };
    for (const auto &example : cases) {
        // Both records are emptied so that each row is judged alone; the scanner itself carries on
        // with what it has seen.
        sightings.clear();
        channel->written.clear();
        channel->receive(example.line + "\r");
        EXPECT_EQ(sightedBarcodes(),
                  example.barcode ? QStringList{QString::fromLatin1(example.barcode)} : QStringList())
            << example.line.toHex().constData();
        EXPECT_EQ(channel->written,
                  example.written.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{example.written})
            << example.line.toHex().constData();
    }
}

TEST_F(BluetoothScannerFamilies, AnOpticonLineGivesEverythingFromItsFirstDigit)
{
    const auto [scanner, channel] = connected(addOpticon());
    ASSERT_TRUE(channel);
    // A line is posted from its first digit to its end, so "E13 123" keeps its space and "ABC"
    // posts nothing. Duplicates are dropped only within one received batch: 9780306406157 is
    // posted anew in several rows. Each byte outside ASCII becomes its own U+FFFD, so the two
    // bytes C3 A9 give two of them.
    const struct {
        QByteArray received;
        QStringList barcodes;
    } cases[] = {
        {"A9780306406157\r", {QStringLiteral("9780306406157")}},
        {"ABC\r", {}},
        {"\r\n\r\n", {}},
        {"E13 123\r", {QStringLiteral("13 123")}},
        {"9780306406157\n", {QStringLiteral("9780306406157")}},
        {"A111\rB222\nC111\r", {QStringLiteral("111"), QStringLiteral("222")}}, // one post per code and batch
        {"\xff"
         "9780306406157\r",
         {QStringLiteral("9780306406157")}},
        {"A97803\xc3\xa9\r", {QStringLiteral("97803\uFFFD\uFFFD")}}, // other bytes never join the digits
    };
    for (const auto &example : cases) {
        sightings.clear();
        channel->receive(example.received);
        EXPECT_EQ(sightedBarcodes(), example.barcodes) << example.received.toHex().constData();
    }
    EXPECT_TRUE(channel->written.isEmpty()) << "Opticon scanners are never answered";
}

} // namespace
