/*
 * Checks a scroll view that hands its scroll position to a hosted view as an offset. The fixture
 * shows a document 2000 points high in a view 300 high; the tests then scroll by clip view, scroll
 * bar or wheel and read the offsets the hosted view recorded. The origin starts at -38, because
 * the top inset lies above the document, while the scroll bar starts at 0. The hosted view also
 * has to keep the clip view's frame and its place directly above it in the stacking order.
 */
#include "TWOffsetInsteadOfBoundsScrollView.h"
#include "ClipView.h"
#include "TWOffsetInsteadOfBoundsScrolling.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

#include <cmath>

namespace {

// A hosted view that remembers every offset it is handed.
class OffsetRecordingView : public QWidget, public TWOffsetInsteadOfBoundsScrolling {
public:
    // In the order received. Tests clear the list just before the step they examine, so that
    // first() is the first offset this step produced.
    QList<QPointF> offsets;
    QPointF scrollOffset() const override { return offsets.isEmpty() ? QPointF() : offsets.last(); }
    void setScrollOffset(const QPointF &offset) override { offsets.append(offset); }
};

struct OffsetFixture {
    OffsetFixture()
    {
        document = new QWidget;
        document->resize(200, 2000);
        scroll.setDocumentView(document);
        scroll.resize(200, 300);
        scroll.show();
        // Lets the view lay itself out, so that the clip view has its final size before a test
        // reads it.
        QApplication::processEvents();
    }

    QList<QWidget *> childWidgets() const
    {
        QList<QWidget *> widgets;
        // Qt keeps sibling widgets in children() in stacking order, from back to front, so an
        // index in this list tells what lies above what.
        for (QObject *child : scroll.children())
            if (auto *widget = qobject_cast<QWidget *>(child))
                widgets.append(widget);
        return widgets;
    }

