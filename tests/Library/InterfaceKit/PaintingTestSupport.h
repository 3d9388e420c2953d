#pragma once

#include "Timer.h"

#include <QtCore/QEvent>
#include <QtCore/QObject>
#include <QtWidgets/QWidget>

namespace testing_support {

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
};

// Timers follow the manual clock while this lives.
struct ManualClock {
    ManualClock() { foundation::Timer::setManualClock(true); }
    ~ManualClock() { foundation::Timer::setManualClock(false); }
};

} // namespace testing_support
