/*
 * Checks the camera view from both ends: recorded frames go in and codes come out, and made-up
 * results go in and fading lines come out. The first test writes a noisy frame sequence to files
 * and plays it through a frame source, which needs the handler and the device set before running
 * is switched on. The second bypasses the camera and hands results to the view directly, so that
 * opacity, fading time and position can be worked out exactly.
 */
#include "BKBarcodeConstants.h"
#include "FileFrameSource.h"
#include "SyntheticBarcodeFrame.h"
#include "TWVideoScannerView.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A recorded sequence of a code held in front of the camera, `frames` long.
QStringList recordCodeSequence(const QTemporaryDir &folder, const QString &digits, int frames)
{
    synthetic::FrameConditions conditions;
    // At 3 pixels a module the 95 modules of the symbol span 285 pixels, less than half of a
    // 640-pixel frame.
    conditions.modulePixels = 3;
    conditions.blurSigma = 1.2;
    conditions.noiseSigma = 2;
    const synthetic::Scene scene(digits, conditions);
    QStringList paths;
    for (int i = 0; i < frames; ++i) {
        const QString path = folder.filePath(QStringLiteral("frame-%1.pgm").arg(i, 3, 10, QLatin1Char('0')));
        // The seed changes with the frame while the scene stays the same, so the pictures differ
        // in their noise alone, like a code held still.
        EXPECT_TRUE(FileFrameSource::writeFrame(scene.frame(std::uint32_t(i + 1)), path));
        paths.append(path);
    }
    return paths;
}

TEST(VideoScannerView, ACodeHeldInFrontOfTheCameraIsDeliveredOnceThenPauses)
{
    QTemporaryDir folder;
    // Read on the second frame at the earliest, then the 40-frame pause: nothing more by the end.
    auto source = std::make_shared<FileFrameSource>(recordCodeSequence(folder, QStringLiteral("9780306406157"), 42), 30ms);
    TWVideoScannerView view;
    view.resize(640, 360);
    QStringList codes;
    view.setScannedBarcodeHandler([&](const QString &code) { codes.append(code); });
    view.setCaptureDevice(source);
    EXPECT_FALSE(view.isRunning()) << "a new camera starts only when asked";
    view.setRunning(true);
    EXPECT_TRUE(view.firstCaptureSessionFramePending());
    // 42 frames at 30 ms take about 1.3 seconds, so the limit of ten seconds leaves room for a
    // slow machine.
    QTRY_VERIFY_WITH_TIMEOUT(source->finished(), 10000);
    QTest::qWait(200); // the last frames' results
    EXPECT_FALSE(view.firstCaptureSessionFramePending());
    EXPECT_EQ(codes, QStringList{QStringLiteral("9780306406157")});

    view.setRunning(false);
    EXPECT_FALSE(view.isRunning());
    EXPECT_TRUE(view.firstCaptureSessionFramePending()) << "washed out again until the next start's first frame";
    // Taking the camera away must leave the view usable: asking it to run is then simply without
    // effect.
    view.setCaptureDevice(nullptr);
    view.setRunning(true);
    EXPECT_FALSE(view.isRunning()) << "no camera, nothing runs";
}

TEST(VideoScannerView, ResultsFadeByHowWellTheyWereRead)
{
    TWVideoScannerView view;
    view.resize(640, 360);
    const auto constants = BKBarcodeConstants::defaultConstants();
    // Read from the constants, so the halfway and limit cases below stay right if the threshold is
    // changed.
    const float threshold = constants->finalNormalizedAcceptanceBadness();
    // Builds a result that differs only in badness and row. Its base runs from 100 to 310, ten
    // pixels beyond each end of the stretch that the line is expected to cover.
    const auto result = [&](float badness, std::uint64_t row) {
        auto made = BKBarcodeResult::newResultInScanlineRow(row, constants);
        made->setNormalizedFullBarcodeBadness(badness);
        made->setBaseStartingPixel(100);
        made->setBaseEndingPixel(310);
        return made;
    };

    // A badness of 0.2 still counts as a perfect reading, with full opacity and the longest fade
    // of 1.5 seconds.
    view.displayRecentResults({result(0.2f, 180)});
    ASSERT_EQ(view.resultLines().size(), 1);
    const auto &line = view.resultLines().first();
    EXPECT_NEAR(line.opacity, 1.0, 1e-6);
    EXPECT_NEAR(line.fadeSeconds, 1.5, 1e-6);
    EXPECT_NEAR(line.rect.center().y(), 180, 1);
    // Mirrored: the symbol's stretch from 110 to 300 shows from 340 to 530.
    EXPECT_NEAR(line.rect.left(), 640 - 300, 1);
    EXPECT_NEAR(line.rect.right(), 640 - 110, 1);
    EXPECT_NEAR(view.barcodeDigitsOpacity(), 1.0, 1e-6);

    // Halfway between 0.2 and the threshold, both opacity and fading time are halved: 0.5 and 0.75
    // seconds.
    view.displayRecentResults({result(0.2f + (threshold - 0.2f) / 2, 90)});
    EXPECT_NEAR(view.resultLines().last().opacity, 0.5, 1e-5);
    EXPECT_NEAR(view.resultLines().last().fadeSeconds, 0.75, 1e-5);

    view.displayRecentResults({result(threshold, 90)});
    EXPECT_EQ(view.resultLines().size(), 2) << "not below the threshold: no line";
    EXPECT_EQ(view.barcodeDigitsOpacity(), 0);
    EXPECT_TRUE(view.barcodeDigits().isEmpty());
    // Lines remove themselves once faded. The longest takes 1.5 seconds, so 3 seconds is enough
    // for both.
    QTRY_VERIFY_WITH_TIMEOUT(view.resultLines().isEmpty(), 3000);
}

} // namespace
