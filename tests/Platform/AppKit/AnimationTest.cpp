/*
 * Runs animations against the real clock and checks the steps they take, their signals and their
 * curves. A recording subclass notes the progress after each step, and the tests then look at the
 * whole sequence. Blocking runs are examined once startAnimation returns, while a nonblocking run
 * needs the test to turn the event loop itself. Time limits are loose, so that a slow machine
 * doesn't fail them.
 */
#include "AppKit/Animation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using appkit::Animation;

namespace {

// Records every step the animation takes.
class RecordingAnimation : public Animation {
public:
    using Animation::Animation;
    // The base class goes first, because what is recorded is the progress it kept, not the raw
    // argument.
    void setCurrentProgress(float progress) override
    {
        Animation::setCurrentProgress(progress);
        steps.push_back(currentProgress());
    }
    std::vector<float> steps;
};

} // namespace

TEST(Animation, BlockingRunReturnsAfterTheLastStepWhichIsExactlyOne)
{
    RecordingAnimation animation(0.15, Animation::AnimationCurve::Linear);
    animation.setAnimationBlockingMode(Animation::AnimationBlockingMode::Blocking);
    QElapsedTimer clock;
    clock.start();
    animation.startAnimation();
    // The run lasts 150 ms; the 10 ms less allow for timer rounding.
    EXPECT_GE(clock.elapsed(), 140);
    EXPECT_FALSE(animation.isAnimating());
    ASSERT_GE(animation.steps.size(), 3u);
    EXPECT_EQ(animation.steps.back(), 1.0f);
    EXPECT_EQ(animation.currentProgress(), 1.0f);
    // Strictly rising values rule out a repeated step, and together with the count below they show
    // that 1 is reached just once.
    for (size_t i = 1; i < animation.steps.size(); ++i)
        EXPECT_GT(animation.steps[i], animation.steps[i - 1]) << "step " << i;
    EXPECT_EQ(std::count(animation.steps.begin(), animation.steps.end(), 1.0f), 1);
}

TEST(Animation, StepsComeAtTheFrameRate)
{
    RecordingAnimation animation(0.2, Animation::AnimationCurve::Linear);
    animation.setFrameRate(20);
    // No blocking mode was set, and the steps are read right after this call, so the default has
    // to be blocking.
    animation.startAnimation();
    // 0.2 s at 20 frames a second: four steps, give or take one for timer slack.
    EXPECT_GE(animation.steps.size(), 3u);
    EXPECT_LE(animation.steps.size(), 5u);
}

TEST(Animation, NonblockingRunReturnsAtOnceAndEndsLater)
{
    RecordingAnimation animation(0.05, Animation::AnimationCurve::EaseInOut);
    animation.setAnimationBlockingMode(Animation::AnimationBlockingMode::Nonblocking);
    int ends = 0;
    QObject::connect(&animation, &Animation::animationDidEnd, [&] { ++ends; });
    animation.startAnimation();
    EXPECT_TRUE(animation.isAnimating());
    // Not even a first step is taken inside startAnimation; the steps need the event loop below.
    EXPECT_TRUE(animation.steps.empty());
    QElapsedTimer clock;
    clock.start();
    // The limit keeps a run that never ends from hanging the test.
    while (animation.isAnimating() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ends, 1);
    ASSERT_FALSE(animation.steps.empty());
    EXPECT_EQ(animation.steps.back(), 1.0f);
}

TEST(Animation, ZeroDurationTakesOneStepToOne)
{
    RecordingAnimation animation(0.0, Animation::AnimationCurve::Linear);
    animation.startAnimation();
    EXPECT_EQ(animation.steps, std::vector<float>{1.0f});
    EXPECT_FALSE(animation.isAnimating());
}

TEST(Animation, StopEndsABlockingRunWithoutALastStep)
{
    RecordingAnimation animation(10.0, Animation::AnimationCurve::Linear);
    int stops = 0;
    QObject::connect(&animation, &Animation::animationDidStop, [&] { ++stops; });
    // This fires in the middle of the blocking run, so it works only because startAnimation goes
    // on handling events while it blocks.
    QTimer::singleShot(60, &animation, [&] { animation.stopAnimation(); });
    QElapsedTimer clock;
    clock.start();
    animation.startAnimation();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(stops, 1);
    ASSERT_FALSE(animation.steps.empty());
    // After about 60 ms of 10 s, progress is near 0.006. A closing step to 1 would break this
    // limit.
    EXPECT_LT(animation.steps.back(), 0.5f);
    EXPECT_FALSE(animation.isAnimating());
}

TEST(Animation, CurvesMapProgressToValue)
{
    // The expected values follow from cosine and sine. At a quarter, EaseInOut is (1 - cos(45°)) /
    // 2 = 0.1464466, EaseIn is 1 - cos(22.5°) = 0.0761205 and EaseOut is sin(22.5°) = 0.3826834.
    // At half, EaseIn is 1 - cos(45°) and EaseOut is sin(45°).
    const struct {
        Animation::AnimationCurve curve;
        float atQuarter;
        float atHalf;
    } cases[] = {
        {Animation::AnimationCurve::Linear, 0.25f, 0.5f},
        {Animation::AnimationCurve::EaseInOut, 0.1464466f, 0.5f},
        {Animation::AnimationCurve::EaseIn, 0.0761205f, 0.2928932f},
        {Animation::AnimationCurve::EaseOut, 0.3826834f, 0.7071068f},
    };
    for (const auto &entry : cases) {
        // Progress can be set without starting the animation, so the curves are tested without
        // waiting.
        Animation animation(1.0, entry.curve);
        animation.setCurrentProgress(0.25f);
        EXPECT_NEAR(animation.currentValue(), entry.atQuarter, 1e-5) << int(entry.curve);
        animation.setCurrentProgress(0.5f);
        EXPECT_NEAR(animation.currentValue(), entry.atHalf, 1e-5) << int(entry.curve);
        // Whatever the curve, the ends stay fixed: 0 maps to 0 and 1 to 1.
        for (const float end : {0.0f, 1.0f}) {
            animation.setCurrentProgress(end);
            EXPECT_FLOAT_EQ(animation.currentValue(), end) << int(entry.curve);
        }
    }
}

TEST(Animation, ProgressIsKeptWithinZeroAndOne)
{
    Animation animation(1.0, Animation::AnimationCurve::Linear);
    animation.setCurrentProgress(1.5f);
    EXPECT_EQ(animation.currentProgress(), 1.0f);
    animation.setCurrentProgress(-0.5f);
    EXPECT_EQ(animation.currentProgress(), 0.0f);
}

TEST(Animation, AFinishedAnimationStartsAgainFromZero)
{
    RecordingAnimation animation(0.05, Animation::AnimationCurve::Linear);
    animation.startAnimation();
    // Forgets the first run, which left progress at 1, so that front() below belongs to the
    // second.
    animation.steps.clear();
    animation.startAnimation();
    ASSERT_GE(animation.steps.size(), 2u);
    // Had the second run gone on from where the first ended, its first step would already be 1.
    EXPECT_LT(animation.steps.front(), 0.9f);
    EXPECT_EQ(animation.steps.back(), 1.0f);
}
