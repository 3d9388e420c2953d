#pragma once

#include "SceneView.h"

class TWSceneKitWoodPickingViewDelegate;

// A scene of wooden planks in which a click, and every position a left-button drag passes over, tells the wood
// delegate which plank (a node whose geometry is a wooden box) lies under the pointer, so that dragging across
// the planks picks each in turn. The release is not tested. The view's parent owns it; main thread only.
class TWSceneKitWoodPickingView : public scenegraph::SceneView {
    Q_OBJECT
public:
    explicit TWSceneKitWoodPickingView(QWidget *parent = nullptr);
    ~TWSceneKitWoodPickingView() override;

    // Not owned; the delegate clears it before it goes.
    TWSceneKitWoodPickingViewDelegate *woodDelegate() const { return m_woodDelegate; }
    void setWoodDelegate(TWSceneKitWoodPickingViewDelegate *delegate) { m_woodDelegate = delegate; }

    // A debugging aid: while set, mouse events go to the base view and nothing is picked.
    bool allowsCameraControl() const { return m_allowsCameraControl; }
    void setAllowsCameraControl(bool allows) { m_allowsCameraControl = allows; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void pickAt(const QPointF &point);

    TWSceneKitWoodPickingViewDelegate *m_woodDelegate = nullptr;
    bool m_allowsCameraControl = false;
    bool m_tracking = false;
};
