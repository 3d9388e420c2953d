/*
 * Checks how TWScrollView swaps its clip view and its scroll bars, and what it posts while the
 * user scrolls. A shared fixture shows a document taller than the view; the tests then scroll it
 * by wheel, by scroll bar or through the clip view. Start and end notifications go through the
 * default notification center, where a recorder collects them for one scroll view. Positions are
 * read back from the clip view's bounds origin, the common measure for the different ways of
 * scrolling.
 */
#include "TWScrollView.h"
#include "NotificationCenter.h"
#include "TWClipView.h"
#include "TWClipViewDelegate.h"
#include "TWHeaderViewScrollView.h"
#include "TWNotifyingScroller.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <gtest/gtest.h>

namespace {

// A visible scroll view with a document of 300 by 1000 in a frame of 200 by 100. The vertical
// range is therefore 1000 - 100 = 900, a number several tests rely on.
struct ScrollFixture {
    ScrollFixture()
    {
        document = new QWidget;
        document->resize(300, 1000);
        scroll.setDocumentView(document);
        // A horizontal bar could take height from the viewport, as the document is wider than the
        // view, and the range would no longer be 900.
        scroll.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll.resize(200, 100);
        scroll.show();
        // Lets pending layout and show events run, so that ranges and geometry are settled before
        // a test reads them.
        QApplication::processEvents();
    }

    TWScrollView scroll;
    // For comparing only; the fixture does not delete it.
    QWidget *document = nullptr;
};

// Records the names of the notifications posted with one object.
struct NotificationRecorder {
    explicit NotificationRecorder(const void *object)
    {
        // Registered without a name, so that start and end both arrive, but for the given object
        // only. The callback captures this, so the recorder must stay where it is until the
        // destructor removes the observer.
        token = foundation::NotificationCenter::defaultCenter().addObserver(
            QString(), object, [this](const foundation::Notification &notification) {
                names.append(notification.name);
                objects.append(notification.object);
                userInfos.append(notification.userInfo);
            });
    }
    ~NotificationRecorder() { foundation::NotificationCenter::defaultCenter().removeObserver(token); }

