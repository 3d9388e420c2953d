#include "TWSceneKitBookLayout.h"

#include <gtest/gtest.h>

namespace {

struct DepthCase {
    const char *name;
    double depth;
    qint64 pages;
    bool fromBox;
    double coverDepth;
    double expected;
};

class BookDepthTest : public ::testing::TestWithParam<DepthCase> {};

TEST_P(BookDepthTest, FollowsPageCountOnlyWhenBoxDepthIsFarOff)
{
    const DepthCase &c = GetParam();
    EXPECT_NEAR(TWSceneKitBookDepthForPageCount(c.depth, c.pages, c.fromBox, c.coverDepth), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BookDepthTest,
    ::testing::Values(
        // 2 × 0.05 + 300 × 0.002 = 0.7, and 1 inch is 30 % off it.
        DepthCase{"ThirtyPercentOffTakesPageDepth", 1.0, 300, true, 0.05, 0.7},
        DepthCase{"ExactMatchKeepsDepth", 1.0, 450, true, 0.05, 1.0},
        DepthCase{"TenPercentOffKeepsDepth", 1.0, 400, true, 0.05, 1.0},
        // 548 pages expect 1.196: 19.6 % off, just within the limit.
        DepthCase{"JustUnderLimitKeepsDepth", 1.0, 548, true, 0.05, 1.0},
        DepthCase{"NoPageCountKeepsDepth", 1.0, 0, true, 0.05, 1.0},
        DepthCase{"DefaultSizeIgnoresPages", 1.0, 300, false, 0.05, 1.0},
        DepthCase{"ThickBookTooThinInBoxGrows", 0.5, 1000, true, 0.15, 2.3},
        DepthCase{"ThinSoftBookHasMinimum", 0.02, 0, false, 0.05, 0.11},
        DepthCase{"ThinHardBookHasMinimum", 0.02, 0, true, 0.15, 0.31},
        // A box depth of zero is infinitely far off; the pages give 0.1 + 0.004, still under the minimum.
        DepthCase{"ZeroDepthFromBoxFallsToMinimum", 0.0, 2, true, 0.05, 0.11}),
    [](const auto &info) { return std::string(info.param.name); });

void expectVector(const QVector3D &actual, const QVector3D &expected, const char *what)
{
    SCOPED_TRACE(what);
    EXPECT_NEAR(actual.x(), expected.x(), 1e-5);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-5);
    EXPECT_NEAR(actual.z(), expected.z(), 1e-5);
}

TEST(BookLayoutTest, PlacesCoversSpineAndPagesBetweenTheCovers)
{
    // A hard cover 6 × 9 × 1: cover depth 0.15, chamfer 0.05625, insets 0.1 and 0.1333.
    const double cd = 0.15, ch = 0.05625, iv = 0.1, ih = 6.0 / 45.0;
    const auto layout = TWSceneKitBookLayout::forDimensions(QVector3D(6, 9, 1), cd, ch, iv, ih);

    expectVector(layout.coverSize, QVector3D(6, 9, 0.15f), "cover size");
    EXPECT_FLOAT_EQ(layout.coverChamferRadius, float(ch));
    // The front face of the front cover in z = 0, the back face of the back cover at z = −depth.
    expectVector(layout.frontCoverPosition, QVector3D(0, 0, -0.075f), "front cover");
    EXPECT_NEAR(layout.frontCoverPosition.z() + layout.coverSize.z() / 2, 0.0, 1e-6);
    expectVector(layout.backCoverPosition, QVector3D(0, 0, -0.925f), "back cover");
    EXPECT_NEAR(layout.backCoverPosition.z() - layout.coverSize.z() / 2, -1.0, 1e-6);

    expectVector(layout.spineSize, QVector3D(0.15f, 9, 0.98f), "spine size");
    EXPECT_FLOAT_EQ(layout.spineChamferRadius, 0.075f);
    expectVector(layout.spinePosition, QVector3D(-3 + float(ch), 0, -0.5f), "spine");

    // The page block fills the depth between the covers.
    expectVector(layout.topPagesScale, QVector3D(float(6 - ih - ch), 0.7f, 1), "top pages scale");
    expectVector(layout.topPagesPosition, QVector3D(float(-ih / 2), 4.4f, -0.5f), "top pages");
    expectVector(layout.bottomPagesPosition, QVector3D(float(-ih / 2), -4.4f, -0.5f), "bottom pages");
    expectVector(layout.foreEdgePagesScale, QVector3D(8.8f, 0.7f, 1), "fore-edge scale");
    expectVector(layout.foreEdgePagesPosition, QVector3D(float(3 - ih - ch / 2), 0, -0.5f), "fore-edge pages");

    // The top plane's right end meets the fore-edge plane; its left end is half the chamfer from the left edge.
    const float topRight = layout.topPagesPosition.x() + layout.topPagesScale.x() / 2;
    const float topLeft = layout.topPagesPosition.x() - layout.topPagesScale.x() / 2;
    EXPECT_NEAR(topRight, layout.foreEdgePagesPosition.x(), 1e-5);
    EXPECT_NEAR(topLeft, -3 + ch / 2, 1e-5);
}

TEST(BookLayoutTest, SoftCoverPagesReachTheCoverEdgesAtTopAndBottom)
{
    const auto layout = TWSceneKitBookLayout::forDimensions(QVector3D(5, 8, 0.6f), 0.05, 0.025, 0.0, 0.007);
    EXPECT_NEAR(layout.topPagesPosition.y(), 4.0, 1e-6);
    EXPECT_NEAR(layout.bottomPagesPosition.y(), -4.0, 1e-6);
    EXPECT_NEAR(layout.foreEdgePagesScale.x(), 8.0, 1e-6);
    EXPECT_NEAR(layout.topPagesScale.y(), 0.5, 1e-6);
}

} // namespace
