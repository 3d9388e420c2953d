#include "ScanPaneTestSupport.h"

#include "KeyboardDeviceMonitor.h"
#include "ReferenceImage.h"
#include "TWUSBBarcodeScannerController.h"
#include "TWUSBKeyboardOrBarcodeScanner.h"
#include "TWVideoScannerView.h"

#include <QtTest/QTest>
#include <QtWidgets/QVBoxLayout>

namespace {

constexpr QSize paneSize(320, 460);

// A still picture for the camera: a dark book with a light label on a lit desk, no barcode (so nothing is read and
// the picture does not change while it is taken).
std::vector<std::uint8_t> deskPicture()
{
    std::vector<std::uint8_t> pixels(640 * 360);
    for (int y = 0; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            int value = 150 + 60 * x / 640 - 40 * y / 360;
            if (x >= 200 && x < 440 && y >= 90 && y < 270)
                value = (x >= 240 && x < 400 && y >= 130 && y < 230) ? 205 : 60;
            pixels[std::size_t(y) * 640 + std::size_t(x)] = std::uint8_t(value);
        }
    return pixels;
}

class ScanPaneScreenshot : public ScanPane {
protected:
    void SetUp() override
    {
        testing_support::useReferenceFonts();
        ScanPane::SetUp();
    }

    void TearDown() override
    {
        if (window) {
            window->layout()->removeWidget(pane->view());
            delete pane->view(); // before the controller whose scanners it lists
            window.reset();
        }
        usbScanners.reset();
        ScanPane::TearDown();
    }

    void showPane()
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(pane->view());
        window->resize(paneSize);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    QImage render() { return testing_support::renderWidget(*pane->view(), paneSize); }

    // A scanner that has read a code, so it is known and listed.
    void connectUSBScanner()
    {
        foundation::UserDefaults::standard().removeObjectForKey(TWUSBBarcodeScannerKnownScannerAttributesKey);
        usbScanners = std::make_unique<TWUSBBarcodeScannerController>(nullptr);
        hid::KeyboardDevice device;
        device.vendorId = 1;
        device.productId = 2;
        device.product = QStringLiteral("Handheld Scanner");
        device.readable = true;
        auto scanner = std::make_shared<TWUSBKeyboardOrBarcodeScanner>(device);
        usbScanners->keyboardOrBarcodeScannerWasConnected(scanner);
        for (const QChar character : QStringLiteral("9780306406157\r"))
            scanner->deviceSawCharacter(character.unicode());
    }

    std::unique_ptr<TWUSBBarcodeScannerController> usbScanners;
    std::unique_ptr<QWidget> window;
};

// The USB kind's button is tinted green while its scanner is connected and another kind is shown.
TEST_F(ScanPaneScreenshot, TheCameraKindShowsThePictureWithItsGuides)
{
    connectUSBScanner();
    const auto camera = cameras.plugIn(QStringLiteral("desk"), QStringLiteral("Desk Camera (usb-1)"));
    camera->source->frame = deskPicture();
    showPane();
    ASSERT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeCamera);
    QTRY_VERIFY(!pane->videoScannerView()->firstCaptureSessionFramePending());
    EXPECT_TRUE(
        testing_support::matchesReferenceImage(render(), QStringLiteral(TEST_DATA_DIR "/TWScanPane-camera.png")));
}

TEST_F(ScanPaneScreenshot, TheUSBKindListsItsScanner)
{
    connectUSBScanner();
    cameras.plugIn(QStringLiteral("desk"), QStringLiteral("Desk Camera"));
    foundation::UserDefaults::standard().setObjectForKey(qint64(TWScannerTypeUSB),
                                                         TWScanPaneLastSelectedScannerTypeTagKey);
    showPane();
    ASSERT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeUSB);
    ASSERT_EQ(pane->scannerRowTitlesForSelectedType().size(), 1);
    EXPECT_TRUE(testing_support::matchesReferenceImage(render(), QStringLiteral(TEST_DATA_DIR "/TWScanPane-usb.png")));
}

} // namespace
