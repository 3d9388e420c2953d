/*
 * Drives the USB scanner controller with made-up keyboards and checks which devices it adopts, how
 * their characters become barcode notifications and which models it remembers. A device enters
 * through the fake monitor's signals, its characters come either straight into the scanner or as
 * window key events, and an observer gathers the resulting codes in a list. Known models live in
 * the user defaults, which the fixture clears before it makes the controller. Most tests attach a
 * device, send a code and then compare the list, the known set and the stored default.
 */
#include "KeyboardDeviceMonitor.h"
#include "NotificationCenter.h"
#include "TWApplication.h"
#include "TWSimulatedUSBBarcodeScanner.h"
#include "TWUSBBarcodeScannerController.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "UserDefaults.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <gtest/gtest.h>

namespace {

// Stands in for the machine's keyboards: the test attaches, presses and removes devices.
class FakeKeyboardDeviceMonitor final : public hid::KeyboardDeviceMonitor {
public:
    // Counts the call and watches no hardware. Devices and key presses exist here when a test
    // emits the monitor's signals.
    void start() override { ++starts; }
    int starts = 0;
};

// Builds a device whose serial number comes from its node, such as /dev/input/event5-serial, so
// two devices of one model can still be told apart. Passing std::nullopt for an id describes a
// keyboard that reports none.
hid::KeyboardDevice keyboard(const QString &node, std::optional<int> vendor, std::optional<int> product,
                             const QString &name = QStringLiteral("Barcode Scanner"),
                             const QString &manufacturer = QStringLiteral("Scan Co"))
{
    hid::KeyboardDevice device;
    device.identifier = node;
    device.vendorId = vendor;
    device.productId = product;
    device.product = name;
    device.manufacturer = manufacturer;
    device.serialNumber = node + QStringLiteral("-serial");
    device.readable = true;
    return device;
}

// One posted code with its sender. The pointer is kept to compare identities and is not followed,
// so it does not keep the scanner alive.
struct Sighting {
    const void *scanner;
    QString barcode;
};

class USBBarcodeScanners : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Has to come before the controller is made, so that models learned by an earlier test
        // cannot make a scanner known from the start.
        foundation::UserDefaults::standard().removeObjectForKey(TWUSBBarcodeScannerKnownScannerAttributesKey);
        auto fake = std::make_unique<FakeKeyboardDeviceMonitor>();
        // The address is taken before the move, since `fake` is empty afterwards and the
        // controller owns the monitor from then on.
        monitor = fake.get();
        controller = std::make_unique<TWUSBBarcodeScannerController>(std::move(fake));
        // No sender is named, because the tests collect codes from several scanners and tell them
        // apart by the notification's object.
        observer = foundation::NotificationCenter::defaultCenter().addObserver(
            TWUSBBarcodeScannerSawBarcodeNotification, nullptr, [this](const foundation::Notification &notification) {
                sightings.append({notification.object,
                                  notification.userInfo.value(TWBarcodeScannerNotificationUserInfoBarcodeStringKey).toString()});
            });
    }

    void TearDown() override
    {
        // The callback writes into this fixture, so it has to be gone before the fixture is
        // destroyed.
        foundation::NotificationCenter::defaultCenter().removeObserver(observer);
        // Redirection belongs to the shared application object and would outlast the test, taking
        // the key events of the next one.
        TWApplication::sharedApplication()->redirectEventsTo(nullptr, {});
    }

    // Plugs in a device and finds its scanner by comparing the adopted set before and after the
    // signal. The result is null when the controller refused the device, which the exclusion test
    // relies on.
    std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> attach(const hid::KeyboardDevice &device)
    {
        const auto before = controller->usbKeyboardsThatMightBeScanners();
        emit monitor->deviceAdded(device);
        for (const auto &scanner : controller->usbKeyboardsThatMightBeScanners())
            if (!before.contains(scanner))
                return scanner;
        return nullptr;
    }

    // A key press on `device` as the keyboard reports it, then its key event as the window system delivers it.
    void press(const QString &device, QWindow *window, char key)
    {
        // The device report has to come first. The window event does not name its keyboard, so the
        // application must already know whose key is about to arrive.
        emit monitor->keyWentDown(device);
        QTest::keyClick(window, key);
    }

    // Feeds the scanner directly, with no window or focus involved, and so tests the accumulator
    // apart from the key redirection.
    void typeCharacters(TWUSBKeyboardOrBarcodeScanner &scanner, const QString &text)
    {
        for (const QChar character : text)
            scanner.deviceSawCharacter(character.unicode());
    }

    bool isKnownScanner(const std::shared_ptr<TWUSBKeyboardOrBarcodeScanner> &scanner) const
    {
        return controller->usbBarcodeScanners().contains(scanner);
    }

    // Not owned: it points into the controller and is valid as long as the controller lives.
    FakeKeyboardDeviceMonitor *monitor = nullptr;
    std::unique_ptr<TWUSBBarcodeScannerController> controller;
    foundation::NotificationCenter::Token observer = 0;
    QList<Sighting> sightings;
};

