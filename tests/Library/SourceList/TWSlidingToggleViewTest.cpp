/*
 * Drives a sliding on/off switch with mouse, keyboard and direct calls on a shown widget. Two
 * pieces of state matter throughout: the boolean value, which changes at once, and the thumb's
 * position from 0 to 1, which catches up by animation unless the setter is told not to animate.
 * Tests that go on to use the thumb's resting place therefore wait for the slide to end first. The
 * rest covers the two-way binding to a source's value and the pixels drawn on either side of the
 * thumb.
 */
#include "TWSlidingToggleView.h"
#include "SourceListViewsTestSupport.h"

#include "KeyValueBinding.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// The switch at its standard size: 38 x 18 points, the thumb image 18 x 18, so the thumb is 18 wide and travels 20.
class SlidingToggle : public ::testing::Test {
protected:
    void SetUp() override
    {
        toggle.resize(38, 18);
        toggle.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&toggle));
    }
    // Waits up to two seconds for the thumb to reach the end that belongs to the current value.
    // The comparison is exact, so the slide has to finish on 0 or 1 and not merely near it.
    void waitForEnd()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return toggle.sliderPosition() == (toggle.boolValue() ? 1.0 : 0.0); }, 2000));
    }
    // The thumb's centre at a given position: 9 at 0, 19 at 0.5, 29 at 1. It is the inverse of
    // sliderPositionFromPoint within the travel.
    QPoint atPosition(double position) const { return QPoint(static_cast<int>(9 + 20 * position), 9); }

    TWSlidingToggleView toggle;
};

TEST_F(SlidingToggle, StartsOffWithTheThumbAtTheLeft)
{
    EXPECT_FALSE(toggle.boolValue());
    EXPECT_EQ(toggle.sliderPosition(), 0.0);
    EXPECT_FALSE(toggle.isHighlighted());
}

TEST_F(SlidingToggle, ThumbRectangleAndPositionFromPointFollowTheThumbScaledToTheHeight)
{
    EXPECT_EQ(toggle.thumbRectAtSliderPosition(0), QRectF(0, 0, 18, 18));
    EXPECT_EQ(toggle.thumbRectAtSliderPosition(0.5), QRectF(10, 0, 18, 18));
    EXPECT_EQ(toggle.thumbRectAtSliderPosition(1), QRectF(20, 0, 18, 18));
    struct Case {
        double x;
        double position;
    };
    // The position is (x - 9) / 20 held between 0 and 1: x = 14 gives 0.25, while -40 and 100 fall
    // outside the travel and give the nearer end.
    for (const Case &c : {Case{9, 0}, Case{19, 0.5}, Case{29, 1}, Case{-40, 0}, Case{100, 1}, Case{14, 0.25}})
        EXPECT_DOUBLE_EQ(toggle.sliderPositionFromPoint(QPointF(c.x, 5)), c.position) << "x = " << c.x;
    toggle.setSliderPosition(7);
    EXPECT_EQ(toggle.sliderPosition(), 1.0);
    toggle.setSliderPosition(-1);
    EXPECT_EQ(toggle.sliderPosition(), 0.0);
}

