/*
 * Covers what is remembered from frame to frame: which rows to scan next and whether recent
 * readings are enough to accept a code. Each frame goes through prepareForNextFrame, which updates
 * the row weights and draws rows, and then setResultOnCurrentFrame, which stores the reading and
 * decides on acceptance. Readings are made by hand, so the decisions can be checked without
 * images. A fixed seed makes the drawn rows repeatable.
 */
#include "BKBarcodeVideoRecognizerState.h"
#include "BKBarcodeConstants.h"
#include "BKBarcodeResult.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// Makes a finished reading on a chosen row. A code that cannot be encoded gets parity 0
// throughout, so its leading digit reads as 0 and it is not legal.
BKBarcodeResult::Ptr reading(const QString &code, float badness, std::uint64_t row = 100)
{
    BKBarcodeResult::Ptr result = BKBarcodeResult::newResultInScanlineRow(row, BKBarcodeConstants::defaultConstants());
    BKBarcodeEncodedDigits digits{};
    if (!BKBarcodeConstants::getEncodedDigits(digits, code))
        for (int i = 0; i < 12; ++i)
            digits[i] = {std::uint8_t(code.at(i + 1).digitValue()), 0};
    std::copy(digits.begin(), digits.end(), result->digits());
    result->setNormalizedFullBarcodeBadness(badness);
    result->setState(BKBarcodeResultHasBarcode);
    return result;
}

BKBarcodeVideoRecognizerState cameraState()
{
    BKBarcodeVideoRecognizerState state(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 360), false, 42);
    // The acceptance text is read back through this map, so an empty one is put in place before
    // the first frame.
    state.setSupplementalInfo(QVariantMap());
    return state;
}

QString acceptance(const BKBarcodeVideoRecognizerState &state)
{
    return state.supplementalInfo()->value(QStringLiteral("acceptanceState")).toString();
}

} // namespace

TEST(BKBarcodeVideoRecognizerState, StartsUniformAndDampsTheEdgesOnTheFirstFrame)
{
    BKBarcodeVideoRecognizerState state = cameraState();
    EXPECT_EQ(state.minScanline(), 0u);
    EXPECT_EQ(state.maxScanline(), 359u);
    // No frame exists until the first prepare call, which then numbers it 0.
    EXPECT_EQ(state.frameNumber(), BKNotFound);
    EXPECT_FLOAT_EQ(state.scanlineProbabilities()[100], 1.0f / 360);
    state.prepareForNextFrame();
    EXPECT_EQ(state.frameNumber(), 0u);
    const float *w = state.scanlineProbabilities();
    EXPECT_NEAR(std::accumulate(w, w + 360, 0.0), 1.0, 1e-5);
    // The outer 18 rows at each end, 5 % of 360, get a fifth of the weight of the rows inside
    // them.
    EXPECT_FLOAT_EQ(w[17] / w[18], 0.2f);
    EXPECT_FLOAT_EQ(w[342] / w[341], 0.2f);
    EXPECT_FLOAT_EQ(w[18], w[341]);
    // The rows form a set, so these are six different ones.
    EXPECT_EQ(state.scanlineRows().size(), 6u);
    for (std::uint64_t row : state.scanlineRows())
        EXPECT_LE(row, 359u);
    // Rows past the region are pulled back to its last row.
    EXPECT_EQ(state.constrainScanline(400), 359u);
}

TEST(BKBarcodeVideoRecognizerState, ALegalReadingDrawsTheNextFramesRowsTowardIt)
{
    BKBarcodeVideoRecognizerState state = cameraState();
    state.prepareForNextFrame();
    // The reading only changes the weights when the next frame is prepared, hence the second
    // prepare call.
    state.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.3f, 200));
    state.prepareForNextFrame();
    const float *w = state.scanlineProbabilities();
    // Near (within two rows) and far (3 to 32 rows) boosts over the drifted base weight.
    // A legal reading adds 1.0 / n to the rows within two of it and 1.5 / n to those 3 to 32 rows away.
    EXPECT_GT(w[200], w[100] * 1.5);
    // Row 100 carries only the base weight. Subtracting it leaves the two boosts, and dividing
    // them cancels the scaling that makes the weights sum to 1.
    EXPECT_NEAR((w[203] - w[100]) / (w[200] - w[100]), 1.5, 1e-3);
    EXPECT_FLOAT_EQ(w[198], w[202]);
    EXPECT_GT(w[203], w[200]);
    // The outer band starts at row 168 and stops before 232: 167 and 232 are back at the base
    // weight, while 231 still has the boost.
    EXPECT_FLOAT_EQ(w[168], w[203]);
    EXPECT_FLOAT_EQ(w[167], w[100]);
    EXPECT_FLOAT_EQ(w[231], w[203]);
    EXPECT_FLOAT_EQ(w[232], w[100]);
}

