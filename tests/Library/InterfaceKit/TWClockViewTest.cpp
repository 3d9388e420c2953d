#include "TWClockView.h"
#include "ReferenceImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

QDateTime today(int hour, int minute)
{
    return QDateTime(QDate(2026, 3, 2), QTime(hour, minute));
}

// Whether the pixel a distance along the direction (clockwise degrees from 12 o'clock) from the centre is drawn.
bool drawnAt(const QImage &image, double degrees, double distance)
{
    const double radians = degrees * std::numbers::pi / 180;
    const double centre = image.width() / 2.0;
    const int x = int(std::floor(centre + std::sin(radians) * distance));
    const int y = int(std::floor(centre - std::cos(radians) * distance));
    return image.pixelColor(x, y).alpha() > 128;
}

} // namespace

TEST(TWClockView, HandsPointAtTheTime)
{
    // A 66-point face: hands 6 wide, minute hand (64 - 12) / 2 * 0.75 = 19.5 long, hour hand 13.65.
    const struct {
        QDateTime date;
        double minuteDegrees;
        double hourDegrees;
    } cases[] = {
        {today(3, 0), 0, 90},
        {today(6, 30), 180, 195},
        {today(9, 45), 270, 292.5},
    };
    for (const auto &entry : cases) {
        TWClockView clock;
        clock.setDate(entry.date);
        const QImage drawn = testing_support::renderWidget(clock, QSize(66, 66));
        const QString time = entry.date.time().toString();
        EXPECT_TRUE(drawnAt(drawn, entry.minuteDegrees, 17)) << qPrintable(time);
        EXPECT_TRUE(drawnAt(drawn, entry.hourDegrees, 12)) << qPrintable(time);
        // Nothing on the opposite sides, short of the rim.
        EXPECT_FALSE(drawnAt(drawn, entry.minuteDegrees + 180, 17)) << qPrintable(time);
        EXPECT_FALSE(drawnAt(drawn, entry.hourDegrees + 180, 12)) << qPrintable(time);
    }
}

TEST(TWClockView, ThreeOClockPicture)
{
    TWClockView clock;
    clock.setDate(today(3, 0));
    EXPECT_TRUE(testing_support::matchesReferenceImage(testing_support::renderWidget(clock, QSize(66, 66)),
                                                       TEST_DATA_DIR "/TWClockView-0300.png"));
}

TEST(TWClockView, LinesScaleWithTheWidth)
{
    // 33 points wide: a rim 2 points wide just inside the 1-point margin, hands 3 points wide.
    TWClockView clock;
    clock.setDate(today(3, 0));
    const QImage drawn = testing_support::renderWidget(clock, QSize(33, 33));
    // Edges are anti-aliased: covered pixels are nearly opaque, the ones beside nearly clear.
    const auto covered = [&](int x, int y) { return drawn.pixelColor(x, y).alpha() > 200; };
    const auto clear = [&](int x, int y) { return drawn.pixelColor(x, y).alpha() < 60; };
    EXPECT_TRUE(clear(0, 16));
    EXPECT_TRUE(covered(1, 16));
    EXPECT_TRUE(covered(2, 16));
    EXPECT_TRUE(clear(3, 16));
    EXPECT_NEAR(drawn.pixelColor(2, 16).red(), 128, 2);
    EXPECT_EQ(drawn.pixelColor(2, 16).red(), drawn.pixelColor(2, 16).blue());
    // The minute hand, straight up through x = 16.5, covers 15 to 18.
    EXPECT_TRUE(covered(15, 10));
    EXPECT_TRUE(covered(17, 10));
    EXPECT_TRUE(clear(14, 10));
    EXPECT_TRUE(clear(18, 10));
}

TEST(TWClockView, WithoutADateOnlyTheRimIsDrawn)
{
    TWClockView clock;
    const QImage drawn = testing_support::renderWidget(clock, QSize(66, 66));
    EXPECT_EQ(drawn.pixelColor(33, 33).alpha(), 0);
    EXPECT_GT(drawn.pixelColor(3, 33).alpha(), 0);
}
