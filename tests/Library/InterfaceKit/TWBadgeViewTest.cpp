/*
 * Checks badge widgets that draw an attributed string, by reading their values and by rendering
 * them off screen. Rendered images are either scanned for visible pixels or compared with stored
 * reference images, so the tests that compare first switch to the reference fonts. The two stamp
 * widgets are also checked for the exact text, font, colour and spacing they supply to the common
 * badge drawing.
 */
#include "TWBadgeView.h"
#include "ReferenceImage.h"
#include "TWFontNamed.h"
#include "TWPwnedView.h"
#include "TWWantedView.h"

#include <QtGui/QFontInfo>
#include <gtest/gtest.h>

namespace {

// Stops at the first pixel with any alpha. An empty image has no pixels and counts as transparent,
// so a false result also proves that the image has a size.
bool fullyTransparent(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() != 0)
                return false;
    return true;
}

} // namespace

TEST(TWBadgeView, WithoutAStringItDrawsNothing)
{
    TWBadgeView badge;
    EXPECT_FALSE(badge.attributedStringValue());
    EXPECT_TRUE(fullyTransparent(testing_support::renderWidget(badge, QSize(80, 40))));
}

TEST(TWBadgeView, ClicksFallThroughToTheViewsBehind)
{
    QWidget window;
    window.resize(100, 60);
    QWidget behind(&window);
    behind.setGeometry(0, 0, 100, 60);
    // Created after its sibling and with the same geometry, so it is stacked on top. childAt would
    // return the badge here unless it lets the mouse through.
    TWPwnedView badge(&window);
    badge.setGeometry(0, 0, 100, 60);
    EXPECT_EQ(window.childAt(50, 30), &behind);
}

TEST(TWBadgeView, DrawsItsStringTurnedInARoundedFrame)
{
    // Set before the badge gets its font, because the comparison depends on the glyph shapes.
    testing_support::useReferenceFonts();
    TWBadgeView badge;
    badge.setAttributedStringValue(TWBadgeView::AttributedString{
        .string = QStringLiteral("SOLD"), .font = TWFontNamed("Helvetica-Bold", 14), .foregroundColor = Qt::darkBlue});
    const QImage drawn = testing_support::renderWidget(badge, QSize(120, 60));
    EXPECT_FALSE(fullyTransparent(drawn));
    EXPECT_TRUE(testing_support::matchesReferenceImage(drawn, TEST_DATA_DIR "/TWBadgeView-15-degrees.png"));
}

TEST(TWPwnedView, ShowsTheSharedOutlinedOwnedStamp)
{
    testing_support::useReferenceFonts();
    TWPwnedView first;
    TWPwnedView second;
    // The value is dereferenced below, so the test has to stop here if there is none.
    ASSERT_TRUE(first.attributedStringValue());
    const TWBadgeView::AttributedString &value = *first.attributedStringValue();
    EXPECT_EQ(value, *second.attributedStringValue());
    // Compares addresses: repeated calls must return a reference to one object, not to equal
    // copies.
    EXPECT_EQ(&TWPwnedView::sharedAttributedString(), &TWPwnedView::sharedAttributedString());
    EXPECT_EQ(value.string, "OWNED");
    EXPECT_EQ(value.font.pointSizeF(), 30);
    EXPECT_TRUE(QFontInfo(value.font).bold());
    // Exact equality works because the expected colour goes through the same rounding in fromRgbF.
    EXPECT_EQ(value.foregroundColor, QColor::fromRgbF(1, 0, 0, 0.15f));
    EXPECT_EQ(value.kerning, 1);
    EXPECT_EQ(value.strokeWidth, 8);
    EXPECT_TRUE(testing_support::matchesReferenceImage(testing_support::renderWidget(first, QSize(200, 90)),
                                                       TEST_DATA_DIR "/TWPwnedView.png"));
}

TEST(TWWantedView, ShowsTheSharedFaintWantedStamp)
{
    testing_support::useReferenceFonts();
    TWWantedView wanted;
    ASSERT_TRUE(wanted.attributedStringValue());
    const TWBadgeView::AttributedString &value = *wanted.attributedStringValue();
    EXPECT_EQ(value.string, "WANTED");
    EXPECT_EQ(value.font.pointSizeF(), 20);
    EXPECT_EQ(value.expansion, 0.2);
    EXPECT_EQ(value.kerning, 1);
    EXPECT_EQ(value.strokeWidth, 0);
    // QColor keeps alpha as a 16-bit integer, so 0.1 comes back as roughly 0.100008 and needs a
    // tolerance.
    EXPECT_NEAR(value.foregroundColor.alphaF(), 0.1, 0.001);
    EXPECT_TRUE(testing_support::matchesReferenceImage(testing_support::renderWidget(wanted, QSize(200, 90)),
                                                       TEST_DATA_DIR "/TWWantedView.png"));
}

TEST(TWBadgeView, FontsThatAreNotInstalledAreReportedMissing)
{
    EXPECT_FALSE(TWBadgeView::installedFontNamed("NoSuchFace-Bold", 30));
    // Guards the dereference that follows. A missing face gives an empty result, where a plain
    // QFont would quietly resolve to some substitute.
    ASSERT_TRUE(TWBadgeView::installedFontNamed("Courier-Bold", 30));
    EXPECT_EQ(TWBadgeView::installedFontNamed("Courier-Bold", 30)->pointSizeF(), 30);
}
