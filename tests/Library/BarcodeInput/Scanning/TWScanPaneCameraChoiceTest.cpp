/*
 * Checks how the scan pane names, chooses, runs and hides cameras, and how it draws its buttons.
 * Fake cameras are plugged in and out through the fixture's camera list, while the stored choice
 * goes through the user defaults. Most pane tests call show() first, because a camera source runs
 * only when the pane is visible, the camera kind is selected and the application is active.
 * Selection and the running flag change at once, whereas folding the view is animated and has to
 * be waited for. The static helpers for names, models and colours are tested from tables or a
 * temporary directory, without a window.
 */
#include "ScanPaneTestSupport.h"

#include "CameraCaptureDevice.h"
#include "TWBaseboardButtonCell.h"
#include "TWVideoScannerView.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QVBoxLayout>

namespace {

// The pane shown in a window of its own, as the library window would show it.
class ShownScanPane : public ScanPane {
protected:
    // Puts the pane's view into a window and, unless told otherwise, waits until that window is
    // active, as the cameras need an active application to run. A failed ASSERT in here leaves
    // just this helper, not the test that called it.
    void show(bool activate = true)
    {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(pane->view());
        window->resize(360, 640);
        window->show();
        if (activate) {
            window->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        }
        // Lets posted layout and show events through, so that sizes and visibility are settled
        // when the test goes on.
        QCoreApplication::processEvents();
    }

    // The view is a child of the window once the layout has taken it. It is deleted first, which
    // also detaches it from its parent, so that destroying the window cannot delete it a second
    // time. Both pointers are checked because a test may end before show() has made a window.
    void TearDown() override
    {
        if (window && pane)
            window->layout()->removeWidget(pane->view());
        if (pane)
            delete pane->view();
        window.reset();
        ScanPane::TearDown();
    }

    QStringList popUpTitles() const
    {
        QStringList titles;
        for (int i = 0; i < pane->videoScannerPopUpButton()->count(); ++i)
            titles.append(pane->videoScannerPopUpButton()->itemText(i));
        return titles;
    }

    bool cameraViewRunning() const { return pane->videoScannerView()->isRunning(); }

    // Null until show() runs; it owns the widget that the pane's view is placed in.
    std::unique_ptr<QWidget> window;
};

TEST(ScanPaneCameraNames, WhatTheSystemAddsInParenthesesIsLeftOut)
{
    // A suffix is dropped when it has a space, an opening parenthesis, at least one character and
    // a closing parenthesis at the end. "Integrated Webcam (usb-0000:00:14.0-6)" therefore becomes
    // "Integrated Webcam", while names lacking one of these parts stay whole.
    const struct {
        const char *name;
        const char *shortName;
    } cases[] = {
        {"Integrated Webcam (usb-0000:00:14.0-6)", "Integrated Webcam"},
        {"Desk Camera (front) (2)", "Desk Camera"}, // one match from the first parenthesis to the last
        {"Desk Camera", "Desk Camera"},
        {"Desk Camera(front)", "Desk Camera(front)"}, // no space before it
        {"Desk Camera ()", "Desk Camera ()"},         // nothing inside
    };
    for (const auto &c : cases) {
        // The id is the same for each case, since the short name is derived from the name alone.
        const FakeCaptureDevice device(QStringLiteral("id"), QString::fromUtf8(c.name));
        EXPECT_EQ(TWScanPaneViewController::shortLocalizedNameForCaptureDevice(device), QString::fromUtf8(c.shortName))
            << c.name;
    }
}

TEST(ScanPaneCameraModels, AUSBCamerasModelIsReadFromItsVendorAndProductIds)
{
    // A sysfs tree in miniature: the video device links to a USB interface whose device carries the ids.
    QTemporaryDir sysfs;
    const QDir root(sysfs.path());
    // Creates the parents too, so the USB device directory 1-6, where the id files go, exists
    // along with its interface 1-6:1.0.
    ASSERT_TRUE(root.mkpath(QStringLiteral("devices/pci0000:00/usb1/1-6/1-6:1.0")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("devices/platform/camera0")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("class/video4linux/video0")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("class/video4linux/video1")));
    // The file is closed when the lambda returns, which flushes the text before the lookup reads
    // it. An ASSERT failing in here ends the lambda, not the test.
    const auto write = [&](const QString &path, const QByteArray &text) {
        QFile file(root.filePath(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    };
    // The ids are hexadecimal text with a trailing newline, and the model gives them in decimal:
    // 05ac is 5 × 256 + 172 = 1452, and 8508 is 34056.
    write(QStringLiteral("devices/pci0000:00/usb1/1-6/idVendor"), "05ac\n");
    write(QStringLiteral("devices/pci0000:00/usb1/1-6/idProduct"), "8508\n");
    // The link ends at the interface, one level below the id files, so the lookup has to climb to
    // the parent directory to find them.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("devices/pci0000:00/usb1/1-6/1-6:1.0")),
                            root.filePath(QStringLiteral("class/video4linux/video0/device"))));
    // Neither this camera's directory nor one above it in the tree holds id files, so a search
    // upwards comes back with nothing.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("devices/platform/camera0")),
                            root.filePath(QStringLiteral("class/video4linux/video1/device"))));

    using barcode::CameraCaptureDevice;
    EXPECT_EQ(CameraCaptureDevice::modelIDForVideoDevice(QStringLiteral("/dev/video0"), sysfs.path()),
              QStringLiteral("UVC Camera VendorID_1452 ProductID_34056"));
    EXPECT_TRUE(CameraCaptureDevice::modelIDForVideoDevice(QStringLiteral("/dev/video1"), sysfs.path()).isEmpty())
        << "a camera on no USB bus has no model";
    // No entry was made for video7, so a device that is missing from the tree gives an empty
    // model.
    EXPECT_TRUE(CameraCaptureDevice::modelIDForVideoDevice(QStringLiteral("/dev/video7"), sysfs.path()).isEmpty());
    // A path with parent steps must not be followed through the tree, even though video0 in it
    // does exist.
    EXPECT_TRUE(
        CameraCaptureDevice::modelIDForVideoDevice(QStringLiteral("/dev/../video0/.."), sysfs.path()).isEmpty());
    // A string that is no /dev path at all, such as a camera id, is also answered with an empty
    // model.
    EXPECT_TRUE(CameraCaptureDevice::modelIDForVideoDevice(QStringLiteral("camera-0"), sysfs.path()).isEmpty());
}