    TWOffsetInsteadOfBoundsScrollView scroll;
    QWidget *document = nullptr;
};

TEST(TWOffsetInsteadOfBoundsScrollViewTest, ContentInsetsAreAlwaysTheLibraryWindowsOwn)
{
    OffsetFixture fixture;
    // Setting other insets has no effect; the fixed ones are reported afterwards.
    fixture.scroll.setContentInsets(QMarginsF(5, 5, 5, 5));
    const QMarginsF insets = fixture.scroll.contentInsets();
    EXPECT_EQ(insets.top(), 38.0);
    EXPECT_EQ(insets.left(), 0.0);
    EXPECT_EQ(insets.bottom(), 28.0);
    EXPECT_EQ(insets.right(), 0.0);
    // The document starts under the title-bar strip and scrolls on past the bottom bar.
    EXPECT_EQ(fixture.scroll.contentView()->boundsOrigin(), QPointF(0, -38));
    // 5000 is beyond the end, so the origin stops where the document's bottom plus the 28 points
    // of the inset meets the clip view's lower edge. For a clip view 300 high that is 1728.
    fixture.scroll.contentView()->scrollToPoint(QPointF(0, 5000));
    EXPECT_EQ(fixture.scroll.contentView()->boundsOrigin().y(), 2000.0 + 28.0 - fixture.scroll.contentView()->height());
}

TEST(TWOffsetInsteadOfBoundsScrollViewTest, HostedViewSitsRightAboveTheClipViewWithItsFrame)
{
    OffsetFixture fixture;
    // Added before the hosted view, so simply appending the hosted view would put it on top of
    // this overlay.
    auto *overlay = new QWidget(&fixture.scroll);
    overlay->show();
    auto *hosted = new OffsetRecordingView;
    fixture.scroll.setOffsettingView(hosted);
    QApplication::processEvents();

    const QList<QWidget *> before = fixture.childWidgets();
    const qsizetype clipIndex = before.indexOf(fixture.scroll.contentView());
    ASSERT_GE(clipIndex, 0);
    // Makes sure there is a widget after the clip view before at() reads it.
    ASSERT_LT(clipIndex + 1, before.size());
    EXPECT_EQ(before.at(clipIndex + 1), hosted);
    EXPECT_GT(before.indexOf(overlay), clipIndex + 1);
    EXPECT_EQ(hosted->geometry(), fixture.scroll.contentView()->geometry());

    // Raised by someone else, it goes back behind the others at the next tile; the others keep their order.
    hosted->raise();
    // Taken after raise() and without the hosted view: the order the other children must still
    // have after the resize.
    QList<QWidget *> others = fixture.childWidgets();
    others.removeAll(hosted);
    // The resize makes the scroll view tile its parts again, which restores the hosted view's
    // place and frame.
    fixture.scroll.resize(260, 340);
    QApplication::processEvents();
    QList<QWidget *> after = fixture.childWidgets();
    EXPECT_EQ(after.at(after.indexOf(fixture.scroll.contentView()) + 1), hosted);
    after.removeAll(hosted);
    EXPECT_EQ(after, others);
    EXPECT_EQ(hosted->geometry(), fixture.scroll.contentView()->geometry());
    EXPECT_EQ(hosted->size(), fixture.scroll.viewport()->size());
}

TEST(TWOffsetInsteadOfBoundsScrollViewTest, EveryScrollHandsTheOriginToTheHostedView)
{
    OffsetFixture fixture;
    auto *hosted = new OffsetRecordingView;
    fixture.scroll.setOffsettingView(hosted);
    // The current origin is handed over as soon as the view is set, before any scrolling.
    ASSERT_FALSE(hosted->offsets.isEmpty());
    EXPECT_EQ(hosted->offsets.last(), QPointF(0, -38));
    // The bar counts from 0 where the origin is -38, so 138 - 38 gives 100.
    fixture.scroll.verticalScrollBar()->setValue(138);
    EXPECT_EQ(hosted->offsets.last(), QPointF(0, 100));
}

TEST(TWOffsetInsteadOfBoundsScrollViewTest, WheelSnapsAFractionalPositionToThePixelFirst)
{
    OffsetFixture fixture;
    auto *hosted = new OffsetRecordingView;
    fixture.scroll.setOffsettingView(hosted);
    appkit::ClipView *clip = fixture.scroll.contentView();
    clip->scrollToPoint(QPointF(0, 100.3));
    hosted->offsets.clear();

    const qreal scale = fixture.scroll.devicePixelRatioF();
    // At a scale of 1 the position 100.3 becomes 100; at 2 it becomes 201 / 2 = 100.5, a whole
    // device pixel.
    const qreal snapped = std::round(100.3 * scale) / scale;
    const QPointF position(50, 50);
    QWheelEvent wheel(position, hosted->mapToGlobal(position), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A real wheel event over the hosted view travels on to the scroll view; a sent one would stop at the view.
    QApplication::sendEvent(&fixture.scroll, &wheel);

    // At least two offsets are needed: the snapped starting position and then the scroll itself.
    ASSERT_GE(hosted->offsets.size(), 2);
    EXPECT_EQ(hosted->offsets.first(), QPointF(0, snapped));
    // A negative angle delta scrolls down, so the origin grows.
    EXPECT_GT(hosted->offsets.last().y(), snapped);
    EXPECT_EQ(clip->boundsOrigin().y(), std::floor(clip->boundsOrigin().y()));
}

TEST(TWOffsetInsteadOfBoundsScrollViewTest, WheelLeavesAWholePixelPositionAloneBeforeScrolling)
{
    OffsetFixture fixture;
    auto *hosted = new OffsetRecordingView;
    fixture.scroll.setOffsettingView(hosted);
    fixture.scroll.contentView()->scrollToPoint(QPointF(0, 100));
    fixture.scroll.reflectScrolledClipView(fixture.scroll.contentView());
    hosted->offsets.clear();
    const QPointF position(50, 50);
    QWheelEvent wheel(position, hosted->mapToGlobal(position), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A real wheel event over the hosted view travels on to the scroll view; a sent one would stop at the view.
    QApplication::sendEvent(&fixture.scroll, &wheel);
    ASSERT_FALSE(hosted->offsets.isEmpty());
    // No separate snapping step is reported: that would have recorded exactly 100 first.
    EXPECT_GT(hosted->offsets.first().y(), 100.0);
}

TEST(TWOffsetInsteadOfBoundsScrollViewTest, ScrollBarsShowOnlyWhileThereIsSomethingToScrollInEitherStyle)
{
    OffsetFixture fixture;
    for (const auto style : {appkit::ScrollView::ScrollerStyle::Overlay, appkit::ScrollView::ScrollerStyle::Legacy}) {
        // Neither style may undo hiding the bars when there is nothing to scroll.
        fixture.scroll.setScrollerStyle(style);
        EXPECT_TRUE(fixture.scroll.autohidesScrollers());
        EXPECT_EQ(fixture.scroll.verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_EQ(fixture.scroll.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }
}

} // namespace
