/*
 * Runs the whole recognizer on drawn frames and checks what it accepts, how soon and how often. A
 * scene is drawn once from a code and its conditions, each frame adds its own noise, and the
 * recognizer carries its state from one frame to the next. The shared runner collects acceptances,
 * wrong codes and the empty answers that follow the first acceptance. Misses are tolerated to a
 * small degree in the broad table, but wrong codes are not.
 */
#include "BKBarcodeVideoRecognizer.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeVideoRecognizerState.h"
#include "BKUPCAndEANAndISBN.h"
#include "PixelBuffer.h"
#include "SyntheticBarcodeFrame.h"

#include <gtest/gtest.h>

namespace {

const QString Code = QStringLiteral("9780306406157");

// The summary of one run. The frame and code belong to the first acceptance, while wrong codes are
// gathered from every acceptance seen.
struct FrameRun {
    int acceptedOnFrame = -1; // 0-based, -1 when never
    QString acceptedCode;
    QStringList wrongCodes;
    int nilAfterAcceptance = 0;
};

// Feeds `frames` frames of one scene (fresh noise each) and notes every acceptance.
FrameRun runFrames(const QString &code, const synthetic::FrameConditions &conditions, int frames, std::uint32_t seed,
                   bool stopAtAcceptance = true)
{
    const synthetic::Scene scene(code, conditions);
    // One recognizer serves the whole run, because acceptance depends on readings from several
    // frames.
    BKBarcodeVideoRecognizer recognizer(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360), false, seed);
    FrameRun run;
    for (int f = 0; f < frames; ++f) {
        // Gives every frame its own noise: seed 7 uses 7000, 7001 and so on, which stays apart
        // from other seeds below 1000 frames.
        const barcode::PixelBuffer frame = scene.frame(seed * 1000 + std::uint32_t(f));
        const BKBarcodeResult::Ptr accepted = recognizer.processPixelBuffer(&frame);
        if (!accepted) {
            // Empty answers before the first acceptance are normal waiting and are not counted.
            if (run.acceptedOnFrame >= 0)
                ++run.nilAfterAcceptance;
            continue;
        }
        // The view draws the frame's best result whenever there is an answer.
        EXPECT_TRUE(recognizer.currentState().bestBarcodeResult());
        const QString text = accepted->possiblyInvalidEANString();
        if (text != code)
            run.wrongCodes << text;
        if (run.acceptedOnFrame < 0) {
            run.acceptedOnFrame = f;
            run.acceptedCode = text;
            // Leaving here keeps the count of empty answers at 0, so only runs that go on can
            // check the pause.
            if (stopAtAcceptance)
                break;
        }
    }
    return run;
}

// Shorthand for the table below; the defaults mean an unrotated code under even light.
synthetic::FrameConditions conditions(double modulePixels, double blurSigma, double noise, double rotation = 0,
                                      double lightLeft = 1, double lightRight = 1)
{
    synthetic::FrameConditions c;
    c.modulePixels = modulePixels;
    c.blurSigma = blurSigma;
    c.noiseSigma = noise;
    c.rotationDegrees = rotation;
    c.lightLeft = lightLeft;
    c.lightRight = lightRight;
    return c;
}

} // namespace

TEST(BKBarcodeVideoRecognizer, AcceptsASyntheticCodeWithinTenFramesThenPausesForty)
{
    const FrameRun run = runFrames(Code, conditions(3, 1.5, 2), 51, 7, false);
    ASSERT_GE(run.acceptedOnFrame, 0);
    EXPECT_LT(run.acceptedOnFrame, 10);
    EXPECT_EQ(run.acceptedCode, Code);
    // Covers the whole run, including any second acceptance after the pause.
    EXPECT_TRUE(run.wrongCodes.isEmpty()) << run.wrongCodes.join(u',').toStdString();
    // The 40 frames after an acceptance read no line; the next acceptance needs two new readings.
    EXPECT_GE(run.nilAfterAcceptance, 41);
}

TEST(BKBarcodeVideoRecognizer, AMirroredCodeReadsTheSame)
{
    synthetic::FrameConditions c = conditions(3, 1.5, 2);
    c.mirrored = true;
    const FrameRun run = runFrames(Code, c, 10, 11);
    EXPECT_GE(run.acceptedOnFrame, 0);
    EXPECT_EQ(run.acceptedCode, Code);
}

