#pragma once

#include "PasteboardItem.h"

#include <QtCore/QFlags>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtGui/QPixmap>

class QDrag;
class QMimeData;
class QObject;

namespace appkit {

class PasteboardMimeData;

// What a drag may do, with the values the stored data and the other platform's peers use. Copy, link and move
// travel as Qt's drop actions; generic and private stay in the session; delete has no counterpart.
enum class DragOperation : unsigned {
    None = 0,
    Copy = 1,
    Link = 2,
    Generic = 4,
    Private = 8,
    Move = 16,
    Delete = 32,
};
Q_DECLARE_FLAGS(DragOperations, DragOperation)
Q_DECLARE_OPERATORS_FOR_FLAGS(DragOperations)

// One drag of pasteboard items out of a view: a sequence number that tells this drag from the next, the operations
// the source allows, the items as lazy MIME data, and one pixmap composed of the items' images. prepare() builds
// the QDrag without running it, so everything up to the drag loop can be checked. Main thread only.
class DragSession {
public:
    DragSession(QList<PasteboardItem> items, DragOperations sourceOperations);

    qint64 sequenceNumber() const { return m_sequenceNumber; }
    DragOperations sourceOperations() const { return m_sourceOperations; }
    // The items' images, in the items' order, drawn stacked in one pixmap, each fitted into `itemSize`.
    void setDragImages(const QList<QImage> &images, const QSize &itemSize);
    QPixmap dragPixmap() const { return m_pixmap; }

    // The drag, owned by `source`, holding the mime data. Call once.
    QDrag *prepare(QObject *source);
    // Prepares and runs the drag; answers the operation the drop performed.
    DragOperation exec(QObject *source);

    static QPixmap composeDragPixmap(const QList<QImage> &images, const QSize &itemSize, qreal devicePixelRatio);
    static Qt::DropActions dropActions(DragOperations operations);
    static DragOperations operations(Qt::DropActions actions);
    static DragOperation operation(Qt::DropAction action);

    // What a drop target learns of a drag: for a drag of this process its sequence number and source operations;
    // 0 and the operations of `possibleActions` for any other.
    static qint64 sequenceNumber(const QMimeData *data);
    static DragOperations sourceOperations(const QMimeData *data, Qt::DropActions possibleActions);

private:
    qint64 m_sequenceNumber;
    DragOperations m_sourceOperations;
    QList<PasteboardItem> m_items;
    QPixmap m_pixmap;
    QPoint m_hotSpot;
};

} // namespace appkit