TEST_F(SlidingToggle, AClickWithoutMovingFlipsTheValueEitherWay)
{
    QSignalSpy changes(&toggle, &TWSlidingToggleView::boolValueChanged);
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, atPosition(0));
    EXPECT_TRUE(toggle.boolValue());
    EXPECT_FALSE(toggle.isHighlighted());
    // The second click aims at the right end, so the thumb must have arrived there first.
    waitForEnd();
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, atPosition(1));
    EXPECT_FALSE(toggle.boolValue());
    waitForEnd();
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(SlidingToggle, ADragDecidesByTheHalfItIsReleasedInWhateverTheOldValue)
{
    struct Case {
        bool start;
        double releasedAt;
        bool expected;
    };
    // The release point alone decides, so both old values are tried at 0.4 and 0.6. Exactly 0.5
    // counts as off: the thumb has to pass the middle to switch on.
    for (const Case &c : {Case{true, 0.4, false}, Case{false, 0.4, false}, Case{false, 0.6, true},
                          Case{true, 0.6, true}, Case{true, 0.5, false}}) {
        toggle.setBoolValue(c.start, false);
        QTest::mousePress(&toggle, Qt::LeftButton, {}, atPosition(c.start ? 1 : 0));
        EXPECT_TRUE(toggle.isHighlighted());
        // Built by hand so that it has what a drag delivers: no button changing, the left one held
        // down.
        QMouseEvent move(QEvent::MouseMove, QPointF(atPosition(c.releasedAt)),
                         toggle.mapToGlobal(QPointF(atPosition(c.releasedAt))), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(&toggle, &move);
        // One point is 1/20 of the travel, or 0.05, so the thumb may be off by a point at most.
        EXPECT_NEAR(toggle.sliderPosition(), c.releasedAt, 0.05) << "the thumb follows the pointer";
        QTest::mouseRelease(&toggle, Qt::LeftButton, {}, atPosition(c.releasedAt));
        EXPECT_EQ(toggle.boolValue(), c.expected) << "start " << c.start << ", released at " << c.releasedAt;
        EXPECT_FALSE(toggle.isHighlighted());
        waitForEnd();
    }
}

TEST_F(SlidingToggle, TheSlideRunsOnTheEventLoopForATenthOfASecondPerFullTravel)
{
    QElapsedTimer clock;
    clock.start();
    toggle.setBoolValue(true);
    EXPECT_LT(toggle.sliderPosition(), 1.0) << "the call returns before the thumb arrives";
    EXPECT_TRUE(toggle.boolValue());
    waitForEnd();
    // The lower bound sits under the nominal 100 ms to leave room for timer granularity, yet still
    // rules out a jump.
    EXPECT_GE(clock.elapsed(), 80);
}

TEST_F(SlidingToggle, SettingTheValueItHasSendsNothingButStillMovesTheThumbToItsEnd)
{
    toggle.setBoolValue(true, false);
    // The spy starts after the value is on, so the first setter's signal is not counted. The thumb
    // is then moved alone, leaving the value true and the position at 0.3.
    QSignalSpy changes(&toggle, &TWSlidingToggleView::boolValueChanged);
    toggle.setSliderPosition(0.3);
    toggle.setBoolValue(true, false);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(toggle.sliderPosition(), 1.0);
}

TEST_F(SlidingToggle, TheBoundToggledValueOfTheSourceFollowsTheUserAndTheSwitchFollowsTheSource)
{
    views_test::FakeViewSource root(nullptr, QStringLiteral("root"));
    const auto source = root.addChild(QStringLiteral("Wish List"));
    appkit::KeyValueBinding::bind(&toggle, "boolValue", source.get(), QStringLiteral("toggledValue"));
    EXPECT_FALSE(toggle.boolValue());
    QTest::mouseClick(&toggle, Qt::LeftButton, {}, atPosition(0));
    EXPECT_TRUE(source->toggledValue());
    waitForEnd();

    // A value the source already has is not written again.
    int writes = 0;
    const auto observation =
        source->observe(QStringLiteral("toggledValue"), {}, [&](const foundation::KeyValueChange &) { ++writes; });
    // Switch and source are both on already, so the binding has nothing to pass on.
    toggle.setBoolValue(true, false);
    EXPECT_EQ(writes, 0);

    source->setToggledValue(false);
    EXPECT_FALSE(toggle.boolValue());
    waitForEnd();
    EXPECT_EQ(toggle.sliderPosition(), 0.0);
}

// At 0 only the off side is drawn, at 1 only the on side, in between both, split at the thumb's centre.
TEST_F(SlidingToggle, DrawsTheSidesSplitAtTheThumbsCentre)
{
    // Looks for a clear lead of blue over red rather than one exact colour, so slight differences
    // in rendering do not matter.
    auto isBlue = [](QRgb pixel) { return qAlpha(pixel) > 200 && qBlue(pixel) > qRed(pixel) + 60; };
    auto isLight = [](QRgb pixel) { return qAlpha(pixel) > 200 && qRed(pixel) > 200 && qGreen(pixel) > 200; };
    struct Case {
        double position;
        bool blueAtLeft;
        bool lightAtRight;
    };
    for (const Case &c : {Case{0, false, true}, Case{1, true, false}, Case{0.5, true, true}}) {
        toggle.setSliderPosition(c.position);
        const QImage image = toggle.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The grabbed image is in device pixels and may be larger than 38 wide on a dense screen;
        // this factor turns points into pixels.
        const qreal scale = image.width() / 38.0;
        // At 0.5 the thumb covers 10 to 28, so the samples at 4 and 34 lie on either side of it.
        // At 0 it covers 0 to 18 and at 1 it covers 20 to 38.
        const QRgb left = image.pixel(int(4 * scale), int(9 * scale));
        const QRgb right = image.pixel(int(34 * scale), int(9 * scale));
        // The thumb covers one end at 0 and 1; look beside it there.
        if (c.position == 0)
            EXPECT_TRUE(isLight(image.pixel(int(30 * scale), int(9 * scale))));
        else
            EXPECT_EQ(isBlue(left), c.blueAtLeft) << "position " << c.position;
        if (c.position == 1)
            EXPECT_TRUE(isBlue(image.pixel(int(8 * scale), int(9 * scale))));
        else
            EXPECT_EQ(isLight(right), c.lightAtRight) << "position " << c.position;
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "outside the capsule stays clear";
    }
}

TEST_F(SlidingToggle, SpaceFlipsTheSwitchFromTheKeyboard)
{
    QTest::keyClick(&toggle, Qt::Key_Space);
    EXPECT_TRUE(toggle.boolValue());
}

} // namespace