TEST(BKBarcodeVideoRecognizerState, ASmallRegionChoosesEveryRow)
{
    // Four rows are fewer than the usual six, so all of them are taken, 10 to 13.
    BKBarcodeVideoRecognizerState state(BKBarcodeConstants::defaultConstants(), QRectF(0, 10, 640, 4), false, 1);
    state.prepareForNextFrame();
    EXPECT_EQ(state.scanlineRows(), (std::set<std::uint64_t>{10, 11, 12, 13}));
    // With the vertical flag the lines are columns and the x range counts: one column, number 5.
    BKBarcodeVideoRecognizerState vertical(BKBarcodeConstants::defaultConstants(), QRectF(5, 0, 1, 360), true, 1);
    vertical.prepareForNextFrame();
    EXPECT_EQ(vertical.scanlineRows(), (std::set<std::uint64_t>{5}));
    // A region without height still yields one row to scan.
    BKBarcodeVideoRecognizerState empty(BKBarcodeConstants::defaultConstants(), QRectF(0, 0, 640, 0), false, 1);
    empty.prepareForNextFrame();
    EXPECT_EQ(empty.scanlineRows().size(), 1u);
}

// Walks through the answers in order: no barcode, an illegal code, one legal hit, an empty frame,
// then the second hit that leads to acceptance. The illegal reading does not count as a hit, and
// the empty frame does not erase the first one.
TEST(BKBarcodeVideoRecognizerState, AcceptsACodeReadLegallyTwice)
{
    BKBarcodeVideoRecognizerState state = cameraState();
    state.prepareForNextFrame();
    BKBarcodeResult::Ptr noBarcode = BKBarcodeResult::newResultInScanlineRow(5, BKBarcodeConstants::defaultConstants());
    state.setResultOnCurrentFrame(noBarcode);
    EXPECT_EQ(acceptance(state), QStringLiteral("No Barcode"));
    EXPECT_NE(state.bestBarcodeResult(), noBarcode); // a copy, never the object passed in

    state.prepareForNextFrame();
    state.setResultOnCurrentFrame(reading(QStringLiteral("9780306406158"), 0.2f));
    EXPECT_EQ(acceptance(state), QStringLiteral("Invalid EAN"));

    state.prepareForNextFrame();
    state.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.40f));
    EXPECT_EQ(acceptance(state), QStringLiteral("Waiting for more hits (1)"));
    EXPECT_FALSE(state.acceptedBarcodeResult());

    state.prepareForNextFrame();
    state.setResultOnCurrentFrame(nullptr);
    state.prepareForNextFrame();
    state.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.43f));
    EXPECT_EQ(acceptance(state), QStringLiteral("Accept!"));
    ASSERT_TRUE(state.acceptedBarcodeResult());
    // The better of the two readings is the answer.
    EXPECT_FLOAT_EQ(state.acceptedBarcodeResult()->normalizedFullBarcodeBadness(), 0.40f);
    // The history is cleared on acceptance, so the same code needs two new readings to be accepted
    // again.
    EXPECT_TRUE(state.recentResultsByAge().empty());
    EXPECT_EQ(state.postAcceptIgnoreFrameCount(), 40u);

    // During the pause no rows are handed out at all; the 41st frame draws six again.
    for (int f = 0; f < 40; ++f) {
        state.prepareForNextFrame();
        EXPECT_TRUE(state.scanlineRows().empty()) << f;
    }
    state.prepareForNextFrame();
    EXPECT_EQ(state.scanlineRows().size(), 6u);
}