TEST_F(USBBarcodeScanners, AdoptsEveryUSBKeyboardButBuiltInOnes)
{
    // Making the controller has already started its monitor, exactly once, before any device is
    // attached.
    EXPECT_EQ(monitor->starts, 1);
    const auto scanner = attach(keyboard(QStringLiteral("/dev/input/event5"), 0x1234, 0x0001));
    ASSERT_TRUE(scanner);
    EXPECT_EQ(scanner->productSpecificAttributes(),
              (QVariantMap{{QStringLiteral("VendorID"), 0x1234}, {QStringLiteral("ProductID"), 0x0001}}));
    // The identifier is the serial number and not the node path.
    EXPECT_EQ(scanner->deviceIdentifier(), QStringLiteral("/dev/input/event5-serial"));
    EXPECT_EQ(scanner->deviceName(), QStringLiteral("Barcode Scanner"));
    EXPECT_EQ(scanner->barcodeScannerController(), controller.get());

    // The first pair is refused for its manufacturer although its product name is plain, the other
    // two for their product names although the manufacturer is unknown.
    const struct {
        const char *manufacturer;
        const char *product;
    } builtIn[] = {{"Apple Inc.", "Keyboard"}, {"Someone", "Apple Keyboard"}, {"Someone", "Internal Keyboard"}};
    for (const auto &excluded : builtIn)
        EXPECT_FALSE(attach(keyboard(QStringLiteral("/dev/input/event9"), 5, 6, QString::fromUtf8(excluded.product),
                                     QString::fromUtf8(excluded.manufacturer))))
            << excluded.manufacturer << " / " << excluded.product;
    // The refused devices left no trace, and the keyboard adopted at the start is still there.
    EXPECT_EQ(controller->usbKeyboardsThatMightBeScanners().size(), 1u);
}

TEST_F(USBBarcodeScanners, ACodeEndedByReturnIsHandedOverAtOnceAndTeachesTheModel)
{
    const auto scanner = attach(keyboard(QStringLiteral("/dev/input/event5"), 0x1234, 0x0001));
    typeCharacters(*scanner, QStringLiteral("9780306406157\r"));
    // No waiting here: the return has the code posted before the call comes back.
    ASSERT_EQ(sightings.size(), 1);
    EXPECT_EQ(sightings.first().scanner, scanner.get());
    EXPECT_EQ(sightings.first().barcode, QStringLiteral("9780306406157"));
    EXPECT_TRUE(isKnownScanner(scanner));
    // The default holds a list with one attribute map per model, and no serial number, which is
    // why a second device of the same model is recognised below.
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(TWUSBBarcodeScannerKnownScannerAttributesKey).toList(),
              (QVariantList{scanner->productSpecificAttributes()}));

    // Another device of the same model is a scanner as soon as it is attached; detaching removes it from both sets.
    const auto sameModel = attach(keyboard(QStringLiteral("/dev/input/event6"), 0x1234, 0x0001));
    EXPECT_TRUE(isKnownScanner(sameModel));
    // Removal names the device by its node path. The test's own shared pointer keeps the scanner
    // object alive for the checks that follow.
    emit monitor->deviceRemoved(QStringLiteral("/dev/input/event5"));
    EXPECT_FALSE(controller->usbKeyboardsThatMightBeScanners().contains(scanner));
    EXPECT_FALSE(isKnownScanner(scanner));

    // Both devices shared the single stored entry, so giving up this one empties the list.
    controller->stopTreatingAsScanner(sameModel);
    EXPECT_FALSE(isKnownScanner(sameModel));
    EXPECT_TRUE(
        foundation::UserDefaults::standard().objectForKey(TWUSBBarcodeScannerKnownScannerAttributesKey).toList().isEmpty());
}

