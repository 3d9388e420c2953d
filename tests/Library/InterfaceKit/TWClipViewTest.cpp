/*
 * Drives a real scroll view offscreen or on screen and checks how its clip view scrolls, fades its
 * edges, overlays a viewport view and reports to a delegate. Most tests build a ClipFixture,
 * change the clip view or the document, then read back the scroll position or the alpha of a fade
 * view. The numbers rest on one geometry: 100 visible points over a 1000-point document leave 900
 * points to scroll. Delegates here are passive recorders whose optional fields, when empty, give
 * no answer. Settings made on a delegate or fade view take effect at the next strength update.
 */
#include "TWClipView.h"
#include "BKFadedEdgeView.h"
#include "TWClipViewDelegate.h"
#include "TWGroupRowFloatingTable.h"
#include "TWScrollView.h"
#include "TWViewportView.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPropertyAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A document that counts the presses it receives.
class PressRecordingView : public QWidget {
public:
    int presses = 0;
    QPoint lastPosition;

protected:
    // Accepting the press keeps Qt from passing it on to the parent widget. The stored position is
    // in the document's own coordinates, so it includes the scrolled distance.
    void mousePressEvent(QMouseEvent *event) override
    {
        ++presses;
        lastPosition = event->position().toPoint();
        event->accept();
    }
};

// A scroll view showing a TWClipView of 200×100 points over a document of the given size, with no scroll bars.
struct ClipFixture {
    // The order matters: the custom clip view is switched on before contentView() is cast, since
    // the cast gives null for any other class. The final event pass lets the show and resize
    // settle, so tests start from a laid-out 200×100 view.
    explicit ClipFixture(QSize documentSize = QSize(200, 1000), QWidget *document = nullptr)
    {
        scroll.setUsesTWClipView(true);
        scroll.setAutohidesScrollers(true);
        scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        clip = qobject_cast<TWClipView *>(scroll.contentView());
        this->document = document ? document : new PressRecordingView;
        this->document->resize(documentSize);
        clip->setDocumentView(this->document);
        scroll.resize(200, 100);
        scroll.show();
        QApplication::processEvents();
    }

    // Searches by edge index rather than by list position: 0 is left, 1 top, 2 right and 3 bottom.
    // Returns null while no such fade view exists, so tests that aren't sure of one assert it
    // first.
    BKFadedEdgeView *fade(unsigned edge) const
    {
        for (BKFadedEdgeView *view : clip->fadedEdgeViews())
            if (view->edgeIndex() == edge)
                return view;
        return nullptr;
    }

    TWScrollView scroll;
    TWClipView *clip = nullptr;
    QWidget *document = nullptr;
};

// Keeps the event loop turning so the animation can advance. It gives up after 3 seconds, so a
// stuck animation shows up as failed expectations in the caller instead of a hanging test.
void waitForAnimation(QAbstractAnimation *animation)
{
    QElapsedTimer timer;
    timer.start();
    while (animation->state() == QAbstractAnimation::Running && timer.elapsed() < 3000)
        QTest::qWait(10);
}

// Gives one strength for every edge, whichever is asked about. An empty strength leaves the clip
// view to its own calculation; addsItself set to false keeps it from putting the fade views in its
// viewport view.
class FadeDelegate : public QObject, public TWClipViewDelegate_FadedEdges {
public:
    std::optional<double> strength;
    std::optional<bool> addsItself;
    QList<unsigned> announcedEdges;

    std::optional<double> clipViewStrengthOfFadeOnEdge(TWClipView_Delegate *, unsigned) override { return strength; }
    std::optional<bool> clipViewWillAddFadedEdgeView(TWClipView_Delegate *, BKFadedEdgeView *view) override
    {
        announcedEdges.append(view->edgeIndex());
        return addsItself;
    }
};