TEST_F(ShownScanPane, TheRememberedCameraIsTakenAndAVanishedOneGivesWayToTheFirst)
{
    const auto desk = cameras.plugIn(QStringLiteral("desk"), QStringLiteral("Desk Camera (usb-3)"));
    const auto built = cameras.plugIn(QStringLiteral("built"), QStringLiteral("Built-in Camera (platform)"));
    // Stored before the pane is shown, so that the pane finds a remembered camera when it makes
    // its first choice.
    foundation::UserDefaults::standard().setObjectForKey(QStringLiteral("desk"),
                                                         TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey);
    EXPECT_TRUE(TWScanPaneViewController::hasVideoCaptureDevice());
    show();
    ASSERT_EQ(pane->videoCaptureDevices().size(), 2);
    EXPECT_EQ(pane->videoCaptureDevices().first(), built) << "sorted by short name";
    EXPECT_EQ(popUpTitles(), (QStringList{QStringLiteral("Built-in Camera"), QStringLiteral("Desk Camera")}));
    EXPECT_EQ(pane->currentCaptureDevice(), desk) << "the user's own choice";
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeCamera) << "nothing stored: the camera, as there is one";
    // Built-in Camera sorts to index 0 and Desk Camera to 1, so the pop-up must follow the
    // remembered camera instead of resting on its first entry.
    EXPECT_EQ(pane->videoScannerPopUpButton()->currentIndex(), 1);
    EXPECT_EQ(pane->videoScannerView()->captureDevice(), desk->source);

    // The chosen camera goes while in use. The pane, its camera view and the selected kind must
    // agree afterwards: the next camera takes over and the kind stays selected.
    cameras.unplug(desk);
    EXPECT_EQ(pane->currentCaptureDevice(), built);
    EXPECT_EQ(pane->videoScannerView()->captureDevice(), built->source);
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeCamera);

    // Back again: the camera in use stays until it goes.
    const auto deskAgain = cameras.plugIn(QStringLiteral("desk"), QStringLiteral("Desk Camera (usb-3)"));
    EXPECT_EQ(pane->currentCaptureDevice(), built);
    EXPECT_EQ(popUpTitles().size(), 2);
    cameras.unplug(built);
    // Pointers are compared, so the pane must hold the newly plugged object and not the earlier
    // one that had the same id.
    EXPECT_EQ(pane->currentCaptureDevice(), deskAgain);
}

