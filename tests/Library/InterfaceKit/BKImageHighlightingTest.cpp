/*
 * Checks image effects by sampling single pixels of small images whose geometry is known. Most
 * tests start from the same opaque square on a transparent ground, run one effect over it and
 * compare points inside the square, outside it and at its edges. Blurred or blended results are
 * compared by inequality or tolerance, flat areas by exact colour. The last test does the same for
 * a glowing path, which starts from a painter path instead of an image.
 */
#include "BKImageHighlighting.h"
#include "ImageHighlightedPath.h"
#include "ImageTestSupport.h"

#include <QtGui/QPainterPath>
#include <gtest/gtest.h>

using namespace image_test_support;

namespace {

// A 20 x 20 image with an opaque 10 x 10 square in its middle.
QImage squareInMiddle(const QColor &color = Qt::black)
{
    QImage image = solidImage(QSize(20, 20), Qt::transparent);
    // The temporary painter ends with this statement, before the image is returned. The square
    // covers columns and rows 5 to 14.
    QPainter(&image).fillRect(QRect(5, 5, 10, 10), color);
    return image;
}

} // namespace

TEST(BKImageHighlighting, GraphicsContextImageIsDrawnByTheCallsOverItsWholeRectangle)
{
    QRectF given;
    const QImage image = BK::imageWithGraphicsContextSize(
        QSizeF(6, 4),
        [&](QPainter &painter, const QRectF &rect) {
            given = rect;
            painter.fillRect(rect, Qt::green);
        },
        2.0);
    // The callback works in points and the image is in pixels: 6 x 4 points at scale 2 give 12 x 8
    // pixels, of which (11, 7) is the last.
    EXPECT_EQ(given, QRectF(0, 0, 6, 4));
    EXPECT_EQ(image.size(), QSize(12, 8));
    EXPECT_EQ(image.pixelColor(11, 7), QColor(Qt::green));
}

TEST(BKImageHighlighting, GradientShowsOnlyWhereTheImageIsAndRisesFromTheBottom)
{
    const QImage result = BK::imageWithSourceInCGGradient(squareInMiddle(), {{0, Qt::red}, {1, Qt::blue}});
    EXPECT_EQ(result.size(), QSize(20, 20));
    EXPECT_EQ(result.pixelColor(2, 2).alpha(), 0);
    EXPECT_EQ(result.pixelColor(18, 18).alpha(), 0);
    // Rows 5 and 14 are the first and last of the square. Stop 0 (red) belongs to the bottom and
    // stop 1 (blue) to the top; both rows may be mixtures, so the channels are compared with each
    // other.
    const QColor top = result.pixelColor(10, 5);
    const QColor bottom = result.pixelColor(10, 14);
    EXPECT_EQ(top.alpha(), 255);
    EXPECT_GT(top.blue(), top.red());
    EXPECT_GT(bottom.red(), bottom.blue());
}

TEST(BKImageHighlighting, OtherImageShowsThroughTheReceiversShapeAtItsOffset)
{
    // Drawn at x = 10, the other image covers columns 10 to 19, and the square covers 5 to 14.
    // Column 12 lies in both, column 7 in the square alone and column 17 in the other image alone.
    const QImage other = solidImage(QSize(10, 20), Qt::green);
    const QImage result = BK::imageWithSourceInImage(squareInMiddle(), other, QPointF(10, 0));
    EXPECT_EQ(result.pixelColor(12, 10), QColor(Qt::green));
    // Inside the square but where the other image does not reach: nothing.
    EXPECT_EQ(result.pixelColor(7, 10).alpha(), 0);
    EXPECT_EQ(result.pixelColor(17, 10).alpha(), 0);
}

TEST(BKImageHighlighting, InnerShadowFallsOnlyOnTheImageOnTheSideOfTheOffset)
{
    const QImage result = BK::imageWithInnerShadowOffset(squareInMiddle(Qt::white), QSizeF(0, 3), 2, Qt::black);
    EXPECT_EQ(result.size(), QSize(20, 20));
    EXPECT_EQ(result.pixelColor(2, 2).alpha(), 0);
    // Shifted down, the shadow of what lies above the square darkens its top edge; the bottom stays white.
    EXPECT_LT(result.pixelColor(10, 5).red(), 160);
    EXPECT_EQ(result.pixelColor(10, 14), QColor(Qt::white));
    // The shadow tints the square without making it any less opaque.
    EXPECT_EQ(result.pixelColor(10, 5).alpha(), 255);
}

TEST(BKImageHighlighting, OuterShadowGrowsTheImageOnEverySide)
{
    const QImage image = squareInMiddle();
    const QImage result = BK::imageWithOuterShadowOffset(image, QSizeF(3, -5), 2, QColor(255, 0, 0));
    // max(|3|, |-5|) + 2 = 7 points on every side.
    EXPECT_EQ(result.size(), QSize(34, 34));
    EXPECT_EQ(result.pixelColor(7 + 10, 7 + 10), QColor(Qt::black));
    // The shadow sits up and to the right of the square.
    EXPECT_GT(result.pixelColor(7 + 15 + 2, 7 + 5 - 3).alpha(), 0);
    EXPECT_EQ(result.pixelColor(7 + 3, 7 + 17).alpha(), 0);
}

TEST(BKImageHighlighting, DimmingScalesCoverage)
{
    const QImage result = BK::imageDimmedByAlpha(solidImage(QSize(4, 4), Qt::blue), 0.5);
    // Half of 255 is 127.5, so the tolerance accepts rounding either way. The colour itself must
    // stay full blue.
    EXPECT_NEAR(result.pixelColor(1, 1).alpha(), 128, 1);
    EXPECT_EQ(result.pixelColor(1, 1).blue(), 255);
}

TEST(ImageHighlightedPath, PathIsFilledWithAGlowAroundIt)
{
    QPainterPath path;
    path.addRect(QRectF(30, 40, 10, 10));
    const QImage image = imageWithHighlightedPath(path, 4, Qt::blue, Qt::yellow);
    // The image is the path's 10 x 10 bounds plus 4 on each side, with the path moved from (30,
    // 40) to (4, 4). Row 3 is therefore the first row outside the fill, where the glow shows.
    EXPECT_EQ(image.size(), QSize(18, 18));
    EXPECT_EQ(image.pixelColor(9, 9), QColor(Qt::blue));
    const QColor glow = image.pixelColor(9, 3);
    EXPECT_GT(glow.alpha(), 0);
    EXPECT_GT(glow.red(), glow.blue());
    // An empty path still gets its margins: 0 + 2 * 3 = 6.
    EXPECT_EQ(imageWithHighlightedPath(QPainterPath(), 3, Qt::blue, Qt::yellow).size(), QSize(6, 6));
}
