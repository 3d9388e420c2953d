/*
 * Tests how property changes on nodes, lights, materials and geometry turn into animations, and
 * how those run on a clock the tests move by hand with advance(). A setter changes the model value
 * at once; inside a transaction with a duration it also starts an animation that the presentation
 * value follows. Animations can also be added directly under a key, without touching the model
 * value. The clock carries both kinds forward and runs completions as they end. Transactions nest
 * and share static state, so each begin() needs its commit().
 */
#include "SceneGraph/Animation.h"
#include "BoxGeometry.h"
#include "Light.h"
#include "ManualClock.h"
#include "Material.h"
#include "MaterialProperty.h"
#include "Node.h"
#include "QtWarningGuard.h"

#include <QtGui/QColor>
#include <gtest/gtest.h>

using namespace scenegraph;

using TransactionTest = ManualClockTest;
using KeyedAnimationTest = ManualClockTest;

TEST_F(TransactionTest, ChangesOutsideAnAnimatedTransactionAreImmediate)
{
    Node node;
    node.setPosition(QVector3D(1, 0, 0));
    EXPECT_EQ(node.presentationPosition(), QVector3D(1, 0, 0));
    EXPECT_FALSE(node.hasAnimations());

    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    // Disabling actions wins over the duration set just before, so the node jumps to its new
    // place.
    Transaction::setDisableActions(true);
    node.setPosition(QVector3D(2, 0, 0));
    Transaction::commit();
    EXPECT_EQ(node.presentationPosition(), QVector3D(2, 0, 0));
    EXPECT_FALSE(node.hasAnimations());
}

TEST_F(TransactionTest, AnimatedTransactionMovesPresentationFromOldToNewValue)
{
    Node node;
    Transaction::begin();
    Transaction::setAnimationDuration(2.0);
    Transaction::setTimingFunction(TimingFunction::Linear);
    node.setPosition(QVector3D(10, 0, 0));
    node.setOpacity(0.0f);
    Transaction::commit();

    EXPECT_EQ(node.position(), QVector3D(10, 0, 0)); // the model value changes at once
    EXPECT_EQ(node.presentationPosition(), QVector3D(0, 0, 0));
    // Half a second is a quarter of the two: x is 10 * 0.25 = 2.5 and opacity 1 - 0.25 = 0.75.
    advance(0.5);
    EXPECT_NEAR(node.presentationPosition().x(), 2.5f, 1e-4f);
    EXPECT_NEAR(node.presentationOpacity(), 0.75f, 1e-4f);
    EXPECT_TRUE(AnimationClock::shared().hasRunningAnimations());
    // Re-targeting mid-flight starts from where the node is on screen.
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setTimingFunction(TimingFunction::Linear);
    node.setPosition(QVector3D(0, 0, 0));
    Transaction::commit();
    EXPECT_NEAR(node.presentationPosition().x(), 2.5f, 1e-4f);
    // Half of the new one-second run from 2.5 to 0 gives 1.25.
    advance(0.5);
    EXPECT_NEAR(node.presentationPosition().x(), 1.25f, 1e-4f);
    // Three seconds have now passed since the first transaction, so its two-second opacity
    // animation, which the re-targeting left alone, has ended as well.
    advance(2.0);
    EXPECT_EQ(node.presentationPosition(), QVector3D(0, 0, 0));
    EXPECT_FLOAT_EQ(node.presentationOpacity(), 0.0f);
    EXPECT_FALSE(node.hasAnimations());
    EXPECT_FALSE(AnimationClock::shared().hasRunningAnimations());
}

