/*
 * Checks a badge that shows the state of a loan from its due date: its colour, when it stays
 * blank, its triangle form and how it lets clicks through. The drawing tests give dates relative
 * to the current day, because the badge compares with today, while the day arithmetic is checked
 * with fixed dates through static methods. Drawings are judged by single pixels and also against
 * reference images.
 */
#include "TWOutBadgeView.h"

#include "ReferenceImage.h"
#include "SelectionMarker.h"

#include <QtWidgets/QWidget>
#include <gtest/gtest.h>

namespace {

// Alpha alone decides, so a single faint pixel of any colour counts as drawing.
bool fullyTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
    return true;
}

// The colour of the sash where it crosses the top-right quarter of the badge.
QColor sashColour(const QImage &image)
{
    // For a 64 by 64 drawing this is pixel (48, 14). Multiplying by 3 before dividing by 4
    // matters, since 3 / 4 alone would be 0 in integers.
    return image.pixelColor(image.width() * 3 / 4, image.height() / 4 - 2);
}

} // namespace

TEST(TWOutBadgeView, ALoanDueTodayReadsOutInOrangeAndOneDueYesterdayReadsLateInRed)
{
    testing_support::useReferenceFonts();
    struct Case {
        QVariant dueDate;
        const char *reference;
        QColor colour;
    };
    // The times sit at the edges of their days: 23:59 today still reads as out and 0:01 yesterday
    // already as late, so the day decides and not the hours between.
    const QDate today = QDate::currentDate();
    const Case cases[] = {
        {QDateTime(today, QTime(23, 59)), "/TWOutBadgeView-out.png", QColor::fromRgbF(1, 0.823f, 0)},
        {QDateTime(today.addDays(-1), QTime(0, 1)), "/TWOutBadgeView-late.png", QColor::fromRgbF(1, 0, 0)},
        // A plain day counts the same as a moment of it.
        {today.addDays(-1), "/TWOutBadgeView-late.png", QColor::fromRgbF(1, 0, 0)},
    };
    for (const Case &c : cases) {
        TWOutBadgeView badge;
        badge.setFontSize(14);
        badge.setDueDate(c.dueDate);
        const QImage drawn = testing_support::renderWidget(badge, QSize(64, 64));
        const QColor sash = sashColour(drawn);
        // A tolerance of 0.02 is about 5 steps out of 255, which leaves room for rounding and
        // still separates the greens 0.823 and 0.
        EXPECT_NEAR(sash.redF(), c.colour.redF(), 0.02) << c.reference;
        EXPECT_NEAR(sash.greenF(), c.colour.greenF(), 0.02) << c.reference;
        EXPECT_NEAR(sash.alphaF(), 0.9, 0.02) << c.reference;
        EXPECT_TRUE(testing_support::matchesReferenceImage(drawn, QStringLiteral(TEST_DATA_DIR) + c.reference));
    }
}

TEST(TWOutBadgeView, LateStartsTheDayAfterTheDueDay)
{
    const QDate due(2024, 3, 10);
    // The due day comes first, then the day on which it is judged: due on 10 March, a loan is not
    // late on the 10th or the 7th, but it is on the 11th.
    EXPECT_FALSE(TWOutBadgeView::isLate(due, due));
    EXPECT_FALSE(TWOutBadgeView::isLate(due, due.addDays(-3)));
    EXPECT_TRUE(TWOutBadgeView::isLate(due, due.addDays(1)));
    EXPECT_EQ(TWOutBadgeView::dueDay(QDateTime(due, QTime(0, 0))), due);
}

TEST(TWOutBadgeView, DrawsNothingWithoutADueDateOrForASelectionMarker)
{
    const QVariant values[] = {
        QVariant(),
        appkit::selectionMarkerValue(appkit::SelectionMarker::MultipleValues),
        appkit::selectionMarkerValue(appkit::SelectionMarker::NoSelection),
        QVariant(QStringLiteral("not a date")),
    };
    for (const QVariant &value : values) {
        TWOutBadgeView badge;
        badge.setDueDate(value);
        EXPECT_TRUE(fullyTransparent(testing_support::renderWidget(badge, QSize(40, 40)))) << value.typeName();
    }
}

TEST(TWOutBadgeView, TriangleModeFillsOnlyTheCornerBelowTheDiagonal)
{
    TWOutBadgeView badge;
    badge.setDrawAsTriangleOnly(true);
    badge.setDueDate(QDate::currentDate().addDays(-2));
    const QImage drawn = testing_support::renderWidget(badge, QSize(30, 30));
    // The two points lie on either side of the diagonal: (28, 20) carries the late red at alpha
    // 230, which is 0.9 * 255 rounded, and (3, 10) stays clear.
    EXPECT_EQ(drawn.pixelColor(28, 20).alpha(), qRound(0.9 * 255));
    EXPECT_EQ(drawn.pixelColor(28, 20).red(), 255);
    EXPECT_EQ(drawn.pixelColor(28, 20).green(), 0);
    EXPECT_EQ(drawn.pixelColor(3, 10).alpha(), 0);
    EXPECT_TRUE(testing_support::matchesReferenceImage(drawn, TEST_DATA_DIR "/TWOutBadgeView-triangle.png"));
}

TEST(TWOutBadgeView, ClicksGoThroughToWhatLiesBeneath)
{
    QWidget window;
    window.resize(60, 60);
    QWidget beneath(&window);
    beneath.setGeometry(0, 0, 60, 60);
    TWOutBadgeView badge(&window);
    badge.setGeometry(0, 0, 60, 60);
    badge.setDueDate(QDate::currentDate());
    // The badge is created last and covers the same area, so it lies on top. childAt passes over
    // it only if it is transparent for mouse events.
    EXPECT_EQ(window.childAt(30, 30), &beneath);
}
