/*
 * Tests the view that shows the offered code as a barcode and warns when the phone cannot find
 * this computer. The view follows the controller: a test switches pairing or stops the service
 * directory, then reads the barcode's digits and the warning label. PhonePairingUnderX puts the
 * view in a real window, compares a screenshot with a reference image and has the barcode
 * recognizer read the code back from it.
 */
#include "PhoneScannerTestSupport.h"

#include "BKBarcodeConstants.h"
#include "BKBarcodeVideoRecognizer.h"
#include "ReferenceImage.h"
#include "SyntheticBarcodeFrame.h"
#include "TWBarcodeView.h"
#include "TWBramblyScannerPairingViewController.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QVBoxLayout>

namespace {

using phone_testing::waitFor;

class PhonePairingView : public ::testing::Test, public PhoneScannerBench {
protected:
    void SetUp() override
    {
        setUpPhones();
        makePhoneController();
    }

    void TearDown() override
    {
        // The view was given a plain pointer to the controller, so it has to go before the phones
        // are torn down.
        content.reset();
        tearDownPhones();
    }

    // May be called again in a test: the new view is built before the old one is destroyed, so for
    // a moment two views use the same controller.
    void makeContent() { content = std::make_unique<TWBramblyScannerPairingViewController>(phones.get()); }

    bool saysComputerNotFound() const
    {
        auto *label = content->findChild<QLabel *>(QStringLiteral("computerNotFoundLabel"));
        // Asks isHidden() because the view is not in a shown window here: isVisible() would be
        // false for the label whatever the view had set.
        return label && !label->isHidden() && !label->text().isEmpty();
    }

    std::unique_ptr<TWBramblyScannerPairingViewController> content;
};

TEST_F(PhonePairingView, TheBarcodeShowsTheOfferedCodeOnlyWhilePairing)
{
    makeContent();
    EXPECT_TRUE(content->barcodeView()->eanString().isEmpty());
    phones->setListenForNewScanners(true);
    EXPECT_EQ(content->barcodeView()->eanString(), phone_testing::TestCode);
    phones->setListenForNewScanners(false);
    EXPECT_TRUE(content->barcodeView()->eanString().isEmpty());

    // Made while pairing is on, it shows the code at once.
    phones->setListenForNewScanners(true);
    makeContent();
    EXPECT_EQ(content->barcodeView()->eanString(), phone_testing::TestCode);
    EXPECT_FALSE(saysComputerNotFound());
}

TEST_F(PhonePairingView, WithoutTheServiceDirectoryItSaysThePhoneCannotFindTheComputer)
{
    directory.setRunning(false);
    makeContent();
    phones->setListenForNewScanners(true);
    ASSERT_TRUE(waitFor([&] { return saysComputerNotFound(); }));
    EXPECT_TRUE(content->computerNotFoundMessage().contains(QStringLiteral("cannot find this computer")));
    EXPECT_EQ(content->barcodeView()->eanString(), phone_testing::TestCode) << "the code is offered all the same";
    EXPECT_TRUE(phones->listenForNewScanners());

    directory.setRunning(true);
    // Both announcements are out at this point, and the warning has to be gone with them, as no
    // further wait follows.
    ASSERT_TRUE(waitFor([&] { return directory.announcedServices().size() == 2; }));
    EXPECT_FALSE(saysComputerNotFound());

    // A new pairing with the directory stopped again says so again; ending it clears the warning.
    phones->setListenForNewScanners(false);
    directory.setRunning(false);
    phones->setListenForNewScanners(true);
    ASSERT_TRUE(waitFor([&] { return saysComputerNotFound(); }));
    phones->setListenForNewScanners(false);
    EXPECT_FALSE(saysComputerNotFound());
}

TEST_F(PhonePairingView, TheAppButtonOpensTheCompanionPage)
{
    makeContent();
    auto *button = content->findChild<QPushButton *>(QStringLiteral("downloadScannerButton"));
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton);
    // Compared as a whole list, so a click that opened the page twice would fail too.
    EXPECT_EQ(openedURLs, QList<QUrl>{TWBramblyScannerController::scannerDownloadURL()});
}

// The pairing view in a real window on the private X server ctest starts for this test (see CMakeLists.txt): the
// screenshot, with the code drawn as a barcode, matches its reference.
class PhonePairingUnderX : public PhonePairingView {
protected:
    void SetUp() override
    {
        // gtest calls TearDown() even after a skip here, so content.reset() and tearDownPhones()
        // also run when setUpPhones() did not.
        if (qEnvironmentVariableIsEmpty("BRAMBLY_PRIVATE_X_SERVER") || qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "runs under xvfb-run, as its own ctest entry";
        // Fonts and style are fixed before a widget is made, since the drawing would otherwise
        // vary with the machine's settings and miss the reference.
        testing_support::useReferenceFonts();
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        PhonePairingView::SetUp();
    }
};

TEST_F(PhonePairingUnderX, TheScreenshotShowsTheCodeAsABarcode)
{
    phones->setListenForNewScanners(true);
    makeContent();
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    // Makes the window the parent of a widget that content owns as well; the calls after the
    // screenshot undo this.
    layout->addWidget(content.get());
    window.setFixedSize(360, 240);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Handles paint events that are still pending, so that the screen holds the finished drawing
    // when it is read.
    QCoreApplication::processEvents();
    const QImage screenshot = window.screen()->grabWindow(window.winId()).toImage();
    // A window deletes its children when it goes out of scope, so the view is first taken out and
    // left to content alone. Otherwise it would be deleted twice.
    layout->removeWidget(content.get());
    content->setParent(nullptr);

    EXPECT_TRUE(
        testing_support::matchesReferenceImage(screenshot.convertToFormat(QImage::Format_ARGB32),
                                               QStringLiteral(TEST_DATA_DIR "/TWBramblyScannerPairing-code.png")));

    // A phone's camera sees the screen somewhat blurred, at a webcam's contrast: the recognizer reads the code back.
    synthetic::FrameConditions camera;
    // At this size a module is 3 pixels wide, of which 2.0 is two thirds.
    camera.blurSigma = 2.0; // two thirds of a module
    camera.noiseSigma = 2.0;
    const synthetic::Scene scene(screenshot, camera);
    BKBarcodeVideoRecognizer recognizer(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360), false, 7);
    QString read;
    // Tries ten frames at most and ends at the first that gives a code. If none does, the string
    // stays empty and the comparison below fails.
    for (std::uint32_t frame = 0; frame < 10 && read.isEmpty(); ++frame) {
        const barcode::PixelBuffer buffer = scene.frame(frame);
        if (const auto result = recognizer.processPixelBuffer(&buffer))
            read = result->possiblyInvalidEANString();
    }
    EXPECT_EQ(read, phone_testing::testPairingCode().codeString());
}

} // namespace
