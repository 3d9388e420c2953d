#include "TWLibraryWindowKeyViewLoop.h"

#include "TWPopoverContentView.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractSpinBox>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>

namespace {

bool takesFocus(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && widget->focusPolicy() != Qt::NoFocus;
}

bool takesTabFocus(const QWidget *widget)
{
    return takesFocus(widget) && (widget->focusPolicy() & Qt::TabFocus);
}

// Text being typed (a shelf renamed in the list, a value edited in a list's cell) keeps Tab for its own moves.
bool isTextEditor(const QWidget *widget)
{
    if (qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget))
        return true;
    if (const auto *text = qobject_cast<const QTextEdit *>(widget))
        return !text->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    const auto *combo = qobject_cast<const QComboBox *>(widget);
    return combo && combo->isEditable();
}

bool contains(const QWidget *container, const QWidget *widget)
{
    return container && widget && (container == widget || container->isAncestorOf(widget));
}

// The widget the focus chain's Tab would go to from `from`, as the window would choose it.
QWidget *nextTabStop(QWidget *from, bool forward)
{
    for (QWidget *widget = forward ? from->nextInFocusChain() : from->previousInFocusChain(); widget && widget != from;
         widget = forward ? widget->nextInFocusChain() : widget->previousInFocusChain())
        if (widget->window() == from->window() && takesTabFocus(widget))
            return widget;
    return nullptr;
}

// The first widget inside the container that Tab stops at, in the order of the window's focus chain; views put in
// later stand further along it than their container.
QWidget *firstTabStopIn(QWidget *container)
{
    for (QWidget *widget = container->nextInFocusChain(); widget && widget != container;
         widget = widget->nextInFocusChain())
        if (container->isAncestorOf(widget) && takesTabFocus(widget))
            return widget;
    return nullptr;
}

} // namespace

TWLibraryWindowKeyViewLoop::TWLibraryWindowKeyViewLoop(QWidget *window, std::vector<Area> areas, QObject *parent)
    : QObject(parent), m_window(window), m_areas(std::move(areas)), m_lastFocus(m_areas.size())
{
    // Lists and views take Tab before the window sees it, so the keys are looked at on their way to the focus.
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { rememberFocus(now); });
}

bool TWLibraryWindowKeyViewLoop::selectNextArea(bool forward)
{
    const int count = int(m_areas.size());
    if (!m_window || count == 0)
        return false;
    const int current = areaIndexOf(m_window->focusWidget());
    int index = current;
    for (int step = 0; step < count; ++step) {
        index = index < 0 ? (forward ? 0 : count - 1) : (index + (forward ? 1 : count - 1)) % count;
        if (index == current)
            break;
        if (QWidget *view = keyViewOfArea(index)) {
            view->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool TWLibraryWindowKeyViewLoop::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress || !m_window || !watched->isWidgetType())
        return false;
    // Only the first delivery: to the focus widget of this window, or to the window while nothing has the focus.
    QWidget *focus = m_window->focusWidget();
    if (watched != (focus ? focus : m_window.data()))
        return false;
    return handleKey(focus, *static_cast<QKeyEvent *>(event));
}

bool TWLibraryWindowKeyViewLoop::handleKey(QWidget *focus, const QKeyEvent &key)
{
    if (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
        return false;
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    const bool tab = key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
    if (!tab && key.key() != Qt::Key_F6)
        return false;
    const bool forward = key.key() != Qt::Key_Backtab && !shift;
    // A popover shown over the window has its own way around.
    if (focus && TWPopoverContentView::windowOfView(focus) != m_window)
        return false;
    const int area = areaIndexOf(focus);
    if (tab && focus) {
        if (area < 0)
            return false;
        if (m_areas[size_t(area)].tabVisitsControls) {
            if (contains(m_areas[size_t(area)].container, nextTabStop(focus, forward)))
                return false;
        } else if (isTextEditor(focus) &&
                   focus != (m_areas[size_t(area)].keyView ? m_areas[size_t(area)].keyView() : nullptr)) {
            return false;
        }
    }
    selectNextArea(forward);
    return true;
}

int TWLibraryWindowKeyViewLoop::areaIndexOf(const QWidget *widget) const
{
    for (size_t index = 0; index < m_areas.size(); ++index)
        if (contains(m_areas[index].container, widget))
            return int(index);
    return -1;
}

QWidget *TWLibraryWindowKeyViewLoop::keyViewOfArea(int index) const
{
    const Area &area = m_areas[size_t(index)];
    // A side pane folded away in its split view is still shown, at no width.
    if (!area.container || !area.container->isVisible() || area.container->width() <= 0 ||
        area.container->height() <= 0)
        return nullptr;
    if (QWidget *last = m_lastFocus[size_t(index)]; contains(area.container, last) && takesFocus(last))
        return last;
    if (QWidget *view = area.keyView ? area.keyView() : nullptr; contains(area.container, view) && takesFocus(view))
        return view;
    return takesTabFocus(area.container) ? area.container.data() : firstTabStopIn(area.container);
}

void TWLibraryWindowKeyViewLoop::rememberFocus(QWidget *now)
{
    if (const int index = areaIndexOf(now); index >= 0)
        m_lastFocus[size_t(index)] = now;
}
