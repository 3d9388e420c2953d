/*
 * Checks an animation that reports its raw progress and its curved value to a callback at each
 * step. Blocking runs are examined after startAnimation returns, using the steps the callback
 * recorded, while the nonblocking run needs the test to turn the event loop itself. Setting the
 * progress by hand goes through the same callback.
 */
#include "TWBlockAnimation.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Step {
    float progress;
    float value;
};

} // namespace

TEST(TWBlockAnimation, CallbackGetsEveryStepRisingToExactlyOne)
{
    TWBlockAnimation animation(0.2, appkit::Animation::AnimationCurve::EaseInOut);
    animation.setAnimationBlockingMode(appkit::Animation::AnimationBlockingMode::Blocking);
    std::vector<Step> steps;
    animation.setProgressCallback([&](float progress, float value) {
        EXPECT_TRUE(animation.isAnimating());
        steps.push_back({progress, value});
    });
    animation.startAnimation();

    // Blocking: every step has come by the time the call returns.
    EXPECT_FALSE(animation.isAnimating());
    // Enough steps to make the comparisons meaningful, and a guard for the calls to back() below.
    ASSERT_GE(steps.size(), 4u);
    for (size_t i = 1; i < steps.size(); ++i) {
        // Progress must rise strictly, but neighbouring values may be equal, since a flat part of
        // the curve can round to the same float.
        EXPECT_GT(steps[i].progress, steps[i - 1].progress) << "step " << i;
        EXPECT_GE(steps[i].value, steps[i - 1].value) << "step " << i;
    }
    // Compared exactly: the run has to finish on 1 itself, not on a fraction close to it.
    EXPECT_EQ(steps.back().progress, 1.0f);
    EXPECT_EQ(steps.back().value, 1.0f);
    for (size_t i = 0; i + 1 < steps.size(); ++i)
        EXPECT_LT(steps[i].progress, 1.0f) << "only the last step reaches 1";
}

TEST(TWBlockAnimation, CallbackGetsTheValueAfterTheCurve)
{
    TWBlockAnimation animation(0.1, appkit::Animation::AnimationCurve::EaseIn);
    std::vector<Step> steps;
    animation.setProgressCallback([&](float progress, float value) { steps.push_back({progress, value}); });
    animation.startAnimation();
    ASSERT_FALSE(steps.empty());
    for (const Step &step : steps) {
        // The qualified call goes to the base class and skips the callback. Calling the override
        // would push to steps inside this loop and could invalidate its iterators.
        animation.appkit::Animation::setCurrentProgress(step.progress);
        EXPECT_FLOAT_EQ(step.value, animation.currentValue());
        if (step.progress > 0.0f && step.progress < 1.0f) {
            EXPECT_LT(step.value, step.progress) << "easing in lags behind the progress";
        }
    }
}

TEST(TWBlockAnimation, WithoutCallbackItRunsAsAPlainAnimation)
{
    TWBlockAnimation animation(0.05, appkit::Animation::AnimationCurve::Linear);
    EXPECT_FALSE(animation.progressCallback());
    QElapsedTimer clock;
    clock.start();
    animation.startAnimation();
    // The run lasts 50 ms; the 5 ms of slack allows for timer granularity. Returning this late
    // also shows that the animation blocks without being told to.
    EXPECT_GE(clock.elapsed(), 45);
    EXPECT_EQ(animation.currentProgress(), 1.0f);
    EXPECT_FALSE(animation.isAnimating());
}

TEST(TWBlockAnimation, SettingTheProgressByHandCallsTheCallback)
{
    TWBlockAnimation animation(1.0, appkit::Animation::AnimationCurve::Linear);
    std::vector<Step> steps;
    animation.setProgressCallback([&](float progress, float value) { steps.push_back({progress, value}); });
    // No run is started, so exactly one step is expected, and the linear curve leaves 0.25
    // unchanged.
    animation.setCurrentProgress(0.25f);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].progress, 0.25f);
    EXPECT_EQ(steps[0].value, 0.25f);
}

// A caller that tears the animation down from its own last step must not bring the run down with it.
TEST(TWBlockAnimation, CallbackMayDestroyTheAnimationOnTheLastStep)
{
    auto *animation = new TWBlockAnimation(0.05, appkit::Animation::AnimationCurve::Linear);
    animation->setAnimationBlockingMode(appkit::Animation::AnimationBlockingMode::Nonblocking);
    bool ended = false;
    animation->setProgressCallback([&](float progress, float) {
        if (progress == 1.0f) {
            // Set before the delete, because the closure belongs to the animation and its captures
            // should not be used once that is gone.
            ended = true;
            delete animation;
        }
    });
    animation->startAnimation();
    QElapsedTimer clock;
    clock.start();
    // A nonblocking run advances through the event loop, so events are processed here until the
    // last step, with a 5-second limit to keep a failure from hanging.
    while (!ended && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(ended);
}
