#include "TWScrollView_Notifying.h"

#include "NotificationCenter.h"
#include "TWNotifyingScroller.h"

TWScrollView_Notifying::TWScrollView_Notifying(QWidget *parent) : TWScrollView_ClipViewClassName(parent) {}

TWScrollView_Notifying::~TWScrollView_Notifying() = default;

bool TWScrollView_Notifying::postsScrollTrackingNotifications() const
{
    // A scroll area always has both scroll bars (one may be hidden), so the horizontal one decides.
    return qobject_cast<TWNotifyingScroller *>(horizontalScrollBar()) != nullptr;
}

void TWScrollView_Notifying::setPostsScrollTrackingNotifications(bool posts)
{
    if (posts == postsScrollTrackingNotifications())
        return;
    const auto make = [posts](Qt::Orientation orientation) -> QScrollBar * {
        return posts ? new TWNotifyingScroller(orientation) : new QScrollBar(orientation);
    };
    // The scroll area hands each new scroll bar the old one's range, value and steps, then deletes the old one.
    setHorizontalScrollBar(make(Qt::Horizontal));
    setVerticalScrollBar(make(Qt::Vertical));
}

void TWScrollView_Notifying::scrollWheel(QWheelEvent *event)
{
    if (!postsScrollTrackingNotifications()) {
        TWScrollView_ClipViewClassName::scrollWheel(event);
        return;
    }
    foundation::NotificationCenter &center = foundation::NotificationCenter::defaultCenter();
    center.postNotification(TWScrollViewDidStartTrackingNotification, this);
    TWScrollView_ClipViewClassName::scrollWheel(event);
    center.postNotification(TWScrollViewDidEndTrackingNotification, this);
}
