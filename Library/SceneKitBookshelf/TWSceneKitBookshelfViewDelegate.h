#pragma once

#include "DragSession.h"

#include <QtCore/QPoint>
#include <QtCore/QStringList>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QUrl;
class TWSceneKitBookshelfView;

// What a bookshelf view leaves to the shelf that hosts it: keys it does not use itself, what a drop on it means, and
// what items dragged out of it may do. The host's view controller implements it. Main thread only.
class TWSceneKitBookshelfViewDelegate {
public:
    virtual ~TWSceneKitBookshelfViewDelegate() = default;

    // True when the delegate used the key; false lets it go up to the view's parents.
    virtual bool bookshelfViewKeyDown(TWSceneKitBookshelfView *view, QKeyEvent *event) = 0;
    // The names of the files written into `destination` for the items dragged there.
    virtual QStringList namesOfPromisedFilesDroppedAtDestination(const QUrl &destination) = 0;
    // A drag coming into the view: the operation it would perform (None when refused).
    virtual appkit::DragOperation mediaAreaDraggingEntered(QDragEnterEvent *info) = 0;
    virtual appkit::DragOperation mediaAreaDraggingUpdated(QDragMoveEvent *info) = 0;
    virtual void mediaAreaDraggingExited(QDragLeaveEvent *info) = 0;
    virtual bool mediaAreaPerformDragOperation(QDropEvent *info) = 0;

    // Items dragged out of the view: what they may do inside the application or outside it.
    virtual appkit::DragOperations draggingSessionSourceOperationMask(bool withinApplication) = 0;
    // Optional notices about a drag out of the view, in screen coordinates.
    virtual void draggingSessionWillBegin(const QPoint &screenPoint) { Q_UNUSED(screenPoint); }
    virtual void draggingSessionMoved(const QPoint &screenPoint) { Q_UNUSED(screenPoint); }
    virtual void draggingSessionEnded(const QPoint &screenPoint, appkit::DragOperation operation)
    {
        Q_UNUSED(screenPoint);
        Q_UNUSED(operation);
    }
};