TEST_F(TransactionTest, NestedTransactionsInheritAndRestoreSettings)
{
    Transaction::begin();
    Transaction::setAnimationDuration(0.5);
    Transaction::setTimingFunction(TimingFunction::EaseOut);
    Transaction::begin();
    EXPECT_DOUBLE_EQ(Transaction::animationDuration(), 0.5);
    EXPECT_EQ(Transaction::timingFunction(), TimingFunction::EaseOut);
    // These two changes hold for the inner transaction and vanish with its commit.
    Transaction::setAnimationDuration(0.0);
    Transaction::setDisableActions(true);
    EXPECT_EQ(Transaction::nestingLevel(), 2);
    Transaction::commit();
    EXPECT_DOUBLE_EQ(Transaction::animationDuration(), 0.5);
    EXPECT_FALSE(Transaction::disableActions());
    Transaction::commit();
    EXPECT_DOUBLE_EQ(Transaction::animationDuration(), 0.0);
    EXPECT_EQ(Transaction::nestingLevel(), 0);
    const testing_support::ExpectQtWarning unbalanced(QStringLiteral("commit() without begin()"));
    Transaction::commit(); // unbalanced: warns, no crash
    EXPECT_EQ(unbalanced.count(), 1);
}

TEST_F(TransactionTest, CompletionRunsAfterCommitAndAllAnimationsEnd)
{
    Node node;
    int completions = 0;
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setCompletionBlock([&] { ++completions; });
    node.setPosition(QVector3D(1, 0, 0));
    Transaction::begin();
    Transaction::setAnimationDuration(3.0);
    node.setScale(QVector3D(2, 2, 2)); // the inner transaction's animation counts for the outer completion
    Transaction::commit();
    Transaction::commit();
    // The one-second move is over but the three-second scale is not, so the outer completion must
    // still wait. The next step reaches 3.5 seconds and ends both.
    advance(1.5);
    EXPECT_EQ(completions, 0);
    advance(2.0);
    EXPECT_EQ(completions, 1);

    // Without animations the completion runs at commit.
    Transaction::begin();
    Transaction::setCompletionBlock([&] { ++completions; });
    Transaction::commit();
    EXPECT_EQ(completions, 2);

    // A removed animation still completes its transaction.
    Transaction::begin();
    Transaction::setAnimationDuration(5.0);
    Transaction::setCompletionBlock([&] { ++completions; });
    node.setPosition(QVector3D(3, 0, 0));
    Transaction::commit();
    // The completion runs inside this call, without the clock moving.
    node.removeAllAnimations();
    EXPECT_EQ(completions, 3);
}

TEST_F(TransactionTest, CompletionMayReleaseTheAnimatedNodes)
{
    // Fading out and then dropping the nodes is the usual pattern; the clock must not touch them afterwards.
    auto parent = std::make_shared<Node>();
    // Tells whether the second node was really freed, without keeping it alive.
    std::weak_ptr<Node> watched;
    {
        // These owners end with the block, which leaves the parent holding the nodes when the
        // clock reaches the end of the animations.
        auto first = std::make_shared<Node>(), second = std::make_shared<Node>();
        parent->addChildNode(first);
        parent->addChildNode(second);
        watched = second;
        Transaction::begin();
        Transaction::setAnimationDuration(1.0);
        first->setOpacity(0.0f);
        second->setOpacity(0.0f);
        // The animation can be looked up before the commit, because the setter has already added
        // it. Its completion drops both nodes while the second one's animation is ending in the
        // same step of the clock.
        first->animation("opacity")->completion = [&](bool) {
            // Loops over a copy, since each removal changes the parent's own list. The copy also
            // keeps the nodes alive until the loop is done.
            for (const auto &child : std::vector<std::shared_ptr<Node>>(parent->childNodes()))
                child->removeFromParentNode();
        };
        Transaction::commit();
    }
    advance(2.0);
    EXPECT_TRUE(watched.expired());
    EXPECT_FALSE(AnimationClock::shared().hasRunningAnimations());
}