// Keeps the reported rectangles in order, so tests can count the reports as well as read the last
// one. While adjusted is empty, the rectangle asked for is scrolled to unchanged.
class ViewportDelegate : public QObject, public TWClipViewDelegate_Viewport {
public:
    QList<QRectF> visibleRects;
    std::optional<QRectF> adjusted;

    void clipViewDocumentVisibleRectDidChange(TWClipView_Delegate *, const QRectF &rect) override
    {
        visibleRects.append(rect);
    }
    std::optional<QRectF> clipViewAdjustScrolledRect(TWClipView_Delegate *, const QRectF &, QWidget *) override
    {
        return adjusted;
    }
};

// Stands in for a table document with floating group rows. Both answers start as true, the one
// combination that suppresses the top fade.
class GroupRowTable : public QWidget, public TWGroupRowFloatingTable {
public:
    bool floats = true;
    bool tells = true;
    bool floatsGroupRows() const override { return floats; }
    bool delegateTellsGroupRows() const override { return tells; }
};

struct FadeCase {
    qreal scrolledBy;
    double topAlpha;
};

class TWClipViewFadeStrengthTest : public ::testing::TestWithParam<FadeCase> {};

TEST_P(TWClipViewFadeStrengthTest, TopFadeFollowsTheClippedDistance)
{
    ClipFixture fixture;
    fixture.clip->setShowFadedEdges(true);
    fixture.clip->scrollToPoint(QPointF(0, GetParam().scrolledBy), false);
    // Asserted rather than expected, because the next line dereferences the pointer.
    ASSERT_NE(fixture.fade(1), nullptr);
    EXPECT_DOUBLE_EQ(fixture.fade(1)->alphaValue(), GetParam().topAlpha);
    EXPECT_DOUBLE_EQ(fixture.clip->strengthOfFadeOnEdge(1), GetParam().topAlpha);
    // The sides clip nothing; the bottom has far more than 16 points below.
    EXPECT_DOUBLE_EQ(fixture.fade(0)->alphaValue(), 0.0);
    EXPECT_DOUBLE_EQ(fixture.fade(2)->alphaValue(), 0.0);
    EXPECT_DOUBLE_EQ(fixture.fade(3)->alphaValue(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Distances, TWClipViewFadeStrengthTest,
                         ::testing::Values(FadeCase{0, 0.0}, FadeCase{4, 0.25}, FadeCase{8, 0.5}, FadeCase{16, 1.0},
                                           FadeCase{40, 1.0}));

TEST(TWClipViewTest, FadedEdgeStrengthIsTheDistanceOverSixteenClamped)
{
    // A negative distance means nothing is clipped, so it is held at 0 instead of giving a
    // negative alpha.
    EXPECT_DOUBLE_EQ(TWClipView::fadedEdgeStrengthForClippedDistance(-5), 0.0);
    EXPECT_DOUBLE_EQ(TWClipView::fadedEdgeStrengthForClippedDistance(12), 0.75);
    EXPECT_DOUBLE_EQ(TWClipView::fadedEdgeStrengthForClippedDistance(16), 1.0);
    EXPECT_DOUBLE_EQ(TWClipView::fadedEdgeStrengthForClippedDistance(300), 1.0);
}

TEST(TWClipViewTest, BottomFadeGoesAwayAtTheEndAndFollowsTheScrollBar)
{
    ClipFixture fixture;
    fixture.scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QApplication::processEvents();
    fixture.clip->setShowFadedEdges(true);
    // Leaves 4 points below the visible part, hence 4 / 16 = 0.25 at the bottom. The move goes
    // through the scroll bar with no explicit strength update, so the fades have to follow it by
    // themselves.
    fixture.scroll.verticalScrollBar()->setValue(fixture.scroll.verticalScrollBar()->maximum() - 4);
    EXPECT_DOUBLE_EQ(fixture.fade(3)->alphaValue(), 0.25);
    EXPECT_DOUBLE_EQ(fixture.fade(1)->alphaValue(), 1.0);
    fixture.scroll.verticalScrollBar()->setValue(fixture.scroll.verticalScrollBar()->maximum());
    EXPECT_DOUBLE_EQ(fixture.fade(3)->alphaValue(), 0.0);
}

TEST(TWClipViewTest, FadesAreOffUntilSwitchedOnAndAppearOnceForEachEdge)
{
    ClipFixture fixture;
    EXPECT_FALSE(fixture.clip->showFadedEdges());
    EXPECT_FALSE(fixture.clip->wantsViewportView());
    // 900 points lie below the visible part, so the zero comes from the fades being off and not
    // from the distance.
    EXPECT_DOUBLE_EQ(fixture.clip->strengthOfFadeOnEdge(3), 0.0);

    fixture.clip->setShowFadedEdges(true);
    // The repeated call must not add a second set of views; the counts of 4 below would become 8.
    fixture.clip->setShowFadedEdges(true);
    ASSERT_EQ(fixture.clip->fadedEdgeViews().size(), 4);
    EXPECT_EQ(fixture.clip->viewportView()->findChildren<BKFadedEdgeView *>().size(), 4);
    QList<unsigned> edges;
    for (BKFadedEdgeView *view : fixture.clip->fadedEdgeViews())
        edges.append(view->edgeIndex());
    EXPECT_EQ(edges, (QList<unsigned>{0, 1, 2, 3}));
    // Nobody asked for the viewport view here: switching the fades on is enough to want it, since
    // they live inside it.
    EXPECT_TRUE(fixture.clip->wantsViewportView());

    fixture.clip->setShowFadedEdges(false);
    EXPECT_FALSE(fixture.clip->showFadedEdges());
    EXPECT_TRUE(fixture.clip->fadedEdgeViews().isEmpty());
    // The viewport view itself has to outlast the fades, as this line still looks inside it.
    EXPECT_TRUE(fixture.clip->viewportView()->findChildren<BKFadedEdgeView *>().isEmpty());
}

// The left and top fades start at the origin, while the right and bottom ones start 7 points short
// of the far edge: 200 - 7 = 193 and 100 - 7 = 93. After the resize to 300×150 these become 293
// and 143.
TEST(TWClipViewTest, FadeViewsLineTheViewportSevenPointsDeep)
{
    ClipFixture fixture;
    fixture.clip->setShowFadedEdges(true);
    EXPECT_EQ(fixture.fade(0)->geometry(), QRect(0, 0, 7, 100));
    EXPECT_EQ(fixture.fade(1)->geometry(), QRect(0, 0, 200, 7));
    EXPECT_EQ(fixture.fade(2)->geometry(), QRect(193, 0, 7, 100));
    EXPECT_EQ(fixture.fade(3)->geometry(), QRect(0, 93, 200, 7));
    fixture.scroll.resize(300, 150);
    QApplication::processEvents();
    EXPECT_EQ(fixture.fade(2)->geometry(), QRect(293, 0, 7, 150));
    EXPECT_EQ(fixture.fade(3)->geometry(), QRect(0, 143, 300, 7));
    EXPECT_TRUE(fixture.fade(1)->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(fixture.fade(0)->sizeHint().width(), 7);
    EXPECT_EQ(fixture.fade(1)->sizeHint().height(), 7);
}

TEST(TWClipViewTest, DelegateStrengthWinsUnlessItAnswersNaN)
{
    ClipFixture fixture;
    FadeDelegate delegate;
    fixture.clip->setDelegate(&delegate);
    fixture.clip->setShowFadedEdges(true);
    fixture.clip->scrollToPoint(QPointF(0, 8), false);

    // NaN counts as no answer, so the strength falls back to the distance: 8 / 16 = 0.5.
    delegate.strength = std::numeric_limits<double>::quiet_NaN();
    fixture.clip->updateFadedEdgeStrength();
    EXPECT_DOUBLE_EQ(fixture.fade(1)->alphaValue(), 0.5);

    delegate.strength = 0.3;
    // Changing the delegate's field notifies nobody, so the new value has to be fetched
    // explicitly.
    fixture.clip->updateFadedEdgeStrength();
    EXPECT_DOUBLE_EQ(fixture.fade(1)->alphaValue(), 0.3);
    // The document clips nothing on the left, yet the delegate's value applies there too: it
    // replaces the distance instead of scaling it.
    EXPECT_DOUBLE_EQ(fixture.fade(0)->alphaValue(), 0.3);
}

TEST(TWClipViewTest, ConstantExtraDarkFadeIsAlwaysFullyOpaque)
{
    ClipFixture fixture;
    fixture.clip->setShowFadedEdges(true);
    // The view is still at the top, where the distance alone would give 0, so the 1.0 can come
    // only from this flag.
    fixture.fade(1)->setIsConstantExtraDark(true);
    fixture.clip->updateFadedEdgeStrength();
    EXPECT_DOUBLE_EQ(fixture.fade(1)->alphaValue(), 1.0);
}

TEST(TWClipViewTest, DelegatePlacedFadeViewsStillGetTheirStrength)
{
    ClipFixture fixture;
    FadeDelegate delegate;
    // With false the clip view creates and announces all four views but leaves their parent to the
    // delegate. It goes on tracking them through its own list, which is why the list has 4 entries
    // while the viewport view has none.
    delegate.addsItself = false;
    QWidget elsewhere;
    fixture.clip->setDelegate(&delegate);
    fixture.clip->setShowFadedEdges(true);
    EXPECT_EQ(delegate.announcedEdges, (QList<unsigned>{0, 1, 2, 3}));
    ASSERT_EQ(fixture.clip->fadedEdgeViews().size(), 4);
    EXPECT_TRUE(fixture.clip->viewportView()->findChildren<BKFadedEdgeView *>().isEmpty());
    // Moving the view to another parent must not cut it off from strength updates, and the scroll
    // below must not pull it back.
    fixture.fade(1)->setParent(&elsewhere);

    fixture.clip->scrollToPoint(QPointF(0, 8), false);
    EXPECT_DOUBLE_EQ(fixture.fade(1)->alphaValue(), 0.5);
    EXPECT_EQ(fixture.fade(1)->parentWidget(), &elsewhere);
}

TEST(TWClipViewTest, FloatingGroupRowsHideTheTopFade)
{
    struct Case {
        bool floats;
        bool tells;
        double topAlpha;
    };
    // Scrolling 40 points would give a full top fade. It drops to 0 only when the table floats its
    // group rows and its delegate tells them too; either one alone changes nothing.
    for (const Case &item : {Case{true, true, 0.0}, Case{false, true, 1.0}, Case{true, false, 1.0}}) {
        auto *table = new GroupRowTable;
        table->floats = item.floats;
        table->tells = item.tells;
        ClipFixture fixture(QSize(200, 1000), table);
        fixture.clip->setShowFadedEdges(true);
        fixture.clip->scrollToPoint(QPointF(0, 40), false);
        EXPECT_DOUBLE_EQ(fixture.fade(1)->alphaValue(), item.topAlpha) << item.floats << item.tells;
        EXPECT_DOUBLE_EQ(fixture.fade(3)->alphaValue(), 1.0);
    }
}

// A threshold is inclusive: with 128, a list 128 points from the bottom still follows and one 200
// points away stays put. With -1 or NaN even a list exactly at the bottom doesn't follow.
struct BottomCase {
    double threshold;
    qreal distanceFromBottom;
    bool followsBottom;
};

class TWClipViewKeepScrolledToBottomTest : public ::testing::TestWithParam<BottomCase> {};

TEST_P(TWClipViewKeepScrolledToBottomTest, AppendedRowsKeepTheListAtTheBottomWithinTheThreshold)
{
    ClipFixture fixture;
    fixture.clip->setKeepScrolledToBottomThreshold(GetParam().threshold);
    // 900 is the furthest scroll position, 1000 - 100, so a distance of 200 starts at 700. Growing
    // the document to 1100 moves the furthest position to 1000, which a following list must reach.
    const qreal start = 900 - GetParam().distanceFromBottom;
    fixture.clip->scrollToPoint(QPointF(0, start), false);
    fixture.document->resize(200, 1100);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(fixture.clip->boundsOrigin().y(), GetParam().followsBottom ? 1000.0 : start);
}

INSTANTIATE_TEST_SUITE_P(Thresholds, TWClipViewKeepScrolledToBottomTest,
                         ::testing::Values(BottomCase{128, 0, true}, BottomCase{128, 100, true},
                                           BottomCase{128, 128, true}, BottomCase{128, 200, false},
                                           BottomCase{-1, 0, false},
                                           BottomCase{std::numeric_limits<double>::quiet_NaN(), 0, false}));

TEST(TWClipViewTest, KeepScrolledToBottomThresholdDefaultsToMinusOne)
{
    TWClipView clip;
    EXPECT_DOUBLE_EQ(clip.keepScrolledToBottomThreshold(), -1.0);
}

TEST(TWClipViewTest, ShrinkingClipViewStaysAtTheBottom)
{
    ClipFixture fixture;
    fixture.clip->setKeepScrolledToBottomThreshold(128);
    // 850 is 50 points short of the end and so within the threshold. At a height of 60 the end
    // moves to 1000 - 60 = 940, and the view jumps there rather than keeping its 50-point gap.
    fixture.clip->scrollToPoint(QPointF(0, 850), false);
    fixture.scroll.resize(200, 60);
    QApplication::processEvents();
    EXPECT_DOUBLE_EQ(fixture.clip->boundsOrigin().y(), 940.0);

    // Growing never scrolls.
    fixture.scroll.resize(200, 80);
    QApplication::processEvents();
    // The position still changes because 940 + 80 would run past the document's end at 1000, so it
    // is held at 920.
    EXPECT_DOUBLE_EQ(fixture.clip->boundsOrigin().y(), 920.0);
}

TEST(TWClipViewTest, ScrollingToAPointLandsOnWholePointsRoundingHalfToEven)
{
    struct Case {
        QPointF asked;
        QPointF reached;
    };
    // The document is also wider than the view, so the horizontal coordinate has room to move and
    // its rounding can be seen.
    ClipFixture fixture(QSize(1000, 1000));
    for (const Case &item :
         {Case{{0, 10.5}, {0, 10}}, Case{{0, 11.5}, {0, 12}}, Case{{3.4, 20.6}, {3, 21}}, Case{{0, -7}, {0, 0}}}) {
        fixture.clip->scrollToPoint(item.asked, false);
        EXPECT_EQ(fixture.clip->animatedScrollPoint(), item.reached) << item.asked.x() << "," << item.asked.y();
    }
}

TEST(TWClipViewTest, AnimatedScrollEasesInAndOutThroughWholePoints)
{
    ClipFixture fixture;
    fixture.scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QApplication::processEvents();
    ViewportDelegate delegate;
    // Set before the scroll begins, so the intermediate steps are recorded as well as the final
    // position.
    fixture.clip->setDelegate(&delegate);
    fixture.clip->setWantsViewportView(true);
    fixture.clip->scrollToPoint(QPointF(0, 300.5), true);
    QPropertyAnimation *animation = fixture.clip->scrollAnimation();
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->propertyName(), QByteArray("animatedScrollPoint"));
    // An ease-in-out shape passes through the middle at half time, lags behind linear progress
    // early on and runs ahead of it late.
    const QEasingCurve curve = animation->easingCurve();
    EXPECT_NEAR(curve.valueForProgress(0.5), 0.5, 1e-3);
    EXPECT_LT(curve.valueForProgress(0.2), 0.2);
    EXPECT_GT(curve.valueForProgress(0.8), 0.8);
    waitForAnimation(animation);

    // The target 300.5 lies halfway between two points and goes to the even one, 300.
    EXPECT_EQ(fixture.clip->boundsOrigin(), QPointF(0, 300));
    EXPECT_EQ(fixture.scroll.verticalScrollBar()->value(), 300);
    ASSERT_FALSE(delegate.visibleRects.isEmpty());
    for (const QRectF &rect : delegate.visibleRects)
        EXPECT_EQ(rect.y(), std::floor(rect.y()));
    // The width is read from the clip view because the vertical scroll bar may take part of the
    // 200 points; the height stays 100.
    EXPECT_EQ(delegate.visibleRects.last(), QRectF(0, 300, fixture.clip->width(), 100));
}

TEST(TWClipViewTest, DefaultAnimationOnlyForTheScrollPoint)
{
    ClipFixture fixture;
    // Keys other than the scroll point get null, so callers have to check before using the result.
    EXPECT_EQ(TWClipView::defaultAnimationForKey("frame", fixture.clip), nullptr);
    QPropertyAnimation *animation = TWClipView::defaultAnimationForKey("animatedScrollPoint", fixture.clip);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->easingCurve().type(), QEasingCurve::BezierSpline);
    EXPECT_EQ(animation->easingCurve(), TWClipView::scrollAnimationCurve());
    EXPECT_EQ(animation->duration(), TWClipView::scrollAnimationDuration());
}

TEST(TWClipViewTest, ViewportViewCoversTheVisibleRectangleInFrontOfTheDocument)
{
    ClipFixture fixture;
    fixture.clip->setWantsViewportView(true);
    TWViewportView *viewport = fixture.clip->viewportView();
    ASSERT_NE(viewport, nullptr);
    EXPECT_EQ(viewport->geometry(), fixture.clip->rect());
    fixture.clip->scrollToPoint(QPointF(0, 250), false);
    // The overlay stays fixed to the visible area while the document moves beneath it by 250
    // points.
    EXPECT_EQ(viewport->geometry(), fixture.clip->rect());
    // A document set later goes behind it again.
    auto *replacement = new QWidget;
    replacement->resize(200, 500);
    fixture.clip->setDocumentView(replacement);
    // Qt paints sibling widgets in the order of the child list, so the last child is the one in
    // front.
    EXPECT_EQ(fixture.clip->children().last(), viewport);

    // Asking again must keep the same object, as other widgets may already have been placed inside
    // it.
    fixture.clip->setWantsViewportView(true);
    EXPECT_EQ(fixture.clip->viewportView(), viewport);
    fixture.clip->setWantsViewportView(false);
    EXPECT_EQ(fixture.clip->viewportView(), nullptr);
    EXPECT_TRUE(fixture.clip->findChildren<TWViewportView *>().isEmpty());
}

TEST(TWClipViewTest, ClicksOnTheViewportViewReachTheDocument)
{
    auto *document = new PressRecordingView;
    ClipFixture fixture(QSize(200, 1000), document);
    fixture.clip->setWantsViewportView(true);
    auto *floating = new QPushButton(QStringLiteral("Pinned"), fixture.clip->viewportView());
    floating->setGeometry(10, 10, 60, 24);
    floating->show();
    fixture.clip->scrollToPoint(QPointF(0, 300), false);
    int floatingClicks = 0;
    QObject::connect(floating, &QPushButton::clicked, [&] { ++floatingClicks; });

    QTest::mouseClick(fixture.clip->viewportView(), Qt::LeftButton, {}, QPoint(150, 60));
    EXPECT_EQ(document->presses, 1);
    // The click lands 60 points down in the visible part, and with 300 points scrolled away that
    // is 360 in the document.
    EXPECT_EQ(document->lastPosition, QPoint(150, 360));
    // hitTest takes a point in the coordinates of the clip view's parent, hence the mapping.
    EXPECT_EQ(fixture.clip->hitTest(fixture.clip->mapToParent(QPoint(150, 60))), document);

    QTest::mouseClick(floating, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(floatingClicks, 1);
    // A widget placed on the overlay keeps its own clicks: the document's count stays at 1.
    EXPECT_EQ(document->presses, 1);
    EXPECT_EQ(fixture.clip->hitTest(fixture.clip->mapToParent(QPoint(20, 20))), floating);
}

TEST(TWClipViewTest, DelegateHearsOfEachNewVisibleRectangleOnce)
{
    ClipFixture fixture;
    ViewportDelegate delegate;
    fixture.clip->setDelegate(&delegate);
    fixture.clip->scrollToPoint(QPointF(0, 20), false);
    ASSERT_EQ(delegate.visibleRects.size(), 1);
    EXPECT_EQ(delegate.visibleRects.last(), QRectF(0, 20, 200, 100));
    // Nothing has moved since the last report, so a forced check stays silent.
    fixture.clip->checkIfDocumentVisibleRectDidChange();
    EXPECT_EQ(delegate.visibleRects.size(), 1);
    // The document growing changes the document rectangle, if not the visible one.
    fixture.document->resize(200, 1200);
    QApplication::processEvents();
    EXPECT_EQ(delegate.visibleRects.size(), 2);
}

TEST(TWClipViewTest, DelegateMayMoveTheRectangleScrolledToVisible)
{
    ClipFixture fixture;
    ViewportDelegate delegate;
    fixture.clip->setDelegate(&delegate);
    EXPECT_TRUE(fixture.clip->scrollRectToVisible(QRectF(0, 300, 10, 10), fixture.document));
    // The scroll is the shortest that shows the rectangle: its bottom, 310, meets the bottom of
    // the visible part, giving 310 - 100 = 210.
    EXPECT_DOUBLE_EQ(fixture.clip->boundsOrigin().y(), 210.0);

    delegate.adjusted = QRectF(0, 600, 10, 40);
    EXPECT_TRUE(fixture.clip->scrollRectToVisible(QRectF(0, 300, 10, 10), fixture.document));
    // The delegate's rectangle is used instead of the one passed in: 600 + 40 - 100 = 540.
    EXPECT_DOUBLE_EQ(fixture.clip->boundsOrigin().y(), 540.0);
}

} // namespace

// A click the window delivers to the overlay is the click of the field under it: the field, not the scroll view
// around it, takes the keyboard, so what the user types next goes into it.
TEST(TWClipViewTest, AClickThroughTheViewportViewGivesTheFieldUnderItTheKeyboard)
{
    auto *document = new QWidget;
    auto *field = new QPlainTextEdit(document);
    field->setGeometry(10, 20, 150, 30);
    auto *line = new QLineEdit(document);
    line->setGeometry(10, 60, 150, 24);
    // The fields are added before the fixture shows the document, so they appear along with it;
    // children added to a visible parent stay hidden until shown.
    ClipFixture fixture(QSize(200, 1000), document);
    fixture.clip->setWantsViewportView(true);
    fixture.scroll.activateWindow();
    // Qt reports a focus widget only for the active window, so the focus checks below depend on
    // this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&fixture.scroll));

    // The two fields take clicks differently: a plain text edit is a scroll area whose inner
    // viewport receives the press, while a line edit receives it directly.
    for (QWidget *target : {static_cast<QWidget *>(field), static_cast<QWidget *>(line)}) {
        const QPoint inWindow = target->mapTo(&fixture.scroll, target->rect().center());
        ASSERT_EQ(fixture.scroll.childAt(inWindow), fixture.clip->viewportView()) << "the overlay lies on top";
        // The click goes to the window rather than to a chosen widget, so Qt picks the overlay
        // itself, as with a real mouse.
        QTest::mouseClick(fixture.scroll.windowHandle(), Qt::LeftButton, {}, inWindow);
        EXPECT_EQ(QApplication::focusWidget(), target) << target->metaObject()->className();
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed"));
    }
    EXPECT_EQ(field->toPlainText(), u"typed");
    EXPECT_EQ(line->text(), u"typed");
}
