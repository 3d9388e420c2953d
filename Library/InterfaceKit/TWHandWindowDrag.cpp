/*
 * begin asks the window system first and records the press only if that fails; moveTo then places
 * the window from that record until end clears it.
 */
#include "TWHandWindowDrag.h"

#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

void TWHandWindowDrag::begin(QWidget *window, const QPoint &globalPosition)
{
    m_window = window;
    m_byHand = false;
    if (!window)
        return;
    if (QWindow *handle = window->windowHandle(); handle && handle->startSystemMove())
        return;
    m_byHand = true;
    m_windowOrigin = window->pos();
    m_pressPosition = globalPosition;
}

void TWHandWindowDrag::moveTo(const QPoint &globalPosition)
{
    if (!isDraggingByHand())
        return;
    // Window at (100, 50), press at (110, 60), pointer at (130, 65): the window goes to (120, 55).
    m_window->move(m_windowOrigin + (globalPosition - m_pressPosition));
}

void TWHandWindowDrag::end()
{
    m_window = nullptr;
    m_byHand = false;
}