TEST_F(TransactionTest, AnimatablePropertiesOfEveryKindAnimate)
{
    Light light;
    Material material;
    BoxGeometry box(1, 1, 1);
    Transaction::begin();
    Transaction::setAnimationDuration(1.0);
    Transaction::setTimingFunction(TimingFunction::Linear);
    light.setColor(QColor(0, 0, 0));
    light.setAttenuationEndDistance(10.0f);
    material.diffuse().setIntensity(0.0f);
    material.emission().setColor(Qt::black);
    box.setWidth(3.0f);
    Transaction::commit();
    // A slot that held no colour takes the new one at once.
    EXPECT_EQ(material.emission().presentationColor(), QColor(Qt::black));

    // Halfway, each value is the mean of old and new: the end distance goes from 0 to 10 and shows
    // 5, the intensity from 1 to 0 shows 0.5, and the width from 1 to 3 shows 2.
    advance(0.5);
    EXPECT_NEAR(light.presentationColor().redF(), 0.5, 0.01);
    EXPECT_NEAR(light.presentationAttenuationEndDistance(), 5.0f, 1e-4f);
    EXPECT_NEAR(material.diffuse().presentationIntensity(), 0.5f, 1e-4f);
    // The mesh follows the width on screen; the box stays the model size.
    EXPECT_NEAR(box.Geometry::boundingBox().size().x(), 2.0f, 1e-4f);
    EXPECT_FLOAT_EQ(box.boundingBox().size().x(), 3.0f);
    advance(1.0);
    EXPECT_NEAR(box.Geometry::boundingBox().size().x(), 3.0f, 1e-4f);
}

TEST(TimingFunctionTest, CurvesStartAndEndInPlaceAndBendAsNamed)
{
    for (TimingFunction function : {TimingFunction::Linear, TimingFunction::EaseIn, TimingFunction::EaseOut,
                                    TimingFunction::EaseInEaseOut, TimingFunction::Default}) {
        EXPECT_NEAR(evaluateTiming(function, 0.0), 0.0, 1e-6);
        EXPECT_NEAR(evaluateTiming(function, 1.0), 1.0, 1e-6);
        double previous = 0.0;
        // Samples the curve in steps of 0.05 to see that it never runs backwards; the 1e-9 allows
        // for rounding.
        for (int step = 1; step <= 20; ++step) {
            const double value = evaluateTiming(function, step / 20.0);
            EXPECT_GE(value, previous - 1e-9);
            previous = value;
        }
    }
    // Easing in lags behind the straight line at half time, easing out is ahead of it, and the
    // symmetric curve crosses it there.
    EXPECT_LT(evaluateTiming(TimingFunction::EaseIn, 0.5), 0.5);
    EXPECT_GT(evaluateTiming(TimingFunction::EaseOut, 0.5), 0.5);
    EXPECT_NEAR(evaluateTiming(TimingFunction::EaseInEaseOut, 0.5), 0.5, 1e-6);
}

TEST_F(KeyedAnimationTest, KeyFramedScalePopsAndReturns)
{
    Node node;
    auto pop = Animation::keyframes("scale", {QVector3D(1, 1, 1), QVector3D(1.5f, 1.5f, 1.5f), QVector3D(1, 1, 1)},
                                    {0.0, 0.25, 1.0}, 1.0);
    node.addAnimation(pop, "pop");
    EXPECT_EQ(node.animationKeys(), QStringList{"pop"});
    // The second key time, where the scale peaks at 1.5.
    advance(0.25);
    EXPECT_NEAR(node.presentationScale().x(), 1.5f, 1e-4f);
    // At 0.625 seconds the last stretch, from 0.25 to 1.0, is half done: (0.625 - 0.25) / 0.75 =
    // 0.5, midway between 1.5 and 1, which is 1.25.
    advance(0.375);
    EXPECT_NEAR(node.presentationScale().x(), 1.25f, 1e-4f);
    EXPECT_EQ(node.scale(), QVector3D(1, 1, 1));
    advance(1.0);
    EXPECT_TRUE(node.animationKeys().isEmpty());
}

