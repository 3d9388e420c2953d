#pragma once

#include "TWScrollView_ClipViewClassName.h"

// Posted around a scroll by the user (one wheel event, one knob drag); the object is the scroll view, with no
// user info.
inline const QString TWScrollViewDidStartTrackingNotification =
    QStringLiteral("TWScrollViewDidStartTrackingNotification");
inline const QString TWScrollViewDidEndTrackingNotification = QStringLiteral("TWScrollViewDidEndTrackingNotification");

// Adds the scroll-tracking notifications, switched on by giving the scroll view notifying scroll bars.
// Main thread only.
class TWScrollView_Notifying : public TWScrollView_ClipViewClassName {
    Q_OBJECT
public:
    explicit TWScrollView_Notifying(QWidget *parent = nullptr);
    ~TWScrollView_Notifying() override;

    bool postsScrollTrackingNotifications() const;
    // Replaces the scroll bars by notifying ones, or by plain ones.
    void setPostsScrollTrackingNotifications(bool posts);

protected:
    void scrollWheel(QWheelEvent *event) override;
};
