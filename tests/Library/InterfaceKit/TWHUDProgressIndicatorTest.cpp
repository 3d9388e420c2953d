/*
 * Checks a progress bar's fixed height, the rounding of its value to hundredths, and when it asks
 * to be redrawn. The tests of moving stripes replace real time with a manual clock and handle
 * events after each step, so timers and paints come in a repeatable order. A paint counter shows
 * what was drawn, while needsDisplay shows what was asked for but not yet drawn.
 */
#include "TWHUDProgressIndicator.h"

#include "PaintingTestSupport.h"
#include "Timer.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>
#include <gtest/gtest.h>

#include <chrono>

using foundation::Timer;
using namespace std::chrono_literals;

namespace {

using testing_support::ManualClock;
using testing_support::PaintCounter;

} // namespace

TEST(TWHUDProgressIndicator, IsSixteenPointsHighWithTheRangeOfAFraction)
{
    QWidget window;
    auto *bar = new TWHUDProgressIndicator(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(bar);
    // The resize asks for 40 points and the layout later has 100 to share out; neither may change
    // the height of 16.
    bar->resize(200, 40);
    EXPECT_EQ(bar->height(), 16) << "the height is fixed";
    EXPECT_EQ(bar->sizeHint().height(), 16);
    // The qualified call goes round the override, so the width is compared with what the base
    // class would give.
    EXPECT_EQ(bar->sizeHint().width(), bar->QProgressBar::sizeHint().width());
    EXPECT_EQ(bar->minValue(), 0.0);
    EXPECT_EQ(bar->maxValue(), 1.0);
    window.resize(300, 100);
    // Activating the layout applies it right away, without showing the window or running events.
    layout->activate();
    EXPECT_EQ(bar->height(), 16);
}

TEST(TWHUDProgressIndicator, ValueIsRoundedToHundredthsHalfToEven)
{
    // 0.125, 0.375 and 0.625 are exact in binary, so they are true ties: 12.5 goes to 12, 37.5 to
    // 38 and 62.5 to 62, each time the even neighbour.
    const struct {
        double value;
        double stored;
    } cases[] = {
        {0.5, 0.5}, {0.123, 0.12}, {0.125, 0.12}, {0.375, 0.38}, {0.625, 0.62}, {0.996, 1.0}, {1.0, 1.0}, {0.0, 0.0},
    };
    for (const auto &entry : cases) {
        TWHUDProgressIndicator bar;
        // Starting from 0.77 makes each case a real change; otherwise 0.0 could pass without being
        // stored.
        bar.setDoubleValue(0.77);
        bar.setDoubleValue(entry.value);
        EXPECT_DOUBLE_EQ(bar.doubleValue(), entry.stored) << entry.value;
    }
}

TEST(TWHUDProgressIndicator, RedrawsOnlyWhenTheRoundedValueChanges)
{
    QWidget window;
    auto *bar = new TWHUDProgressIndicator(&window);
    bar->setGeometry(0, 0, 200, 16);
    window.show();
    // Handling events here gets the first paint out of the way before the redraw flag is tested.
    QCoreApplication::processEvents();
    bar->setDoubleValue(0.3);
    ASSERT_TRUE(bar->needsDisplay());
    bar->displayIfNeeded();
    EXPECT_FALSE(bar->needsDisplay());

    bar->setDoubleValue(0.3021); // still 0.30
    EXPECT_FALSE(bar->needsDisplay());
    EXPECT_DOUBLE_EQ(bar->doubleValue(), 0.3);
    bar->setDoubleValue(0.306); // 0.31
    EXPECT_TRUE(bar->needsDisplay());
    EXPECT_DOUBLE_EQ(bar->doubleValue(), 0.31);
}

// Moving stripes: a redraw at most every 1/30 s while the bar is shown and indeterminate; none once it is hidden.
TEST(TWHUDProgressIndicator, IndeterminateStripesMoveAtMostThirtyTimesASecondWhileShown)
{
    ManualClock clock;
    QWidget window;
    auto *bar = new TWHUDProgressIndicator(&window);
    bar->setGeometry(0, 0, 200, 16);
    bar->setIndeterminate(true);
    PaintCounter paints(bar);
    window.show();
    QCoreApplication::processEvents();
    ASSERT_GE(paints.count, 1);

    // Paints caused by showing the window are left out of the count.
    const int before = paints.count;
    const std::uint64_t phaseBefore = bar->animationPhase();
    // Steps of 1 ms let each redraw be painted before the next falls due. The accepted 25 to 30
    // redraws in 1000 ms match intervals from 40 ms down to about 33 ms.
    for (int millisecond = 0; millisecond < 1000; ++millisecond) {
        Timer::advanceManualClock(1ms);
        QCoreApplication::processEvents();
    }
    const int redraws = paints.count - before;
    EXPECT_LE(redraws, 30);
    EXPECT_GE(redraws, 25) << "the stripes keep moving";
    EXPECT_EQ(bar->animationPhase() - phaseBefore, std::uint64_t(redraws)) << "one step per indeterminate redraw";

    // Hidden, no redraw request is left to fire: nothing asks for a redraw, nothing is drawn.
    window.hide();
    QCoreApplication::processEvents();
    const int hiddenPaints = paints.count;
    // Each step of 50 ms is longer than 1/30 s, so a timer still running would have fired by the
    // end of it.
    for (int step = 0; step < 20; ++step) {
        Timer::advanceManualClock(50ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints.count, hiddenPaints);
    // A hidden widget gets no paints anyway, so the count alone would not reveal a request; the
    // flag does.
    EXPECT_FALSE(bar->needsDisplay()) << "no redraw was asked for while hidden";
}

TEST(TWHUDProgressIndicator, DeterminateBarDoesNotAnimate)
{
    ManualClock clock;
    QWidget window;
    auto *bar = new TWHUDProgressIndicator(&window);
    bar->setGeometry(0, 0, 200, 16);
    // The bar starts with moving stripes so that the switch to determinate has an animation to
    // stop.
    bar->setIndeterminate(true);
    window.show();
    QCoreApplication::processEvents();
    bar->setIndeterminate(false);
    bar->setDoubleValue(0.4);
    QCoreApplication::processEvents();
    // The counter is added only after the paints owed to the switch and the new value are done, so
    // the expected count is 0.
    PaintCounter paints(bar);
    const std::uint64_t phase = bar->animationPhase();
    for (int step = 0; step < 20; ++step) {
        Timer::advanceManualClock(50ms);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(paints.count, 0);
    EXPECT_EQ(bar->animationPhase(), phase);
}

TEST(TWHUDProgressIndicator, ValuePastTheEndFillsTheBarAndNoMore)
{
    const auto drawn = [](double value) {
        TWHUDProgressIndicator bar;
        bar.resize(120, TWHUDProgressIndicator::BarHeight);
        bar.setDoubleValue(value);
        QImage image(bar.size(), QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it is cleared before two images are compared.
        image.fill(Qt::transparent);
        bar.render(&image);
        return image;
    };
    const QImage full = drawn(1.0);
    EXPECT_EQ(drawn(1.5), full);
    // A half-full bar must look different, or the comparison above would also pass for a bar that
    // draws nothing.
    EXPECT_NE(drawn(0.5), full);
}
