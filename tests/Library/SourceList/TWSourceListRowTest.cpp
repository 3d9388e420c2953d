/*
 * Checks a single source row and its cell: which indicators and editing controls appear, where
 * they stand and how they follow the source. The fixture asks an outline view for the row and
 * cell, binds them to a fake source and then changes the source or the editing transition value,
 * reading the result from the widgets. Some changes reach the row through the source's setters,
 * while plain flags need the source to be set on the row again before its controls follow. The
 * last tests exercise the name field, the inline count button and the fading highlight without a
 * row.
 */
#include "SourceListViewsTestSupport.h"

#include "TWRecentChangeHighlighting.h"
#include "TWSlidingToggleView.h"
#include "TWSourceListGrabberImageView.h"
#include "TWSourceListInlineButton.h"
#include "TWSourceListNameTextFieldCell.h"
#include "TWSourceListProgressIndicator.h"
#include "TWSourceListResizingImageView.h"
#include "TWSourceListTableCellView.h"
#include "TWSourceListViewIdentifiers.h"

#include <QtCore/QDateTime>
#include <QtTest/QTest>
#include <QtWidgets/QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using views_test::FakeViewSource;

namespace {

// One row of an ordinary source in an outline view, made as the list makes it, 240 x 24 points.
class SourceListRow : public ::testing::Test {
protected:
    void SetUp() override
    {
        source = root.addChild(QStringLiteral("Books"));
        makeRow();
    }
    // The outline has no model here and serves only as a factory, so the fixture's unique_ptr owns
    // the row. The source is set before the cell is installed, and the row ends at transition 0,
    // outside editing.
    void makeRow()
    {
        row.reset(outline.makeRowViewWithIdentifier(TWSourceListViewIdentifiers::rowView()));
        row->setSourceViewController(source.get());
        row->setCellView(outline.makeViewWithIdentifier(outline.tableColumnIdentifier()));
        row->resize(240, 24);
        row->show();
        row->setEditingTransitionValue(0);
    }
    // The cast is unchecked. It holds because makeRow() installs the cell made for the column
    // identifier; a group cell put in its place would make it invalid.
    TWSourceListTableCellView *cell() const { return static_cast<TWSourceListTableCellView *>(row->cellView()); }
    // Asks whether the view would be visible if the row were, so the answer does not depend on the
    // row's window being on screen.
    bool shown(QWidget *view) const { return view->isVisibleTo(row.get()); }

