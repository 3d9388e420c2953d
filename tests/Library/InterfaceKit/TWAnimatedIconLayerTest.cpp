/*
 * Checks that numbered image files become the frames of an animated layer, in numeric order, and
 * that the layer steps through them in time. The fixture writes frames into a temporary resources
 * folder and puts the timers on a manual clock, so playing moves on just when a test advances it.
 * Each frame's colour encodes its number, which lets one pixel tell which frame is showing. The
 * last test runs without the fixture, on the application's own images.
 */
#include "TWAnimatedIconLayer.h"

#include "Bundle.h"
#include "TWImageHolder.h"
#include "Timer.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <gtest/gtest.h>

#include <chrono>

using foundation::Timer;
using namespace std::chrono_literals;

namespace {

// A resources folder of its own for the test, holding frames "<base>-<n>.png" of 4 x 3 pixels in the colour
// (20 n, 0, 100).
class AnimatedIconLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The old path has to be read before it is replaced, as TearDown puts it back.
        m_previousResources = foundation::Bundle::main().resourcePath();
        foundation::Bundle::main().setResourcePath(m_folder.path());
        Timer::setManualClock(true);
    }

    void TearDown() override
    {
        // The clock mode and the resource path belong to the whole process; left changed, they
        // would reach later tests, among them the one that loads the application's own images.
        Timer::setManualClock(false);
        foundation::Bundle::main().setResourcePath(m_previousResources);
    }

    // Frame 12 gives a red of 240. From 13 on, the value would pass 255 and the colour would be
    // invalid.
    static QColor frameColor(int number) { return QColor(20 * number, 0, 100); }

    // A failed ASSERT in a helper leaves the helper but not the test that called it, which then
    // goes on with the frame missing.
    void writeFrame(const QString &baseName, int number, QSize size = QSize(4, 3))
    {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(frameColor(number));
        ASSERT_TRUE(image.save(QDir(m_folder.path()).filePath(QStringLiteral("%1-%2.png").arg(baseName).arg(number))));
    }

    QTemporaryDir m_folder;
    QString m_previousResources;
};

} // namespace

TEST_F(AnimatedIconLayerTest, TwelveFramesPlayInNumericOrder)
{
    // Going past 9 is what tests the order: sorted as text, 10, 11 and 12 would come before 2.
    for (int number = 1; number <= 12; ++number)
        writeFrame(QStringLiteral("twelveframes"), number);
    const auto layer = TWAnimatedIconLayer::layerWithIconBaseName(QStringLiteral("twelveframes"), 1.2);
    ASSERT_TRUE(layer);
    ASSERT_EQ(layer->frames().size(), 12);
    for (int index = 0; index < 12; ++index)
        EXPECT_EQ(layer->frames().at(index).pixelColor(0, 0), frameColor(index + 1)) << "frame " << index;
    EXPECT_EQ(layer->duration(), 1.2);

    // Each frame shows for a twelfth of the cycle, drawn centred at its own size; then the cycle begins again.
    layer->resize(8, 7);
    // A cycle of 1.2 s over 12 frames gives 100 ms to each. Starting 50 ms in keeps every check in
    // the middle of a frame, away from the moment of change. After twelve steps the clock stands
    // at 1250 ms, 50 ms into the second cycle, so the index is 0 again.
    Timer::advanceManualClock(50ms);
    for (int index = 0; index < 12; ++index) {
        EXPECT_EQ(layer->currentFrameIndex(), index);
        QImage drawn(layer->size(), QImage::Format_ARGB32);
        drawn.fill(Qt::transparent);
        layer->render(&drawn);
        // A 4 x 3 frame in an 8 x 7 layer leaves 2 on each side, so it covers x 2 to 5 and y 2 to
        // 4. These two checks read its opposite corners, and (1, 2) lies just outside.
        EXPECT_EQ(drawn.pixelColor(2, 2), frameColor(index + 1)) << "at frame " << index;
        EXPECT_EQ(drawn.pixelColor(5, 4), frameColor(index + 1)) << "at frame " << index;
        EXPECT_EQ(drawn.pixelColor(1, 2).alpha(), 0) << "centred, not stretched";
        Timer::advanceManualClock(100ms);
    }
    EXPECT_EQ(layer->currentFrameIndex(), 0);
}

TEST_F(AnimatedIconLayerTest, SizeIsThatOfTheFirstFrame)
{
    writeFrame(QStringLiteral("sizedframes"), 1, QSize(10, 6));
    // Larger than the first on purpose, so that taking the largest or the last size would show.
    writeFrame(QStringLiteral("sizedframes"), 2, QSize(20, 20));
    const auto layer = TWAnimatedIconLayer::layerWithIconBaseName(QStringLiteral("sizedframes"), 1.0);
    ASSERT_TRUE(layer);
    EXPECT_EQ(layer->geometry(), QRect(0, 0, 10, 6));
}

TEST_F(AnimatedIconLayerTest, EmptyOrUnknownBaseNameGivesNoLayer)
{
    // Gives the folder one valid frame, so the lookups below fail because of their names and not
    // because there is nothing to find.
    writeFrame(QStringLiteral("someframes"), 1);
    EXPECT_FALSE(TWAnimatedIconLayer::layerWithIconBaseName(QString(), 1.0));
    EXPECT_FALSE(TWAnimatedIconLayer::layerWithIconBaseName(QStringLiteral("otherframes"), 1.0));
}

TEST_F(AnimatedIconLayerTest, FrameMissingFromTheNumbersIsLeftOut)
{
    // Three files make three frames to look for: 1, 2 and 3; there is no 3.
    for (int number : {1, 2, 4})
        writeFrame(QStringLiteral("gappedframes"), number);
    const auto layer = TWAnimatedIconLayer::layerWithIconBaseName(QStringLiteral("gappedframes"), 1.0);
    ASSERT_TRUE(layer);
    // Frame 4 has a file but lies past the count of three, so it is not looked for.
    ASSERT_EQ(layer->frames().size(), 2);
    EXPECT_EQ(layer->frames().at(0).pixelColor(0, 0), frameColor(1));
    EXPECT_EQ(layer->frames().at(1).pixelColor(0, 0), frameColor(2));
}

// The application's own animations have twelve frames, played in the order of their numbers.
TEST(AnimatedIconLayer, ApplicationAnimationsPlayTheirFramesInNumericOrder)
{
    for (const QString &baseName : {QStringLiteral("hud-radiowaves"), QStringLiteral("importing")}) {
        const auto layer = TWAnimatedIconLayer::layerWithIconBaseName(baseName, 1.0);
        ASSERT_TRUE(layer) << baseName.toStdString();
        ASSERT_EQ(layer->frames().size(), 12) << baseName.toStdString();
        for (int index = 0; index < 12; ++index) {
            // Loads the same picture by its full name, apart from the layer, to have something to
            // compare the frame with.
            const auto holder =
                TWImageHolder::imageHolderForImageName(QStringLiteral("%1-%2").arg(baseName).arg(index + 1));
            ASSERT_TRUE(holder);
            EXPECT_EQ(layer->frames().at(index), holder->CGImage()->qImage()) << baseName.toStdString() << " " << index;
        }
        EXPECT_EQ(layer->size(), QSize(64, 40));
    }
}
