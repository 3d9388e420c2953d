#include "TWGhostSourceBox.h"
#include "TWGhostSourceTextFieldCell.h"

#include <QtGui/QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// The ghost row's settings: corner radius 8/32 and line width 2/32 of the height, mid-grey border.
constexpr int rowHeight = 24;
const QColor borderGrey = QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);

QImage drawBox(const TWGhostSourceBox &box, int width, int height = rowHeight)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    box.drawBox(painter, QRectF(0, 0, width, height));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool isBorder(QRgb pixel)
{
    return qAlpha(pixel) > 200 && std::abs(qRed(pixel) - 128) < 24 && std::abs(qBlue(pixel) - 128) < 24;
}

// Dashes crossing a line of pixels between two positions: runs of border pixels.
int runsAlong(const QImage &image, bool horizontal, int fixed, int from, int to)
{
    int runs = 0;
    bool inside = false;
    for (int at = from; at < to; ++at) {
        const bool border = isBorder(horizontal ? image.pixel(at, fixed) : image.pixel(fixed, at));
        if (border && !inside)
            ++runs;
        inside = border;
    }
    return runs;
}

// The pattern's rule, written out independently: thickness t = round(2 × H / 32) with halves to even, corner size
// D = 2t + 4, free length L = edge − 2D, n = round((L / D − 1) / 2) with halves to even.
int expectedDashes(double edge, double height)
{
    const double t = std::nearbyint(2.0 * height / 32.0);
    const double corner = 2 * t + 4;
    return std::max(0, static_cast<int>(std::nearbyint(((edge - 2 * corner) / corner - 1) / 2)));
}

TEST(TWGhostSourceBox, DashCountOnEachHorizontalEdgeFollowsTheRuleAtRowHeight24)
{
    TWGhostSourceBox box;
    box.setBorderColor(borderGrey);
    EXPECT_EQ(TWGhostSourceBox::lineThickness(2, rowHeight), 2) << "1.5 rounds to the even 2";
    for (int width : {200, 161, 120, 75, 60}) {
        const QImage image = drawBox(box, width);
        const double innerWidth = width - 2;
        const int corner = 2 * 2 + 4;
        const int expected = expectedDashes(innerWidth, rowHeight);
        // Between the corner squares on the top line (y = 1) and on the bottom line (y = H − 2).
        EXPECT_EQ(runsAlong(image, true, 1, 1 + corner, width - 1 - corner), expected) << "width " << width;
        EXPECT_EQ(runsAlong(image, true, rowHeight - 2, 1 + corner, width - 1 - corner), expected) << "width " << width;
        EXPECT_EQ(TWGhostSourceBox::dashCount(innerWidth, 2), expected);
    }
}

TEST(TWGhostSourceBox, AnEdgeTooShortForADashShowsOnlyTheRoundedCorners)
{
    TWGhostSourceBox box;
    box.setBorderColor(borderGrey);
    // At height 24 the vertical edges have L = 22 − 16 = 6: n = round(−0.125) = 0.
    ASSERT_EQ(TWGhostSourceBox::dashCount(rowHeight - 2, 2), 0);
    const QImage tall = drawBox(box, 200);
    EXPECT_EQ(runsAlong(tall, false, 1, 9, rowHeight - 9), 0);
    // A box so narrow that n ≤ 0 horizontally: no dash between the corners, yet the corners are drawn.
    const QImage narrow = drawBox(box, 30);
    ASSERT_LE(TWGhostSourceBox::dashCount(28, 2), 0);
    EXPECT_EQ(runsAlong(narrow, true, 1, 9, 30 - 9), 0);
    int cornerPixels = 0;
    for (int y = 1; y < 9; ++y)
        for (int x = 1; x < 9; ++x)
            cornerPixels += qAlpha(narrow.pixel(x, y)) > 100;
    EXPECT_GT(cornerPixels, 6) << "the top-left corner shows a quarter of a rounded line";
    EXPECT_EQ(qAlpha(narrow.pixel(1, 1)), 0) << "outside the rounding stays clear";
}

TEST(TWGhostSourceBox, ATransparentFillGivesTheBorderAFaintWhiteShadowBelowAnOpaqueFillNone)
{
    TWGhostSourceBox box;
    box.setBorderColor(borderGrey);
    const int width = 200;
    const QImage clear = drawBox(box, width);
    // Find a dash on the bottom line; the row just below it (y = H − 1) carries its shadow.
    int dashX = -1;
    for (int x = 10; x < width - 10 && dashX < 0; ++x)
        if (isBorder(clear.pixel(x, rowHeight - 2)) && isBorder(clear.pixel(x + 2, rowHeight - 2)))
            dashX = x + 1;
    ASSERT_GE(dashX, 0);
    const QRgb shade = clear.pixel(dashX, rowHeight - 1);
    EXPECT_GT(qAlpha(shade), 60);
    EXPECT_GT(qRed(shade), 200) << "white";
    int gapX = -1;
    for (int x = 10; x < width - 10 && gapX < 0; ++x)
        if (!isBorder(clear.pixel(x - 2, rowHeight - 2)) && !isBorder(clear.pixel(x + 2, rowHeight - 2)) &&
            !isBorder(clear.pixel(x, rowHeight - 2)))
            gapX = x;
    ASSERT_GE(gapX, 0);
    EXPECT_LT(qAlpha(clear.pixel(gapX, rowHeight - 1)), 30) << "no shadow under a gap";

    box.setFillColor(QColor::fromRgbF(0.2, 0.3, 0.4, 1.0));
    const QImage filled = drawBox(box, width);
    const QRgb under = filled.pixel(dashX, rowHeight - 1);
    EXPECT_NEAR(qRed(under), 51, 3) << "the fill shows unshaded";
    EXPECT_NEAR(qBlue(under), 102, 3);
}

TEST(TWGhostSourceBox, ThePatternScalesWithTheHeight)
{
    TWGhostSourceBox box;
    box.setBorderColor(borderGrey);
    // Height 48: t = 3, D = 10; the vertical edges now have L = 46 − 20 = 26, n = round(0.8) = 1.
    EXPECT_EQ(TWGhostSourceBox::lineThickness(2, 48), 3);
    EXPECT_EQ(TWGhostSourceBox::dashCount(46, 3), expectedDashes(46, 48));
    const QImage image = drawBox(box, 200, 48);
    EXPECT_EQ(runsAlong(image, false, 2, 11, 48 - 11), 1);
}

TEST(TWGhostSourceTextFieldCell, HalfTransparentBlackOnALightRowItsOwnColourOnASelectedOne)
{
    TWGhostSourceTextFieldCell cell;
    QPalette palette = cell.palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    cell.setPalette(palette);
    cell.setText(QStringLiteral("Add Shelf"));
    EXPECT_EQ(cell.effectiveTextColor(), QColor::fromRgbF(0, 0, 0, 0.5));
    cell.setInteriorBackgroundStyle(TWGhostSourceTextFieldCell::BackgroundStyle::Dark);
    EXPECT_EQ(cell.effectiveTextColor(), QColor(Qt::white));
    cell.setInteriorBackgroundStyle(TWGhostSourceTextFieldCell::BackgroundStyle::Normal);
    cell.setText(QString());
    EXPECT_EQ(cell.effectiveTextColor(), QColor(Qt::white)) << "an empty text is left alone";
}

} // namespace
