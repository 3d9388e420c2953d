/*
 * Decides whether a widget may take the keyboard focus, from three things: where the focus is,
 * where the latest input event went and whether a surrounding view suppresses focus stealing. An
 * application-wide event filter records the receiver of each mouse, key and wheel event, and
 * makeFirstResponder compares that receiver's window with the widget's. Requests that pass go to
 * platformMakeFirstResponder, which moves the Qt focus and checks the outcome. Windows are
 * compared through TWPopoverContentView::windowOfView, so a shown popover counts as a window of
 * its own.
 */
#include "TWLibraryWindow.h"

#include "TWBaseboardView.h"
#include "TWPopoverContentView.h"
#include "TWPopoverFirstResponderStealingSuppression.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QInputEvent>

namespace {

// Remembers the widget that received the latest input event, the way the platform keeps the event being handled
// (and, after it, the last one) as the application's current event.
class CurrentEventTracker : public QObject {
public:
    static CurrentEventTracker &shared()
    {
        // Made once, on the first call, and owned by the application object, which must exist by
        // then.
        static CurrentEventTracker *tracker = [] {
            auto *made = new CurrentEventTracker(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(made);
            return made;
        }();
        return *tracker;
    }

    QWidget *receiver() const { return m_receiver; }
    QEvent::Type type() const { return m_type; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            if (watched->isWidgetType())
                remember(static_cast<QWidget *>(watched), static_cast<QInputEvent *>(event));
            break;
        default:
            break;
        }
        // False lets the event go on to its receiver; the filter only watches.
        return false;
    }

private:
    using QObject::QObject;

    void remember(QWidget *receiver, QInputEvent *event)
    {
        // An event that nobody took travels on to the parents; it is still the event the first receiver got.
        const bool propagated = m_receiver && event->type() == m_type && event->timestamp() == m_timestamp &&
                                receiver->isAncestorOf(m_receiver);
        // A key press that a text field ignores is sent again to its parent with the same type and
        // timestamp. Keeping the field as receiver matters when the field is in a popover and the
        // parent is outside it.
        if (propagated)
            return;
        m_receiver = receiver;
        m_type = event->type();
        m_timestamp = event->timestamp();
    }

    QPointer<QWidget> m_receiver;
    QEvent::Type m_type = QEvent::None;
    quint64 m_timestamp = 0;
};

// The window of a responder as the focus rule sees it: a widget's window (a shown popover being one), a window
// itself, or none.
QWidget *windowOfResponder(QObject *responder)
{
    if (!responder || !responder->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(responder);
    return widget->isWindow() ? widget : TWPopoverContentView::windowOfView(widget);
}

} // namespace

TWLibraryWindow::TWLibraryWindow(QWidget *parent) : QMainWindow(parent)
{
    // Starts the recording with the first window, so that events before the first focus request
    // are known.
    CurrentEventTracker::shared();
}

TWLibraryWindow::~TWLibraryWindow() = default;

TWBaseboardView *TWLibraryWindow::bottomForeheadView() const
{
    return m_bottomForeheadView;
}

void TWLibraryWindow::setBottomForeheadView(TWBaseboardView *view)
{
    m_bottomForeheadView = view;
}

QMarginsF TWLibraryWindow::windowScrollViewContentInsets()
{
    // QMarginsF takes left, top, right, bottom.
    return QMarginsF(0, 38, 0, 28);
}

QWidget *TWLibraryWindow::currentEventWindow()
{
    QWidget *receiver = CurrentEventTracker::shared().receiver();
    return receiver ? TWPopoverContentView::windowOfView(receiver) : nullptr;
}

QEvent::Type TWLibraryWindow::currentEventType()
{
    return CurrentEventTracker::shared().type();
}

QObject *TWLibraryWindow::firstResponder() const
{
    QWidget *focus = focusWidget();
    return focus ? static_cast<QObject *>(focus) : const_cast<TWLibraryWindow *>(this);
}

bool TWLibraryWindow::makeFirstResponder(QObject *responder)
{
    QObject *current = firstResponder();
    if (responder == current || !responder || !responder->isWidgetType())
        return platformMakeFirstResponder(responder);
    auto *view = static_cast<QWidget *>(responder);
    QWidget *window = windowOfResponder(view);
    QWidget *currentWindow = windowOfResponder(current);
    // Moves inside this window, or inside the window that already holds the focus, steal nothing
    // and need no further test.
    if (window == this || window == currentWindow)
        return platformMakeFirstResponder(responder);
    // A click on a popover's field makes that popover the event's window, so the field gets the
    // focus the user asked for.
    if (window == currentEventWindow())
        return platformMakeFirstResponder(responder);
    // The search starts at the view itself and climbs through its parents; one that suppresses is
    // enough to refuse, and the focus stays where it was.
    for (QWidget *ancestor = view; ancestor; ancestor = ancestor->parentWidget()) {
        const auto *suppression = dynamic_cast<const TWPopoverFirstResponderStealingSuppression *>(ancestor);
        if (suppression && suppression->suppressFirstResponderWhenPopoverShows())
            return false;
    }
    return platformMakeFirstResponder(responder);
}

bool TWLibraryWindow::platformMakeFirstResponder(QObject *responder)
{
    if (!responder || responder == this) {
        if (QWidget *focus = focusWidget())
            focus->clearFocus();
        return true;
    }
    if (!responder->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(responder);
    widget->setFocus(Qt::OtherFocusReason);
    // In an inactive window setFocus only marks the widget as the window's focus widget, and
    // hasFocus stays false, so either counts as success. A disabled widget gets neither.
    return widget->window()->focusWidget() == widget || widget->hasFocus();
}