TEST_F(ShownScanPane, AnUnknownRememberedCameraFallsBackToTheFirst)
{
    // Plugged in against the order of the names, so that "first" can be told apart: it means first
    // in the sorted list, not first to arrive.
    const auto second = cameras.plugIn(QStringLiteral("b"), QStringLiteral("Second Camera"));
    const auto first = cameras.plugIn(QStringLiteral("a"), QStringLiteral("First Camera"));
    foundation::UserDefaults::standard().setObjectForKey(QStringLiteral("gone"),
                                                         TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey);
    show();
    EXPECT_EQ(pane->currentCaptureDevice(), first);
}

TEST_F(ShownScanPane, TheUsersChoiceReachesTheCameraViewWithItsModelAndIsRemembered)
{
    cameras.plugIn(QStringLiteral("a"), QStringLiteral("Desk Camera"),
                   QStringLiteral("UVC Camera VendorID_1 ProductID_2"));
    const auto other = cameras.plugIn(QStringLiteral("b"), QStringLiteral("Other Camera"),
                                      QStringLiteral("UVC Camera VendorID_1452 ProductID_34056"));
    show();
    ASSERT_TRUE(cameraViewRunning());
    // Cast back to the fake type to reach its source, whose running flag shows whether the pane
    // has started the camera.
    const auto first = std::static_pointer_cast<FakeCaptureDevice>(pane->currentCaptureDevice());
    EXPECT_TRUE(first->source->running);

    QComboBox *popUp = pane->videoScannerPopUpButton();
    ASSERT_TRUE(popUp->isVisible()) << "two cameras to choose from";
    // The key press acts on the pop-up only with focus. Down moves from Desk Camera at index 0 to
    // Other Camera at index 1, and counts as a choice by the user, which is what gets stored.
    popUp->setFocus();
    QTest::keyClick(popUp, Qt::Key_Down); // the next camera, through the pop-up's own action
    EXPECT_EQ(pane->currentCaptureDevice(), other);
    EXPECT_EQ(foundation::UserDefaults::standard().stringForKey(TWScanPaneLastUserSelectedCaptureDeviceUniqueIDKey),
              QStringLiteral("b"));
    EXPECT_EQ(pane->videoScannerView()->captureDeviceModel(),
              QStringLiteral("UVC Camera VendorID_1452 ProductID_34056"))
        << "the camera's model chooses the recognizer's tuning";
    // The old source has to stop when the new one starts, or two cameras would be running for one
    // view.
    EXPECT_FALSE(first->source->running);
    EXPECT_TRUE(other->source->running) << "the view goes on scanning with the chosen camera";

    const auto creationReason = pane->creationReasonForCurrentVideoCaptureDevice();
    ASSERT_TRUE(creationReason);
    EXPECT_EQ(creationReason->reasonType(), QStringLiteral("TWCreationReasonTypeQTCaptureDevice"));
    // The origin is the camera's unique id, the same value that was just stored as the user's
    // choice.
    EXPECT_EQ(creationReason->originIdentifier(), QStringLiteral("b"));
}

TEST_F(ShownScanPane, ThePopUpShowsOnlyWithTwoCamerasWhileTheCameraIsShown)
{
    cameras.plugIn(QStringLiteral("a"), QStringLiteral("Desk Camera"));
    show();
    ASSERT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeCamera);
    // One camera leaves nothing to choose, so the pop-up stays folded until a second is plugged
    // in.
    EXPECT_TRUE(pane->videoScannerPopUpButtonCollapsed());
    EXPECT_FALSE(pane->videoScannerPopUpButton()->isVisible());

    cameras.plugIn(QStringLiteral("b"), QStringLiteral("Other Camera"));
    EXPECT_FALSE(pane->videoScannerPopUpButtonCollapsed());
    EXPECT_TRUE(pane->videoScannerPopUpButton()->isVisible());

    pane->setSelectedScannerTypeTag(TWScannerTypeUSB);
    EXPECT_TRUE(pane->videoScannerViewCollapsed());
    EXPECT_TRUE(pane->videoScannerPopUpButtonCollapsed());
    // The collapsed flags switch at once, but the view stays visible until its folding has
    // finished, hence the wait.
    QTRY_VERIFY(!pane->videoScannerView()->isVisible());
    EXPECT_FALSE(pane->scannersListCollapsed());
}

