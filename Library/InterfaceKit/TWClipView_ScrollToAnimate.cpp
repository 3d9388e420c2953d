/*
 * Scrolls to a point at once or by animating the animatedScrollPoint property. Both ways go
 * through setAnimatedScrollPoint(), so each animation step is rounded and shown in the scroll view
 * just as a direct jump is. One animation object is made at the first animated scroll and then
 * reused.
 */
#include "TWClipView_ScrollToAnimate.h"

#include <QtCore/QEasingCurve>
#include <QtCore/QPropertyAnimation>

#include <cmath>

namespace {
// The platform's standard implicit animation length, in milliseconds.
constexpr int animationDuration = 250;

QEasingCurve easeInEaseOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}
} // namespace

TWClipView_ScrollToAnimate::TWClipView_ScrollToAnimate(QWidget *parent) : TWClipView_Delegate(parent) {}

TWClipView_ScrollToAnimate::~TWClipView_ScrollToAnimate() = default;

QPropertyAnimation *TWClipView_ScrollToAnimate::defaultAnimationForKey(const QByteArray &key, QObject *target)
{
    if (key != "animatedScrollPoint")
        return nullptr;
    // The target is also the parent, so the animation is destroyed along with it.
    auto *animation = new QPropertyAnimation(target, key, target);
    animation->setDuration(animationDuration);
    animation->setEasingCurve(easeInEaseOut());
    return animation;
}

int TWClipView_ScrollToAnimate::scrollAnimationDuration()
{
    return animationDuration;
}

QEasingCurve TWClipView_ScrollToAnimate::scrollAnimationCurve()
{
    return easeInEaseOut();
}

QPointF TWClipView_ScrollToAnimate::animatedScrollPoint() const
{
    return boundsOrigin();
}

// A coordinate of 10.5 becomes 10 and one of 11.5 becomes 12.
void TWClipView_ScrollToAnimate::setAnimatedScrollPoint(const QPointF &point)
{
    // nearbyint rounds half to even in the default rounding mode.
    ClipView::scrollToPoint(QPointF(std::nearbyint(point.x()), std::nearbyint(point.y())));
    reflectInScrollView();
}

void TWClipView_ScrollToAnimate::scrollToPoint(const QPointF &point, bool animate)
{
    // Stopped even for a direct jump, since the next step of a running animation would overwrite
    // the new position.
    if (m_animation)
        m_animation->stop();
    if (!animate) {
        setAnimatedScrollPoint(point);
        return;
    }
    if (!m_animation)
        m_animation = defaultAnimationForKey("animatedScrollPoint", this);
    // Starting from the present origin lets a scroll that interrupts another carry on from where
    // that one stopped.
    m_animation->setStartValue(animatedScrollPoint());
    m_animation->setEndValue(point);
    m_animation->start();
}