    foundation::NotificationCenter::Token token{};
    // The three lists grow together: the same index in each describes the same notification.
    QStringList names;
    // Addresses for comparison, never dereferenced here.
    QList<const void *> objects;
    QList<QVariantMap> userInfos;
};

// Sends a wheel event to the middle of the target. Negative values scroll down, and 120 is one
// notch of an ordinary wheel. Delivery is synchronous, so the result can be checked right after
// the call.
void sendWheel(QWidget *target, int angleDeltaY)
{
    const QPointF position(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(position, target->mapToGlobal(position), QPoint(), QPoint(0, angleDeltaY), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
}

// Keeps each visible rectangle reported by the clip view, in order, so the last one is the current
// position.
class ViewportDelegate : public QObject, public TWClipViewDelegate_Viewport {
public:
    QList<QRectF> visibleRects;
    void clipViewDocumentVisibleRectDidChange(TWClipView_Delegate *, const QRectF &rect) override
    {
        visibleRects.append(rect);
    }
};

// Adds nothing to its base, so a different answer from it can only come from the exact class.
class ScrollerSubclass : public TWNotifyingScroller {
public:
    using TWNotifyingScroller::TWNotifyingScroller;
};

TEST(TWScrollViewTest, NotificationNamesAreTheirOwnValues)
{
    EXPECT_EQ(TWScrollViewDidStartTrackingNotification, QStringLiteral("TWScrollViewDidStartTrackingNotification"));
    EXPECT_EQ(TWScrollViewDidEndTrackingNotification, QStringLiteral("TWScrollViewDidEndTrackingNotification"));
}

TEST(TWScrollViewTest, TakingTheLayeredClipViewKeepsDocumentBackgroundAndScrollBars)
{
    ScrollFixture fixture;
    fixture.scroll.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Only good until the clip view is exchanged below; after that the view has to be asked for
    // its content view again.
    appkit::ClipView *plain = fixture.scroll.contentView();
    plain->setBackgroundColor(QColor(200, 10, 10));
    plain->setDrawsBackground(false);
    plain->setCopiesOnScroll(false);
    plain->scrollToPoint(QPointF(0, 120));
    QScrollBar *vertical = fixture.scroll.verticalScrollBar();
    QScrollBar *horizontal = fixture.scroll.horizontalScrollBar();
    EXPECT_EQ(fixture.scroll.clipViewClassName(), QStringLiteral("appkit::ClipView"));
    EXPECT_FALSE(fixture.scroll.usesTWClipView());

    fixture.scroll.setUsesTWClipView(true);
    QApplication::processEvents();
    auto *layered = qobject_cast<TWClipView *>(fixture.scroll.contentView());
    ASSERT_NE(layered, nullptr);
    EXPECT_EQ(fixture.scroll.clipViewClassName(), QStringLiteral("TWClipView"));
    EXPECT_EQ(layered->documentView(), fixture.document);
    // The document must be moved into the new clip view, not just referred to by it.
    EXPECT_EQ(fixture.document->parentWidget(), layered);
    EXPECT_EQ(layered->backgroundColor(), QColor(200, 10, 10));
    EXPECT_FALSE(layered->drawsBackground());
    EXPECT_FALSE(layered->copiesOnScroll());
    // Colour and flags are carried over, but the offset of 120 set above is not: the new clip view
    // starts at the origin.
    EXPECT_EQ(layered->boundsOrigin(), QPointF(0, 0));
    // The bars must be the very same objects, so connections made to them outlive the exchange.
    EXPECT_EQ(fixture.scroll.verticalScrollBar(), vertical);
    EXPECT_EQ(fixture.scroll.horizontalScrollBar(), horizontal);
    EXPECT_TRUE(vertical->isVisible());
    EXPECT_EQ(vertical->maximum(), 900);

    // Asking again for what it already has changes nothing.
    fixture.scroll.setUsesTWClipView(true);
    EXPECT_EQ(fixture.scroll.contentView(), layered);
}

TEST(TWScrollViewTest, WheelPostsOneStartAndOneEndAroundTheScroll)
{
    ScrollFixture fixture;
    fixture.scroll.setPostsScrollTrackingNotifications(true);
    EXPECT_TRUE(fixture.scroll.postsScrollTrackingNotifications());
    // Switching posting on replaces both bars with the notifying kind, including the horizontal
    // one that is hidden here.
    ASSERT_NE(qobject_cast<TWNotifyingScroller *>(fixture.scroll.verticalScrollBar()), nullptr);
    ASSERT_NE(qobject_cast<TWNotifyingScroller *>(fixture.scroll.horizontalScrollBar()), nullptr);

    NotificationRecorder recorder(&fixture.scroll);
    // No valid origin here is -1, so the value also shows whether the start notification came at
    // all.
    double originDuringStart = -1;
    const auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        TWScrollViewDidStartTrackingNotification, &fixture.scroll, [&](const foundation::Notification &) {
            originDuringStart = fixture.scroll.contentView()->boundsOrigin().y();
        });
    sendWheel(fixture.scroll.viewport(), -120);
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    foundation::NotificationCenter::defaultCenter().removeObserver(token);

    EXPECT_EQ(recorder.names,
              (QStringList{TWScrollViewDidStartTrackingNotification, TWScrollViewDidEndTrackingNotification}));
    EXPECT_EQ(recorder.objects, (QList<const void *>{&fixture.scroll, &fixture.scroll}));
    EXPECT_TRUE(recorder.userInfos.at(0).isEmpty());
    // Still 0 at the start notification and above 0 afterwards: the start is posted before the
    // content moves.
    EXPECT_EQ(originDuringStart, 0.0);
    EXPECT_GT(fixture.scroll.contentView()->boundsOrigin().y(), 0.0);
}

TEST(TWScrollViewTest, WheelPostsNothingWhenPostingIsOff)
{
    ScrollFixture fixture;
    // Switched on first, so that switching off has notifying bars to take away again.
    fixture.scroll.setPostsScrollTrackingNotifications(true);
    fixture.scroll.setPostsScrollTrackingNotifications(false);
    EXPECT_FALSE(fixture.scroll.postsScrollTrackingNotifications());
    EXPECT_EQ(qobject_cast<TWNotifyingScroller *>(fixture.scroll.verticalScrollBar()), nullptr);
    NotificationRecorder recorder(&fixture.scroll);
    sendWheel(fixture.scroll.viewport(), -120);
    EXPECT_TRUE(recorder.names.isEmpty());
    // Silence must not come from a wheel event that was ignored; the content still moves.
    EXPECT_GT(fixture.scroll.contentView()->boundsOrigin().y(), 0.0);
}

TEST(TWScrollViewTest, ReplacedScrollBarsKeepTheirPosition)
{
    ScrollFixture fixture;
    fixture.scroll.contentView()->scrollToPoint(QPointF(0, 250));
    // Passes the clip view's position on to the bars, so there is a value of 250 for the
    // replacements to take over.
    fixture.scroll.reflectScrolledClipView(fixture.scroll.contentView());
    fixture.scroll.setPostsScrollTrackingNotifications(true);
    EXPECT_EQ(fixture.scroll.verticalScrollBar()->value(), 250);
    EXPECT_EQ(fixture.scroll.verticalScrollBar()->maximum(), 900);
}

TEST(TWScrollViewTest, KnobDragPostsStartThenEndWithTheScrollView)
{
    ScrollFixture fixture;
    fixture.scroll.setPostsScrollTrackingNotifications(true);
    NotificationRecorder recorder(&fixture.scroll);
    auto *scroller = qobject_cast<TWNotifyingScroller *>(fixture.scroll.verticalScrollBar());
    ASSERT_NE(scroller, nullptr);
    EXPECT_EQ(scroller->enclosingScrollView(), &fixture.scroll);
    // Pressing, moving and releasing the slider stands in for a mouse drag; the start belongs to
    // the press and the end to the release.
    scroller->setSliderDown(true);
    scroller->setSliderPosition(300);
    scroller->setSliderDown(false);
    EXPECT_EQ(recorder.names,
              (QStringList{TWScrollViewDidStartTrackingNotification, TWScrollViewDidEndTrackingNotification}));
    EXPECT_EQ(recorder.objects, (QList<const void *>{&fixture.scroll, &fixture.scroll}));
    // The drag must move the content as well as post.
    EXPECT_DOUBLE_EQ(fixture.scroll.contentView()->boundsOrigin().y(), 300.0);
}

TEST(TWScrollViewTest, OnlyTheNotifyingScrollerItselfSuitsOverlayScrollBars)
{
    TWNotifyingScroller scroller(Qt::Vertical);
    ScrollerSubclass subclass(Qt::Vertical);
    EXPECT_TRUE(scroller.isCompatibleWithOverlayScrollers());
    EXPECT_FALSE(subclass.isCompatibleWithOverlayScrollers());
}

TEST(TWScrollViewTest, EveryScrollIsCheckedByTheViewportClipView)
{
    ScrollFixture fixture;
    fixture.scroll.setUsesTWClipView(true);
    auto *clip = qobject_cast<TWClipView *>(fixture.scroll.contentView());
    ViewportDelegate delegate;
    clip->setDelegate(&delegate);
    // Scrolls by the bar alone, without touching the clip view, yet its delegate has to hear of
    // it.
    fixture.scroll.verticalScrollBar()->setValue(40);
    // Stops the test here if nothing was reported, as last() needs a list that is not empty.
    ASSERT_FALSE(delegate.visibleRects.isEmpty());
    EXPECT_EQ(delegate.visibleRects.last().y(), 40.0);
    sendWheel(fixture.scroll.viewport(), -120);
    EXPECT_EQ(delegate.visibleRects.last().y(), clip->boundsOrigin().y());
    EXPECT_GT(clip->boundsOrigin().y(), 40.0);
}

TEST(TWScrollViewTest, HeaderScrollViewHoldsItsTopViewWeakly)
{
    TWHeaderViewScrollView scroll;
    auto *top = new QWidget;
    scroll.setTopView(top);
    EXPECT_EQ(scroll.topView(), top);
    // Deleted behind the scroll view's back; topView must then give null and not the old address.
    delete top;
    EXPECT_EQ(scroll.topView(), nullptr);
}

} // namespace