TEST_F(ShownScanPane, UnpluggingTheLastCameraDeselectsTheCamera)
{
    const auto only = cameras.plugIn(QStringLiteral("a"), QStringLiteral("Desk Camera"));
    show();
    ASSERT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeCamera);
    ASSERT_TRUE(only->source->running);
    cameras.unplug(only);
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeNone);
    EXPECT_FALSE(pane->currentCaptureDevice());
    EXPECT_FALSE(only->source->running);
    EXPECT_FALSE(pane->videoScannerView()->captureDevice());
    // The deselection is stored as well, so what is remembered matches what the pane shows.
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(TWScanPaneLastSelectedScannerTypeTagKey).toLongLong(),
              TWScannerTypeNone);
    EXPECT_FALSE(pane->scannerButtonForTag(TWScannerTypeCamera)->isEnabled());
    cameras.plugIn(QStringLiteral("a"), QStringLiteral("Desk Camera"));
    EXPECT_TRUE(pane->scannerButtonForTag(TWScannerTypeCamera)->isEnabled());
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeNone) << "plugging in chooses no kind for the user";
}

TEST_F(ShownScanPane, TheCameraRunsOnlyWhileThePaneIsShownTheCameraChosenAndTheApplicationActive)
{
    const auto camera = cameras.plugIn(QStringLiteral("a"), QStringLiteral("Desk Camera"));
    show(false);
    ASSERT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeCamera);
    // Some platforms activate a new window unasked, so the background case is checked only when
    // the application really is inactive.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        EXPECT_FALSE(camera->source->running) << "not while the application is in the background";
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTRY_VERIFY(camera->source->running);

    // Hiding and showing are waited for because the camera's state may follow through later window
    // events. Changing the kind further down is a direct call and takes effect at once.
    window->hide();
    QTRY_VERIFY(!camera->source->running);
    window->show();
    window->activateWindow();
    QTRY_VERIFY(camera->source->running);

    pane->setSelectedScannerTypeTag(TWScannerTypeUSB);
    EXPECT_FALSE(camera->source->running);
}

TEST_F(ShownScanPane, ClickingTheChosenCameraAgainFoldsItAwayAndStopsIt)
{
    const auto camera = cameras.plugIn(QStringLiteral("a"), QStringLiteral("Desk Camera"));
    show();
    ASSERT_TRUE(camera->source->running);
    TWBaseboardButtonCell *button = pane->scannerButtonForTag(TWScannerTypeCamera);
    // Measured before the first click, as the height that the view must return to after folding
    // and unfolding.
    const int expandedHeight = pane->videoScannerView()->height();
    EXPECT_GT(expandedHeight, 100);
    // The view keeps a 16:9 shape, 0.5625 being 9/16: a width of 320 would give a height of 180.
    // One unit is allowed for rounding.
    EXPECT_NEAR(expandedHeight, pane->videoScannerView()->width() * 0.5625, 1);

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeNone);
    EXPECT_EQ(foundation::UserDefaults::standard().objectForKey(TWScanPaneLastSelectedScannerTypeTagKey).toLongLong(),
              TWScannerTypeNone);
    EXPECT_TRUE(pane->videoScannerViewCollapsed());
    EXPECT_FALSE(camera->source->running) << "stopped at once, before the view has folded";
    EXPECT_TRUE(pane->videoScannerView()->isVisible()) << "folding is animated";
    QTRY_VERIFY(!pane->videoScannerView()->isVisible());

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(pane->selectedScannerTypeTag(), TWScannerTypeCamera);
    EXPECT_FALSE(pane->videoScannerViewCollapsed());
    EXPECT_TRUE(camera->source->running);
    // The height limit is lifted again once unfolding has ended, which makes it the sign to wait
    // for. Measured earlier, the height would be one from the middle of the animation.
    QTRY_COMPARE(pane->videoScannerView()->maximumHeight(), QWIDGETSIZE_MAX);
    QCoreApplication::processEvents();
    EXPECT_NEAR(pane->videoScannerView()->height(), expandedHeight, 1) << "opened to its full height";
}

