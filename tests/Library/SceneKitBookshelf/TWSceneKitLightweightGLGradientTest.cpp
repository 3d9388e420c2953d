/*
 * Builds a gradient strip from colour stops and two edges, then compares its vertices and colours
 * with values worked out by hand; a gradient without stops must give no strip.
 */
#include "TWSceneKitLightweightGLGradient.h"

#include <gtest/gtest.h>

TEST(TWSceneKitLightweightGLGradientTest, EachStopBecomesAPairOfVerticesAcrossTheStrip)
{
    const QGradientStops gradient = {{0.0, QColor::fromRgbF(1, 0, 0, 0.5f)},
                                     {0.25, QColor::fromRgbF(0, 1, 0, 1)},
                                     {1.0, QColor::fromRgbF(0, 0, 1, 0)}};
    // A slanted strip, so the two edges are interpolated separately.
    const auto strip = TWSceneKitLightweightGLGradient::initWithGradient(
        gradient, QVector3D(0, 0, 0), QVector3D(0, 2, 0), QVector3D(4, 0, 0), QVector3D(8, 2, 4));
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->vertexCount(), 6);
    // Each stop gives one point on either edge, so three stops make six vertices. At 0.25 the
    // first edge, from (0,0,0) to (4,0,0), gives (1,0,0), and the second, from (0,2,0) to (8,2,4),
    // gives (2,2,1).
    const std::vector<QVector3D> expectedVertices = {{0, 0, 0}, {0, 2, 0}, {1, 0, 0}, {2, 2, 1}, {4, 0, 0}, {8, 2, 4}};
    EXPECT_EQ(strip->vertices(), expectedVertices);
    // Colours are straight (not premultiplied), the same on both vertices of a stop.
    const std::vector<QVector4D> expectedColors = {{1, 0, 0, 0.5f}, {1, 0, 0, 0.5f}, {0, 1, 0, 1},
                                                   {0, 1, 0, 1},    {0, 0, 1, 0},    {0, 0, 1, 0}};
    // Stops the test on a wrong size, since the loop below indexes both lists.
    ASSERT_EQ(strip->colors().size(), expectedColors.size());
    for (size_t i = 0; i < expectedColors.size(); ++i)
        for (int component = 0; component < 4; ++component)
            EXPECT_NEAR(strip->colors()[i][component], expectedColors[i][component], 1e-3) << i << ' ' << component;
}

TEST(TWSceneKitLightweightGLGradientTest, GradientWithoutStopsMakesNothing)
{
    EXPECT_FALSE(TWSceneKitLightweightGLGradient::initWithGradient({}, QVector3D(), QVector3D(0, 1, 0),
                                                                   QVector3D(1, 0, 0), QVector3D(1, 1, 0)));
}
