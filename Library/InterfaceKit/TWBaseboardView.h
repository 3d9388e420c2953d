#pragma once

#include "TWHandWindowDrag.h"

#include <QtWidgets/QWidget>

// The bar along the bottom of the library window. A single press on it, or on a label or image on it, drags the
// window when the bar's parent allows a press to move the window; buttons on it keep their clicks; a double click
// is left to the window. Main thread only.
class TWBaseboardView : public QWidget {
    Q_OBJECT
public:
    explicit TWBaseboardView(QWidget *parent = nullptr);
    ~TWBaseboardView() override;

    // The first press in an inactive window counts as a press on the bar.
    bool acceptsFirstMouse() const { return true; }
    // The nearest widget under the point (in the bar's coordinates), from the deepest outwards, that handles presses
    // itself; the bar when none does; null when the point is outside the bar.
    QWidget *hitTest(const QPoint &point) const;

    // Whether a press on the widget's background may move its window: the widget's "mouseDownCanMoveWindow"
    // property when set, otherwise true for a widget that does not fill its background.
    static bool mouseDownCanMoveWindow(const QWidget *widget);
    // Whether the widget takes presses itself rather than leaving them to its parent.
    static bool handlesMouseDown(const QWidget *widget);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    TWHandWindowDrag m_drag;
};
