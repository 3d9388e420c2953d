#pragma once

#include <QtWidgets/QScrollBar>

// A scroll bar that announces knob drags: TWScrollViewDidStartTrackingNotification when the knob is taken and
// TWScrollViewDidEndTrackingNotification when it is let go, each with the enclosing scroll view as object.
// Main thread only.
class TWNotifyingScroller : public QScrollBar {
    Q_OBJECT
public:
    explicit TWNotifyingScroller(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~TWNotifyingScroller() override;

    // True for this class itself, false for any subclass (which may draw in ways overlay scroll bars cannot).
    virtual bool isCompatibleWithOverlayScrollers() const;
    // The scroll view the scroll bar belongs to, or null.
    QWidget *enclosingScrollView() const;

private:
    void postTracking(const QString &name) const;
};
