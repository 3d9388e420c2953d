/*
 * Turns left-button presses and drags into calls to the wood delegate. A press starts tracking and
 * picks at once, moves pick again while tracking lasts, and the release ends it. Events outside
 * such a drag go on to the base view.
 */
#include "TWSceneKitWoodPickingView.h"

#include "TWSceneKitWoodBox.h"
#include "TWSceneKitWoodPickingViewDelegate.h"

#include "Node.h"

#include <QtGui/QMouseEvent>

TWSceneKitWoodPickingView::TWSceneKitWoodPickingView(QWidget *parent) : scenegraph::SceneView(parent) {}

TWSceneKitWoodPickingView::~TWSceneKitWoodPickingView() = default;

void TWSceneKitWoodPickingView::mousePressEvent(QMouseEvent *event)
{
    if (m_allowsCameraControl || event->button() != Qt::LeftButton) {
        scenegraph::SceneView::mousePressEvent(event);
        return;
    }
    // Remembers that the drag began here, so moves after a press handled by the base view do not
    // pick.
    m_tracking = true;
    pickAt(event->position());
}

void TWSceneKitWoodPickingView::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking || !(event->buttons() & Qt::LeftButton)) {
        scenegraph::SceneView::mouseMoveEvent(event);
        return;
    }
    pickAt(event->position());
}

void TWSceneKitWoodPickingView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_tracking || event->button() != Qt::LeftButton) {
        scenegraph::SceneView::mouseReleaseEvent(event);
        return;
    }
    m_tracking = false;
}

void TWSceneKitWoodPickingView::pickAt(const QPointF &point)
{
    for (const scenegraph::HitTestResult &hit : hitTest(point)) {
        // Hits that are not wooden boxes are passed over, so a plank behind other geometry can
        // still be picked.
        if (!hit.node || !std::dynamic_pointer_cast<TWSceneKitWoodBox>(hit.node->geometry()))
            continue;
        // The delegate may change the scene; hold the node while it runs.
        const std::shared_ptr<scenegraph::Node> node = hit.node->shared_from_this();
        if (m_woodDelegate)
            m_woodDelegate->woodNodeWasClicked(node);
        // Stops at the first plank found, so one pointer position reports at most one.
        return;
    }
}
