#pragma once

#include <QtCore/QPoint>
#include <QtCore/QPointer>

class QWidget;

// Moves a window by hand while the mouse button is held. Where the window system can move the window itself (the
// only way there is on Wayland) it is asked to; elsewhere the window's origin follows the pointer's movement since
// the press. Main thread only.
class TWHandWindowDrag {
public:
    // From a press at the global position.
    void begin(QWidget *window, const QPoint &globalPosition);
    // A drag to the global position; nothing unless the drag is by hand.
    void moveTo(const QPoint &globalPosition);
    void end();
    // Whether the window follows moveTo (false while the window system drags it, or before begin).
    bool isDraggingByHand() const { return m_window && m_byHand; }

private:
    QPointer<QWidget> m_window;
    QPoint m_windowOrigin;
    QPoint m_pressPosition;
    bool m_byHand = false;
};
