#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class QMouseEvent;

// The overlay a clip view keeps over its visible rectangle, for views that float above the scrolled content. Its
// coordinates are flipped (origin at the top left), as are all widgets'. A click on the overlay itself, not on one
// of its children, goes to whatever the clip view finds under it in the document (TWClipView_Viewport::hitTest),
// as do the moves and the release that follow. Owned by its clip view. Main thread only.
class TWViewportView : public QWidget {
    Q_OBJECT
public:
    explicit TWViewportView(QWidget *parent = nullptr);
    ~TWViewportView() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    QWidget *targetFor(QMouseEvent *event) const;
    void forward(QMouseEvent *event, QWidget *target);

    QPointer<QWidget> m_pressTarget;
};