    TWSourceListOutlineView outline;
    FakeViewSource root{nullptr, QStringLiteral("root")};
    std::shared_ptr<FakeViewSource> source;
    // Declared last and so destroyed first, while the source and outline it was made from still
    // exist.
    std::unique_ptr<TWSourceListTableRowView> row;
};

// Log lines of the system log (standard error through Qt's message handler) during a test.
class CapturedLog {
public:
    // Installs the handler for the lifetime of the object and puts the former one back on
    // destruction, so a test that returns early does not leave the capture in place.
    CapturedLog() { previous = qInstallMessageHandler(&CapturedLog::handle); }
    ~CapturedLog() { qInstallMessageHandler(previous); }
    static QStringList &lines()
    {
        // Static because Qt's message handler is a plain function with no room for an object
        // pointer. The lines therefore outlast each CapturedLog, and a test has to clear them
        // before it counts.
        static QStringList captured;
        return captured;
    }

private:
    // Messages are stored and not passed on to the former handler, so they do not show in the test
    // output.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &message) { lines().append(message); }
    QtMessageHandler previous;
};

TEST_F(SourceListRow, ProgressAndWarningStatesFollowTheSourceAndOutOfRangeProgressIsLogged)
{
    // One state of the source with the indicators expected; loggedLines counts the log lines of a
    // single update.
    struct Case {
        double progress;
        QString error;
        bool bar, spinner, warning;
        int loggedLines;
    };
    const QString error = QStringLiteral("The server did not answer.");
    // Progress 0 spins, a value between 0 and 1 shows the bar, and 1 shows nothing. Values outside
    // the range show nothing and are logged, but NaN is not logged. An error outranks all of
    // these: even 1.2 then shows just the warning and logs nothing.
    const Case cases[] = {
        {0.0, {}, false, true, false, 0},    {0.4, {}, true, false, false, 0},
        {1.0, {}, false, false, false, 0},   {1.2, {}, false, false, false, 1},
        {-0.5, {}, false, false, false, 1},  {std::numeric_limits<double>::quiet_NaN(), {}, false, false, false, 0},
        {0.4, error, false, false, true, 0}, {0.0, error, false, false, true, 0},
        {1.2, error, false, false, true, 0},
    };
    for (const Case &c : cases) {
        // Set before the capture begins, while the source still has the progress of the previous
        // case, so a line logged for that old value is not counted here.
        source->setLocalizedErrorString(c.error);
        CapturedLog log;
        CapturedLog::lines().clear();
        source->setProgress(c.progress);
        cell()->updateProgressAndWarningIndicator();
        const QString label = QStringLiteral("p = %1, error '%2'").arg(c.progress).arg(c.error);
        EXPECT_EQ(shown(cell()->determinateProgressIndicator()), c.bar) << qPrintable(label);
        EXPECT_EQ(shown(cell()->indeterminateProgressIndicator()), c.spinner) << qPrintable(label);
        EXPECT_EQ(cell()->indeterminateProgressIndicator()->isAnimating(), c.spinner) << qPrintable(label);
        EXPECT_EQ(shown(cell()->warningButton()), c.warning) << qPrintable(label);
        // The container is shown when any of the three indicators is, and otherwise takes no
        // space: width 16 and leading space 4 become 0 and 0.
        const bool container = c.bar || c.spinner || c.warning;
        EXPECT_EQ(shown(cell()->progressAndWarningContainingView()), container) << qPrintable(label);
        EXPECT_EQ(cell()->progressAndWarningContainingViewWidthConstraint(), container ? 16 : 0);
        EXPECT_EQ(cell()->progressAndWarningContainingViewLeadingSpaceLayoutConstraint(), container ? 4 : 0);
        if (c.bar)
            EXPECT_DOUBLE_EQ(cell()->determinateProgressIndicator()->doubleValue(), c.progress);
        // Each update logs once; the observer and the explicit update make two.
        const QStringList warnings = CapturedLog::lines().filter(QStringLiteral("invalid normalizedProgress"));
        // For 1.2 this gives 2 * 1 = 2 lines, and for 0.4 it gives none.
        EXPECT_EQ(warnings.size(), 2 * c.loggedLines) << qPrintable(label);
        if (c.loggedLines) {
            EXPECT_TRUE(warnings.first().startsWith(QStringLiteral("Warning: Source <")));
            // The value is logged with two decimals, so 1.2 reads 1.20 and -0.5 reads -0.50.
            EXPECT_TRUE(
                warnings.first().endsWith(QStringLiteral("has invalid normalizedProgress %1 (should be in range 0-1)")
                                              .arg(QString::number(c.progress, 'f', 2))))
                << qPrintable(warnings.first());
        }
    }
}

TEST_F(SourceListRow, EditingControlsFollowTheTransitionValue)
{
    source->deletable = true;
    source->reorderable = true;
    source->setCount(42);
    // The handle's final place is measured at transition 1 before the loop, because its geometry
    // moves with the value.
    const QRect handleRect = [&] {
        row->setEditingTransitionValue(1);
        return row->dragHandle()->geometry();
    }();
    struct Case {
        double t;
        bool controls;
        bool dragging;
        bool countShown;
        double countAlpha;
    };
    // Controls are present as soon as the transition has begun, but dragging waits until it is
    // complete. The count fades the opposite way, with alpha 1 - t, and is gone at 1.
    for (const Case &c :
         {Case{0, false, false, true, 1}, Case{0.5, true, false, true, 0.5}, Case{1, true, true, false, 0}}) {
        row->setEditingTransitionValue(c.t);
        EXPECT_EQ(shown(row->deleteButton()), c.controls) << "t = " << c.t;
        EXPECT_EQ(shown(row->dragHandle()), c.controls) << "t = " << c.t;
        EXPECT_EQ(row->dragHandle()->allowsDragging(), c.dragging) << "t = " << c.t;
        EXPECT_FALSE(shown(row->toggleView())) << "the source cannot be toggled";
        EXPECT_EQ(shown(cell()->countButton()), c.countShown) << "t = " << c.t;
        EXPECT_DOUBLE_EQ(cell()->countButton()->alphaValue(), c.countAlpha);
        // Positions: each control one width outside at 0, in place at 1.
        EXPECT_DOUBLE_EQ(row->deleteButtonLeadingConstraint(), 3 * c.t - 16 * (1 - c.t));
        EXPECT_DOUBLE_EQ(row->trailingControlsConstraint(), 6 * c.t - (1 - c.t) * 16);
        // The icon makes room on the leading side, from 6 to 19, as the last line does on the
        // trailing side, from 6 to 22.
        EXPECT_DOUBLE_EQ(cell()->iconLeadingConstraint(), 6 + 13 * c.t);
        EXPECT_DOUBLE_EQ(cell()->trailingConstraint(), 6 + c.t * 16);
        // What a click in the handle's final place hits.
        QWidget *hit = row->childAt(handleRect.center());
        // At 0 the handle is hidden. At 0.5 its trailing constraint is -5 instead of 6, so it
        // stands 11 points off, more than half of its 16 point width, and the middle of its final
        // place is not yet covered.
        EXPECT_EQ(hit == row->dragHandle(), c.t == 1) << "t = " << c.t;
    }
    // NaN is stored as given; the setter neither clamps nor replaces it.
    EXPECT_TRUE(std::isnan([&] {
        row->setEditingTransitionValue(std::numeric_limits<double>::quiet_NaN());
        return row->editingTransitionValue();
    }()));
}

TEST_F(SourceListRow, ASourceBothReorderableAndToggleableShowsHandleAndToggleAndMeasuresTheHandle)
{
    // These are plain fields that notify nobody, which is why the source is set on the row once
    // more.
    source->reorderable = true;
    source->toggleable = true;
    row->setSourceViewController(source.get()); // re-runs the observers
    row->setEditingTransitionValue(1);
    EXPECT_TRUE(shown(row->dragHandle()));
    EXPECT_TRUE(shown(row->toggleView()));
    // Both controls are visible, yet the width is that of the handle alone, not the sum of the
    // two.
    EXPECT_EQ(row->widthOfTrailingControls(), row->dragHandle()->sizeHint().width());
    source->reorderable = false;
    // The row was not told of this change, so the width must be worked out from the source's flags
    // at the time of the call. With both flags off it is 0.
    EXPECT_EQ(row->widthOfTrailingControls(), row->toggleView()->sizeHint().width());
    source->toggleable = false;
    EXPECT_EQ(row->widthOfTrailingControls(), 0);
}

TEST_F(SourceListRow, TheToggleIsBoundToTheSourcesToggledValueOnlyWhileTheSourceCanBeToggled)
{
    source->toggleable = true;
    row->setSourceViewController(source.get());
    row->setEditingTransitionValue(1);
    row->show();
    // The click below goes to a real widget, so the window has to be up first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get()));
    TWSlidingToggleView *toggle = row->toggleView();
    // This checks the way from the switch to the source; the setter two lines on checks the way
    // back.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(5, toggle->height() / 2));
    EXPECT_TRUE(source->toggledValue());
    source->setToggledValue(false);
    EXPECT_FALSE(toggle->boolValue());

    // Another source that cannot be toggled: the switch lets go of the first one.
    const auto other = root.addChild(QStringLiteral("Movies"));
    row->setSourceViewController(other.get());
    toggle->setBoolValue(true, false);
    // The first source was last set to false. Had the old binding survived, turning the switch on
    // would have made it true again.
    EXPECT_FALSE(source->toggledValue());
    EXPECT_FALSE(shown(toggle));
}

TEST_F(SourceListRow, TheDeleteButtonAsksTheSourceAndCarriesItsTitles)
{
    source->deletable = true;
    source->reorderable = true;
    // The flags were set after the row was first bound, so binding it again is what brings the
    // controls up to date.
    row->setSourceViewController(source.get());
    row->setEditingTransitionValue(1);
    EXPECT_EQ(row->deleteButton()->toolTip(), source->humanReadableTitleForDelete());
    EXPECT_EQ(row->dragHandle()->toolTip(), source->humanReadableTitleForReorder());
    row->deleteButton()->click();
    // The click has to reach the source as exactly one request; a second binding that added
    // another connection would give 2.
    EXPECT_EQ(source->deleteRequests, 1);
}

TEST_F(SourceListRow, TheDisclosureButtonShowsOnlyForASourceWithVisibleChildren)
{
    EXPECT_FALSE(shown(row->disclosureButton()));
    source->header = true;
    source->addChild(QStringLiteral("Inner"));
    row->setSourceViewController(source.get());
    // The expected value is read from the source instead of being fixed, so the test states the
    // rule itself: the button is there exactly when there are visible children.
    EXPECT_EQ(shown(row->disclosureButton()), !source->visibleChildSources().isEmpty());
    const auto leaf = root.addChild(QStringLiteral("Leaf"));
    // Moving the row to a childless source must take the button away again, as a row may be given
    // another source.
    row->setSourceViewController(leaf.get());
    EXPECT_FALSE(shown(row->disclosureButton()));
}

TEST_F(SourceListRow, TheIconSizeFollowsTheRowSize)
{
    // Pairs of style number and icon side: style 1 gives 16 by 16, style 2 gives 18 and style 3
    // gives 32.
    for (const auto &[style, side] : {std::pair{1, 16}, std::pair{2, 18}, std::pair{3, 32}}) {
        row->setRowSizeStyle(style);
        EXPECT_EQ(cell()->imageView()->intrinsicContentSize(), QSize(side, side));
    }
}

TEST_F(SourceListRow, RowsAndCellsTellAssistiveTechnologyTheTitleAndTheCount)
{
    source->setCount(7);
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Books"));
    EXPECT_EQ(row->accessibleDescription(), source->statusButtonTitle());
    // Without this check the comparison above would also pass if both texts were empty.
    EXPECT_FALSE(row->accessibleDescription().isEmpty());
    // The title changes after the row was bound, so the accessible name has to follow the source
    // and not be a copy made once.
    source->setTitle(QStringLiteral("Novels"));
    EXPECT_EQ(row->accessibleName(), QStringLiteral("Novels"));
}

TEST_F(SourceListRow, ASelectedRowDrawsWithAFilledEditingBoxAndADarkInterior)
{
    row->setEditingTransitionValue(1);
    // Selected during editing, where the background box draws the selection and both row and cell
    // must report a dark background so their contents can contrast with it.
    row->setSelected(true);
    EXPECT_TRUE(row->hasDarkInteriorBackground());
    EXPECT_TRUE(cell()->hasDarkBackground());
    EXPECT_TRUE(shown(row->editingModeBackgroundBox()));
    row->setEditingTransitionValue(0);
    EXPECT_FALSE(shown(row->editingModeBackgroundBox())) << "outside editing the row draws the selection itself";
}

TEST(TWSourceListNameTextFieldCell, ADisabledNameIsDimmedToSixTenthsOfItsColoursAlpha)
{
    TWSourceListNameTextFieldCell name;
    QPalette palette = name.palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, QColor(10, 20, 30, 200));
    name.setPalette(palette);
    name.setText(QStringLiteral("Books"));
    EXPECT_EQ(name.effectiveTextColor(), QColor(10, 20, 30, 200));
    name.setEnabled(false);
    const QColor dimmed = name.effectiveTextColor();
    // QColor::rgb() reports full opacity whatever the alpha, so this compares the colour channels
    // alone and leaves the alpha to the next line.
    EXPECT_EQ(dimmed.rgb(), QColor(10, 20, 30).rgb());
    // 200 / 255 is about 0.784, and six tenths of that about 0.471. The tolerance allows for
    // rounding to one of 256 steps.
    EXPECT_NEAR(dimmed.alphaF(), 200 / 255.0 * 0.6, 0.01);
    name.setText(QString());
    // The field is still disabled here, so the full alpha comes from the empty text and not from
    // the state.
    EXPECT_EQ(name.effectiveTextColor().alpha(), 200) << "an empty name is left unchanged";
}

