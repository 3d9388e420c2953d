#include "TWSafariLookalikeTextFieldCell.h"

#include "ReferenceImage.h"

#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

TEST(TWSafariLookalikeTextFieldCell, TextIsLaidOutPastTheIconRoom)
{
    TWSafariLookalikeTextFieldCell cell;
    EXPECT_EQ(cell.drawingRectForBounds(QRectF(0, 0, 200, 22)), QRectF(22, 0, 178, 22));
    EXPECT_EQ(cell.drawingRectForBounds(QRectF(10, 5, 200, 22)), QRectF(32, 5, 178, 22));

    // The line edit itself puts its text there, above the one-point emboss strip.
    EXPECT_EQ(cell.textMargins(), QMargins(22, 0, 0, 1));
    testing_support::useReferenceFonts();
    cell.setText(QStringLiteral("W"));
    QImage image(200, 22, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter(&image).drawImage(0, 0, testing_support::renderWidget(cell, QSize(200, 22)));
    int firstInk = -1;
    for (int x = 0; x < image.width() && firstInk < 0; ++x)
        for (int y = 4; y < 18 && firstInk < 0; ++y)
            if (qGray(image.pixel(x, y)) < 128)
                firstInk = x;
    EXPECT_GE(firstInk, 22);
    EXPECT_LT(firstInk, 30);
}

TEST(TWSafariLookalikeTextFieldCell, FocusRingMask)
{
    TWSafariLookalikeTextFieldCell cell;
    // Inset by one, then one point less high: the strip at the bottom holds the emboss.
    EXPECT_EQ(cell.focusRingMaskBoundsForFrame(QRectF(0, 0, 200, 22)), QRectF(1, 1, 198, 19));
    QImage mask(200, 22, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
        QPainter painter(&mask);
        cell.drawFocusRingMaskWithFrame(painter, QRectF(0, 0, 200, 22));
    }
    EXPECT_EQ(mask.pixel(1, 1), qRgba(255, 255, 255, 255));
    EXPECT_EQ(mask.pixel(198, 19), qRgba(255, 255, 255, 255));
    EXPECT_EQ(qAlpha(mask.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(mask.pixel(100, 20)), 0);
}

TEST(TWSafariLookalikeTextFieldCell, DrawsNoBackgroundOfItsOwn)
{
    TWSafariLookalikeTextFieldCell cell;
    EXPECT_FALSE(cell.drawsBackground());
    const QImage image = testing_support::renderWidget(cell, QSize(200, 23)).convertToFormat(QImage::Format_ARGB32);
    // Outside the rounded field's corner nothing is painted.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    // The field is light, its rim darker, and the emboss below it white.
    EXPECT_GT(qGray(image.pixel(100, 11)), 240);
    EXPECT_LT(qGray(image.pixel(100, 0)), qGray(image.pixel(100, 11)));
    EXPECT_GT(qAlpha(image.pixel(100, 22)), 0);
    EXPECT_GT(qGray(image.pixel(100, 22)), 200);
}

namespace {

// How much darker the field is 4 points in from its left end than in its middle, on the middle row.
int leftEdgeDarkening(int width)
{
    TWSafariLookalikeTextFieldCell cell;
    const QImage image = testing_support::renderWidget(cell, QSize(width, 23)).convertToFormat(QImage::Format_RGB32);
    return qGray(image.pixel(width / 2, 11)) - qGray(image.pixel(5, 11));
}

} // namespace

// The edge shading is worked out from the first field ever drawn; wider fields drawn later keep it, so their shaded
// ends are wider too. Run in a fresh process, so this is the first field.
TEST(TWSafariLookalikeTextFieldCellDeathTest, EdgeGradientKeepsTheFirstFieldsWidth)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // The first field: its shade is gone 2 points in, so 4 points in it is plain.
            const int first = leftEdgeDarkening(100);
            // Three times as wide, still with stops for the first: shaded until about 6 points in.
            const int later = leftEdgeDarkening(300);
            std::fprintf(stderr, "first %d later %d\n", first, later);
            std::exit(first == 0 && later >= 2 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "first 0 later");
}

// Typing works as in any line edit.
TEST(TWSafariLookalikeTextFieldCell, TakesTypedText)
{
    TWSafariLookalikeTextFieldCell cell;
    cell.resize(200, 23);
    QTest::keyClicks(&cell, QStringLiteral("abc"));
    EXPECT_EQ(cell.text(), QStringLiteral("abc"));
}