TEST_F(USBBarcodeScanners, CharactersAreHandedOverAfterAPauseAndTheAccumulatorIsBounded)
{
    const auto scanner = attach(keyboard(QStringLiteral("/dev/input/event5"), 1, 2));
    typeCharacters(*scanner, QStringLiteral("036000291452"));
    // Without a line end the twelve digits stay in the accumulator until the pause runs out, so
    // nothing may be posted yet.
    EXPECT_TRUE(sightings.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(sightings.size(), 1, 2000);
    EXPECT_EQ(sightings.first().barcode, QStringLiteral("0036000291452")); // a UPC-A becomes its EAN-13

    // Two identifiers in a line post twice; one repeated posts once; text without one posts nothing.
    sightings.clear();
    typeCharacters(*scanner, QStringLiteral("9780306406157 0306406152 9780306406157\n"));
    // The ISBN-10 and the ISBN-13 name the same book but count as two codes. Only the third word,
    // an exact repeat of the first, is left out.
    EXPECT_EQ(sightings.size(), 2);
    sightings.clear();
    typeCharacters(*scanner, QStringLiteral("hello world\r"));
    EXPECT_TRUE(sightings.isEmpty());

    // 250 characters without a line end: the first 200 are dropped when the 200th arrives, the rest handed over.
    typeCharacters(*scanner, QString(200, QLatin1Char('x')));
    // Reaching the limit leaves no accumulator at all, which is not the same as an empty string.
    EXPECT_FALSE(scanner->digitStringAccumulator().has_value());
    // 37 spaces and 13 digits make the 50 characters checked next, and the code among them must
    // survive the earlier overflow.
    typeCharacters(*scanner, QString(37, QLatin1Char(' ')) + QStringLiteral("9780306406157"));
    EXPECT_EQ(scanner->digitStringAccumulator()->size(), 50);
    QTRY_COMPARE_WITH_TIMEOUT(sightings.size(), 1, 2000);
    EXPECT_FALSE(scanner->digitStringAccumulator().has_value());
}

TEST_F(USBBarcodeScanners, AKnownScannersKeysNeverReachTheFocusedField)
{
    const auto scanner = attach(keyboard(QStringLiteral("/dev/input/event5"), 1, 2));
    const auto other = attach(keyboard(QStringLiteral("/dev/input/event7"), 3, 4, QStringLiteral("USB Keyboard")));
    QLineEdit field;
    field.show();
    field.activateWindow();
    field.setFocus();
    // Key events reach the field only while its window is active, so the test stops here if that
    // cannot be had.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
    // The native window exists only after show(), so the handle is fetched this late.
    QWindow *window = field.windowHandle();

    // Not yet known: the keys are collected and still typed into the field; the code teaches the model.
    for (const char key : QByteArrayLiteral("9780306406157"))
        press(QStringLiteral("/dev/input/event5"), window, key);
    press(QStringLiteral("/dev/input/event5"), window, '\r');
    EXPECT_EQ(field.text(), QStringLiteral("9780306406157"));
    ASSERT_EQ(sightings.size(), 1);
    EXPECT_TRUE(isKnownScanner(scanner));
    EXPECT_EQ(TWApplication::sharedApplication()->eventSink(), nullptr) << "the line end ends the redirection";

    // Known now: its keys are swallowed, and so are keys of another keyboard within its 0.3 s window.
    field.clear();
    sightings.clear();
    for (const char key : QByteArrayLiteral("0306406152"))
        press(QStringLiteral("/dev/input/event5"), window, key);
    // Sent without a device report, as if from some other keyboard. It falls within the
    // redirection, so it ends the scanner's code instead of going to the field.
    QTest::keyClick(window, '\r');
    EXPECT_TRUE(field.text().isEmpty());
    ASSERT_EQ(sightings.size(), 1);
    EXPECT_EQ(sightings.first().scanner, scanner.get());

    // The other keyboard on its own is collected but typed normally, and slow typing is never a code.
    for (const char key : QByteArrayLiteral("97803064")) {
        press(QStringLiteral("/dev/input/event7"), window, key);
        // 350 ms is longer than the 0.3 s window, so each key arrives after the previous one's
        // window has closed.
        QTest::qWait(350);
    }
    EXPECT_EQ(field.text(), QStringLiteral("97803064"));
    EXPECT_FALSE(isKnownScanner(other));
}

TEST_F(USBBarcodeScanners, ADeviceWithoutIdsPostsItsCodesButIsNeverLearned)
{
    const auto scanner = attach(keyboard(QStringLiteral("/dev/input/event5"), std::nullopt, std::nullopt));
    // With neither id there are no attributes to describe a model by, so the code is posted but
    // there is nothing to store.
    EXPECT_TRUE(scanner->productSpecificAttributes().isEmpty());
    typeCharacters(*scanner, QStringLiteral("9780306406157\r"));
    EXPECT_EQ(sightings.size(), 1);
    EXPECT_FALSE(isKnownScanner(scanner));
    // The default stays unset altogether, rather than holding an empty list.
    EXPECT_FALSE(foundation::UserDefaults::standard().objectForKey(TWUSBBarcodeScannerKnownScannerAttributesKey).isValid());
}

TEST_F(USBBarcodeScanners, AnIllTypedKnownScannersDefaultReadsAsNone)
{
    // A string stands where a list is expected. It must count as no known models, and treating the
    // scanner as known must still work afterwards.
    foundation::UserDefaults::standard().setObjectForKey(QStringLiteral("garbage"),
                                                         TWUSBBarcodeScannerKnownScannerAttributesKey);
    const auto scanner = attach(keyboard(QStringLiteral("/dev/input/event5"), 1, 2));
    EXPECT_FALSE(isKnownScanner(scanner));
    controller->treatAsScanner(scanner);
    EXPECT_TRUE(isKnownScanner(scanner));
}

TEST_F(USBBarcodeScanners, TheSimulatedScannerScansWhatTheControlHolds)
{
    QStringList changes;
    auto token = controller->observe(QStringLiteral("simulatedScannerConnected"), {},
                                     [&](const foundation::KeyValueChange &) { changes.append(QStringLiteral("x")); });
    // The scanner is already disconnected, so setting the same value again must not notify the
    // observer.
    controller->setSimulatedScannerConnected(false);
    EXPECT_TRUE(changes.isEmpty());
    controller->setSimulatedScannerConnected(true);
    EXPECT_TRUE(controller->simulatedScannerConnected());
    EXPECT_EQ(changes.size(), 1);

    QLineEdit control(QStringLiteral("9780306406157"));
    controller->simulateScanningFromControl(&control);
    // The control's text has no line end, so the test allows time for the code to be handed over.
    QTRY_COMPARE_WITH_TIMEOUT(sightings.size(), 1, 2000);
    EXPECT_EQ(sightings.first().scanner, controller->simulatedScanner().get());
    // The simulated scanner is learned by reading a code, just like a real one.
    EXPECT_TRUE(isKnownScanner(controller->simulatedScanner()));
    // Its vendor id is text, where the devices above carry numbers.
    EXPECT_EQ(controller->simulatedScanner()->productSpecificAttributes().value(QStringLiteral("VendorID")),
              QStringLiteral("TWSimulatedUSBBarcodeScanner"));

    // Forgetting drops the model from the known ones, and disconnecting remains a separate step.
    controller->forgetSimulatedScanner();
    EXPECT_FALSE(isKnownScanner(controller->simulatedScanner()));
    controller->setSimulatedScannerConnected(false);
    EXPECT_FALSE(controller->simulatedScannerConnected());
}

} // namespace
