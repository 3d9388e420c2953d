/*
 * Draws the rating cell into 80 by 16 images and reads pixels at the slot centres to check tint,
 * alpha and clipping; later tests operate the cell through a LevelIndicator and as a table's
 * delegate. The usual path is configured, then drawCell, then centreOfSlot, with hueDistance to
 * compare colours. The view passed to drawCell matters as much as the cell's values: its palette,
 * focus, type and vibrantAppearance property change the result. The last test compares a panel of
 * six indicators with a stored picture.
 */
#include "TWDualInputHalfStarLevelIndicatorCell.h"

#include "LevelIndicator.h"
#include "ReferenceImage.h"

#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTableView>
#include <gtest/gtest.h>

namespace {

// Five slots of 16 points: slot i spans x = 16 i … 16 (i + 1).
const QRectF Frame(0, 0, 80, 16);

// Paints on a transparent ground, so an alpha of 0 in the result means that the cell drew nothing
// there. The painter is ended before the image is converted, and the result is not premultiplied,
// so colour and alpha can be checked separately.
QImage drawCell(const TWDualInputHalfStarLevelIndicatorCell &cell, QWidget *view)
{
    QImage image(Frame.size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    cell.drawWithFrame(&painter, Frame, view);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Slot 2, for example, is read at x = 2 × 16 + 8 = 40, halfway down the cell.
QColor centreOfSlot(const QImage &image, int slot, double dx = 0)
{
    return image.pixelColor(int(slot * 16 + 8 + dx), 8);
}

// Hue is a circle from 0 to 1, so the shorter way round counts: 0.98 and 0.01 differ by 0.03, not
// 0.97. Without this, a red just below 1 would look far from a red at 0.
double hueDistance(double a, double b)
{
    const double d = std::abs(a - b);
    return std::min(d, 1.0 - d);
}

// Returns the cell it was given, so that a cell can be set up inside the call to drawCell. Both
// ratings are set each time, so a reused cell keeps neither from an earlier drawing.
TWDualInputHalfStarLevelIndicatorCell &configured(TWDualInputHalfStarLevelIndicatorCell &cell, double value,
                                                  double critical)
{
    cell.setMaxValue(5);
    cell.setDoubleValue(value);
    cell.setCriticalValue(critical);
    return cell;
}

// Setting this palette on the view is all the tests do to get the dark look; the cell itself has
// no setting for it here.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(30, 30, 30));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    return palette;
}

TEST(TWDualInputHalfStarLevelIndicatorCell, OwnRatingIsTintedGreenFromThreeAndRedBelow)
{
    QWidget view;
    const struct {
        double value;
        double hue;
    } cases[] = {{4, 5.0 / 12.0}, {5, 5.0 / 12.0}, {3, 5.0 / 12.0}, {2, 0.0}, {1, 0.0}};
    // A hue of 5/12 is 150 degrees, a green, and 0 is red. The value 3 is the boundary case and
    // must already be green.
    for (const auto &entry : cases) {
        TWDualInputHalfStarLevelIndicatorCell cell;
        const QImage image = drawCell(configured(cell, entry.value, 0), &view);
        // A rating of 4 checks slots 0 to 3, at x = 8, 24, 40 and 56.
        for (int slot = 0; slot < int(entry.value); ++slot) {
            const QColor star = centreOfSlot(image, slot);
            EXPECT_GT(star.alpha(), 200) << entry.value << " slot " << slot;
            EXPECT_LT(hueDistance(star.hsvHueF(), entry.hue), 0.02) << entry.value << " slot " << slot;
            EXPECT_NEAR(star.hsvSaturationF(), 0.66, 0.05) << entry.value;
        }
        // Stars past the rating are not drawn, nor are the empty-slot marks of an unfocused, unselected cell.
        if (entry.value < 5)
            EXPECT_EQ(centreOfSlot(image, 4).alpha(), 0) << entry.value;
    }
}

TEST(TWDualInputHalfStarLevelIndicatorCell, LightAppearanceEmbossesDownwardsAndDarkUpwards)
{
    TWDualInputHalfStarLevelIndicatorCell cell;
    configured(cell, 5, 0);
    QWidget light;
    const QImage lightImage = drawCell(cell, &light);
    // Below the bottom point of the star's lower-left arm: the white shadow, one pixel down.
    int shadowRow = -1;
    // Goes up column 8 from the bottom row and stops at the first painted pixel. Row 9 is the last
    // one tried, so the row stays -1 and the assertion fails if the lower half is empty.
    for (int y = 15; y > 8 && shadowRow < 0; --y) {
        if (lightImage.pixelColor(8, y).alpha() > 0)
            shadowRow = y;
    }
    ASSERT_GT(shadowRow, 0);
    const QColor lowest = lightImage.pixelColor(8, shadowRow);
    EXPECT_GT(lowest.lightness(), 200) << "a light emboss is white";

    QWidget dark;
    dark.setPalette(darkPalette());
    // The same cell is drawn again with nothing but the view changed, so the difference in colour
    // comes from the view's palette.
    const QImage darkImage = drawCell(cell, &dark);
    const QColor star = centreOfSlot(darkImage, 0);
    EXPECT_LT(star.hsvSaturationF(), 0.05) << "dark stars are white, not coloured";
    EXPECT_GT(star.lightness(), 200);
}

// The second rating shows only while the own rating is unset: glyphs in orange, clipped at the critical value.
TEST(TWDualInputHalfStarLevelIndicatorCell, SecondRatingDrawsGlyphSlotsClippedAtTheCriticalValue)
{
    QWidget view;
    const double orange = 0.083;
    {
        TWDualInputHalfStarLevelIndicatorCell cell;
        const QImage image = drawCell(configured(cell, 0, 3.5), &view);
        for (int slot = 0; slot < 3; ++slot) {
            const QColor glyph = centreOfSlot(image, slot);
            EXPECT_GT(glyph.alpha(), 100) << slot;
            EXPECT_LT(hueDistance(glyph.hsvHueF(), orange), 0.02) << slot;
        }
        // The clip runs through the middle of the fourth slot (x = 56).
        EXPECT_GT(image.pixelColor(54, 8).alpha(), 100);
        EXPECT_LT(hueDistance(image.pixelColor(54, 8).hsvHueF(), orange), 0.02);
        // The samples at 54 and 57 keep clear of the clip edge itself, where a pixel could be
        // partly covered.
        EXPECT_EQ(image.pixelColor(57, 8).alpha(), 0);
        EXPECT_EQ(centreOfSlot(image, 4).alpha(), 0);
    }
    {
        TWDualInputHalfStarLevelIndicatorCell cell;
        const QImage image = drawCell(configured(cell, 0, 3), &view);
        EXPECT_GT(centreOfSlot(image, 2).alpha(), 100);
        // A critical value of 3 puts the clip at 3 × 16 = 48, so x = 53 is blank here, although
        // its neighbour at 54 was painted with 3.5.
        EXPECT_EQ(image.pixelColor(53, 8).alpha(), 0) << "the fourth slot is clipped away";
    }
    {
        // An own rating, however small, hides the second one.
        TWDualInputHalfStarLevelIndicatorCell cell;
        const QImage image = drawCell(configured(cell, 1, 3.5), &view);
        EXPECT_EQ(centreOfSlot(image, 2).alpha(), 0);
        EXPECT_LT(hueDistance(centreOfSlot(image, 0).hsvHueF(), 0.0), 0.02);
    }
    {
        // Below the threshold the critical value counts as unset too: an empty cell.
        TWDualInputHalfStarLevelIndicatorCell cell;
        // 0.04 is above zero but still counts as unset, so the test for a second rating is not a
        // plain comparison with 0.
        const QImage image = drawCell(configured(cell, 0, 0.04), &view);
        const QColor mark = centreOfSlot(image, 0);
        EXPECT_GT(mark.alpha(), 0) << "the empty slot's mark";
        EXPECT_LT(mark.hsvSaturationF(), 0.05) << "not an orange glyph";
    }
}

// An unrated cell shows the marks of the empty slots, dimmed to half outside a table, at full strength inside one.
TEST(TWDualInputHalfStarLevelIndicatorCell, UnratedCellIsDimmedOutsideTables)
{
    TWDualInputHalfStarLevelIndicatorCell cell;
    configured(cell, 0, 0);
    QWidget standalone;
    QTableView table;
    // One cell serves both views, so the difference in alpha comes from whether the view is a
    // table.
    const QColor outside = centreOfSlot(drawCell(cell, &standalone), 2);
    const QColor inside = centreOfSlot(drawCell(cell, &table), 2);
    EXPECT_GT(inside.alpha(), 250);
    // The mark at half alpha over its emboss at half alpha: 0.5 + 0.5 × 0.5.
    EXPECT_NEAR(outside.alpha(), 0.75 * 255, 6);
    // Without an emboss (vibrant) the halving shows alone.
    standalone.setProperty("vibrantAppearance", true);
    table.setProperty("vibrantAppearance", true);
    EXPECT_NEAR(centreOfSlot(drawCell(cell, &standalone), 2).alpha(), 0.5 * 255, 6);
    EXPECT_GT(centreOfSlot(drawCell(cell, &table), 2).alpha(), 250);
    // Four drawings have run by now. A count left above zero would keep isHighlighted true for
    // whatever is drawn next with this cell.
    EXPECT_EQ(cell.forceHighlighted(), 0) << "forcing ends with the drawing";

    // A dark appearance is never dimmed.
    QWidget dark;
    dark.setPalette(darkPalette());
    // A dimmed mark with its emboss reached about 191 above, so a limit of 200 tells the two
    // apart.
    EXPECT_GT(centreOfSlot(drawCell(cell, &dark), 2).alpha(), 200);
}

TEST(TWDualInputHalfStarLevelIndicatorCell, FocusedUnratedControlShowsTintedEmptySlotsUndimmed)
{
    QWidget window;
    auto *indicator = new LevelIndicator(&window);
    indicator->resize(80, 16);
    window.show();
    indicator->setFocus();
    // The window is asked for its focus widget because that holds even when the platform has not
    // made the window active, in which case hasFocus would be false.
    ASSERT_EQ(window.focusWidget(), indicator);
    TWDualInputHalfStarLevelIndicatorCell &cell = *indicator->cell();
    // The indicator is passed as the view of its own cell, so that the cell can find the focus
    // while drawing.
    const QColor mark = centreOfSlot(drawCell(configured(cell, 0, 0), indicator), 2);
    EXPECT_GT(mark.alpha(), 200);
    EXPECT_LT(hueDistance(mark.hsvHueF(), 0.0), 0.02) << "an unset rating is tinted as a low one";
    // Whatever the drawing does to show the slots undimmed, the cell must not stay highlighted
    // afterwards.
    EXPECT_FALSE(cell.isHighlighted());
}

TEST(TWDualInputHalfStarLevelIndicatorCell, VibrantAppearanceSkipsEmbossAndOwnTintButTintsTheSecondRating)
{
    QWidget vibrant;
    vibrant.setProperty("vibrantAppearance", true);
    // The property is set on the parent but the child is drawn, so the cell has to look for it
    // further up than its own view.
    auto *inside = new QWidget(&vibrant);
    TWDualInputHalfStarLevelIndicatorCell cell;
    const QImage own = drawCell(configured(cell, 4, 0), inside);
    const QColor star = centreOfSlot(own, 0);
    EXPECT_GT(star.alpha(), 200);
    EXPECT_LT(star.hsvSaturationF(), 0.05) << "untinted: the plain text colour";
    // The whole image is searched, since an emboss could show at any edge of a star. Transparent
    // pixels read as black with a lightness of 0 and so pass.
    for (int x = 0; x < own.width(); ++x) {
        for (int y = 0; y < own.height(); ++y)
            ASSERT_LT(own.pixelColor(x, y).lightness(), 200) << "no white emboss at " << x << "," << y;
    }
    const QColor glyph = centreOfSlot(drawCell(configured(cell, 0, 2), inside), 0);
    EXPECT_LT(hueDistance(glyph.hsvHueF(), 0.083), 0.02);
}

TEST(TWDualInputHalfStarLevelIndicatorCell, ForcedHighlightingNests)
{
    TWDualInputHalfStarLevelIndicatorCell cell;
    EXPECT_FALSE(cell.isHighlighted());
    // The value is a count, not a flag: it goes from 2 to 1 to 0, and the cell is highlighted as
    // long as it is above zero. Nested users can therefore each take back their own step without
    // ending another's.
    cell.setForceHighlighted(2);
    EXPECT_TRUE(cell.isHighlighted());
    cell.setForceHighlighted(cell.forceHighlighted() - 1);
    EXPECT_TRUE(cell.isHighlighted());
    cell.setForceHighlighted(cell.forceHighlighted() - 1);
    EXPECT_FALSE(cell.isHighlighted());
    // The ordinary highlight works on its own, with the forced count at 0.
    cell.setHighlighted(true);
    EXPECT_TRUE(cell.isHighlighted());
}

TEST(TWDualInputHalfStarLevelIndicatorCell, FocusRingSurroundsTheWholeCell)
{
    TWDualInputHalfStarLevelIndicatorCell cell;
    QWidget view;
    // The frame has whole coordinates and lies away from the origin, so the mask has no partly
    // covered edge pixels and an ignored offset would show in the bounds.
    const QRectF frame(3, 4, 50, 12);
    EXPECT_EQ(cell.focusRingMaskBoundsForFrame(frame, &view), frame);
    QImage mask(60, 20, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    QPainter painter(&mask);
    cell.drawFocusRingMaskWithFrame(&painter, frame, &view);
    painter.end();
    int covered = 0;
    for (int x = 0; x < mask.width(); ++x) {
        for (int y = 0; y < mask.height(); ++y)
            covered += qAlpha(mask.pixel(x, y)) == 255 ? 1 : 0;
    }
    // 600 of the mask's 1200 pixels must be opaque; a mask in the shape of the stars would cover
    // fewer.
    EXPECT_EQ(covered, 50 * 12);
}

TEST(TWDualInputHalfStarLevelIndicatorCell, ControlIsOperatedByKeyboardAndMouse)
{
    LevelIndicator indicator;
    indicator.resize(80, 16);
    EXPECT_EQ(indicator.focusPolicy(), Qt::StrongFocus);
    EXPECT_FALSE(indicator.accessibleName().isEmpty());
    QSignalSpy changes(&indicator, &LevelIndicator::valueChanged);
    // The steps build on each other, each starting from the value the one before left. Right at 5
    // and Left at 0 stay at the limits, and 7 is ignored because it is above the maximum.
    const struct {
        Qt::Key key;
        double value;
    } steps[] = {
        {Qt::Key_Right, 1}, {Qt::Key_Right, 2}, {Qt::Key_Up, 3},     {Qt::Key_Left, 2},
        {Qt::Key_End, 5},   {Qt::Key_Right, 5}, {Qt::Key_Home, 0},   {Qt::Key_Left, 0},
        {Qt::Key_4, 4},     {Qt::Key_7, 4},     {Qt::Key_Delete, 0},
    };
    for (const auto &step : steps) {
        QTest::keyClick(&indicator, step.key);
        EXPECT_EQ(indicator.value(), step.value) << step.key;
    }
    // Of the eleven keys, Right at 5, Left at 0 and the 7 change nothing, which leaves eight
    // signals.
    EXPECT_EQ(changes.size(), 8) << "only real changes are announced";

    // x = 40 lies in slot 2 (32 to 48), which stands for a rating of 3; x = 79 lies in slot 4 and
    // gives 5.
    QTest::mouseClick(&indicator, Qt::LeftButton, {}, QPoint(40, 8));
    EXPECT_EQ(indicator.value(), 3);
    QTest::mouseClick(&indicator, Qt::LeftButton, {}, QPoint(79, 8));
    EXPECT_EQ(indicator.value(), 5);

    indicator.setEditable(false);
    // Home would set 0 if the control were still editable.
    QTest::keyClick(&indicator, Qt::Key_Home);
    EXPECT_EQ(indicator.value(), 5);
}

TEST(TWDualInputHalfStarLevelIndicatorCell, TableRowsAreDrawnAndEditedThroughTheDelegate)
{
    QStandardItemModel model(3, 1);
    const double ratings[] = {4, 0, 2};
    for (int row = 0; row < 3; ++row) {
        // The own rating is kept under the edit role and the second one under the cell's own role,
        // so both belong to one model index.
        model.setData(model.index(row, 0), ratings[row], Qt::EditRole);
        model.setData(model.index(row, 0), row == 1 ? 3.5 : 0.0,
                      TWDualInputHalfStarLevelIndicatorCell::CriticalValueRole);
    }
    QTableView table;
    // setItemDelegate does not take ownership, so the table is made the parent to have the cell
    // deleted with it.
    auto *cell = new TWDualInputHalfStarLevelIndicatorCell(&table);
    table.setItemDelegate(cell);
    table.setModel(&model);
    table.horizontalHeader()->hide();
    table.verticalHeader()->hide();
    // With the headers hidden and cells of 80 by 16, the first slot of row r has its centre at x =
    // 8, y = 16 r + 8, which the pixel checks below rely on.
    table.setColumnWidth(0, 80);
    for (int row = 0; row < 3; ++row)
        table.setRowHeight(row, 16);
    table.resize(120, 80);
    table.show();

    const QImage image = table.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_LT(hueDistance(image.pixelColor(8, 8).hsvHueF(), 5.0 / 12.0), 0.03) << "row 0: rated 4";
    EXPECT_LT(hueDistance(image.pixelColor(8, 16 + 8).hsvHueF(), 0.083), 0.03) << "row 1: second rating";
    EXPECT_LT(hueDistance(image.pixelColor(8, 32 + 8).hsvHueF(), 0.0), 0.03) << "row 2: rated 2";

    // A click sets the slot under it.
    const QRect second = table.visualRect(model.index(1, 0));
    // The click is 37 points into the row, inside slot 2 (32 to 48), so the row gets an own rating
    // of 3.
    QTest::mouseClick(table.viewport(), Qt::LeftButton, {}, second.topLeft() + QPoint(16 * 2 + 5, 8));
    EXPECT_EQ(model.data(model.index(1, 0), Qt::EditRole).toDouble(), 3);

    // The editor is the keyboard-operable control.
    table.setCurrentIndex(model.index(2, 0));
    table.edit(model.index(2, 0));
    // The view creates its editor as a child of the viewport, so it can be found there by type.
    auto *editor = table.viewport()->findChild<LevelIndicator *>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->value(), 2);
    QTest::keyClick(editor, Qt::Key_Right);
    // The model is read while the editor is still open, so a key press must be committed at once
    // and not when editing ends.
    EXPECT_EQ(model.data(model.index(2, 0), Qt::EditRole).toDouble(), 3);
}

TEST(TWDualInputHalfStarLevelIndicatorCell, ReferenceImageOfSomeRatings)
{
    testing_support::useReferenceFonts();
    QWidget panel;
    auto *grid = new QGridLayout(&panel);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setSpacing(6);
    const struct {
        double value;
        double critical;
        bool vibrant;
    } ratings[] = {{4, 0, false}, {2, 0, false}, {0, 3.5, false}, {0, 0, false}, {3.5, 0, false}, {4, 0, true}};
    int row = 0;
    for (const auto &rating : ratings) {
        auto *indicator = new LevelIndicator(&panel);
        indicator->setCriticalValue(rating.critical);
        indicator->setValue(rating.value);
        // Focus would tint the empty slots of an unrated indicator and make the picture depend on
        // which widget has it.
        indicator->setFocusPolicy(Qt::NoFocus);
        if (rating.vibrant)
            indicator->setProperty("vibrantAppearance", true);
        indicator->setFixedSize(80, 16);
        grid->addWidget(indicator, row++, 0);
    }
    // The width is 80 plus two margins of 8; the height is 16 for the margins, six rows of 16 and
    // five gaps of 6, which makes 142.
    const QImage image = testing_support::renderWidget(panel, QSize(96, 16 + 6 * 16 + 5 * 6), 2.0);
    EXPECT_TRUE(testing_support::matchesReferenceImage(image, TEST_DATA_DIR "/rating_level_indicators.png"));
}

} // namespace