TEST_F(KeyedAnimationTest, RepeatingAutoreversingColourThrobsUntilRemoved)
{
    MaterialProperty property(QColor(Qt::black));
    auto throb = Animation::basic("contents", QColor(0, 0, 0), QColor(255, 255, 255), 1.0);
    throb->repeatCount = Animation::repeatForever;
    throb->autoreverses = true;
    // Starts true, so that the false expected at the end can come only from the completion.
    bool finished = true;
    int completions = 0;
    throb->completion = [&](bool done) {
        finished = done;
        ++completions;
    };
    property.addAnimation(throb, "throb");
    struct Sample {
        double step;
        double red;
    };
    // Up in the first second, down in the second, up again.
    for (const Sample sample :
         {Sample{0.5, 0.5}, Sample{0.5, 1.0}, Sample{0.25, 0.75}, Sample{1.0, 0.25}, Sample{100.0, 0.25}}) {
        // Up and down together take two seconds. The steps add up to 0.5, 1.0, 1.25, 2.25 and
        // 102.25 seconds, and the last two both fall 0.25 into a cycle, so they show the same red.
        advance(sample.step);
        EXPECT_NEAR(property.presentationColor().redF(), sample.red, 0.01) << "after a step of " << sample.step;
    }
    EXPECT_TRUE(AnimationClock::shared().hasRunningAnimations());
    // Removal ends the animation early: the completion runs once with false, and the model's black
    // shows again.
    property.removeAnimation("throb");
    EXPECT_EQ(property.presentationColor(), QColor(Qt::black));
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(finished);
}

TEST_F(KeyedAnimationTest, AnimationKeptAfterCompletionHoldsItsEndValue)
{
    MaterialProperty property(QColor(Qt::white));
    auto dim = Animation::basic("intensity", 1.0f, 0.2f, 1.0);
    // Keeps the animation on the property after its end, so the presentation stays at 0.2 while
    // the model value remains 1.
    dim->removedOnCompletion = false;
    int completions = 0;
    dim->completion = [&](bool finished) {
        EXPECT_TRUE(finished);
        ++completions;
    };
    property.addAnimation(dim, "dim");
    advance(2.0);
    // Moves the clock once more past the end, to show that the completion does not run again. A
    // held animation does not count as running either.
    advance(1.0);
    EXPECT_NEAR(property.presentationIntensity(), 0.2f, 1e-4f);
    EXPECT_FLOAT_EQ(property.intensity(), 1.0f);
    EXPECT_EQ(completions, 1);
    EXPECT_FALSE(AnimationClock::shared().hasRunningAnimations());
    // Replacing under the same key drops the old one.
    property.addAnimation(Animation::basic("intensity", 0.0f, 0.0f, 1.0), "dim");
    EXPECT_EQ(property.animationKeys().size(), 1);
}

TEST(AnimationValueTest, InterpolatesEachKindOfValue)
{
    EXPECT_DOUBLE_EQ(Animation::interpolate(1.0, 3.0, 0.25).toDouble(), 1.5);
    EXPECT_EQ(Animation::interpolate(QVector3D(0, 0, 0), QVector3D(4, 8, 12), 0.25).value<QVector3D>(),
              QVector3D(1, 2, 3));
    // Half of a 90 degree turn about z, so 45 degrees.
    const QQuaternion halfTurn =
        Animation::interpolate(QQuaternion(), QQuaternion::fromAxisAndAngle(0, 0, 1, 90), 0.5).value<QQuaternion>();
    EXPECT_TRUE(qFuzzyCompare(halfTurn, QQuaternion::fromAxisAndAngle(0, 0, 1, 45)));
    const QColor grey = Animation::interpolate(QColor(Qt::black), QColor(Qt::white), 0.5).value<QColor>();
    EXPECT_NEAR(grey.redF(), 0.5, 0.01);
    QMatrix4x4 moved;
    moved.translate(2, 0, 0);
    // Row 0, column 3 holds the x translation: half of 2 is 1.
    EXPECT_FLOAT_EQ(Animation::interpolate(QMatrix4x4(), moved, 0.5).value<QMatrix4x4>()(0, 3), 1.0f);
    // Kinds that cannot blend jump at the middle.
    EXPECT_EQ(Animation::interpolate(QString("a"), QString("b"), 0.4).toString(), "a");
    EXPECT_EQ(Animation::interpolate(QString("a"), QString("b"), 0.6).toString(), "b");
}