// Two hits at 0.44 pass because the limit is 0.45. The other two states show the ways to fail: too
// few hits for the best code, and enough hits but too high a badness.
TEST(BKBarcodeVideoRecognizerState, WaitsWhileTheBestCodeWasSeenOnceAndRefusesPoorReadings)
{
    BKBarcodeVideoRecognizerState state = cameraState();
    for (int f = 0; f < 2; ++f) {
        state.prepareForNextFrame();
        state.setResultOnCurrentFrame(reading(QStringLiteral("4006381333931"), 0.44f));
    }
    EXPECT_EQ(acceptance(state), QStringLiteral("Accept!"));

    BKBarcodeVideoRecognizerState waiting = cameraState();
    for (int f = 0; f < 2; ++f) {
        waiting.prepareForNextFrame();
        waiting.setResultOnCurrentFrame(reading(QStringLiteral("4006381333931"), 0.9f));
    }
    waiting.prepareForNextFrame();
    // Hits are counted per code: the new code is the best one with 0.2 but was seen once, and the
    // two poor readings of the other code do not help it.
    waiting.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.2f));
    EXPECT_EQ(acceptance(waiting), QStringLiteral("Waiting for more hits (1)"));

    BKBarcodeVideoRecognizerState poor = cameraState();
    for (int f = 0; f < 5; ++f) {
        poor.prepareForNextFrame();
        poor.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.5f));
        // The message is checked from the second frame, when the code has the two hits that
        // acceptance asks for.
        if (f > 0)
            EXPECT_EQ(acceptance(poor), QStringLiteral("Badness too high (0.50 > 0.45)"));
        EXPECT_FALSE(poor.acceptedBarcodeResult());
    }
}

TEST(BKBarcodeVideoRecognizerState, NullEntriesPushOldReadingsOut)
{
    BKBarcodeVideoRecognizerState state = cameraState();
    state.prepareForNextFrame();
    state.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.3f));
    // One reading and 30 nulls make 31 entries. Preparing the next frame leaves 30, which drops
    // the reading, so the same code starts again at one hit.
    for (int f = 0; f < 30; ++f) {
        state.prepareForNextFrame();
        state.setResultOnCurrentFrame(nullptr);
    }
    state.prepareForNextFrame();
    EXPECT_EQ(state.recentResultsByAge().size(), 30u);
    state.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.3f));
    EXPECT_EQ(acceptance(state), QStringLiteral("Waiting for more hits (1)"));
}

TEST(BKBarcodeVideoRecognizerState, DescribesTheFrameAndCopiesEverything)
{
    BKBarcodeVideoRecognizerState state = cameraState();
    state.prepareForNextFrame();
    state.setResultOnCurrentFrame(reading(QStringLiteral("9780306406157"), 0.3f));
    const QString text = state.description();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<BKBarcodeVideoRecognizerState 0x")));
    EXPECT_TRUE(text.contains(QStringLiteral("frame=0 scanlines=[")));
    EXPECT_TRUE(text.contains(QStringLiteral("cross-correlation=0.00,")));
    EXPECT_TRUE(text.contains(QStringLiteral("acceptanceState = Waiting for more hits (1)")));
    // The copy is a separate object; the weights are compared value by value since each state is
    // read through its own pointer.
    const std::unique_ptr<BKBarcodeVideoRecognizerState> copy = state.copy();
    EXPECT_EQ(copy->frameNumber(), 0u);
    EXPECT_EQ(copy->scanlineRows(), state.scanlineRows());
    EXPECT_EQ(copy->recentResultsByAge().size(), 1u);
    EXPECT_EQ(std::vector<float>(copy->scanlineProbabilities(), copy->scanlineProbabilities() + 360),
              std::vector<float>(state.scanlineProbabilities(), state.scanlineProbabilities() + 360));
    // The same generator state: both draw the same rows next.
    state.prepareForNextFrame();
    copy->prepareForNextFrame();
    EXPECT_EQ(copy->scanlineRows(), state.scanlineRows());
}