TEST(ScanPaneStatusColours, AKindsButtonTakesTheBestStatusOfItsScanners)
{
    const QColor green = QColor::fromRgbF(0, 0.8f, 0, 0.6f);
    const QColor orange = QColor::fromRgbF(0.8f, 0.4f, 0, 0.8f);
    const QColor red = QColor::fromRgbF(1, 0, 0, 0.4f);
    // The best status present wins: available before partially available before unavailable. An
    // empty set or an unknown status gives an invalid colour, which means no overlay.
    const struct {
        QSet<QString> statuses;
        QColor overlay;
    } cases[] = {
        {{TWStatusImageNameAvailable, TWStatusImageNameUnavailable, TWStatusImageNamePartiallyAvailable}, green},
        {{TWStatusImageNameUnavailable, TWStatusImageNamePartiallyAvailable}, orange},
        {{TWStatusImageNameUnavailable}, red},
        {{}, QColor()},
        {{QStringLiteral("SomethingElse")}, QColor()},
    };
    for (const auto &c : cases) {
        const QColor overlay = TWScanPaneViewController::overlayColorForStatusImageNames(c.statuses);
        // Validity is compared first, because the components of an invalid colour say nothing and
        // are skipped.
        ASSERT_EQ(overlay.isValid(), c.overlay.isValid()) << c.statuses.values().join(QLatin1Char(',')).toStdString();
        if (!overlay.isValid())
            continue;
        // QColor keeps its components as integers, so a fraction such as 0.8 does not come back
        // exactly and needs a tolerance.
        EXPECT_NEAR(overlay.redF(), c.overlay.redF(), 1e-3);
        EXPECT_NEAR(overlay.greenF(), c.overlay.greenF(), 1e-3);
        EXPECT_NEAR(overlay.blueF(), c.overlay.blueF(), 1e-3);
        EXPECT_NEAR(overlay.alphaF(), c.overlay.alphaF(), 1e-3);
    }
}

TEST_F(ShownScanPane, TheAddButtonsPictureIsTheKindsImageInADashedFrame)
{
    show();
    pane->setSelectedScannerTypeTag(TWScannerTypeNone);
    EXPECT_TRUE(pane->addScannerImage().isNull());
    // The kinds that offer an add button picture; with no kind or with the camera selected, the
    // image is null.
    for (const qint64 kind : {TWScannerTypeUSB, TWScannerTypeBluetooth, TWScannerTypePhone}) {
        pane->setSelectedScannerTypeTag(kind);
        const QImage image = pane->addScannerImage();
        ASSERT_FALSE(image.isNull()) << kind;
        EXPECT_EQ(image.deviceIndependentSize(), QSizeF(24, 24));
        const qreal ratio = image.devicePixelRatio();
        // Takes points and turns them into pixels: at a ratio of 2, the point 0.75 falls in pixel
        // 1. The checks thus hold on screens of any density.
        const auto alphaAt = [&](qreal x, qreal y) { return qAlpha(image.pixel(int(x * ratio), int(y * ratio))); };
        // The frame runs 0.75 points in from the edge, dashed; its corners are left clear by the radius of 4.
        int stroked = 0;
        int clear = 0;
        // Samples 14 points along the top edge, away from the corners. A solid line would leave
        // none clear and a missing one none stroked, so more than three of both proves the dashes.
        for (qreal x = 5; x < 19; x += 1)
            (alphaAt(x, 0.75) > 100 ? stroked : clear) += 1;
        EXPECT_GT(stroked, 3) << kind;
        EXPECT_GT(clear, 3) << kind;
        EXPECT_EQ(alphaAt(0.2, 0.2), 0);
        // Three quarters of 255 is 191.25, so 192 leaves room for rounding. This point may fall on
        // a dash or in a gap, so just the upper limit is tested.
        EXPECT_LE(alphaAt(0.75, 12), 192) << "black at three quarters";
        // Inside, the kind's picture at three quarters opacity, within the centred square of 16 points.
        int inside = 0;
        // The 16-point square centred in 24 points runs from 4 to 20, and is sampled at the middle
        // of each of its 256 cells.
        for (int y = 4; y < 20; ++y)
            for (int x = 4; x < 20; ++x) {
                inside += alphaAt(x + 0.5, y + 0.5) > 0;
                EXPECT_LE(alphaAt(x + 0.5, y + 0.5), 192);
            }
        EXPECT_GT(inside, 20) << kind;
        // At 2.5 the sample is past the frame, whose line is centred on 0.75, and short of the
        // picture, which starts at 4.
        EXPECT_EQ(alphaAt(2.5, 12), 0) << "nothing between the frame and the picture";
    }
    pane->setSelectedScannerTypeTag(TWScannerTypeCamera);
    EXPECT_TRUE(pane->addScannerImage().isNull());
}

} // namespace
