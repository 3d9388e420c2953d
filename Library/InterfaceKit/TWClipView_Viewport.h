#pragma once

#include "TWClipView_KeepScrolledToBottom.h"

class TWViewportView;

// Adds an overlay that always covers the visible rectangle (the viewport view, for views that float over the
// content), tells the delegate when the visible part of the document changes, and lets the delegate adjust a
// rectangle before it is scrolled to visible. Main thread only.
class TWClipView_Viewport : public TWClipView_KeepScrolledToBottom {
    Q_OBJECT
public:
    explicit TWClipView_Viewport(QWidget *parent = nullptr);
    ~TWClipView_Viewport() override;

    TWViewportView *viewportView() const { return m_viewportView; }
    bool wantsViewportView() const { return m_viewportView != nullptr; }
    void setWantsViewportView(bool wants);
    // Puts the viewport view in front of the document view again, over the visible rectangle.
    void positionViewportView();

    // Compares the visible and document rectangles with those last seen; on a change, positions the viewport view
    // and tells the delegate. The scroll view calls it after every scroll.
    void checkIfDocumentVisibleRectDidChange();

    void setDocumentView(QWidget *view) override;
    bool scrollRectToVisible(const QRectF &rect, QWidget *view) override;

    // The widget a click at the point (in the clip view's parent's coordinates) lands on; a click on the viewport
    // view itself, not on one of its children, lands in the document view.
    QWidget *hitTest(const QPoint &pointInSuperview) const;

protected:
    virtual void documentVisibleRectDidChange();
    void documentViewFrameDidChange() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TWViewportView *m_viewportView = nullptr;
    QRectF m_lastDocumentVisibleRect;
    QRectF m_lastDocumentRect;
};
