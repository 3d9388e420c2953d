#include "TransformMath.h"

#include <QtCore/QtMath>
#include <gtest/gtest.h>

using namespace scenegraph::transform3d;

namespace {
void expectNear(const QVector3D &actual, const QVector3D &expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-5f);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-5f);
    EXPECT_NEAR(actual.z(), expected.z(), 1e-5f);
}
} // namespace

// The step added by rotate/translate/scale happens first; concat(a, b) applies a, then b.
TEST(TransformMathTest, LayerOrderingAppliesStepsInTheDocumentedOrder)
{
    const QVector3D point(1, 0, 0);
    const QMatrix4x4 moved = makeTranslation(1, 0, 0);
    // Rotating a translation: the point turns about the origin, then moves.
    expectNear(rotate(moved, float(M_PI_2), 0, 0, 1).map(point), QVector3D(1, 1, 0));
    // Scaling a translation: the point grows, then moves.
    expectNear(scale(moved, 2, 2, 2).map(point), QVector3D(3, 0, 0));
    // Translating a scale: the point moves, then grows.
    expectNear(translate(makeScale(2, 2, 2), 1, 0, 0).map(point), QVector3D(4, 0, 0));
    // concat(a, b) is a then b: move, then double.
    expectNear(concat(moved, makeScale(2, 2, 2)).map(point), QVector3D(4, 0, 0));
    // ...and the other way round: double, then move.
    expectNear(concat(makeScale(2, 2, 2), moved).map(point), QVector3D(3, 0, 0));
    // A quarter turn, then a move, in both spellings.
    const QMatrix4x4 quarter = makeRotation(float(M_PI_2), 0, 0, 1);
    expectNear(concat(quarter, moved).map(point), QVector3D(1, 1, 0));
    expectNear(concat(moved, quarter).map(point), QVector3D(0, 2, 0));
}

TEST(TransformMathTest, InvertLeavesASingularTransformUnchanged)
{
    bool invertible = true;
    const QMatrix4x4 flat = makeScale(1, 0, 1);
    EXPECT_EQ(invert(flat, &invertible), flat);
    EXPECT_FALSE(invertible);
    expectNear(invert(makeTranslation(1, 2, 3), &invertible).map(QVector3D(1, 2, 3)), QVector3D());
    EXPECT_TRUE(invertible);
    // A zero axis makes no rotation rather than NaNs.
    EXPECT_TRUE(makeRotation(1.0f, 0, 0, 0).isIdentity());
}
