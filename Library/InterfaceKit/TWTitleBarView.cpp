#include "TWTitleBarView.h"

#include <QtCore/QEvent>

TWTitleBarView::TWTitleBarView(QWidget *parent) : QWidget(parent)
{
    observeWindow();
}

TWTitleBarView::~TWTitleBarView()
{
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
}

void TWTitleBarView::observeWindow()
{
    QWidget *current = isWindow() ? nullptr : window();
    if (current == m_observedWindow)
        return;
    // One observation at a time: the window it left no longer resizes it.
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = current;
    if (current) {
        current->installEventFilter(this);
        windowResized();
    }
}

void TWTitleBarView::windowResized()
{
    if (!m_observedWindow)
        return;
    setGeometry(x(), y(), m_observedWindow->width(), height());
}

bool TWTitleBarView::event(QEvent *event)
{
    // A parent change may put the strip into another window; showing is when an ancestor's move becomes known.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        observeWindow();
    return QWidget::event(event);
}

bool TWTitleBarView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_observedWindow && event->type() == QEvent::Resize)
        windowResized();
    return QWidget::eventFilter(watched, event);
}