TEST(TWSourceListInlineButton, LetsClicksThroughAndShrinksWithItsAlphaTowardsItsTrailingEdge)
{
    // Declared before the button, its child, so the button is destroyed first. In the other order
    // the parent would delete an object that lives on the stack.
    QWidget cell;
    TWSourceListInlineButton button(&cell);
    EXPECT_TRUE(button.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(button.unfadedIntrinsicContentSize().width(), 0) << "nothing to show";
    EXPECT_TRUE(button.collapsesConstraints());
    button.setText(QStringLiteral("128"));
    // The full width depends on the font, so it is measured here and the later widths are derived
    // from it.
    const int full = button.unfadedIntrinsicContentSize().width();
    ASSERT_GT(full, 0);
    EXPECT_FALSE(button.collapsesConstraints());
    button.setAlphaValue(0.5);
    // The unfaded width scaled by the alpha and rounded to the nearest whole point, with halves
    // rounded up: a full width of 25 would give 12.5 and so 13.
    EXPECT_EQ(button.sizeHint().width(), static_cast<int>(std::lround(full * 0.5)));
    button.setAlphaValue(0);
    EXPECT_TRUE(button.collapsesConstraints());
    button.setAlphaValue(1);
    // Alpha is back at 1 and the text is still set, so the zero width can only come from the
    // button being hidden.
    button.hide();
    EXPECT_EQ(button.unfadedIntrinsicContentSize().width(), 0);
    EXPECT_TRUE(button.collapsesConstraints());
}

TEST(TWSourceListInlineButton, ARecentChangeTintsTheBadgeYellowOnlyWhereItDraws)
{
    QWidget cell;
    TWSourceListInlineButton button(&cell);
    button.setText(QStringLiteral("12"));
    button.resize(button.sizeHint());
    auto draw = [&] {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, so pixels the button does not paint
        // keep the transparent fill.
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Converted from premultiplied to plain colour, so the channel values below are not scaled
        // down by the alpha.
        return image.convertToFormat(QImage::Format_ARGB32);
    };
    const QImage plain = draw();
    button.setHighlightRecentChangeValue(1);
    const QImage lit = draw();
    // Horizontally centred and two thirds of the way down, inside the badge.
    const QPoint inside(lit.width() / 2, 2 * lit.height() / 3);
    // High red and green with low blue is yellow. Comparing with the plain image then proves that
    // the highlight made the difference.
    EXPECT_GT(qRed(lit.pixel(inside)), 230);
    EXPECT_GT(qGreen(lit.pixel(inside)), 230);
    EXPECT_LT(qBlue(lit.pixel(inside)), 100);
    EXPECT_NE(plain.pixel(inside), lit.pixel(inside));
    // The corner lies outside the badge's shape, so a tint filling the whole rectangle would show
    // here.
    EXPECT_EQ(qAlpha(lit.pixel(0, 0)), 0) << "outside the badge nothing is tinted";
}

// Two sources whose status text changed in the same turn flash and fade together; an old change does not flash.
TEST(TWSourceListTableCellView, RecentChangesFlashTogetherAndFadeOverOneAndAHalfSeconds)
{
    TWSourceListInlineButton first;
    TWSourceListInlineButton second;
    TWSourceListInlineButton old;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    TWSourceListTableCellView::flashButtonIfNecessaryForChangeDate(&first, now);
    // Changed 300 milliseconds earlier than the first but still recent enough to flash.
    TWSourceListTableCellView::flashButtonIfNecessaryForChangeDate(&second, now.addMSecs(-300));
    // Gives the old button a highlight in progress, so the call has something to stop.
    old.setHighlightRecentChangeValue(0.7);
    TWSourceListTableCellView::flashButtonIfNecessaryForChangeDate(&old, now.addMSecs(-2000));
    EXPECT_EQ(old.highlightRecentChangeValue(), 0.0) << "an old change stops any fade at once";
    EXPECT_EQ(first.highlightRecentChangeValue(), 0.0) << "nothing lights before the next turn";
    QCoreApplication::processEvents();
    // Lets the fade begin but stops close to its start, where the value must still be above 0.9.
    QTest::qWait(20);
    EXPECT_GT(first.highlightRecentChangeValue(), 0.9);
    // If each fade ran from its own change date, 300 of 1500 milliseconds would set the two about
    // 0.2 apart; a difference within 0.02 shows that they share one clock.
    EXPECT_NEAR(first.highlightRecentChangeValue(), second.highlightRecentChangeValue(), 0.02);
    EXPECT_EQ(old.highlightRecentChangeValue(), 0.0);
    // About 720 of 1500 milliseconds have passed by now, close to halfway. The wide bounds leave
    // room for a slow machine.
    QTest::qWait(700);
    EXPECT_GT(first.highlightRecentChangeValue(), 0.2);
    EXPECT_LT(first.highlightRecentChangeValue(), 0.8);
    EXPECT_NEAR(first.highlightRecentChangeValue(), second.highlightRecentChangeValue(), 0.05);
    // Waits for the value to reach exactly 0, with up to 2000 milliseconds for the remaining 800
    // or so. The second button must have finished at the same moment.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.highlightRecentChangeValue() == 0.0; }, 2000));
    EXPECT_EQ(second.highlightRecentChangeValue(), 0.0);
}

} // namespace
