/*
 * Renders button cells into images and reads single pixels to check what they draw, and sends
 * mouse events to check when they act. Expected alphas come from opacity times 255: 0.7 gives
 * 178.5, hence 178 with a tolerance of 1. Images are plain black squares, so alpha alone tells how
 * strongly a cell painted them.
 */
#include "ImageTestSupport.h"
#include "ReferenceImage.h"
#include "TWActionMenuButtonCell.h"
#include "TWBasedOnButtonCell.h"
#include "TWViewOnAmazonAndWishlistButtonCell.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace image_test_support;

TEST(TWBasedOnButtonCell, DrawsAHairlineForItsBezelAndADimmedInterior)
{
    TWBasedOnButtonCell cell;
    EXPECT_EQ(cell.bezelStyle(), TWBasedOnButtonCell::ShadowlessSquareBezelStyle);
    cell.setImagePosition(appkit::ImagePosition::ImageOnly);
    cell.setImage(solidImage(QSize(6, 6), Qt::black));
    const QImage drawn = testing_support::renderWidget(cell, QSize(60, 20));
    // The hairline: one row, 3 points above the bottom, 5 points in from each side, black at 0.7.
    for (int x : {5, 30, 54})
        EXPECT_NEAR(drawn.pixelColor(x, 17).alpha(), 178, 1) << x;
    // In a width of 60 the line covers x 5 to 54, so columns 4 and 55 are the first clear ones on
    // either side.
    for (int x : {4, 55})
        EXPECT_EQ(drawn.pixelColor(x, 17).alpha(), 0) << x;
    EXPECT_EQ(drawn.pixelColor(30, 16).alpha(), 0);
    EXPECT_EQ(drawn.pixelColor(30, 18).alpha(), 0);
    // The image at 70 % opacity.
    EXPECT_NEAR(drawn.pixelColor(30, 10).alpha(), 178, 1);
}

TEST(TWActionMenuButtonCell, SendsItsActionWhenTheMouseGoesDown)
{
    TWActionMenuButtonCell cell;
    cell.setBordered(false);
    cell.resize(30, 20);
    QSignalSpy clicked(&cell, &QAbstractButton::clicked);
    // The click must be counted before the release; the second check after the release makes sure
    // the same press is not reported twice.
    QTest::mousePress(&cell, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(clicked.count(), 1);
    QTest::mouseRelease(&cell, Qt::LeftButton, {}, QPoint(15, 10));
    EXPECT_EQ(clicked.count(), 1);
    // The look is the pull-down arrow alone: something is drawn at the bottom, nothing at the top.
    const QImage drawn = testing_support::renderWidget(cell, QSize(30, 20));
    // Alpha is summed over rows 0 to 7 for the top and 8 to 19 for the bottom, so one faint pixel
    // in the top part is enough to fail.
    int bottomCoverage = 0;
    int topCoverage = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 30; ++x)
            (y < 8 ? topCoverage : bottomCoverage) += drawn.pixelColor(x, y).alpha();
    EXPECT_GT(bottomCoverage, 0);
    EXPECT_EQ(topCoverage, 0);
}

TEST(TWViewOnAmazonAndWishlistButtonCell, DisabledDrawsNothingAndOffIsDimmed)
{
    TWViewOnAmazonAndWishlistButtonCell cell;
    cell.setBordered(false);
    cell.setCheckable(true);
    cell.setImagePosition(appkit::ImagePosition::ImageOnly);
    cell.setImage(solidImage(QSize(10, 10), Qt::black));
    EXPECT_NEAR(testing_support::renderWidget(cell, QSize(20, 20)).pixelColor(10, 10).alpha(), 178, 1);
    // Checked means on, which draws the image at full strength; disabling below wins over the
    // checked state.
    cell.setChecked(true);
    EXPECT_EQ(testing_support::renderWidget(cell, QSize(20, 20)).pixelColor(10, 10).alpha(), 255);
    cell.setEnabled(false);
    const QImage disabled = testing_support::renderWidget(cell, QSize(20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(disabled.pixelColor(x, y).alpha(), 0) << x << "," << y;
}
