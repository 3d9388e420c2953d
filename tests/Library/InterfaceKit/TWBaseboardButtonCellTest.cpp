/*
 * Checks a button cell that scales its images to fit a square set by the control size and can tint
 * them while it is off. The first tests look at the scaled sizes and stored properties. The
 * fixture then renders a checkable cell at 24 by 24 points and samples single pixels, so that
 * changes of state, tint and alternate image show up as colours, with reference images covering
 * the complete drawing.
 */
#include "TWBaseboardButtonCell.h"
#include "ImageTestSupport.h"
#include "ReferenceImage.h"
#include "TWExpectImageNamed.h"

#include <gtest/gtest.h>

using namespace image_test_support;
using appkit::ControlSize;

// The longer edge is scaled to the square's side, 18 for Regular and 16 for Small and Mini, and
// the other edge keeps the proportion. A 32 by 16 image at Regular is scaled by 18/32 to 18 by 9;
// a 20 by 40 one by 18/40 to 9 by 18.
TEST(TWBaseboardButtonCell, ImagesAreFittedToTheControlSizesSquare)
{
    const QImage wide = solidImage(QSize(32, 16), Qt::black);
    const QImage square = solidImage(QSize(18, 18), Qt::black);
    const struct {
        QImage image;
        ControlSize controlSize;
        QSizeF expected;
    } cases[] = {
        {wide, ControlSize::Regular, {18, 9}},  {wide, ControlSize::Small, {16, 8}},
        {wide, ControlSize::Mini, {16, 8}},     {solidImage(QSize(20, 40), Qt::black), ControlSize::Regular, {9, 18}},
        {square, ControlSize::Small, {16, 16}},
    };
    for (const auto &entry : cases)
        EXPECT_EQ(TWBaseboardButtonCell::resizeImage(entry.image, entry.controlSize).deviceIndependentSize(),
                  entry.expected)
            << int(entry.controlSize);
    // An image of the right size is used as it is.
    EXPECT_EQ(TWBaseboardButtonCell::resizeImage(square, ControlSize::Regular).cacheKey(), square.cacheKey());
    EXPECT_TRUE(TWBaseboardButtonCell::resizeImage(QImage(), ControlSize::Regular).isNull());
}

TEST(TWBaseboardButtonCell, StoresFittedImagesAndKeepsItsImagePositionAcrossTitles)
{
    TWBaseboardButtonCell cell;
    EXPECT_EQ(cell.bezelStyle(), 0);
    EXPECT_FALSE(cell.isBordered());
    EXPECT_EQ(cell.highlightsBy(), appkit::ButtonCell::ContentsCellMask);
    EXPECT_EQ(cell.showsStateBy(), appkit::ButtonCell::ContentsCellMask);
    // Set ahead of the images, so they are fitted to the 16-point square: 32 by 16 becomes 16 by
    // 8, and 64 by 64 becomes 16 by 16.
    cell.setControlSize(ControlSize::Small);
    cell.setImage(solidImage(QSize(32, 16), Qt::black));
    cell.setAlternateImage(solidImage(QSize(64, 64), Qt::black));
    EXPECT_EQ(cell.image().deviceIndependentSize(), QSizeF(16, 8));
    EXPECT_EQ(cell.alternateImage().deviceIndependentSize(), QSizeF(16, 16));

    cell.setImagePosition(appkit::ImagePosition::ImageOnly);
    // Giving the cell a title after choosing ImageOnly must not switch the position to one that
    // shows text.
    cell.setTitle("Scanners");
    EXPECT_EQ(cell.imagePosition(), appkit::ImagePosition::ImageOnly);
    EXPECT_EQ(cell.title(), "Scanners");
}

class TWBaseboardButtonCellDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing_support::useReferenceFonts();
        // Qt buttons ignore setChecked(true) unless they are checkable, and the tests below depend
        // on reaching the on state.
        cell.setCheckable(true);
        cell.setImagePosition(appkit::ImagePosition::ImageOnly);
        cell.setImage(TWExpectImageNamed::imageNamed("USB Template", true));
    }

    // The colour inside the round foot of the image, fitted to 18 points and centred in a 24-point cell.
    QColor footColor(const QImage &drawn) const { return drawn.pixelColor(12, 17); }

    TWBaseboardButtonCell cell;
};

TEST_F(TWBaseboardButtonCellDrawing, TintsItsImageOnlyWhileOffWithAVisibleColour)
{
    // With a null image the colour checks would be sampling an empty cell.
    ASSERT_FALSE(cell.image().isNull());
    const QImage plain = testing_support::renderWidget(cell, QSize(24, 24));
    EXPECT_EQ(footColor(plain), QColor(Qt::black));
    EXPECT_TRUE(testing_support::matchesReferenceImage(plain, TEST_DATA_DIR "/TWBaseboardButtonCell-regular.png"));

    // Half-transparent red over black gives a red of about 0.5 * 255, or 128, while the alpha must
    // stay at 255.
    cell.setOverlayColorForOffState(QColor::fromRgbF(1, 0, 0, 0.5));
    const QImage tinted = testing_support::renderWidget(cell, QSize(24, 24));
    EXPECT_NEAR(footColor(tinted).red(), 128, 2);
    EXPECT_EQ(footColor(tinted).alpha(), 255);
    // Transparent pixels stay transparent: the tint lands on the image only.
    EXPECT_EQ(tinted.pixelColor(1, 1).alpha(), 0);
    EXPECT_TRUE(testing_support::matchesReferenceImage(tinted, TEST_DATA_DIR "/TWBaseboardButtonCell-tinted.png"));

    // The overlay is still set here; being on is enough to bring back the plain black.
    cell.setChecked(true);
    EXPECT_EQ(footColor(testing_support::renderWidget(cell, QSize(24, 24))), QColor(Qt::black));
    cell.setChecked(false);
    // An alpha of 0.01 is too faint to count as visible, so even the off state draws untinted.
    cell.setOverlayColorForOffState(QColor::fromRgbF(1, 0, 0, 0.01));
    EXPECT_EQ(footColor(testing_support::renderWidget(cell, QSize(24, 24))), QColor(Qt::black));
}

TEST_F(TWBaseboardButtonCellDrawing, ShowsItsAlternateImageWhileOn)
{
    cell.setAlternateImage(solidImage(QSize(18, 18), Qt::blue));
    EXPECT_EQ(footColor(testing_support::renderWidget(cell, QSize(24, 24))), QColor(Qt::black));
    cell.setChecked(true);
    // The image covers pixels 3 to 20 in both directions, so (4, 4) lies just inside the corner of
    // the solid blue square.
    EXPECT_EQ(testing_support::renderWidget(cell, QSize(24, 24)).pixelColor(4, 4), QColor(Qt::blue));
}
