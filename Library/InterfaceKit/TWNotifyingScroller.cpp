/*
 * Turns the slider's pressed and released signals into notifications on the default center,
 * looking up the enclosing scroll area anew for each post, so a scroll bar that was moved names
 * its current one.
 */
#include "TWNotifyingScroller.h"

#include "NotificationCenter.h"
#include "TWScrollView_Notifying.h"

#include <QtWidgets/QAbstractScrollArea>

#include <typeinfo>

TWNotifyingScroller::TWNotifyingScroller(Qt::Orientation orientation, QWidget *parent) : QScrollBar(orientation, parent)
{
    // A knob drag runs from the press on the knob to its release.
    connect(this, &QAbstractSlider::sliderPressed, this,
            [this] { postTracking(TWScrollViewDidStartTrackingNotification); });
    connect(this, &QAbstractSlider::sliderReleased, this,
            [this] { postTracking(TWScrollViewDidEndTrackingNotification); });
}

TWNotifyingScroller::~TWNotifyingScroller() = default;

bool TWNotifyingScroller::isCompatibleWithOverlayScrollers() const
{
    // Compares the exact dynamic type, so a subclass gets false without overriding anything.
    return typeid(*this) == typeid(TWNotifyingScroller);
}

QWidget *TWNotifyingScroller::enclosingScrollView() const
{
    // Climbs past intermediate parents because a scroll area can hold its bars inside container
    // widgets.
    for (QWidget *ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (qobject_cast<QAbstractScrollArea *>(ancestor))
            return ancestor;
    }
    return nullptr;
}

void TWNotifyingScroller::postTracking(const QString &name) const
{
    foundation::NotificationCenter::defaultCenter().postNotification(name, enclosingScrollView());
}
