#include "TWDialogBubbleView.h"
#include "TWLinenBehindClipViewView.h"
#include "TWPreferencesTopBorderView.h"
#include "TWSheetContentBorderView.h"

#include "ReferenceImage.h"

#include <QtWidgets/QHBoxLayout>
#include <gtest/gtest.h>

namespace {

QImage render(QWidget &widget, const QSize &size)
{
    return testing_support::renderWidget(widget, size).convertToFormat(QImage::Format_ARGB32);
}

constexpr QRgb yellow = 0xffffff00;

// Converts a point measured from the bottom-left corner (as the bubble's shape is given) to a pixel row.
int rowFromBottom(int height, double y)
{
    return height - 1 - int(y);
}

} // namespace

// A 100 × 60 bubble: the body from y = 21 up, and a tail from (21, 21) to the corner and back to (31, 21), measured
// from the bottom-left corner.
TEST(TWDialogBubbleView, BodyAndTailOfA100By60Bubble)
{
    TWDialogBubbleView bubble;
    const QImage image = render(bubble, QSize(100, 60));
    // The body is yellow inside, outlined in black.
    EXPECT_EQ(image.pixel(50, rowFromBottom(60, 40)), yellow);
    EXPECT_EQ(image.pixel(50, rowFromBottom(60, 22)), yellow);
    // The outline's outer half shows; the fill covers its inner half.
    EXPECT_GT(qAlpha(image.pixel(50, 0)), 100) << "top outline";
    EXPECT_LT(qGray(image.pixel(50, 0)), 40) << "top outline";
    EXPECT_GT(qAlpha(image.pixel(0, 30)), 30) << "left outline";
    EXPECT_LT(qGray(image.pixel(0, 30)), 40) << "left outline";
    // Below the body, left of the tail and right of it, nothing.
    EXPECT_EQ(qAlpha(image.pixel(50, rowFromBottom(60, 10))), 0);
    EXPECT_EQ(qAlpha(image.pixel(3, rowFromBottom(60, 15))), 0);
    // Inside the tail, yellow; along its edges, dark, down to the corner.
    EXPECT_EQ(image.pixel(24, rowFromBottom(60, 18)), yellow);
    EXPECT_GT(qAlpha(image.pixel(0, 59)), 60) << "tail tip at the view's origin";
    // The tail opens into the body: no outline across its top between x 22 and 30, but outline on either side.
    EXPECT_EQ(image.pixel(26, rowFromBottom(60, 20)), yellow);
    for (const int x : {10, 40}) {
        EXPECT_GT(qAlpha(image.pixel(x, rowFromBottom(60, 20))), 100) << "body outline at x " << x;
        EXPECT_LT(qGray(image.pixel(x, rowFromBottom(60, 20))), 40) << "body outline at x " << x;
    }
}

TEST(TWLinenBehindClipViewView, FillsWithItsColourOrTheUnderPageColour)
{
    TWLinenBehindClipViewView view;
    EXPECT_TRUE(view.isOpaque());
    EXPECT_FALSE(view.backgroundColor().isValid());
    const QImage plain = render(view, QSize(20, 20));
    EXPECT_EQ(plain.pixel(10, 10), view.palette().color(QPalette::Dark).rgb());
    EXPECT_EQ(plain.pixel(0, 19), view.palette().color(QPalette::Dark).rgb());

    view.setBackgroundColor(QColor(10, 120, 30));
    EXPECT_EQ(view.backgroundColor(), QColor(10, 120, 30));
    const QImage coloured = render(view, QSize(20, 20));
    EXPECT_EQ(coloured.pixel(10, 10), qRgb(10, 120, 30));

    view.setBackgroundColor(QColor());
    EXPECT_EQ(render(view, QSize(20, 20)).pixel(10, 10), view.palette().color(QPalette::Dark).rgb());
}

// Light grey, with a grey line and then a white line at 80 % along the bottom.
TEST(TWPreferencesTopBorderView, RowsFromTheBottom)
{
    TWPreferencesTopBorderView view;
    const QImage image = render(view, QSize(50, 10));
    for (const int x : {0, 25, 49}) {
        EXPECT_EQ(image.pixel(x, 0), qRgb(170, 170, 170)) << x;
        EXPECT_EQ(image.pixel(x, 7), qRgb(170, 170, 170)) << x;
        EXPECT_EQ(image.pixel(x, 8), qRgb(128, 128, 128)) << x;
        // White at 0.8 over nothing.
        EXPECT_EQ(qAlpha(image.pixel(x, 9)), 204) << x;
        EXPECT_EQ(qRed(image.pixel(x, 9)), 255) << x;
    }
}

// A partial redraw puts the lines where a whole one does.
TEST(TWPreferencesTopBorderView, PartialRedrawKeepsTheLinesAtTheBottom)
{
    TWPreferencesTopBorderView view;
    view.resize(50, 10);
    QImage image(50, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(0, 0, 50, 5));
    image.convertTo(QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(25, 4), qRgb(170, 170, 170));
    EXPECT_EQ(qAlpha(image.pixel(25, 8)), 0) << "outside the redrawn part";
}

// A dark line and a light line along the top, a mid line along the bottom, a gradient from 0.75 down to 0.6.
TEST(TWSheetContentBorderView, BevelAndGradient)
{
    TWSheetContentBorderView view;
    const QImage image = render(view, QSize(60, 40));
    for (const int x : {0, 30, 59}) {
        EXPECT_EQ(image.pixel(x, 0), qRgb(64, 64, 64)) << x;
        EXPECT_EQ(image.pixel(x, 1), qRgb(217, 217, 217)) << x;
        EXPECT_EQ(image.pixel(x, 39), qRgb(102, 102, 102)) << x;
    }
    EXPECT_NEAR(qGray(image.pixel(30, 2)), 0.75 * 255, 3);
    EXPECT_NEAR(qGray(image.pixel(30, 38)), 0.6 * 255, 3);
    EXPECT_NEAR(qGray(image.pixel(30, 20)), 0.675 * 255, 3);
}

TEST(TWDecorativeViews, ReferenceImageOfBubbleOnLinen)
{
    TWLinenBehindClipViewView linen;
    linen.setBackgroundColor(QColor(96, 100, 110));
    auto *layout = new QHBoxLayout(&linen);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(new TWDialogBubbleView);
    for (const qreal scale : {1.0, 2.0}) {
        const QImage image = testing_support::renderWidget(linen, QSize(140, 80), scale);
        EXPECT_TRUE(testing_support::matchesReferenceImage(
            image, QStringLiteral(TEST_DATA_DIR "/TWDialogBubbleViewOnLinen@%1x.png").arg(int(scale))));
    }
}

TEST(TWDecorativeViews, ReferenceImageOfBorders)
{
    QWidget panel;
    auto *layout = new QHBoxLayout(&panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new TWPreferencesTopBorderView);
    layout->addWidget(new TWSheetContentBorderView);
    const QImage image = testing_support::renderWidget(panel, QSize(124, 30));
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, QStringLiteral(TEST_DATA_DIR "/TWBorderViews.png")));
}