// Module widths, blur, noise, rotation and light falling off across the frame, as a webcam shows a held code: from
// sharp codes (blur far narrower than a module, sharper than the tuning set's narrowest kernel) to blurs of a module.
TEST(BKBarcodeVideoRecognizer, ReadsNearlyEveryCodeAcrossConditionsAndNeverAWrongOne)
{
    // Light noise for the whole table but the last row, which uses 3.
    constexpr double noise = 1.5;
    std::vector<synthetic::FrameConditions> table;
    // Five widths and four blurs give 20 rows; the 13 below bring the table to 33, and five codes
    // make 165 runs.
    for (const double modulePixels : {2.0, 2.5, 3.0, 3.5, 4.0})
        for (const double blurSigma : {0.0, 0.5, 1.0, 1.5})
            table.push_back(conditions(modulePixels, blurSigma, noise));
    const synthetic::FrameConditions others[] = {
        conditions(3.0, 2.0, noise),
        conditions(3.5, 2.0, noise),
        conditions(4.0, 2.0, noise),
        conditions(4.0, 0.0, noise, 5),
        conditions(2.0, 1.5, noise, 5),
        conditions(3.0, 0.5, noise, -5),
        conditions(3.0, 1.5, noise, -5),
        conditions(4.0, 2.0, noise, 3),
        conditions(2.0, 0.0, noise, 0, 1.1, 0.7),
        conditions(3.0, 1.5, noise, 0, 1.1, 0.7),
        conditions(2.5, 1.5, noise, 2, 0.7, 1.0),
        conditions(3.5, 0.3, noise, -3, 0.7, 1.0),
        conditions(4.0, 1.0, 3, 0, 1.0, 0.8),
    };
    table.insert(table.end(), std::begin(others), std::end(others));
    // The leading digits 9, 4, 0, 5 and 8 all differ, so the left half is drawn with five
    // different parity patterns.
    const QString codes[] = {Code, QStringLiteral("4006381333931"), QStringLiteral("0012345678905"),
                             QStringLiteral("5901234123457"), QStringLiteral("8712345678906")};
    int runs = 0;
    int read = 0;
    QStringList wrong;
    QStringList missed;
    std::uint32_t seed = 100;
    for (const synthetic::FrameConditions &c : table) {
        for (const QString &code : codes) {
            synthetic::FrameConditions placed = c;
            // The centre moves between 300 and 340 pixels. Even the widest code, 95 modules of 4
            // pixels, reaches at most 340 + 190 = 530 and stays in the frame.
            placed.centreX = 300 + (seed % 41); // the bars fall on the pixels differently each time
            const FrameRun run = runFrames(code, placed, 10, ++seed);
            ++runs;
            // An accepted but different code counts as missed here and is listed as wrong as well.
            if (run.acceptedOnFrame >= 0 && run.acceptedCode == code)
                ++read;
            else
                missed << QStringLiteral("%1 at %2 px, blur %3, rotation %4")
                              .arg(code)
                              .arg(c.modulePixels)
                              .arg(c.blurSigma)
                              .arg(c.rotationDegrees);
            wrong << run.wrongCodes;
        }
    }
    EXPECT_TRUE(wrong.isEmpty()) << wrong.join(u',').toStdString();
    // Whole-number arithmetic for 95 %: of 165 runs at least 157 must succeed, so eight may be
    // missed.
    EXPECT_GE(read * 100, runs * 95) << read << " of " << runs << "; missed: " << missed.join(u';').toStdString();
}

// A symbol printed with a wrong check digit is never reported as printed; at most the one-digit repair reads it as
// its nearest code that passes the check.
TEST(BKBarcodeVideoRecognizer, AWrongCheckDigitIsNeverAccepted)
{
    const QString printed = QStringLiteral("9780306406158");
    for (const synthetic::FrameConditions &c : {conditions(3, 1.5, 2), conditions(4, 0, 2)}) {
        const synthetic::Scene scene(printed, c);
        BKBarcodeVideoRecognizer recognizer(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360), false, 3);
        // Goes on after an acceptance, so later readings are checked as well.
        for (std::uint32_t f = 0; f < 60; ++f) {
            const barcode::PixelBuffer frame = scene.frame(f);
            if (const BKBarcodeResult::Ptr accepted = recognizer.processPixelBuffer(&frame)) {
                const QString text = accepted->possiblyInvalidEANString();
                EXPECT_NE(text, printed);
                // Recomputes the check digit from the first twelve digits; whatever was accepted
                // must agree with it.
                EXPECT_EQ(BK::addEANCheckDigitToString(text.left(12)), text);
            }
        }
    }
}

TEST(BKBarcodeVideoRecognizer, FramesWithoutACodeAreNeverAccepted)
{
    // An empty string draws a scene without bars, leaving only background and noise to be misread.
    const synthetic::Scene scene(QString(), conditions(3, 1.5, 2));
    BKBarcodeVideoRecognizer recognizer(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360), false, 1);
    for (std::uint32_t f = 0; f < 15; ++f) {
        const barcode::PixelBuffer frame = scene.frame(f);
        EXPECT_FALSE(recognizer.processPixelBuffer(&frame));
    }
}

TEST(BKBarcodeVideoRecognizer, AMissingFrameRecordsANullEntry)
{
    BKBarcodeVideoRecognizer recognizer(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360), false, 1);
    // A null frame still counts: it gets number 0 and an entry in the history, so old readings
    // keep ageing while frames are lost.
    EXPECT_FALSE(recognizer.processPixelBuffer(nullptr));
    const BKBarcodeVideoRecognizerState &state = recognizer.currentState();
    EXPECT_EQ(state.frameNumber(), 0u);
    // Checked first because front() on an empty history would be undefined.
    ASSERT_EQ(state.recentResultsByAge().size(), 1u);
    EXPECT_FALSE(state.recentResultsByAge().front());
    EXPECT_FALSE(state.bestBarcodeResult());
}

TEST(BKBarcodeVideoRecognizer, FramesOfAnRgbFormatAreReadAsGrey)
{
    const barcode::PixelBuffer uyvy = synthetic::Scene(Code, conditions(3, 1.5, 2)).frame(1);
    barcode::PixelBuffer rgb = barcode::PixelBuffer::allocate(640, 360, barcode::PixelBuffer::Format24RGB, 640 * 3);
    for (std::size_t i = 0; i < 640 * 360; ++i)
        for (int c = 0; c < 3; ++c)
            rgb.mutableBaseAddress()[3 * i + std::size_t(c)] = uyvy.baseAddress()[2 * i + 1];
    BKBarcodeVideoRecognizer recognizer(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360), false, 9);
    BKBarcodeResult::Ptr accepted;
    // The same picture is offered each time, so a second hit depends on the rows drawn and not on
    // new noise. The loop ends at the first acceptance, before the pause could return null over
    // it.
    for (int f = 0; f < 10 && !accepted; ++f)
        accepted = recognizer.processPixelBuffer(&rgb);
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->possiblyInvalidEANString(), Code);
}
