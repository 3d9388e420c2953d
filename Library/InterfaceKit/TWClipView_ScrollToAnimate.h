#pragma once

#include "TWClipView_Delegate.h"

class QEasingCurve;
class QPropertyAnimation;

// Adds scrolling to a point with an animation (ease-in-ease-out), always landing on whole points. Main thread only.
class TWClipView_ScrollToAnimate : public TWClipView_Delegate {
    Q_OBJECT
    Q_PROPERTY(QPointF animatedScrollPoint READ animatedScrollPoint WRITE setAnimatedScrollPoint)
public:
    explicit TWClipView_ScrollToAnimate(QWidget *parent = nullptr);
    ~TWClipView_ScrollToAnimate() override;

    // The origin of the bounds; setting it rounds to whole points (half to even), scrolls, and has the scroll view
    // reflect the new position.
    QPointF animatedScrollPoint() const;
    void setAnimatedScrollPoint(const QPointF &point);

    using appkit::ClipView::scrollToPoint;
    void scrollToPoint(const QPointF &point, bool animate);
    // The animation a scroll with animate runs (for its duration and curve); null while none ran yet.
    QPropertyAnimation *scrollAnimation() const { return m_animation; }
    // The default animation of the property: ease-in-ease-out. `target` must have the property.
    static QPropertyAnimation *defaultAnimationForKey(const QByteArray &key, QObject *target);
    // The length and curve of that animation, for other scrolling that should move alike.
    static int scrollAnimationDuration();
    static QEasingCurve scrollAnimationCurve();

private:
    QPropertyAnimation *m_animation = nullptr;
};
